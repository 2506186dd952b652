// folder_lifecycle_test.cc - creating, changing and deleting folders through the exported
// functions of libqeldf.so in a throw-away environment: generated database names, titles,
// the copy of the template, refusals of bad arguments, access checks, and the codes of every
// Notes failure on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "folder_test_util.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "qeldf.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf_test;
namespace fs = std::filesystem;

class QeldfFolders : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    void TearDown() override {
        qelDfTermFIO();
        NotesFaultReset();
        env_.reset();
    }
    // Creates a folder with the console output swallowed; the folder ID in *id.
    int32_t Create(const std::string& owner, const std::string& title, int32_t* id) {
        qeltest::StdoutCapture quiet;
        return qelDfCreateFolder(0, 0, owner.data(), static_cast<int32_t>(owner.size()),
                                 title.data(), static_cast<int32_t>(title.size()), id, 0);
    }
    int32_t Create(int32_t* id) { return Create("Ann", "Folder", id); }
    int32_t Delete(int32_t id) {
        qeltest::StdoutCapture quiet;
        return qelDfDeleteFolder(&id);
    }
    int32_t Change(int32_t id, const char* owner, int32_t ownerLength, const char* title,
                   int32_t titleLength) {
        qeltest::StdoutCapture quiet;
        return qelDfChangeFolderDesc(&id, owner, ownerLength, title, titleLength);
    }
    std::string Db(const std::string& name) const { return env_->folderDb(name); }
    qeltest::Environment& env() { return *env_; }

    std::unique_ptr<qeltest::Environment> env_;
};

TEST_F(QeldfFolders, NewFolderIsACopyOfTheTemplateWithTitleAndEntry) {
    {
        OpenDb templ(env().folderTemplate());
        ASSERT_EQ(NSFDbACLSet(templ.get(), "Reviewers", NOTES_ACCESS_READER, 0), NOTES_OK);
    }
    int32_t id = -1;
    ASSERT_EQ(Create("Ann Owner", "Invoices 2026", &id), DF_SUCCESS);
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(env().databaseExists(Db("qel00000.nsf")));
    EXPECT_EQ(DbTitle(Db("qel00000.nsf")), "Invoices 2026");
    EXPECT_EQ(EntryText(env(), 0, "FolderOwnerName"), "Ann Owner");
    EXPECT_EQ(EntryText(env(), 0, "DbFileName"), "qel00000.nsf");
    EXPECT_EQ(EntryText(env(), 0, "DocOwner"), "Recipients");
    EXPECT_EQ(EntryText(env(), 0, "DocComment"), "Subject");
    EXPECT_EQ(EntryText(env(), 0, "DocContent"), "Body");
    EXPECT_EQ(EntryText(env(), 0, "FormName"), "Memo");

    OpenDb folder(Db("qel00000.nsf"));
    ASSERT_TRUE(folder.ok());
    NotesNoteId agent = 0;
    EXPECT_EQ(NIFFindDesignNote(folder.get(), qeltest::kTemplateAgent, NOTES_CLASS_AGENT, &agent),
              NOTES_OK);  // the template's notes were copied
    uint16_t level = 0, flags = 0;
    EXPECT_EQ(NSFDbACLGet(folder.get(), "Reviewers", &level, &flags), NOTES_OK);  // and its ACL
    EXPECT_EQ(level, NOTES_ACCESS_READER);
}

