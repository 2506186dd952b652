// folder_kept_test.cc - folder entries kept between lookups are never taken once another
// process has changed the folder ID table: a folder moved to another database, deleted, or
// deleted and created again is looked up as the table holds it now. The folders are files,
// or databases on the server in the ".server_folders" run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "folders/qeldnfth.h"
#include "folders/qeldnfth_cache.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "internal_fixture.h"
#include "qeltest_child.h"

namespace {

using namespace qeldf;

class KeptFolders : public qeldf_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (::testing::Test::IsSkipped()) return;
        ASSERT_EQ(Init(), DF_SUCCESS);
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "First", 5, &first_, 0), DF_SUCCESS);
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "Second", 6, &second_, 0), DF_SUCCESS);
        ASSERT_NE(first_, second_);
        // Read once, then taken as kept: the lookups below would be served from here.
        ASSERT_EQ(qelDnftGetTableByFolderId(first_, &before_), DF_SUCCESS);
        ASSERT_EQ(qelDnftGetTableByFolderId(second_, &other_), DF_SUCCESS);
        const uint64_t hits = KeptFolderHits();
        FolderRecord again{};
        ASSERT_EQ(qelDnftGetTableByFolderId(first_, &again), DF_SUCCESS);
        ASSERT_EQ(KeptFolderHits(), hits + 1) << "the second lookup did not take the kept entry";
        ASSERT_EQ(std::memcmp(&again, &before_, sizeof again), 0);
    }
    // Runs the other process to its end.
    void Other(const std::vector<std::string>& args, int32_t* created = nullptr) {
        std::vector<std::string> all{QELDF_FOLDER_CHANGE_CHILD};
        all.insert(all.end(), args.begin(), args.end());
        qeltest::Child child(all, true);
        child.closeInput();
        if (created) *created = child.readNumber("ID ");
        ASSERT_EQ(child.wait(), 0);
    }
    int32_t first_ = -1, second_ = -1;
    FolderRecord before_{}, other_{};
};

TEST_F(KeptFolders, AFolderMovedByAnotherProcessIsLookedUpWhereItIsNow) {
    ASSERT_STRNE(before_.dbPath, other_.dbPath);
    Other({"point", std::to_string(first_), std::to_string(second_)});
    FolderRecord now{};
    ASSERT_EQ(qelDnftGetTableByFolderId(first_, &now), DF_SUCCESS);
    EXPECT_STREQ(now.dbPath, other_.dbPath);
    EXPECT_EQ(now.noteId, before_.noteId);
    // And from then on kept with the new place.
    FolderRecord again{};
    ASSERT_EQ(qelDnftGetTableByFolderId(first_, &again), DF_SUCCESS);
    EXPECT_STREQ(again.dbPath, other_.dbPath);
}

TEST_F(KeptFolders, AFolderDeletedByAnotherProcessIsNotFound) {
    Other({"delete", std::to_string(first_)});
    FolderRecord now{};
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDnftGetTableByFolderId(first_, &now), DF_FOLDER_NOT_FOUND);
        // The archive's own calls see it gone too.
        int32_t folder = first_, handle = 0;
        EXPECT_EQ(qelDfStoreDoc(&folder, &handle, 1, 0, 0, "Ann", 3, "x", 1), DF_FOLDER_NOT_FOUND);
    }
    FolderRecord second{};
    ASSERT_EQ(qelDnftGetTableByFolderId(second_, &second), DF_SUCCESS);
    EXPECT_EQ(std::memcmp(&second, &other_, sizeof second), 0);
}

TEST_F(KeptFolders, AFolderCreatedAgainByAnotherProcessIsTheNewOne) {
    int32_t created = -1;
    Other({"recreate", std::to_string(first_)}, &created);
    ASSERT_EQ(created, first_);  // the lowest free ID again
    FolderRecord now{};
    ASSERT_EQ(qelDnftGetTableByFolderId(first_, &now), DF_SUCCESS);
    EXPECT_NE(now.noteId, before_.noteId);
    // What the table holds now, read with the kept entries out of play.
    NotesFaultSet("NSFDbClose", 1000000, NOTES_ERR_DB_IO);  // a rule set: no stamps
    FolderRecord read{};
    ASSERT_EQ(qelDnftGetTableByFolderId(first_, &read), DF_SUCCESS);
    NotesFaultReset();
    EXPECT_EQ(std::memcmp(&now, &read, sizeof now), 0);
}

// A change this process makes itself is seen at once as well.
TEST_F(KeptFolders, AnEntryChangedByThisProcessIsReadAgain) {
    NotesDbHandle db = 0;
    ASSERT_EQ(NSFDbOpen(Fio().settings.folderIdTable, &db), NOTES_OK);
    NotesNoteHandle note = 0;
    ASSERT_EQ(OpenNoteByFolderId(first_, db, &note, nullptr), DF_SUCCESS);
    ASSERT_EQ(NSFItemSetText(note, "FormName", "Letter", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
    NSFDbClose(db);
    FolderRecord now{};
    ASSERT_EQ(qelDnftGetTableByFolderId(first_, &now), DF_SUCCESS);
    EXPECT_STREQ(now.formName, "Letter");
}

}  // namespace
