// docdesc_test_util.h - helpers of the document-description tests: a started library with
// one folder, a listing run portion by portion through qelDfGetDocDescription, documents made
// directly through the Notes stand-in (with chosen items and attachment names), and readers of
// a note's originator time and size.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "docdesc_record.h"
#include "store_test_util.h"

namespace qeldf_test {

// One call of a listing: its code, the handle variable it left, the records it delivered.
struct Portion {
    int32_t code = 0;
    int32_t handle = 0;
    int32_t count = 0;
    std::vector<QelDfDocDesc> records;
};

// Calls qelDfGetDocDescription once with room for `room` records.
inline Portion ListOnce(int32_t folder, int32_t* handle, int32_t room) {
    Portion p;
    std::vector<QelDfDocDesc> buffer(room > 0 ? static_cast<size_t>(room) : 1);
    p.count = room;
    {
        qeltest::StdoutCapture quiet;
        p.code = qelDfGetDocDescription(&folder, handle, &p.count, buffer.data());
    }
    p.handle = *handle;
    if (p.code == DF_SUCCESS && p.count > 0) {
        p.records.assign(buffer.begin(), buffer.begin() + p.count);
    }
    return p;
}

// The whole listing of a folder in portions of `room` records (stops at the first failure).
inline std::vector<QelDfDocDesc> ListAll(int32_t folder, int32_t room, int32_t* code = nullptr) {
    std::vector<QelDfDocDesc> all;
    int32_t handle = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        Portion p = ListOnce(folder, &handle, room);
        if (code) *code = p.code;
        if (p.code != DF_SUCCESS) break;
        all.insert(all.end(), p.records.begin(), p.records.end());
        if (p.handle == QELDF_LIST_DONE) break;
    }
    return all;
}

inline std::string Owner(const QelDfDocDesc& d) { return std::string(d.owner, d.ownerLength); }
inline std::string Comment(const QelDfDocDesc& d) {
    return std::string(d.comment, d.commentLength);
}
inline std::string Created(const QelDfDocDesc& d) { return std::string(d.created, 14); }

// A document made directly in a database: form, text items, attachments under these names.
struct RawDoc {
    std::string form = "Memo";
    std::vector<std::pair<std::string, std::string>> texts;  // item name, value
    std::vector<std::string> attachments;
};

// Adds the documents to the database (one Notes session); their note IDs in order.
inline std::vector<NotesNoteId> AddRawDocs(const std::string& dbPath, const std::vector<RawDoc>& docs,
                                           const std::string& scratchFile) {
    std::vector<NotesNoteId> ids;
    qeltest::WriteFile(scratchFile, "attachment data");
    OpenDb db(dbPath);
    EXPECT_TRUE(db.ok());
    if (!db.ok()) return ids;
    for (const auto& d : docs) {
        NotesNoteHandle note = 0;
        EXPECT_EQ(NSFNoteCreate(db.get(), &note), NOTES_OK);
        NSFItemSetText(note, "Form", d.form.c_str(), NOTES_NUL_TERMINATED);
        for (const auto& [item, value] : d.texts) {
            NSFItemSetText(note, item.c_str(), value.data(), static_cast<uint32_t>(value.size()));
        }
        for (const auto& name : d.attachments) {
            EXPECT_EQ(NSFNoteAttachFile(note, "$FILE", 5, scratchFile.c_str(), name.c_str(), 0),
                      NOTES_OK);
        }
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NotesNoteId id = 0;
        NSFNoteGetId(note, &id);
        ids.push_back(id);
        NSFNoteClose(note);
    }
    return ids;
}

// What the stand-in itself says of a saved note: its creation time as local
// "YYYYMMDDhhmmss" (formatted here from the time stamp with the C library) and its size.
struct NoteFacts {
    bool found = false;
    std::string createdLocal;
    std::string createdUtc;
    uint32_t size = 0;
};

inline NoteFacts FactsOf(const std::string& dbPath, NotesNoteId id) {
    NoteFacts f;
    OpenDb db(dbPath);
    NotesNoteHandle note = 0;
    if (!db.ok() || NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return f;
    NotesNoteInfo info{};
    NSFNoteGetInfo(note, &info);
    OSMemGetSize(note, &f.size);
    NSFNoteClose(note);
    uint64_t micros = (static_cast<uint64_t>(info.oid.created.word[1]) << 32) |
                      info.oid.created.word[0];
    time_t seconds = static_cast<time_t>(micros / 1000000);
    char text[32];
    struct tm t {};
    localtime_r(&seconds, &t);
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &t);
    f.createdLocal = text;
    gmtime_r(&seconds, &t);
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &t);
    f.createdUtc = text;
    f.found = true;
    return f;
}

// A started library with folder 0 and helpers to store documents through the library.
class DocDescFixture : public StoreFixture {
protected:
    // Stores a document with these texts and one attachment per file; its note ID.
    NotesNoteId StoreDoc(const std::string& owner, const std::string& comment,
                         const std::vector<std::string>& files, int32_t folder = 0) {
        int32_t h = 0, id = 0;
        EXPECT_EQ(Open(&h, QELDF_DOCTYPE_BLOCKS, owner, comment, folder), DF_SUCCESS);
        EXPECT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(Data(h, 1, 1, i + 1 == files.size() ? 1 : 0, files[i], &id), DF_SUCCESS);
        }
        return static_cast<NotesNoteId>(id);
    }
    std::string Scratch() const { return env_->root() + "/scratch.bin"; }
    // The database file of a folder as its entry names it (names are reused after a folder
    // database is deleted, so the folder ID alone does not tell it).
    std::string FolderPath(int32_t folder) const {
        std::string name = EntryText(*env_, folder, "DbFileName");
        return !name.empty() && name[0] == '/' ? name : env_->folderDb(name);
    }
};

}  // namespace qeldf_test
