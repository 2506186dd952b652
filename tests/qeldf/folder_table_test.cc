// folder_table_test.cc - the folder ID table: choosing folder IDs, reading entries with their
// defaults, the folder record's byte layout, lookups, listing, owner change, deletion, network
// names and the failure codes when Notes fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inotes.h"
#include "internal_fixture.h"
#include "folders/qeldnfth.h"

namespace {

using namespace qeldf;

// Checks the folder ID table through the library's own calls, against entries that come from two
// sources. Create goes through the library, while AddEntry writes notes directly and so can stage
// missing, invalid or duplicate items. SetUp starts the library for each test; a test that changes
// a setting or replaces the table ends it with qelDfTermFIO and calls Init again. Failure codes
// are provoked by making a chosen call of a named Notes function fail, after which the table is
// read again to see that it is unchanged.
class QeldfFolderTable : public qeldf_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(), DF_SUCCESS);
    }
    // Adds an entry by hand: FolderId (when given) and text items.
    NotesNoteId AddEntry(std::optional<double> folderId,
                    const std::vector<std::pair<const char*, const char*>>& texts = {}) {
        // Notes is started and ended around the direct access, apart from the library's own
        // session, and the note is closed before its database.
        NotesInit();
        NotesDbHandle db = 0;
        NotesNoteHandle note = 0;
        NotesNoteId id = 0;
        EXPECT_EQ(NSFDbOpen(env().folderIdTable().c_str(), &db), NOTES_OK);
        EXPECT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        // Without a value the FolderId item is left out altogether, which is a different case from
        // an entry whose ID is 0.
        if (folderId) NSFItemSetNumber(note, "FolderId", &*folderId);
        for (const auto& [item, value] : texts) {
            NSFItemSetText(note, item, value, NOTES_NUL_TERMINATED);
        }
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        // A new note receives its ID when it is saved, so the ID can be fetched only after the
        // update.
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        NSFDbClose(db);
        NotesTerm();
        return id;
    }
    int32_t Create(const char* path = "qel00000.nsf", const char* owner = "Ann") {
        int32_t id = -1;
        // Holds back the library's console output while the entry is made. A failure is recorded
        // by the EXPECT but does not stop the calling test, which then goes on with whatever ID
        // came back.
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDnftCreateTable(path, owner, &id), DF_SUCCESS);
        return id;
    }
};

