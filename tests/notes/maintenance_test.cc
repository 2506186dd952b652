// maintenance_test.cc - NSFDbCheck and NSFDbCompact: a sound database has no fault on either
// engine; faults of the model (missing notes, pieces, objects) and a damaged file are found
// and named; compaction gives back the space of deleted attachments and keeps every byte of
// what is left, also while another process has the database open; a server database is left
// to its server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine_env.h"
#include "inotes.h"

using namespace notes_test;

namespace {

struct CheckResult {
    NotesStatus status = 0xFFFF;
    uint32_t faults = 0;
    std::vector<std::string> lines;
    // Whether some line holds the text.
    bool says(const std::string& text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }
};

CheckResult Check(const std::string& name) {
    CheckResult r;
    r.status = NSFDbCheck(
        name.c_str(),
        [](const char* fault, void* context) { static_cast<CheckResult*>(context)->lines.push_back(fault); }, &r,
        &r.faults);
    return r;
}

class MaintenanceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        name_ = dbName("keep.nsf");
        db_ = CreateOpen(name_);
        ASSERT_NE(db_, 0);
    }
    void TearDown() override { Close(); }
    void Close() {
        if (db_ != 0) NSFDbClose(db_);
        db_ = 0;
        NotesCloseIdleDatabases();
    }
    // A saved note with one attachment of n bytes.
    NotesNoteId Attach(size_t n, bool text, uint16_t encoding, unsigned seed) {
        const std::string src = env.path("src.bin");
        WriteFile(src, n, text, seed);
        NotesNoteHandle note = 0;
        NotesNoteId id = 0;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOTES_OK);
        EXPECT_EQ(NSFItemSetText(note, "Subject", "attached", 8), NOTES_OK);
        EXPECT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "data.bin", encoding), NOTES_OK);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        return id;
    }
    std::string Extract(NotesNoteId id) {
        NotesDbHandle db = 0;
        if (NSFDbOpen(name_.c_str(), &db) != NOTES_OK) return "<no database>";
        NotesNoteHandle note = 0;
        std::string out = "<no note>";
        if (NSFNoteOpen(db, id, 0, &note) == NOTES_OK) {
            const std::string path = env.path("out.bin");
            out = NSFNoteExtractFileByName(note, "data.bin", path.c_str()) == NOTES_OK ? ReadFile(path)
                                                                                       : "<no data>";
            NSFNoteClose(note);
        }
        NSFDbClose(db);
        return out;
    }
    std::string name_;
    NotesDbHandle db_ = 0;
};

TEST_P(MaintenanceTest, ASoundDatabaseHasNoFault) {
    Attach(3 * 1024 * 1024 + 5, true, NOTES_ATTACH_ENCODING_COMPRESS, 1);  // one zlib stream
    Attach(200 * 1024, false, NOTES_ATTACH_ENCODING_COMPRESS, 2);          // pieces
    Attach(300 * 1024, false, NOTES_ATTACH_ENCODING_PLAIN, 3);
    Attach(0, true, NOTES_ATTACH_ENCODING_COMPRESS, 4);
    for (int i = 0; i < 20; ++i) ASSERT_NE(SaveDoc(db_, "plain " + std::to_string(i)), 0u);
    // Also while this process has it open.
    CheckResult open = Check(name_);
    EXPECT_EQ(Code(open.status), Code(NOTES_OK)) << open.all();
    Close();
    CheckResult r = Check(name_);
    EXPECT_EQ(Code(r.status), Code(NOTES_OK)) << r.all();
    EXPECT_EQ(r.faults, 0u);
    EXPECT_TRUE(r.lines.empty());
}