TEST_F(QeldfFolders, NamesSkipExistingDatabasesAndReuseAFreedOne) {
    int32_t id = -1;
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    ASSERT_EQ(Create(&id), DF_SUCCESS);  // with qel00000 and qel00001 present
    EXPECT_EQ(id, 2);
    EXPECT_EQ(EntryText(env(), 2, "DbFileName"), "qel00002.nsf");
    {
        // Databases of generated names that no folder entry names, as creations killed
        // before their entries leave them: one without documents is removed and its name
        // used again; one that holds a document becomes a folder of its own as it is.
        NotesInit();
        ASSERT_EQ(NSFDbCreate(Db("qel00003.nsf").c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbCreate(Db("qel00004.nsf").c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        NotesDbHandle db = 0;
        ASSERT_EQ(NSFDbOpen(Db("qel00004.nsf").c_str(), &db), NOTES_OK);
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        ASSERT_EQ(NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED), NOTES_OK);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteClose(note);
        NSFDbClose(db);
        NotesTerm();
    }
    ASSERT_EQ(Delete(1), DF_SUCCESS);
    EXPECT_FALSE(env().databaseExists(Db("qel00001.nsf")));
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(EntryText(env(), 1, "DbFileName"), "qel00001.nsf");
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(EntryText(env(), 3, "DbFileName"), "qel00003.nsf");
    EXPECT_EQ(DbTitle(Db("qel00003.nsf")), "Folder") << "made afresh from the template";
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(EntryText(env(), 4, "DbFileName"), "qel00004.nsf");
    EXPECT_EQ(EntryText(env(), 5, "DbFileName"), "qel00005.nsf");
}

TEST_F(QeldfFolders, NewDatabaseGoesToTheMailServerWhenTheSettingSaysSo) {
    env().setSetting("QELDNOTES", "CreateFolderLocation", "1");
    qelDfTermFIO();
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    int32_t id = -1;
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    EXPECT_TRUE(env().databaseExists(env().options().mailServer + "!!qel00000.nsf"));
    EXPECT_FALSE(qeltest::FileExists(env().dataDir() + "/qel00000.nsf"));
    // A file in the server's directory, unless the server is a PostgreSQL server.
    EXPECT_EQ(qeltest::FileExists(env().mailServerDir() + "/qel00000.nsf"), !env().foldersOnServer());
}

TEST_F(QeldfFolders, TitlesAreKeptUpTo128BytesAndCutTo127Beyond) {
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    std::string long200;
    for (int i = 0; i < 200; ++i) long200 += static_cast<char>('a' + i % 26);
    std::string utf8;
    for (int i = 0; i < 20; ++i) utf8 += "\xC3\xA9";  // 20 x U+00E9, 40 bytes
    const Case cases[] = {
        {"200 bytes", long200, long200.substr(0, 127)},
        {"128 bytes", long200.substr(0, 128), long200.substr(0, 128)},
        {"129 bytes", long200.substr(0, 129), long200.substr(0, 127)},
        {"127 bytes", long200.substr(0, 127), long200.substr(0, 127)},
        {"empty", "", ""},
        // A cut that would split a two-byte character ends before it.
        {"two-byte characters across the cut", std::string(100, 'a') + utf8,
         std::string(100, 'a') + utf8.substr(0, 26)},
        {"short", "Ledger", "Ledger"},
    };
    int32_t expectedId = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = -1;
        ASSERT_EQ(Create("Ann", c.title, &id), DF_SUCCESS);
        EXPECT_EQ(id, expectedId++);
        EXPECT_EQ(DbTitle(Db(EntryText(env(), id, "DbFileName"))), c.expected);
    }
    int32_t id = -1;
    qeltest::StdoutCapture quiet;
    ASSERT_EQ(qelDfCreateFolder(0, 0, nullptr, 0, nullptr, 0, &id, 0), DF_SUCCESS);
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), "");
}

TEST_F(QeldfFolders, BadArgumentsAreRefusedWith805AndCreateNothing) {
    std::string owner1024(1024, 'o'), owner1025(1025, 'o');
    int32_t id = -7;
    struct Case {
        const char* name;
        const char* owner;
        int32_t ownerLength;
        const char* title;
        int32_t titleLength;
        int32_t* folderId;
    };
    const Case cases[] = {
        {"negative owner length", "Ann", -1, "T", 1, &id},
        {"owner of 1025 bytes", owner1025.c_str(), 1025, "T", 1, &id},
        {"negative title length", "Ann", 3, "T", -1, &id},
        {"null owner with a length", nullptr, 3, "T", 1, &id},
        {"null title with a length", "Ann", 3, nullptr, 5, &id},
        {"null folder ID", "Ann", 3, "T", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qelDfCreateFolder(0, 0, c.owner, c.ownerLength, c.title, c.titleLength,
                                    c.folderId, 0),
                  DF_INVALID_HANDLE);
        EXPECT_EQ(id, -7);
        EXPECT_FALSE(env().databaseExists(Db("qel00000.nsf")));
        EXPECT_EQ(EntryOf(env(), 0), 0u);
    }
    qeltest::StdoutCapture quiet;
    ASSERT_EQ(qelDfCreateFolder(0, 0, owner1024.c_str(), 1024, "T", 1, &id, 0), DF_SUCCESS);
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), owner1024);
}

