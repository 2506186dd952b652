// copy_test_util.h - helpers of the copy, move and delete tests: a started library with a
// source folder (default item names) and a destination folder whose item names and form
// differ, a stored two-file document, the exported calls with their trace output kept off the
// test's own output, and readers of a note's items, originator ID and class through the Notes
// stand-in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inotes.h"
#include "qeldf.h"
#include "store_test_util.h"

namespace qeldf_copy_test {

using namespace qeldf_test;

// One item as stored: flags, data type and value bytes (type word included).
struct ItemValue {
    uint16_t flags = 0;
    uint16_t type = 0;
    std::string bytes;
    bool operator==(const ItemValue&) const = default;
};

// Every item of that name of a saved note, in order.
inline std::vector<ItemValue> ItemsOf(const std::string& dbPath, NotesNoteId id,
                                      const char* name) {
    std::vector<ItemValue> out;
    OpenDb db(dbPath);
    NotesNoteHandle note = 0;
    if (!db.ok() || NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return out;
    NotesBlockRef item{};
    NotesStatus status = NSFItemInfo(note, name, NOTES_NAME_NUL_TERMINATED, &item, nullptr,
                                     nullptr, nullptr);
    while (status == NOTES_OK) {
        ItemValue v;
        NotesBlockRef value{};
        uint32_t length = 0;
        if (NSFItemQuery(note, item, nullptr, 0, nullptr, &v.flags, &v.type, &value, &length) ==
            NOTES_OK) {
            const char* p = static_cast<const char*>(NotesBlockLock(value));
            if (p) v.bytes.assign(p, length);
            NotesBlockUnlock(value);
        }
        out.push_back(v);
        status = NSFItemInfoNext(note, item, name, NOTES_NAME_NUL_TERMINATED, &item, nullptr,
                                 nullptr, nullptr);
    }
    NSFNoteClose(note);
    return out;
}

// The names of all items of a saved note, in order.
inline std::vector<std::string> ItemNamesOf(const std::string& dbPath, NotesNoteId id) {
    std::vector<std::string> out;
    OpenDb db(dbPath);
    NotesNoteHandle note = 0;
    if (!db.ok() || NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return out;
    NotesBlockRef item{};
    NotesStatus status = NSFItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr);
    while (status == NOTES_OK) {
        char name[NOTES_MAX_ITEM_NAME + 1] = "";
        NSFItemQuery(note, item, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
        out.emplace_back(name);
        status = NSFItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, nullptr);
    }
    NSFNoteClose(note);
    return out;
}

// The originator ID of a saved note (all zero when it cannot be read).
inline NotesOriginatorId OriginatorOf(const std::string& dbPath, NotesNoteId id) {
    NotesNoteInfo info{};
    OpenDb db(dbPath);
    NotesNoteHandle note = 0;
    if (!db.ok() || NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return info.oid;
    NSFNoteGetInfo(note, &info);
    NSFNoteClose(note);
    return info.oid;
}

// Gives a saved note another creation time stamp.
inline void SetCreated(const std::string& dbPath, NotesNoteId id, const NotesTime& created) {
    OpenDb db(dbPath);
    ASSERT_TRUE(db.ok());
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteOpen(db.get(), id, 0, &note), NOTES_OK);
    NotesNoteInfo info{};
    ASSERT_EQ(NSFNoteGetInfo(note, &info), NOTES_OK);
    info.oid.created = created;
    ASSERT_EQ(NSFNoteSetOriginatorId(note, &info.oid), NOTES_OK);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
}

inline NotesTime TimeOf(uint64_t micros) {
    return NotesTime{{static_cast<uint32_t>(micros), static_cast<uint32_t>(micros >> 32)}};
}
inline uint64_t MicrosOf(const NotesTime& t) {
    return (static_cast<uint64_t>(t.word[1]) << 32) | t.word[0];
}

// Sets an access-list entry of the current user on a database, with access flags.
inline void SetAccess(const std::string& dbPath, const std::string& user, uint16_t level,
                      uint16_t flags) {
    OpenDb db(dbPath);
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(NSFDbACLSet(db.get(), user.c_str(), level, flags), NOTES_OK);
}

// One block of a document as the exported retrieve hands it out: descriptor and data.
struct RetrievedBlock {
    std::string ddd;
    std::string data;
    bool operator==(const RetrievedBlock&) const = default;
};

// Retrieves every block of a document through qelDfRetrieveDoc / qelDfRetrieveNext, in
// segments of the given size. Empty when the retrieve fails.
inline std::vector<RetrievedBlock> RetrieveAll(int32_t folder, int32_t noteId,
                                               int32_t segment = 4096) {
    qeltest::StdoutCapture quiet;
    std::vector<RetrievedBlock> blocks;
    int32_t handle = 0;
    if (qelDfRetrieveDoc(&folder, noteId, 1, 0, &handle, 0) != DF_SUCCESS) return {};
    std::vector<char> buffer(static_cast<size_t>(segment));
    for (int calls = 0; calls < 100000; ++calls) {
        int32_t kind = -1, size = segment;
        QelDfSegmentFlags flags{};
        if (qelDfRetrieveNext(handle, &kind, &flags, buffer.data(), &size) != DF_SUCCESS ||
            size < 0 || size > segment) {
            return {};
        }
        if (kind == QELDF_KIND_DDD) {
            blocks.push_back({std::string(buffer.data(), static_cast<size_t>(size)), ""});
        } else if (kind == QELDF_KIND_DATA && !blocks.empty()) {
            blocks.back().data.append(buffer.data(), static_cast<size_t>(size));
        } else {
            return {};
        }
        if (flags.endOfRange) return blocks;
    }
    return {};
}

// A folder's documents as qelDfGetDocDescription lists them, by note ID ("" for a note that is
// not listed): the creation time text.
inline std::string CreatedOf(int32_t folder, int32_t noteId) {
    qeltest::StdoutCapture quiet;
    int32_t handle = 0;
    std::string found;
    for (int calls = 0; calls < 1000; ++calls) {
        QelDfDocDesc descriptions[8] = {};
        int32_t count = 8;
        if (qelDfGetDocDescription(&folder, &handle, &count, descriptions) != DF_SUCCESS) break;
        for (int32_t i = 0; i < count && i < 8; ++i) {
            if (descriptions[i].noteId == static_cast<uint32_t>(noteId)) {
                found.assign(descriptions[i].created, sizeof descriptions[i].created);
            }
        }
        if (handle == QELDF_LIST_DONE || handle == QELDF_LIST_START) break;
    }
    return found;
}

// Data of the two files of the document StoreTwoFiles makes.
inline const std::string kFirstFile = std::string("raw image one\0\x01\x02\xff", 17);
inline const std::string kSecondFile(70000, '\x5a');

// The library started with the public default folder 0, a source folder 1 with the default
// item names and a destination folder 2 with item names "Author", "Remark", "Contents" and
// form "Scan".
class CopyFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        source_ = NewFolder();
        destination_ = NewFolder();
        ASSERT_EQ(source_, 1);
        ASSERT_EQ(destination_, 2);
        SetEntryText(env(), destination_, "DocOwner", "Author");
        SetEntryText(env(), destination_, "DocComment", "Remark");
        SetEntryText(env(), destination_, "DocContent", "Contents");
        SetEntryText(env(), destination_, "FormName", "Scan");
    }

