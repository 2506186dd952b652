// store_test_util.h - helpers of the store tests: a started library with one folder in a
// throw-away environment, and readers of what a stored note holds (attachments, "DDD" items,
// text items) and of what is left in the store directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "folder_test_util.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "qeldf.h"
#include "qelhost_fault.h"
#include "qeltest_env.h"

namespace qeldf_test {

// One attachment of a note: its name and the size of the original file.
struct Attachment {
    std::string name;
    uint32_t size = 0;
};

// What a note holds that the store writes.
struct StoredNote {
    bool found = false;
    std::string form, owner, comment;
    std::vector<Attachment> attachments;
    std::vector<std::string> ddd;  // raw values of the "DDD" items, in order
};

inline uint32_t ReadU32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint16_t ReadU16(const uint8_t* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads a saved note of a database.
inline StoredNote ReadNote(const std::string& dbPath, NotesNoteId id) {
    StoredNote out;
    OpenDb db(dbPath);
    if (!db.ok()) return out;
    NotesNoteHandle note = 0;
    if (NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return out;
    out.found = true;
    static char text[65535];
    NSFItemGetText(note, "Form", text, sizeof text);
    out.form = text;
    text[0] = '\0';
    NSFItemGetText(note, "Recipients", text, sizeof text);
    out.owner = text;
    text[0] = '\0';
    NSFItemGetText(note, "Subject", text, sizeof text);
    out.comment = text;
    NotesBlockRef item{}, value{};
    uint32_t length = 0;
    NotesStatus status = NSFItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length);
    while (status == NOTES_OK) {
        auto* p = static_cast<const uint8_t*>(NotesBlockLock(value));
        if (p && length >= NOTES_FILEOBJECT_SIZE) {
            uint16_t nameLength = ReadU16(p + NOTES_FILEOBJECT_OFFSET_NAME_LENGTH);
            out.attachments.push_back(
                {std::string(reinterpret_cast<const char*>(p + NOTES_FILEOBJECT_OFFSET_NAME),
                             nameLength),
                 ReadU32(p + NOTES_FILEOBJECT_OFFSET_FILE_SIZE)});
        }
        NotesBlockUnlock(value);
        status = NSFItemInfoNext(note, item, "$FILE", 5, &item, nullptr, &value, &length);
    }
    uint16_t type = 0;
    status = NSFItemInfo(note, "DDD", 3, &item, &type, &value, &length);
    while (status == NOTES_OK) {
        auto* p = static_cast<const char*>(NotesBlockLock(value));
        if (p && length >= 2 && type == NOTES_TYPE_USERDATA) out.ddd.emplace_back(p + 2, length - 2);
        NotesBlockUnlock(value);
        status = NSFItemInfoNext(note, item, "DDD", 3, &item, &type, &value, &length);
    }
    NSFNoteClose(note);
    return out;
}

// The content of an attachment of a saved note, extracted into a file beside the database
// ("<none>" when it cannot be extracted).
inline std::string ExtractAttachment(const std::string& dbPath, NotesNoteId id,
                                     const std::string& name) {
    OpenDb db(dbPath);
    NotesNoteHandle note = 0;
    if (!db.ok() || NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return "<none>";
    // A file of its own (the database may be a server's, with no folder to put it beside).
    std::string out = (std::filesystem::temp_directory_path() / "qelextract.XXXXXX").string();
    const int fd = mkstemp(out.data());
    if (fd >= 0) close(fd);
    NotesStatus status = NSFNoteExtractFileByName(note, name.c_str(), out.c_str());
    NSFNoteClose(note);
    if (status != NOTES_OK) {
        std::filesystem::remove(out);
        return "<none>";
    }
    std::string content = qeltest::ReadFile(out);
    std::filesystem::remove(out);
    return content;
}

// A text item of a saved note ("" when missing).
inline std::string NoteText(const std::string& dbPath, NotesNoteId id, const char* item) {
    OpenDb db(dbPath);
    NotesNoteHandle note = 0;
    if (!db.ok() || NSFNoteOpen(db.get(), id, 0, &note) != NOTES_OK) return "";
    char text[1024] = "";
    NSFItemGetText(note, item, text, sizeof text);
    NSFNoteClose(note);
    return text;
}

// Documents (class document) of a database.
inline int32_t CountDocuments(const std::string& dbPath) {
    OpenDb db(dbPath);
    if (!db.ok()) return -1;
    int32_t count = 0;
    NSFSearch(
        db.get(), 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
        [](void* context, NotesDbHandle, NotesNoteId, uint16_t) -> NotesStatus {
            ++*static_cast<int32_t*>(context);
            return NOTES_OK;
        },
        &count, nullptr);
    return count;
}

// Names of the files in a directory, sorted.
inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline QelDfDdd Ddd(int32_t format, uint8_t fill = 0) {
    QelDfDdd d{};
    d.dataFormat = format;
    for (size_t i = 0; i < sizeof d.description; ++i) d.description[i] = static_cast<uint8_t>(fill + i);
    return d;
}

// A started library with one folder (ID 0, "qel00000.nsf"); more folders on request.
class StoreFixture : public ::testing::Test {
protected:
    // Settings written before the library starts (application QELDNOTES).
    virtual void Configure(qeltest::Environment&) {}

    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        Configure(*env_);
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        folder_ = -1;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "Store", 5, &folder_, 0), DF_SUCCESS);
        ASSERT_EQ(folder_, 0);
    }
    void TearDown() override {
        qelDfTermFIO();
        NotesFaultReset();
        QelHostFaultClear();
        env_.reset();
    }
    int32_t NewFolder() {
        qeltest::StdoutCapture quiet;
        int32_t id = -1;
        EXPECT_EQ(qelDfCreateFolder(0, 0, "Bob", 3, "Other", 5, &id, 0), DF_SUCCESS);
        return id;
    }
    std::string FolderDb(int32_t id = 0) const {
        char name[32];
        std::snprintf(name, sizeof name, "qel%05x.nsf", static_cast<unsigned>(id));
        return env_->folderDb(name);
    }
    int32_t Open(int32_t* handle, int32_t type = QELDF_DOCTYPE_BLOCKS,
                 const std::string& owner = "Ann", const std::string& comment = "scan",
                 int32_t folder = 0) {
        qeltest::StdoutCapture quiet;
        return qelDfStoreDoc(&folder, handle, type, 0, 0, owner.data(),
                             static_cast<int32_t>(owner.size()), comment.data(),
                             static_cast<int32_t>(comment.size()));
    }
    int32_t Describe(int32_t handle, int32_t format) {
        QelDfDdd d = Ddd(format);
        qeltest::StdoutCapture quiet;
        return qelDfStoreDDD(handle, 0, 0, &d);
    }
    int32_t Data(int32_t handle, int32_t first, int32_t eob, int32_t eod, const std::string& data,
                 int32_t* noteId = nullptr) {
        qeltest::StdoutCapture quiet;
        return qelDfStoreData(handle, first, eob, eod, data.data(),
                              static_cast<int32_t>(data.size()), noteId);
    }
    // Stores a one-file document; its note ID.
    int32_t StoreOne(const std::string& data, int32_t format = QELDF_FORMAT_TIF) {
        int32_t h = 0, id = 0;
        EXPECT_EQ(Open(&h), DF_SUCCESS);
        EXPECT_EQ(Describe(h, format), DF_SUCCESS);
        EXPECT_EQ(Data(h, 1, 1, 1, data, &id), DF_SUCCESS);
        return id;
    }
    qeltest::Environment& env() { return *env_; }

    std::unique_ptr<qeltest::Environment> env_;
    int32_t folder_ = -1;
};

}  // namespace qeldf_test