TEST_P(MaintenanceTest, FaultsOfTheModelAreFoundAndNamed) {
    const NotesNoteId cut = Attach(300 * 1024, false, NOTES_ATTACH_ENCODING_PLAIN, 1);
    const NotesNoteId gone = Attach(1000, false, NOTES_ATTACH_ENCODING_PLAIN, 2);
    const NotesNoteId lost = Attach(1000, false, NOTES_ATTACH_ENCODING_PLAIN, 3);
    const NotesNoteId sound = Attach(5000, false, NOTES_ATTACH_ENCODING_PLAIN, 4);
    Close();
    auto objectOf = [&](NotesNoteId id) {
        return sql("keep.nsf", "SELECT id FROM objects WHERE note_id = " + std::to_string(id));
    };
    const std::string cutObject = objectOf(cut), lostObject = objectOf(lost);
    ASSERT_FALSE(cutObject.empty());
    // A piece of one attachment gone; a note row gone under its items and data; an
    // attachment's data gone under its $FILE item; pieces of no attachment.
    ASSERT_TRUE(exec("keep.nsf", "DELETE FROM object_chunks WHERE object_id = " + cutObject + " AND seq = 0;"
                                 "DELETE FROM notes WHERE id = " + std::to_string(gone) + ";"
                                 "DELETE FROM object_chunks WHERE object_id = " + lostObject + ";"
                                 "DELETE FROM objects WHERE id = " + lostObject + ";"
                                 "INSERT INTO object_chunks(object_id, seq, data) SELECT 9999, seq, data"
                                 " FROM object_chunks WHERE object_id = " + objectOf(sound) + ";"));
    CheckResult r = Check(name_);
    EXPECT_EQ(Code(r.status), Code(NOTES_ERR_DB_DAMAGED));
    EXPECT_EQ(r.faults, r.lines.size());
    EXPECT_TRUE(r.says("object " + cutObject + ": ")) << r.all();
    EXPECT_TRUE(r.says("pieces (last numbered")) << r.all();
    EXPECT_TRUE(r.says("note " + std::to_string(gone) + ": items of a note that is not there")) << r.all();
    EXPECT_TRUE(r.says("attachment data of note " + std::to_string(gone) + ", which is not there")) << r.all();
    EXPECT_TRUE(r.says("note " + std::to_string(lost) + ", item $FILE: attachment data object " + lostObject +
                       " is not there"))
        << r.all();
    EXPECT_TRUE(r.says("object 9999: stored pieces of an attachment that is not there")) << r.all();
    EXPECT_EQ(r.faults, 5u) << r.all();
    // Checking changed nothing: the sound attachment still reads back, the cut one does not.
    EXPECT_EQ(Extract(sound).size(), 5000u);
    EXPECT_EQ(Extract(cut), "<no data>");
}

TEST_P(MaintenanceTest, CompactionGivesBackTheSpaceOfDeletedAttachments) {
    std::vector<NotesNoteId> ids;
    for (unsigned i = 0; i < 4; ++i) ids.push_back(Attach(2 * 1024 * 1024, false, NOTES_ATTACH_ENCODING_PLAIN, 10 + i));
    const std::string kept = ReadFile(env.path("src.bin"));  // the last one's data
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(NSFNoteDelete(db_, ids[i], NOTES_DELETE_FORCE), NOTES_OK);
    uint64_t before = 1, after = 1;
    // Refused while this process has the database open.
    EXPECT_EQ(Code(NSFDbCompact(name_.c_str(), &before, &after)),
              Code(onServer() ? NOTES_ERR_DB_SERVER_KEPT : NOTES_ERR_DB_IN_USE));
    Close();
    const NotesStatus status = NSFDbCompact(name_.c_str(), &before, &after);
    if (onServer()) {
        // The server compacts its own tables; a client does not.
        EXPECT_EQ(Code(status), Code(NOTES_ERR_DB_SERVER_KEPT));
        EXPECT_EQ(before, 0u);
        EXPECT_EQ(after, 0u);
    } else {
        ASSERT_EQ(Code(status), Code(NOTES_OK));
        EXPECT_GT(before, 8u * 1024 * 1024);
        EXPECT_LT(after, 3u * 1024 * 1024);
        EXPECT_GT(after, 2u * 1024 * 1024);
        EXPECT_FALSE(FileExists(env.path("keep.nsf") + "-wal") && ReadFile(env.path("keep.nsf") + "-wal").size() > 0);
    }
    EXPECT_EQ(Extract(ids[3]), kept);
    EXPECT_EQ(Code(Check(name_).status), Code(NOTES_OK));
}