TEST_F(QeldfFolders, CallsBeforeInitAnswer100) {
    qelDfTermFIO();
    int32_t id = 0;
    EXPECT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "T", 1, &id, 0), DF_INVALID_STATUS);
    EXPECT_EQ(qelDfChangeFolderDesc(&id, "Ann", 3, "T", 1), DF_INVALID_STATUS);
    EXPECT_EQ(qelDfDeleteFolder(&id), DF_INVALID_STATUS);
    EXPECT_FALSE(env().databaseExists(Db("qel00000.nsf")));

    // Start-up that fails in Notes (390) leaves the folder calls refused the same way.
    NotesFaultSet("NotesInit", 1, NOTES_ERR_DB_IO);
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDfInitFIO(), DF_NOTES_INIT_ERROR);
    }
    EXPECT_EQ(NotesFaultFired(), 1u);
    EXPECT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "T", 1, &id, 0), DF_INVALID_STATUS);
    EXPECT_FALSE(env().databaseExists(Db("qel00000.nsf")));
}

TEST_F(QeldfFolders, NewEntryTakesTheImageSettingsOfTheMoment) {
    // Both settings are copied into the entry when the folder is made, so they have to be in force
    // before Create; hence the restart below.
    env().setSetting("QELDNOTES", "ImageMode", "1");
    env().setSetting("QELDNOTES", "DataCompress", "1");
    qelDfTermFIO();
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    int32_t id = -1;
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    EXPECT_EQ(EntryText(env(), id, "ImageMode"), "1");
    EXPECT_EQ(EntryText(env(), id, "DataCompression"), "1");
}

TEST_F(QeldfFolders, ChangeFolderDescriptionCases) {
    int32_t id = -1;
    ASSERT_EQ(Create("Ann", "Old title", &id), DF_SUCCESS);
    const std::string path = Db("qel00000.nsf");

    // Null title and owner: nothing changes.
    EXPECT_EQ(Change(id, nullptr, 0, nullptr, 0), DF_SUCCESS);
    EXPECT_EQ(DbTitle(path), "Old title");
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), "Ann");
    // Null texts with lengths: still nothing changes.
    EXPECT_EQ(Change(id, nullptr, 5, nullptr, 5), DF_SUCCESS);
    EXPECT_EQ(DbTitle(path), "Old title");

    EXPECT_EQ(Change(id, "Bob Smith", 3, "New title and more", 9), DF_SUCCESS);
    EXPECT_EQ(DbTitle(path), "New title");
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), "Bob");

    // A long title is cut as at creation.
    std::string long200(200, 'x');
    EXPECT_EQ(Change(id, nullptr, 0, long200.c_str(), 200), DF_SUCCESS);
    EXPECT_EQ(DbTitle(path), std::string(127, 'x'));
    // A title of exactly 128 bytes is kept whole.
    EXPECT_EQ(Change(id, nullptr, 0, long200.c_str(), 128), DF_SUCCESS);
    EXPECT_EQ(DbTitle(path), std::string(128, 'x'));

    // Non-null texts with length 0 (or below): empty title and owner.
    EXPECT_EQ(Change(id, "", 0, "", -3), DF_SUCCESS);
    EXPECT_EQ(DbTitle(path), "");
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), "");

    std::string owner1025(1025, 'o');
    EXPECT_EQ(Change(id, owner1025.c_str(), 1025, nullptr, 0), DF_INVALID_HANDLE);
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), "");
    EXPECT_EQ(qelDfChangeFolderDesc(nullptr, "A", 1, nullptr, 0), DF_INVALID_HANDLE);
    EXPECT_EQ(Change(42, "A", 1, "T", 1), DF_FOLDER_NOT_FOUND);
}

TEST_F(QeldfFolders, AccessAndReadOnlyGuardChangeAndDeletion) {
    const std::string user = env().options().userName;
    int32_t id = -1;
    ASSERT_EQ(Create("Ann", "T", &id), DF_SUCCESS);
    const std::string path = Db("qel00000.nsf");

    // A designer may change the title but not delete the folder.
    SetUserAccess(path, user, NOTES_ACCESS_DESIGNER);
    EXPECT_EQ(Change(id, nullptr, 0, "By designer", 11), DF_SUCCESS);
    EXPECT_EQ(DbTitle(path), "By designer");
    {
        qeltest::StdoutCapture out;
        EXPECT_EQ(qelDfDeleteFolder(&id), DF_ACCESS_REJECTED);
        EXPECT_NE(out.finish().find(
                      "DeleteFolder(): An access control to delete this database is not defined."),
                  std::string::npos);
    }
    EXPECT_TRUE(env().databaseExists(path));

    // An editor may not change the title; the owner (kept in the table) stays as it was.
    SetUserAccess(path, user, NOTES_ACCESS_EDITOR);
    {
        qeltest::StdoutCapture out;
        EXPECT_EQ(qelDfChangeFolderDesc(&id, "Bob", 3, "By editor", 9), DF_ACCESS_REJECTED);
        EXPECT_NE(out.finish().find("ChangeFolderDesc(): An access control to change designs of "
                                    "this database is not defined."),
                  std::string::npos);
    }
    EXPECT_EQ(DbTitle(path), "By designer");
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), "Ann");

    // A read-only folder is refused before its database is opened, also for a manager.
    SetUserAccess(path, user, NOTES_ACCESS_MANAGER);
    SetEntryText(env(), id, "ReadWriteAttrib", "1");
    EXPECT_EQ(Change(id, "Bob", 3, nullptr, 0), DF_ACCESS_REJECTED);
    EXPECT_EQ(Change(id, nullptr, 0, nullptr, 0), DF_ACCESS_REJECTED);
    EXPECT_EQ(Delete(id), DF_ACCESS_REJECTED);
    EXPECT_EQ(EntryText(env(), id, "FolderOwnerName"), "Ann");
    EXPECT_TRUE(env().databaseExists(path));
}