TEST_F(QeldfFolderTable, NewIdIsTheSmallestFree) {
    struct Case {
        const char* name;
        std::vector<double> present;
        int32_t expected;
        size_t duplicateTraces;
    };
    // The lowest gap wins over the next number after the highest: 0, 1 and 3 give 2, and 1 and 2
    // give 0. A duplicate takes up no further number, so 0, 0 and 1 give 2, with one trace for the
    // repeated 0.
    const Case cases[] = {
        {"empty table", {}, 0, 0},
        {"0 1 3", {0, 1, 3}, 2, 0},
        {"1 2", {1, 2}, 0, 0},
        {"0 0 1", {0, 0, 1}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The library is shut down before its table is deleted and built anew, then started on the
        // empty one. Without this, entries of the previous case would still occupy IDs and change
        // the expected result.
        qelDfTermFIO();
        NotesInit();
        ASSERT_EQ(NSFDbDelete(env().folderIdTable().c_str()), NOTES_OK);
        ASSERT_EQ(NSFDbCreate(env().folderIdTable().c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        NotesTerm();
        ASSERT_EQ(Init(), DF_SUCCESS);
        for (double id : c.present) AddEntry(id);
        int32_t id = -1;
        qeltest::StdoutCapture out;
        ASSERT_EQ(qelDnftCreateTable("qel00000.nsf", "Ann", &id), DF_SUCCESS);
        std::string console = out.finish();
        EXPECT_EQ(id, c.expected);
        size_t traces = 0;
        // Counts the occurrences of the message by resuming the search one character past each
        // hit, so a message traced twice would be noticed.
        for (size_t at = console.find("A duplication of Folder IDs was detected.");
             at != std::string::npos;
             at = console.find("A duplication of Folder IDs was detected.", at + 1)) {
            ++traces;
        }
        EXPECT_EQ(traces, c.duplicateTraces) << console;
    }
}

TEST_F(QeldfFolderTable, CreatedEntryReadsBackAsANewFolderRecord) {
    // The setting is changed before the library is restarted, and the new folder then reads back
    // image mode 1. An entry whose own value is invalid reads 0 instead, as the test of defaults
    // shows.
    env().setSetting("QELDNOTES", "ImageMode", "1");
    qelDfTermFIO();
    ASSERT_EQ(Init(), DF_SUCCESS);
    int32_t id = Create("qel00007.nsf", "Ann Owner");
    FolderRecord r{};
    ASSERT_EQ(qelDnftGetTableByFolderId(id, &r), DF_SUCCESS);
    EXPECT_NE(r.noteId, 0u);
    EXPECT_STREQ(r.dbPath, "qel00007.nsf");
    EXPECT_EQ(r.imageMode, 1);
    EXPECT_EQ(r.dataCompression, 0);
    EXPECT_STREQ(r.docOwnerItem, "Recipients");
    EXPECT_STREQ(r.docCommentItem, "Subject");
    EXPECT_STREQ(r.docContentItem, "Body");
    EXPECT_STREQ(r.formName, "Memo");
    EXPECT_EQ(r.readOnly, 0);
    EXPECT_STREQ(r.postProcessAgent, "");
    // Byte layout of the record (it travels inside exported retrieve states).
    unsigned char bytes[656];
    // Copies 656 bytes, so the record must be at least that long. The note ID fills bytes 0 to 3,
    // lowest byte first, and the path starts at 4. Image mode follows at 260, which leaves 256
    // bytes for the path. The item and form names start at 268, 332, 396 and 460, 64 bytes apart.
    // The compared lengths include the terminating zero: 13 for the 12 characters of the path.
    // Moving or resizing a field breaks these checks.
    std::memcpy(bytes, &r, sizeof bytes);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24,
              static_cast<int>(r.noteId));
    EXPECT_EQ(std::memcmp(bytes + 4, "qel00007.nsf", 13), 0);
    EXPECT_EQ(bytes[260], 1);
    EXPECT_EQ(std::memcmp(bytes + 268, "Recipients", 11), 0);
    EXPECT_EQ(std::memcmp(bytes + 332, "Subject", 8), 0);
    EXPECT_EQ(std::memcmp(bytes + 396, "Body", 5), 0);
    EXPECT_EQ(std::memcmp(bytes + 460, "Memo", 5), 0);

    std::vector<int32_t> ids;
    std::vector<OwnerName> owners;
    std::vector<FolderRecord> records;
    int32_t count = -1;
    ASSERT_EQ(qelDnftGetAllTables(&ids, &owners, &records, &count), DF_SUCCESS);
    // Stops the test if the list is empty, since the lines below read element 0. The three lists
    // run in parallel: the same index means the same folder in each.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], id);
    EXPECT_STREQ(owners[0].data(), "Ann Owner");
    EXPECT_EQ(records[0].noteId, r.noteId);
}

TEST_F(QeldfFolderTable, MissingAndInvalidItemsReadAsDefaults) {
    // Mixes three kinds of item: valid ones that must come through, such as DocComment; ImageMode
    // 5, which is out of range and reads as 0; and the owner item, which is absent and reads as
    // "Recipients".
    AddEntry(4, {{"DbFileName", "qel00004.nsf"}, {"ImageMode", "5"}, {"DataCompression", "1"},
                 {"ReadWriteAttrib", "1"}, {"DocComment", "Remark"},
                 {"PreProcessAgent", "Before"}, {"DbLocation", "9"}});
    FolderRecord r{};
    ASSERT_EQ(qelDnftGetTableByFolderId(4, &r), DF_SUCCESS);
    EXPECT_STREQ(r.docOwnerItem, "Recipients");
    EXPECT_STREQ(r.docCommentItem, "Remark");
    EXPECT_EQ(r.imageMode, 0);
    EXPECT_EQ(r.dataCompression, 1);
    EXPECT_EQ(r.readOnly, 1);
    EXPECT_STREQ(r.preProcessAgent, "Before");
    EXPECT_STREQ(r.dbPath, "qel00004.nsf");  // location 9 is taken as local
}

TEST_F(QeldfFolderTable, LocationOnTheMailServerMakesANetworkPath) {
    AddEntry(1, {{"DbFileName", "qel00001.nsf"}, {"DbLocation", "1"}});
    FolderRecord r{};
    ASSERT_EQ(qelDnftGetTableByFolderId(1, &r), DF_SUCCESS);
    EXPECT_STREQ(r.dbPath, "CN=Mail/O=Qel!!qel00001.nsf");
    char mailBox[256];
    qelDnftGetMailBoxName(mailBox);
    EXPECT_STREQ(mailBox, "CN=Mail/O=Qel!!mail.box");
    // Only the library's state changes here, not the entry, yet the next lookup gives the bare
    // file name. The server prefix is therefore put on when the entry is read, and is not part of
    // what is stored.
    Fio().mailServer[0] = '\0';  // no mail server known
    ASSERT_EQ(qelDnftGetTableByFolderId(1, &r), DF_SUCCESS);
    EXPECT_STREQ(r.dbPath, "qel00001.nsf");
}

TEST_F(QeldfFolderTable, WrittenLocationComesFromTheSplitPath) {
    // The path is split at "!!": the entry keeps the bare file name, and the server part survives
    // only as location "1".
    int32_t id = Create("CN=Mail/O=Qel!!qel00002.nsf");
    NotesInit();
    NotesDbHandle db = 0;
    ASSERT_EQ(NSFDbOpen(env().folderIdTable().c_str(), &db), NOTES_OK);
    FolderRecord r{};
    ASSERT_EQ(qelDnftGetTableByFolderId(id, &r), DF_SUCCESS);
    NotesNoteHandle note = 0;
    // The looked-up record supplies the note ID, so the raw items can be read without the
    // library's defaults or path building in between.
    ASSERT_EQ(NSFNoteOpen(db, r.noteId, 0, &note), NOTES_OK);
    char text[64];
    NSFItemGetText(note, "DbFileName", text, sizeof text);
    EXPECT_STREQ(text, "qel00002.nsf");
    NSFItemGetText(note, "DbLocation", text, sizeof text);
    EXPECT_STREQ(text, "1");
    // The -1 is what a missing item would return; it can't be mistaken for the ID of a created
    // folder, as those start at 0.
    EXPECT_EQ(NSFItemGetNumber(note, "FolderId", -1), id);
    NSFNoteClose(note);
    NSFDbClose(db);
    NotesTerm();
}

TEST_F(QeldfFolderTable, UnknownIdsAndInvalidEntries) {
    // One entry has a negative ID, one has none and one is valid. The listing skips the first two
    // and counts only folder 2, but a lookup does not apply that filter and still finds -7.
    AddEntry(-7);
    AddEntry(std::nullopt, {{"DbFileName", "nofolderid.nsf"}});
    AddEntry(2);
    FolderRecord r{};
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDnftGetTableByFolderId(3, &r), DF_FOLDER_NOT_FOUND);
        EXPECT_EQ(qelDnftGetTableByFolderId(-7, &r), DF_SUCCESS);  // the entry itself exists
    }
    std::vector<int32_t> ids;
    int32_t count = 0;
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDnftGetAllTables(&ids, nullptr, nullptr, &count), DF_SUCCESS);
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids, std::vector<int32_t>{2});
    // The ID list and the count are both required, and leaving out either is a failure. The owner
    // and record lists are optional, as the successful call above passes null for both.
    EXPECT_EQ(qelDnftGetAllTables(nullptr, nullptr, nullptr, &count), DF_FAILURE);
    EXPECT_EQ(qelDnftGetAllTables(&ids, nullptr, nullptr, nullptr), DF_FAILURE);
}