INSTANTIATE_TEST_SUITE_P(Engines, MaintenanceTest, kEngines, EngineName);

// Files only: a damaged file, and another process holding the database open meanwhile.
class FileMaintenanceTest : public ::testing::Test {
protected:
    NotesEnv env;
};

TEST_F(FileMaintenanceTest, ADamagedFileIsFound) {
    NotesDbHandle db = CreateOpen("pages.nsf");
    ASSERT_NE(db, 0);
    for (int i = 0; i < 100; ++i) ASSERT_NE(SaveDoc(db, std::string(3000, 'z')), 0u);
    NSFDbClose(db);
    NotesCloseIdleDatabases();
    const std::string file = env.path("pages.nsf");
    std::string all = ReadFile(file);
    ASSERT_GT(all.size(), 5u * 8192);
    // Pages in the middle overwritten with garbage, the size kept.
    for (size_t i = 2 * 8192; i < all.size() - 8192; ++i) all[i] = static_cast<char>(0x5A ^ (i * 31));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << all;
    CheckResult r = Check("pages.nsf");
    EXPECT_EQ(Code(r.status), Code(NOTES_ERR_DB_DAMAGED));
    EXPECT_GE(r.faults, 1u);
    EXPECT_TRUE(r.says("file: ")) << r.all();
    // A file cut short cannot be read as a database at all: one fault, saying so.
    ASSERT_EQ(::truncate(file.c_str(), 150), 0);
    CheckResult cut = Check("pages.nsf");
    EXPECT_EQ(Code(cut.status), Code(NOTES_ERR_DB_DAMAGED));
    EXPECT_EQ(cut.faults, 1u);
    EXPECT_TRUE(cut.says("cannot be read as a database")) << cut.all();
    // Neither call made or changed anything, and what is no database is not one.
    EXPECT_EQ(ReadFile(file).size(), 150u);
    EXPECT_EQ(Code(NSFDbCompact("pages.nsf", nullptr, nullptr)), Code(NOTES_ERR_DB_DAMAGED));
    EXPECT_EQ(Code(NSFDbCheck("missing.nsf", nullptr, nullptr, nullptr)), Code(NOTES_ERR_DB_NOT_FOUND));
}

TEST_F(FileMaintenanceTest, CompactionWhileAnotherProcessHasANoteOpen) {
    NotesDbHandle db = CreateOpen("shared.nsf");
    ASSERT_NE(db, 0);
    const std::string src = env.path("src.bin");
    std::vector<NotesNoteId> ids;
    for (unsigned i = 0; i < 3; ++i) {
        WriteFile(src, 1024 * 1024, false, 20 + i);
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "data.bin", 0), NOTES_OK);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NotesNoteId id = 0;
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        ids.push_back(id);
    }
    const std::string kept = ReadFile(src);
    ASSERT_EQ(NSFNoteDelete(db, ids[0], NOTES_DELETE_FORCE), NOTES_OK);
    NSFDbClose(db);
    NotesCloseIdleDatabases();

    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opens the database and the last note, waits for the compaction, then reads it.
        NotesDbHandle cdb = 0;
        NotesNoteHandle note = 0;
        const std::string out = env.path("child.bin");
        bool ok = NSFDbOpen("shared.nsf", &cdb) == NOTES_OK && NSFNoteOpen(cdb, ids[2], 0, &note) == NOTES_OK;
        char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
        ok = ok && NSFNoteExtractFileByName(note, "data.bin", out.c_str()) == NOTES_OK && ReadFile(out) == kept;
        _exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    uint64_t before = 0, after = 0;
    EXPECT_EQ(Code(NSFDbCompact("shared.nsf", &before, &after)), Code(NOTES_OK));
    EXPECT_LT(after, before);
    (void)!write(go[1], "g", 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Code(NSFDbCheck("shared.nsf", nullptr, nullptr, nullptr)), Code(NOTES_OK));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