TEST_F(QeldfFolders, DeletionNeedsAnEmptyFolder) {
    int32_t id = -1;
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    const std::string path = Db("qel00000.nsf");
    AddDocument(path, "Other form");  // any document counts, whatever its form
    EXPECT_EQ(Delete(id), DF_FOLDER_NOT_EMPTY);
    EXPECT_TRUE(env().databaseExists(path));
    EXPECT_NE(EntryOf(env(), id), 0u);

    ASSERT_EQ(Create(&id), DF_SUCCESS);
    EXPECT_EQ(Delete(id), DF_SUCCESS);
    EXPECT_FALSE(env().databaseExists(Db("qel00001.nsf")));
    EXPECT_EQ(EntryOf(env(), id), 0u);
    EXPECT_EQ(Delete(id), DF_FOLDER_NOT_FOUND);
    EXPECT_EQ(qelDfDeleteFolder(nullptr), DF_INVALID_HANDLE);

    // A folder whose database was removed behind the library's back cannot be opened.
    ASSERT_EQ(Create(&id), DF_SUCCESS);
    {
        NotesInit();
        ASSERT_EQ(NSFDbDelete(Db("qel00001.nsf").c_str()), NOTES_OK);
        NotesTerm();
    }
    EXPECT_EQ(Delete(id), DF_NOTES_DB_OPEN_ERROR);
}

// One Notes operation made to fail at its nth call from the start of the exported call.
struct FaultCase {
    const char* name;
    const char* operation;
    // Counted from the call of NotesFaultSet, so what Create did earlier in the test does not
    // count.
    uint32_t nth;
    int32_t expected;
};

