// environment_test.cc - the throw-away environment builder: what it makes, the variables it
// sets, and that it puts everything back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "inotes.h"
#include "qelhost_prf.h"
#include "qeltest_env.h"

namespace {

// Keeps an unset variable distinct from one set to an empty string, which the restore checks
// depend on.
std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(QeldfEnvironment, BuildsEverythingAndRestoresTheProcess) {
    // One variable starts with a value and the other starts unset, so both kinds of restoring are
    // tested. They are declared outside the inner block so that they outlive the environment and
    // the checks after it see what its destructor put back.
    qeltest::ScopedVariable libpath("LIBPATH", std::string("/old/lib"));
    qeltest::ScopedVariable profile("QEL_USER_PROFILE", std::nullopt);
    const auto oldPath = Get("PATH");
    std::string root;
    {
        qeltest::Environment env;
        root = env.root();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the environment's root must come first in PATH.
        EXPECT_EQ(Get("PATH")->rfind(root + ":", 0), 0u);
        EXPECT_EQ(Get("QEL_USER_PROFILE"), env.profile());
        EXPECT_NE(Get("LIBPATH"), std::optional<std::string>("/old/lib"));
        std::string ini = qeltest::ReadFile(env.notesIni());
        EXPECT_NE(ini.find("Directory=" + env.dataDir() + "\n"), std::string::npos);
        EXPECT_NE(ini.find("MAILSERVER=CN=Mail/O=Qel\n"), std::string::npos);
        EXPECT_NE(ini.find("ServersDirectory=" + env.serversDir() + "\n"), std::string::npos);
        EXPECT_NE(ini.find("UserName=Test User/O=Qel\n"), std::string::npos);
        // The server name becomes a single directory name by escaping: in CN=Mail/O=Qel each "="
        // turns into %3D and "/" into %2F.
        EXPECT_EQ(env.mailServerDir(), env.serversDir() + "/CN%3DMail%2FO%3DQel");
        for (const auto& file : {env.folderIdTable(), env.folderTemplate(), env.addressBook(),
                                 env.mailBox()}) {
            SCOPED_TRACE(file);
            EXPECT_TRUE(qeltest::FileExists(file));
        }
        ASSERT_EQ(NotesInit(), NOTES_OK);
        NotesMemHandle found = 0;
        // Finding exactly one match shows that the address book is usable and not merely present.
        // The result block is freed before NotesTerm ends the session.
        ASSERT_EQ(NAMELookup(nullptr, "$Users", "Test User/O=Qel", "FullName", &found), NOTES_OK);
        EXPECT_EQ(NAMELookupMatches(found), 1);
        NotesMemFree(found);
        NotesTerm();
        char dir[512] = "";
        // Reading the setting through the profile call, not from the file, shows that
        // QEL_USER_PROFILE really leads to the environment's own profile.
        PrfQueryProfileString(QEL_HINI_USERPROFILE, "QELDNOTES", "DirForStoreDoc", "", dir,
                              sizeof dir);
        EXPECT_EQ(std::string(dir), env.storeDir());
    }
    // The environment has been destroyed here, so its directory tree must be gone.
    EXPECT_FALSE(qeltest::FileExists(root));
    EXPECT_EQ(Get("PATH"), oldPath);
    EXPECT_EQ(Get("QEL_USER_PROFILE"), std::nullopt);
    EXPECT_EQ(Get("LIBPATH"), std::optional<std::string>("/old/lib"));
}

}  // namespace
