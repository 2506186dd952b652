// private_files_test.cc - every file the library makes is its owner's alone, whatever the
// umask: the store's temporary file between two segments, the files of a retrieve under way
// and of an exported one, the export profiles, the databases and their lock files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "retrieve_test_util.h"

namespace {

using namespace qeldf_retrieve_test;
namespace fs = std::filesystem;

class PrivateFiles : public RetrieveFixture {
protected:
    void SetUp() override {
        oldMask_ = ::umask(022);  // the usual umask, under which a plain 0666 file is 0644
        RetrieveFixture::SetUp();
    }
    void TearDown() override {
        RetrieveFixture::TearDown();
        ::umask(oldMask_);
    }
    mode_t oldMask_ = 0;
};

TEST_F(PrivateFiles, EveryFileTheLibraryMakesIsTheOwnersAlone) {
    int32_t store = 0, retrieve = 0, exported = 0;
    ASSERT_EQ(Open(&store), DF_SUCCESS);
    ASSERT_EQ(Describe(store, files_[0].format), DF_SUCCESS);
    ASSERT_EQ(Data(store, 1, 0, 0, files_[0].data.substr(0, 10)), DF_SUCCESS);
    ASSERT_EQ(Start(&retrieve, 1, 0), DF_SUCCESS);
    ASSERT_EQ(Next(retrieve, 64).rc, DF_SUCCESS);
    ASSERT_EQ(Start(&exported, 1, 0, 1), DF_SUCCESS);

    int inStore = 0, inRetrieve = 0, inExport = 0;
    for (const std::string& dir :
         {env_->storeDir(), env_->retrieveDir(), env_->exportDir(), env_->dataDir()}) {
        for (const auto& e : fs::directory_iterator(dir)) {
            struct stat st{};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            if (!S_ISREG(st.st_mode)) continue;
            EXPECT_EQ(st.st_mode & 077, 0u) << e.path() << " mode " << std::oct << (st.st_mode & 0777);
            inStore += dir == env_->storeDir();
            inRetrieve += dir == env_->retrieveDir();
            inExport += dir == env_->exportDir();
        }
    }
    // Each kind of file was there to be looked at.
    EXPECT_GE(inStore, 1);
    EXPECT_GE(inRetrieve, 1);
    EXPECT_GE(inExport, 4) << "QELDSCB.INI, QELDDDDD.INI and the exported retrieve's files";
    EXPECT_TRUE(fs::exists(ScbProfile()));
    EXPECT_TRUE(fs::exists(NamesProfile()));

    qeltest::StdoutCapture quiet;
    EXPECT_EQ(qelDfAbortHandle(store), DF_SUCCESS);
    EXPECT_EQ(qelDfAbortHandle(retrieve), DF_SUCCESS);
    EXPECT_EQ(qelDfAbortHandle(exported), DF_SUCCESS);
}

}  // namespace