TEST_F(QeldfFolders, NotesFailuresOfCreationGiveTheirCodes) {
    const FaultCase cases[] = {
        {"thread set-up", "NotesInitThread", 1, DF_NOTES_THREAD_INIT_ERROR},
        {"template cannot be opened", "NSFDbOpen", 1, DF_TEMPLATE_OPEN_ERROR},
        // The second opening is the folder ID table's, for the creation lock and the names
        // its entries hold; its search lists the table's notes first.
        {"folder ID table cannot be locked", "NSFDbOpen", 2, DF_IDTABLE_OPEN_ERROR},
        {"new database cannot be opened", "NSFDbOpen", 3, DF_NOTES_DB_OPEN_ERROR},
        {"access list copy", "NSFDbCopyACL", 1, DF_NOTES_DB_COPY_ERROR},
        {"note table of the template", "NSFDbGetModifiedNoteTable", 2, DF_NOTES_DB_COPY_ERROR},
        {"note copy", "NSFDbCopyNote", 1, DF_NOTES_DB_COPY_ERROR},
        {"title read", "NSFDbInfoGet", 1, DF_NOTES_DB_TITLE_ERROR},
        {"title write", "NSFDbInfoSet", 1, DF_NOTES_DB_TITLE_ERROR},
        {"folder ID table cannot be opened", "NSFDbOpen", 4, DF_IDTABLE_OPEN_ERROR},
        {"entry cannot be created", "NSFNoteCreate", 1, DF_IDTABLE_CREATE_ERROR},
        {"entry cannot be saved", "NSFNoteUpdate", 1, DF_IDTABLE_WRITE_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh, so that the thread set-up runs again and no file is left.
        qelDfTermFIO();
        NotesFaultReset();
        env_.reset();
        env_ = std::make_unique<qeltest::Environment>();
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        int32_t id = -1;
        EXPECT_EQ(Create(&id), c.expected);
        EXPECT_EQ(NotesFaultFired(), 1u);
        NotesFaultReset();
        EXPECT_EQ(EntryOf(env(), 0), 0u);  // no entry in the table
        bool entryStep = c.expected == DF_IDTABLE_OPEN_ERROR ||
                         c.expected == DF_IDTABLE_CREATE_ERROR ||
                         c.expected == DF_IDTABLE_WRITE_ERROR;
        if (entryStep) {
            EXPECT_EQ(id, c.expected == DF_IDTABLE_OPEN_ERROR ? -1 : 0);
            EXPECT_FALSE(env().databaseExists(Db("qel00000.nsf")));  // deleted again
        }
        // The next creation works (and takes the lowest free name).
        ASSERT_EQ(Create(&id), DF_SUCCESS);
        EXPECT_EQ(id, 0);
    }
}

TEST_F(QeldfFolders, NotesFailuresOfChangeAndDeletionGiveTheirCodes) {
    struct Case {
        FaultCase fault;
        bool deletion;  // else a change of title and owner
    };
    const Case cases[] = {
        {{"change: thread set-up", "NotesInitThread", 1, DF_NOTES_THREAD_INIT_ERROR}, false},
        {{"change: folder ID table", "NSFDbOpen", 1, DF_IDTABLE_OPEN_ERROR}, false},
        {{"change: lookup search", "NSFSearch", 1, DF_NOTES_SEARCH_ERROR}, false},
        {{"change: folder database", "NSFDbOpen", 2, DF_NOTES_DB_OPEN_ERROR}, false},
        {{"change: title", "NSFDbInfoSet", 1, DF_NOTES_DB_TITLE_ERROR}, false},
        {{"change: owner table", "NSFDbOpen", 3, DF_IDTABLE_OPEN_ERROR}, false},
        {{"change: owner entry", "NSFNoteOpen", 3, DF_IDTABLE_NOTE_OPEN_ERROR}, false},
        {{"change: owner save", "NSFNoteUpdate", 1, DF_IDTABLE_WRITE_ERROR}, false},
        {{"delete: thread set-up", "NotesInitThread", 1, DF_NOTES_THREAD_INIT_ERROR}, true},
        {{"delete: folder ID table", "NSFDbOpen", 1, DF_IDTABLE_OPEN_ERROR}, true},
        {{"delete: folder database", "NSFDbOpen", 2, DF_NOTES_DB_OPEN_ERROR}, true},
        {{"delete: count search", "NSFSearch", 2, DF_NOTES_SEARCH_ERROR}, true},
        {{"delete: database", "NSFDbDelete", 1, DF_NOTES_DB_DELETE_ERROR}, true},
        {{"delete: entry table", "NSFDbOpen", 3, DF_IDTABLE_OPEN_ERROR}, true},
        {{"delete: entry", "NSFNoteDelete", 1, DF_IDTABLE_DELETE_ERROR}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.name);
        qelDfTermFIO();
        NotesFaultReset();
        env_.reset();
        env_ = std::make_unique<qeltest::Environment>();
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        int32_t id = -1;
        if (std::string(c.fault.operation) == "NotesInitThread") {
            NotesFaultSet(c.fault.operation, c.fault.nth, NOTES_ERR_DB_IO);
        } else {
            ASSERT_EQ(Create("Ann", "Old", &id), DF_SUCCESS);
            NotesFaultSet(c.fault.operation, c.fault.nth, NOTES_ERR_DB_IO);
        }
        id = 0;
        int32_t result = c.deletion ? Delete(id) : Change(id, "Bob", 3, "New", 3);
        EXPECT_EQ(result, c.fault.expected);
        EXPECT_EQ(NotesFaultFired(), 1u);
        NotesFaultReset();
        if (c.fault.expected == DF_NOTES_THREAD_INIT_ERROR) {
            // The next call sets the thread up again and goes on.
            EXPECT_EQ(c.deletion ? Delete(id) : Change(id, "Bob", 3, "New", 3),
                      DF_FOLDER_NOT_FOUND);
        } else if (c.deletion && c.fault.expected == DF_IDTABLE_DELETE_ERROR) {
            // The database is gone already; the entry is left and names nothing.
            EXPECT_FALSE(env().databaseExists(Db("qel00000.nsf")));
            EXPECT_EQ(Delete(id), DF_NOTES_DB_OPEN_ERROR);
        } else if (c.deletion && c.fault.expected != DF_IDTABLE_OPEN_ERROR) {
            EXPECT_TRUE(env().databaseExists(Db("qel00000.nsf")));
        }
    }
}

}  // namespace
