// folder_entry_test.cc - failed folder creations leave nothing behind: an entry of the folder
// ID table that cannot be written whole is not saved, and a new database that cannot be made
// whole or entered is deleted again, so no entry names a missing database or lacks its folder
// ID, no unregistered database is left, and the next creation works as if nothing happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "store_test_util.h"
#include "inotes_fault.h"
#include "qeldf.h"
#include "qeltest_env.h"

namespace {

using qeldf_test::CountDocuments;

std::set<std::string> DatabaseFiles(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".nsf") names.insert(e.path().filename().string());
    }
    return names;
}

int32_t Create(int32_t* id) {
    qeltest::StdoutCapture quiet;
    return qelDfCreateFolder(0, 0, "Ann", 3, "Title", 5, id, 0);
}

TEST(FolderEntry, AnEntryWithAnItemUnwrittenIsNotSaved) {
    // The n-th item write of the entry fails: FolderId is the only number, the owner the
    // first text, the pre-process agent the last.
    struct Case {
        const char* name;
        const char* operation;
        uint32_t nth;
    };
    const Case cases[] = {
        {"folder ID", "NSFItemSetNumber", 1},
        {"owner name", "NSFItemSetText", 1},
        {"database file name", "NSFItemSetText", 2},
        {"pre-process agent", "NSFItemSetText", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::Environment env;
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        int32_t first = -1;
        ASSERT_EQ(Create(&first), DF_SUCCESS);
        const int32_t entries = CountDocuments(env.folderIdTable());
        const std::set<std::string> databases = DatabaseFiles(env.dataDir());

        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        int32_t id = -1;
        EXPECT_EQ(Create(&id), DF_IDTABLE_WRITE_ERROR);
        EXPECT_EQ(NotesFaultFired(), 1u);
        NotesFaultReset();
        EXPECT_EQ(CountDocuments(env.folderIdTable()), entries);
        EXPECT_EQ(qeldf_test::EntryOf(env, id), 0u);
        EXPECT_EQ(DatabaseFiles(env.dataDir()), databases);

        // The same ID and database name are free for the next creation.
        int32_t again = -1;
        EXPECT_EQ(Create(&again), DF_SUCCESS);
        EXPECT_EQ(again, id);
        EXPECT_EQ(qeldf_test::EntryText(env, again, "FolderOwnerName"), "Ann");
        EXPECT_EQ(CountDocuments(env.folderIdTable()), entries + 1);
        qelDfTermFIO();
    }
}

TEST(FolderEntry, ADatabaseNotMadeWholeIsDeletedAgain) {
    struct Case {
        const char* name;
        const char* operation;
        uint32_t nth;
        int32_t expected;
    };
    const Case cases[] = {
        {"new database cannot be opened", "NSFDbOpen", 3, DF_NOTES_DB_OPEN_ERROR},
        {"access list not copied", "NSFDbCopyACL", 1, DF_NOTES_DB_COPY_ERROR},
        {"template notes not copied", "NSFDbCopyNote", 1, DF_NOTES_DB_COPY_ERROR},
        {"title not set", "NSFDbInfoSet", 1, DF_NOTES_DB_TITLE_ERROR},
        {"entry not saved", "NSFNoteUpdate", 1, DF_IDTABLE_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::Environment env;
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        const std::set<std::string> databases = DatabaseFiles(env.dataDir());
        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        int32_t id = -1;
        EXPECT_EQ(Create(&id), c.expected);
        EXPECT_EQ(NotesFaultFired(), 1u);
        NotesFaultReset();
        EXPECT_EQ(DatabaseFiles(env.dataDir()), databases);
        // The next creation takes the first name again.
        int32_t again = -1;
        EXPECT_EQ(Create(&again), DF_SUCCESS);
        EXPECT_EQ(again, 0);
        EXPECT_TRUE(qeltest::FileExists(env.dataDir() + "/qel00000.nsf"));
        qelDfTermFIO();
    }
}

}  // namespace
