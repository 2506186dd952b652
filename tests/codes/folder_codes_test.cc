// folder_codes_test.cc - DF_NO_DB_NAME through qelDfCreateFolder: new folder databases are
// made on the mail server ("CreateFolderLocation" 1); when its directory is a plain file every
// candidate name qel00000.nsf .. qelfffff.nsf fails, and the creation ends with 207 without
// an entry in the folder ID table. Once the directory is back the next creation works.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qeldf.h"
#include "qeltest_env.h"

namespace {

TEST(FolderCodes, NoDatabaseNameLeftGives207AndRegistersNothing) {
    qeltest::Environment env;
    env.setSetting("QELDNOTES", "CreateFolderLocation", "1");
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    const std::string server = env.mailServerDir();
    const std::string aside = server + ".aside";
    std::filesystem::rename(server, aside);
    qeltest::WriteFile(server, "a file where the directory was");
    int32_t id = -7;
    int32_t rc = 0;
    {
        qeltest::StdoutCapture quiet;
        rc = qelDfCreateFolder(0, 0, "Ann", 3, "Nowhere", 7, &id, 0);
    }
    EXPECT_EQ(rc, DF_NO_DB_NAME);
    std::filesystem::remove(server);
    std::filesystem::rename(aside, server);

    int32_t handle = 0, count = 8;
    QelDfFolderDesc folders[8];
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfGetFolderDescription(&handle, &count, folders), DF_SUCCESS);
    }
    EXPECT_EQ(count, 0) << "the failed creation left no folder behind";
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "There", 5, &id, 0), DF_SUCCESS);
    }
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(std::filesystem::exists(server + "/qel00000.nsf"));
    qelDfTermFIO();
}

}  // namespace
