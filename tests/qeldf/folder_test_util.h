// folder_test_util.h - helpers of the folder tests that look at what the library made: folder
// entries in the folder ID table, folder databases, their titles and documents, read and set
// through the Notes stand-in directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inotes.h"
#include "qeltest_env.h"

namespace qeldf_test {

// One database opened for the life of the object (Notes is started and ended around it).
class OpenDb {
public:
    explicit OpenDb(const std::string& path) {
        NotesInit();
        status_ = NSFDbOpen(path.c_str(), &db_);
    }
    ~OpenDb() {
        if (db_) NSFDbClose(db_);
        NotesTerm();
    }
    OpenDb(const OpenDb&) = delete;
    OpenDb& operator=(const OpenDb&) = delete;
    bool ok() const { return status_ == NOTES_OK; }
    NotesDbHandle get() const { return db_; }

private:
    NotesDbHandle db_ = 0;
    NotesStatus status_ = NOTES_OK;
};

// The title of a database ("<unopened>" when it cannot be opened).
inline std::string DbTitle(const std::string& path) {
    OpenDb db(path);
    if (!db.ok()) return "<unopened>";
    char info[NOTES_DBINFO_SIZE] = "";
    char title[NOTES_DBINFO_SIZE + 1] = "";
    NSFDbInfoGet(db.get(), info);
    NSFDbInfoTitleGet(info, title, sizeof title);
    return title;
}

// Note ID of the folder ID table entry of a folder ID (0 when there is none).
inline NotesNoteId EntryOf(const qeltest::Environment& env, int32_t folderId) {
    OpenDb db(env.folderIdTable());
    std::string text = "FolderId=" + std::to_string(folderId);
    NotesMemHandle formula = 0;
    uint16_t length = 0;
    if (NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()), &formula, &length,
                          nullptr, nullptr) != NOTES_OK) {
        return 0;
    }
    NotesNoteId found = 0;
    NSFSearch(
        db.get(), formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
        [](void* context, NotesDbHandle, NotesNoteId id, uint16_t) -> NotesStatus {
            *static_cast<NotesNoteId*>(context) = id;
            return NOTES_OK;
        },
        &found, nullptr);
    NotesMemFree(formula);
    return found;
}

// A text item of a folder's entry ("<none>" when the folder has no entry).
inline std::string EntryText(const qeltest::Environment& env, int32_t folderId,
                             const char* item) {
    NotesNoteId id = EntryOf(env, folderId);
    if (id == 0) return "<none>";
    OpenDb db(env.folderIdTable());
    NotesNoteHandle note = 0;
    if (NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return "<none>";
    char text[2048] = "";
    NSFItemGetText(note, item, text, sizeof text);
    NSFNoteClose(note);
    return text;
}

// Sets a text item of a folder's entry.
inline void SetEntryText(const qeltest::Environment& env, int32_t folderId, const char* item,
                         const char* value) {
    NotesNoteId id = EntryOf(env, folderId);
    ASSERT_NE(id, 0u);
    OpenDb db(env.folderIdTable());
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteOpen(db.get(), id, 0, &note), NOTES_OK);
    NSFItemSetText(note, item, value, NOTES_NUL_TERMINATED);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
}

// Sets a number item of a folder's entry.
inline void SetEntryNumber(const qeltest::Environment& env, int32_t folderId, const char* item,
                           double value) {
    NotesNoteId id = EntryOf(env, folderId);
    ASSERT_NE(id, 0u);
    OpenDb db(env.folderIdTable());
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteOpen(db.get(), id, 0, &note), NOTES_OK);
    NSFItemSetNumber(note, item, &value);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
}

// Adds a document with that form (and nothing else) to a database.
inline void AddDocument(const std::string& path, const char* form) {
    OpenDb db(path);
    ASSERT_TRUE(db.ok());
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteCreate(db.get(), &note), NOTES_OK);
    NSFItemSetText(note, "Form", form, NOTES_NUL_TERMINATED);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
}

// Gives the current user this access level to a database (an entry of their own).
inline void SetUserAccess(const std::string& path, const std::string& user, uint16_t level) {
    OpenDb db(path);
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(NSFDbACLSet(db.get(), user.c_str(), level, 0), NOTES_OK);
}

}  // namespace qeldf_test