    // Stores into a folder a document of two raw image files (each with its "DDD" item).
    int32_t StoreTwoFiles(int32_t folder, const std::string& owner = "Ann Owner",
                          const std::string& comment = "scanned letter") {
        int32_t h = 0, id = 0;
        EXPECT_EQ(Open(&h, QELDF_DOCTYPE_BLOCKS, owner, comment, folder), DF_SUCCESS);
        QelDfDdd first = Ddd(QELDF_FORMAT_IMG, 0x10), second = Ddd(QELDF_FORMAT_BLA, 0x40);
        {
            qeltest::StdoutCapture quiet;
            EXPECT_EQ(qelDfStoreDDD(h, 0, 0, &first), DF_SUCCESS);
        }
        EXPECT_EQ(Data(h, 1, 1, 0, kFirstFile), DF_SUCCESS);
        {
            qeltest::StdoutCapture quiet;
            EXPECT_EQ(qelDfStoreDDD(h, 0, 0, &second), DF_SUCCESS);
        }
        EXPECT_EQ(Data(h, 1, 0, 0, kSecondFile.substr(0, 1000)), DF_SUCCESS);
        EXPECT_EQ(Data(h, 0, 1, 1, kSecondFile.substr(1000), &id), DF_SUCCESS);
        EXPECT_NE(id, 0);
        return id;
    }

    // Stores a one-file TIFF document into a folder.
    int32_t StoreOneIn(int32_t folder) {
        int32_t h = 0, id = 0;
        EXPECT_EQ(Open(&h, QELDF_DOCTYPE_BLOCKS, "Ann", "one", folder), DF_SUCCESS);
        EXPECT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
        EXPECT_EQ(Data(h, 1, 1, 1, "II*\0tiff", &id), DF_SUCCESS);
        return id;
    }

    int32_t Copy(int32_t source, int32_t noteId, int32_t destination, int32_t option,
                 int32_t* newId) {
        qeltest::StdoutCapture quiet;
        return qelDfCopyDoc(&source, noteId, &destination, option, newId);
    }
    int32_t Move(int32_t source, int32_t noteId, int32_t destination, int32_t option,
                 int32_t* newId) {
        qeltest::StdoutCapture quiet;
        return qelDfMoveDoc(&source, noteId, &destination, option, newId);
    }
    int32_t Delete(int32_t folder, int32_t noteId) {
        qeltest::StdoutCapture quiet;
        return qelDfDeleteDoc(&folder, noteId);
    }
    // True when no temporary file is left in the store and retrieve directories.
    bool NoTemporaryFiles() const {
        return FilesIn(env_->storeDir()).empty() && FilesIn(env_->retrieveDir()).empty();
    }

    int32_t source_ = -1;
    int32_t destination_ = -1;
};

}  // namespace qeldf_copy_test
