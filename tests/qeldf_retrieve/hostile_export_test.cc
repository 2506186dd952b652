// hostile_export_test.cc - an exported retrieve in an export directory that another, hostile
// user of the machine may write: the files of the retrieve swapped for links, and the
// directory itself swapped for a link after its names were checked. The attacker runs as the
// unprivileged user "nobody" (through setpriv); the continuing process must deliver no other
// file than the retrieve's own and delete nothing outside its directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "retrieve_test_util.h"

namespace {

using namespace qeldf_retrieve_test;
namespace fs = std::filesystem;

class HostileExport : public RetrieveFixture {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) {
            GTEST_SKIP() << "needs root and setpriv to act as a second user";
        }
        RetrieveFixture::SetUp();
        // Another user may pass through the environment and write the export directory and
        // its parent, as in a directory shared by a group.
        fs::permissions(env().root(), fs::perms::all);
        fs::permissions(env().exportDir(), fs::perms::all);
    }
    void Restart() {
        qelDfTermFIO();
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    // Runs a shell command as the user nobody; its exit status.
    int AsNobody(const std::string& command) {
        const std::string line =
            "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c '" + command + "'";
        return std::system(line.c_str());
    }
    // Nothing of handle h is left in either profile.
    void ExpectGone(int32_t h) {
        for (const std::string& key : ProfileKeys(ScbProfile(), "DOVRA")) EXPECT_NE(key, std::to_string(h));
        for (const std::string& app : ProfileApps(NamesProfile())) EXPECT_NE(app, std::to_string(h));
    }
    // A file of root's alone, in a directory of root's alone.
    std::string PrivateFile(const std::string& dir, const std::string& name,
                            const std::string& content) {
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all);
        const std::string path = dir + "/" + name;
        qeltest::WriteFile(path, content);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }
};

TEST_F(HostileExport, FilesSwappedForLinksAreNeitherReadNorDeleted) {
    const std::string secret =
        PrivateFile(env().root() + "/private", "secret", "for root's eyes only");
    struct Case {
        const char* name;
        const char* file;  // the file the attacker swaps for a link to the secret
        bool afterCheck;   // swapped after the first call checked the recorded names
        int32_t code;      // what the continuation ends with
    } cases[] = {
        {"data file before the check", "QELC0000.TMP", false, DF_PROFILE_ERROR},
        {"data file after the check", "QELC0000.TMP", true, DF_FILE_OPEN_ERROR},
        {"next descriptor file after the check", "QELD0001.TMP", true, DF_FILE_OPEN_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0, 1), DF_SUCCESS);
        Restart();  // continued by a process that did not make the files
        std::vector<Piece> pieces;
        if (c.afterCheck) {
            pieces.push_back(Next(h, 4096));
            ASSERT_EQ(pieces.back().rc, DF_SUCCESS);
        }
        const std::string file = env().exportDir() + "/" + c.file;
        ASSERT_TRUE(qeltest::FileExists(file));
        ASSERT_EQ(AsNobody("rm -f " + file + " && ln -s " + secret + " " + file), 0);
        for (const Piece& p : Drain(h, 4096)) pieces.push_back(p);
        EXPECT_EQ(pieces.back().rc, c.code);
        for (const Piece& p : pieces) EXPECT_EQ(p.data.find("root's eyes"), std::string::npos);
        EXPECT_EQ(qeltest::ReadFile(secret), "for root's eyes only");
        // The retrieve's own files are gone; the attacker's link is not the retrieve's.
        EXPECT_EQ(LeftOver(), std::vector<std::string>{c.file});
        EXPECT_TRUE(fs::is_symlink(file));
        fs::remove(file);
        ExpectGone(h);
    }
}

TEST_F(HostileExport, ADirectorySwappedAfterTheCheckLeadsNowhereElse) {
    const std::string victim =
        PrivateFile(env().root() + "/victim", "QELC0000.TMP", "another directory's file");
    fs::create_directory(env().root() + "/victim/keep");
    int32_t h = 0;
    ASSERT_EQ(Start(&h, 1, 0, 1), DF_SUCCESS);
    Restart();
    // The first call checks the recorded names and opens the export directory.
    const Piece ddd = Next(h, 4096);
    ASSERT_EQ(ddd.rc, DF_SUCCESS);
    EXPECT_EQ(ddd.data, Ddds(1, 1)[0]);
    const std::string exportDir = env().exportDir();
    const std::string moved = env().root() + "/export.old";
    ASSERT_EQ(AsNobody("mv " + exportDir + " " + moved + " && ln -s " + env().root() +
                       "/victim " + exportDir),
              0);
    ASSERT_TRUE(fs::is_symlink(exportDir));
    // The rest of the sequence comes from the directory that was checked.
    std::vector<Piece> rest = Drain(h, 1 << 20);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().rc, DF_SUCCESS);
    EXPECT_EQ(rest.back().flags.endOfRange, 1);
    std::string delivered;
    for (const Piece& p : rest) {
        if (p.kind == QELDF_KIND_DATA) delivered += p.data;
    }
    const std::vector<std::string> blocks = Blocks(1, 3);
    EXPECT_EQ(delivered, blocks[0] + blocks[1] + blocks[2]);
    // Nothing of the other directory was read or deleted; the retrieve's own files went.
    EXPECT_EQ(qeltest::ReadFile(victim), "another directory's file");
    for (const std::string& n : FilesIn(moved)) {
        EXPECT_FALSE(n.size() > 4 && n.substr(n.size() - 4) == ".TMP") << n;
    }
    fs::remove(exportDir);
    fs::rename(moved, exportDir);
}

}  // namespace
