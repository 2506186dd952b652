// server_trips_test.cc - how often a store and a retrieve of a document wait for the server
// (NotesServerRoundTrips, inotes_stats.h): a store of a document with a 100 KB attachment
// sends its statements together, so that it takes at most 3 exchanges with the server, and
// a retrieve at most 2. Counts, not times: they do not depend on the machine's load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "inotes.h"
#include "inotes_stats.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

// Stores a document: a subject and the file attached compressed. Returns its note ID (0 on
// failure).
NotesNoteId store(NotesDbHandle db, const std::string& file) {
    NotesNoteHandle note;
    if (NSFNoteCreate(db, &note) != NOTES_OK) return 0;
    NotesNoteId id = 0;
    if (NSFItemSetText(note, "Subject", "counted", NOTES_NUL_TERMINATED) == NOTES_OK &&
        NSFNoteAttachFile(note, "$FILE", 5, file.c_str(), "doc.bin", NOTES_ATTACH_ENCODING_COMPRESS) == NOTES_OK &&
        NSFNoteUpdate(note, 0) == NOTES_OK) {
        NSFNoteGetId(note, &id);
    }
    NSFNoteClose(note);
    return id;
}

NotesStatus retrieve(NotesDbHandle db, NotesNoteId id, const std::string& out) {
    NotesNoteHandle note;
    NotesStatus s = NSFNoteOpen(db, id, 0, &note);
    if (s != NOTES_OK) return s;
    s = NSFNoteExtractFileByName(note, "doc.bin", out.c_str());
    NSFNoteClose(note);
    return s;
}

}  // namespace

TEST(ServerRoundTrips, AStoreAndARetrieveOfADocumentTakeFewExchanges) {
    const char* server = std::getenv("QEL_TEST_PG");
    if (server == nullptr) GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
    NotesEnv env(std::map<std::string, std::string>{{"PostgresServer_Srv", server}});
    const std::string name = "Srv!!trips" + std::to_string(::getpid()) + ".nsf";
    ASSERT_EQ(NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOTES_OK);
    const std::string out = env.path("out.bin");

    struct Case {
        size_t bytes;
        bool text;  // compressible (a zlib stream) or not (stored as it is)
        uint64_t stores, retrieves;  // at most this many exchanges
    };
    const Case cases[] = {
        {100 * 1024, false, 3, 2},
        {100 * 1024, true, 3, 2},
        {1024, true, 3, 2},
        {0, false, 3, 2},
    };
    // The first case is the first store of the connection (as a tool's one store is).
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.text ? " bytes of text" : " bytes"));
        const std::string in = env.path("in.bin");
        WriteFile(in, c.bytes, c.text, static_cast<unsigned>(c.bytes) + 7);

        const uint64_t beforeStore = NotesServerRoundTrips();
        const NotesNoteId id = store(db, in);
        const uint64_t stored = NotesServerRoundTrips() - beforeStore;
        ASSERT_NE(id, 0u);
        EXPECT_LE(stored, c.stores);
        EXPECT_GE(stored, 2u) << "the attachment's and the note's transactions each wait for their commit";

        const uint64_t beforeRetrieve = NotesServerRoundTrips();
        ASSERT_EQ(retrieve(db, id, out), NOTES_OK);
        const uint64_t retrieved = NotesServerRoundTrips() - beforeRetrieve;
        EXPECT_LE(retrieved, c.retrieves);
        EXPECT_GE(retrieved, 2u) << "the note, then its attachment";
        EXPECT_TRUE(ReadFile(out) == ReadFile(in)) << "the document comes back whole";
    }
    NSFDbClose(db);

    // Databases in files count nothing.
    const uint64_t before = NotesServerRoundTrips();
    NotesDbHandle local = CreateOpen("local.nsf");
    ASSERT_NE(local, 0u);
    const std::string in = env.path("in.bin");
    WriteFile(in, 100 * 1024, true);
    const NotesNoteId id = store(local, in);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(retrieve(local, id, out), NOTES_OK);
    NSFDbClose(local);
    EXPECT_EQ(NotesServerRoundTrips(), before);
    EXPECT_EQ(NSFDbDelete(name.c_str()), NOTES_OK);
}
