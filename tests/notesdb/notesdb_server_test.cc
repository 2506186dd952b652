// notesdb server: setting up access on a PostgreSQL server (twice, as its administrator; a
// role that is not refused) and mapping roles to Notes names, run through the shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qeltest_pg_access.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;

// Drives the notesdb executable through a shell against a live PostgreSQL server. A scratch
// directory holds a NOTES.INI that lists the server under two names, one with the administrator's
// connection and one with the clerk role's. The single test runs setup, map, users and unmap in
// that order, each step building on what the previous ones left on the server, and judges them by
// exit code and by searching the output with Has.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NotesdbServer, SetsUpAccessAndMapsRoles) {
    qeltest::PgAccessServer server({"clerk"});
    if (!server.ok()) GTEST_SKIP() << server.why();
    // The process id keeps parallel runs apart, and remove_all clears what an earlier run with the
    // same id may have left.
    const fs::path root = fs::temp_directory_path() / ("notesdb_server_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    std::ofstream(root / "NOTES.INI") << "Directory=" << (root / "data").string() << "\n"
                                      << "PostgresServer_Archive=" << server.adminConninfo() << "\n"
                                      << "PostgresServer_Clerk=" << server.conninfo("clerk") << "\n";
    auto run = [&](const std::string& args) {
        return qeltest::RunShell("cd '" + root.string() + "' && PATH='" + root.string() + ":/usr/bin:/bin' '" NOTESDB_EXE
                                 "' " + args,
                                 root / "stderr.txt");
    };
    const std::string role = server.roleName("clerk");
    // The second pass meets a server that is already set up and must report success just like the
    // first.
    for (int i = 0; i < 2; ++i) {
        auto r = run("server setup Archive");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "access set up on 'Archive'")) << r.out;
    }
    auto r = run("server map Archive " + role + " 'Clerk/O=Acme'");
    EXPECT_EQ(r.code, 0) << r.err;
    r = run("server users Archive");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, role) && Has(r.out, "Clerk/O=Acme")) << r.out;
    // The role itself may neither set up the server nor change its own name.
    r = run("server setup Clerk");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Has(r.err, "not authorized")) << r.err;
    r = run("server map Clerk " + role + " 'Manager/O=Acme'");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Has(r.err, "not authorized")) << r.err;
    r = run("server unmap Archive " + role);
    EXPECT_EQ(r.code, 0) << r.err;
    r = run("server unmap Archive " + role);
    EXPECT_EQ(r.code, 1) << "no mapping left to remove";
    // The role was listed here while mapped, so its absence now shows that unmap took effect.
    r = run("--json server users Archive");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(Has(r.out, role)) << r.out;
    r = run("server setup NoSuchServer");
    EXPECT_EQ(r.code, 1);
    fs::remove_all(root);
}

}  // namespace