TEST_F(QeldfFolderTable, DuplicateIdsLookUpTheLastEntry) {
    AddEntry(5, {{"DbFileName", "first.nsf"}});
    AddEntry(5, {{"DbFileName", "second.nsf"}});
    FolderRecord r{};
    // Both entries match ID 5, and the one added later must win; a lookup that stopped at its
    // first hit would return first.nsf.
    ASSERT_EQ(qelDnftGetTableByFolderId(5, &r), DF_SUCCESS);
    EXPECT_STREQ(r.dbPath, "second.nsf");
}

TEST_F(QeldfFolderTable, OwnerChangeAndDeletion) {
    int32_t id = Create("qel00000.nsf", "Ann");
    FolderRecord r{};
    ASSERT_EQ(qelDnftGetTableByFolderId(id, &r), DF_SUCCESS);
    ASSERT_EQ(qelDnftChangeFolderOwnerName(r.noteId, "Bob Builder"), DF_SUCCESS);
    std::vector<int32_t> ids;
    std::vector<OwnerName> owners;
    int32_t count = 0;
    ASSERT_EQ(qelDnftGetAllTables(&ids, &owners, nullptr, &count), DF_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(owners[0].data(), "Bob Builder");
    ASSERT_EQ(qelDnftDeleteTable(r.noteId), DF_SUCCESS);
    qeltest::StdoutCapture quiet;
    EXPECT_EQ(qelDnftGetTableByFolderId(id, &r), DF_FOLDER_NOT_FOUND);
    // The note ID now refers to a deleted note. Deletion reports this as a delete error, while the
    // owner change already fails at opening the note, so the two calls give different codes.
    EXPECT_EQ(qelDnftDeleteTable(r.noteId), DF_IDTABLE_DELETE_ERROR);
    EXPECT_EQ(qelDnftChangeFolderOwnerName(r.noteId, "X"), DF_IDTABLE_NOTE_OPEN_ERROR);
}

TEST_F(QeldfFolderTable, NotesFailuresGiveTheirCodes) {
    int32_t existing = Create();
    FolderRecord r{};
    ASSERT_EQ(qelDnftGetTableByFolderId(existing, &r), DF_SUCCESS);
    struct Case {
        const char* name;
        const char* operation;
        // Tells which call of the operation fails, counted from the reset before each case.
        uint32_t nth;
        std::function<int32_t()> run;
        int32_t expected;
    };
    int32_t id = 0;
    // The lambdas hold r by reference and read its note ID only when run. The change and delete
    // cases thus depend on the failed lookups before them leaving that ID usable; otherwise a case
    // such as "change: save" would fail at opening the note and never reach the save.
    const Case cases[] = {
        {"lookup: table not opened", "NSFDbOpen", 1,
         [&] { return qelDnftGetTableByFolderId(existing, &r); }, DF_IDTABLE_OPEN_ERROR},
        {"lookup: formula", "NSFFormulaCompile", 1,
         [&] { return qelDnftGetTableByFolderId(existing, &r); }, DF_NOTES_SEARCH_ERROR},
        {"lookup: search", "NSFSearch", 1,
         [&] { return qelDnftGetTableByFolderId(existing, &r); }, DF_NOTES_SEARCH_ERROR},
        // The search itself opens the one entry to evaluate the formula: the second open is ours.
        {"lookup: note", "NSFNoteOpen", 2,
         [&] { return qelDnftGetTableByFolderId(existing, &r); }, DF_FOLDER_NOT_FOUND},
        {"list: search", "NSFSearch", 1,
         [&] {
             std::vector<int32_t> ids;
             int32_t n = 0;
             return qelDnftGetAllTables(&ids, nullptr, nullptr, &n);
         },
         DF_NOTES_SEARCH_ERROR},
        {"list: ID table", "IDCreateTable", 1,
         [&] {
             std::vector<int32_t> ids;
             int32_t n = 0;
             return qelDnftGetAllTables(&ids, nullptr, nullptr, &n);
         },
         DF_MEMORY_ERROR},
        {"create: table not opened", "NSFDbOpen", 1,
         [&] { return qelDnftCreateTable("x.nsf", "A", &id); }, DF_IDTABLE_OPEN_ERROR},
        {"create: listing fails", "NSFSearch", 1,
         [&] { return qelDnftCreateTable("x.nsf", "A", &id); }, DF_NOTES_SEARCH_ERROR},
        {"create: note", "NSFNoteCreate", 1,
         [&] { return qelDnftCreateTable("x.nsf", "A", &id); }, DF_IDTABLE_CREATE_ERROR},
        {"create: save", "NSFNoteUpdate", 1,
         [&] { return qelDnftCreateTable("x.nsf", "A", &id); }, DF_IDTABLE_WRITE_ERROR},
        {"change: table not opened", "NSFDbOpen", 1,
         [&] { return qelDnftChangeFolderOwnerName(r.noteId, "B"); }, DF_IDTABLE_OPEN_ERROR},
        {"change: save", "NSFNoteUpdate", 1,
         [&] { return qelDnftChangeFolderOwnerName(r.noteId, "B"); }, DF_IDTABLE_WRITE_ERROR},
        {"delete: table not opened", "NSFDbOpen", 1,
         [&] { return qelDnftDeleteTable(r.noteId); }, DF_IDTABLE_OPEN_ERROR},
        {"delete: note", "NSFNoteDelete", 1, [&] { return qelDnftDeleteTable(r.noteId); },
         DF_IDTABLE_DELETE_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset restarts the call count and the fired count. Exactly one fired fault then
        // proves that the case reached the intended call and that the code was not caused by
        // something else.
        NotesFaultReset();
        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        qeltest::StdoutCapture out;
        int32_t result = c.run();
        std::string console = out.finish();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(NotesFaultFired(), 1u);
        EXPECT_NE(console.find(" : "), std::string::npos) << console;  // Notes text traced
    }
    // Clears the last case's fault, so the closing checks run on an undisturbed Notes.
    NotesFaultReset();
    // Nothing was half-created: only the first entry exists, and it is intact.
    std::vector<int32_t> ids;
    int32_t count = 0;
    ASSERT_EQ(qelDnftGetAllTables(&ids, nullptr, nullptr, &count), DF_SUCCESS);
    EXPECT_EQ(ids, std::vector<int32_t>{existing});
    ASSERT_EQ(qelDnftGetTableByFolderId(existing, &r), DF_SUCCESS);
}

// A failed item is traced and the entry is not saved: a half entry would name a database the
// creation deletes again, or lack its folder ID.
TEST_F(QeldfFolderTable, FailedItemIsReportedAndTheEntryIsNotSaved) {
    NotesFaultSet("NSFItemSetText", 1, NOTES_ERR_DB_IO);  // the owner name
    int32_t id = -1;
    {
        qeltest::StdoutCapture out;
        EXPECT_EQ(qelDnftCreateTable("qel00003.nsf", "Ann", &id), DF_IDTABLE_WRITE_ERROR);
        EXPECT_NE(out.finish().find("WriteOneFolderIdTable(): Fails to write owner name. : "),
                  std::string::npos);
    }
    // The ID is filled in although the creation failed: it moves from -1 to 0, the smallest free
    // ID of the empty table. Callers must go by the return code, not by the ID, and the lookup of
    // 0 confirms that no entry stands behind it.
    EXPECT_EQ(id, 0);
    FolderRecord r{};
    EXPECT_EQ(qelDnftGetTableByFolderId(0, &r), DF_FOLDER_NOT_FOUND);
}

}  // namespace
