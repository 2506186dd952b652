// list_internal_test.cc - the listing's helpers through the static build: the description of
// one note (getDocInfo) and each Notes failure inside it, the attachment classification
// (checkBlock) on well-formed and damaged file objects, the search callback with the sort,
// and the position of the next note ID.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "docdesc_record.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "qeldf.h"
#include "retrieve/qeldngdd.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf;
using namespace qeldf_test;

// Gives each test its own database file, opened through the Notes calls directly, so the listing's
// helpers can be called one at a time with a plain handle and a hand-filled folder record.
// SavedDoc makes whole notes for getDocInfo, and Classify makes single raw items for checkBlock.
// The item names in folder_ must match those SavedDoc writes, or the owner and comment would not
// be found.
class DocListInternal : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        ASSERT_EQ(NotesInit(), NOTES_OK);
        path_ = env_->dataDir() + "/internal.nsf";
        ASSERT_EQ(NSFDbCreate(path_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbOpen(path_.c_str(), &db_), NOTES_OK);
        // Cleared first, so every field the three copies below leave alone is zero.
        std::memset(&folder_, 0, sizeof folder_);
        std::strcpy(folder_.docOwnerItem, "Recipients");
        std::strcpy(folder_.docCommentItem, "Subject");
        std::strcpy(folder_.formName, "Memo");
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion, when a fault may still be armed; it is
        // cleared first so that it cannot hit the close below.
        NotesFaultReset();
        // The handle is still 0 if SetUp stopped before the open. The order runs backwards through
        // SetUp: database, Notes, then the environment whose directory holds the file.
        if (db_) NSFDbClose(db_);
        NotesTerm();
        env_.reset();
    }
    // A saved document with owner, comment and attachments of these names.
    NotesNoteId SavedDoc(const std::vector<std::string>& attachments) {
        std::string data = env_->root() + "/data.bin";
        // All attachments share this one file; only their names differ, and the names decide
        // whether they count as blocks.
        qeltest::WriteFile(data, "0123456789");
        NotesNoteHandle note = 0;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOTES_OK);
        NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED);
        NSFItemSetText(note, "Recipients", "Ann", NOTES_NUL_TERMINATED);
        NSFItemSetText(note, "Subject", "scan", NOTES_NUL_TERMINATED);
        for (const auto& name : attachments) {
            EXPECT_EQ(NSFNoteAttachFile(note, "$FILE", 5, data.c_str(), name.c_str(), 0), NOTES_OK);
        }
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NotesNoteId id = 0;
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        return id;
    }
    // The classification of a "$FILE" value made of a file object's fixed part with this name
    // length field, followed by these name bytes.
    int32_t Classify(uint16_t nameLengthField, const std::string& nameBytes, size_t fixedPart = 36) {
        NotesNoteHandle note = 0;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOTES_OK);
        // The value after its type word: the file object's fields from offset 2 on.
        std::vector<uint8_t> value(fixedPart, 0);
        // Offset 6 here is offset 8 of the whole object, because the two-byte type word is left
        // out. The 20-byte case still has room for the field, so it is refused for its length and
        // not for a missing field.
        if (fixedPart >= 8) std::memcpy(value.data() + 6, &nameLengthField, 2);
        value.insert(value.end(), nameBytes.begin(), nameBytes.end());
        EXPECT_EQ(NSFItemAppend(note, 0, "$FILE", 5, NOTES_TYPE_OBJECT, value.data(),
                                static_cast<uint32_t>(value.size())),
                  NOTES_OK);
        NotesBlockRef item{}, block{};
        uint32_t length = 0;
        EXPECT_EQ(NSFItemInfo(note, "$FILE", 5, &item, nullptr, &block, &length), NOTES_OK);
        // Classified while the note is still open, because the block reference was obtained from
        // that note.
        int32_t result = checkBlock(block, length);
        NSFNoteClose(note);
        return result;
    }

    std::unique_ptr<qeltest::Environment> env_;
    std::string path_;
    NotesDbHandle db_ = 0;
    FolderRecord folder_;
};

// Three attachments give two blocks: "DDD.001" is a descriptor and is not counted.
TEST_F(DocListInternal, DescribesOneNote) {
    NotesNoteId id = SavedDoc({"QELD000.TIF", "DDD.001", "QELD001.TIF"});
    QelDfDocDesc d;
    ASSERT_EQ(getDocInfo(db_, 0, id, folder_, &d), 0);
    EXPECT_EQ(NoteId(d), id);
    EXPECT_EQ(std::string(d.owner, OwnerLength(d)), "Ann");
    EXPECT_EQ(std::string(d.comment, CommentLength(d)), "scan");
    EXPECT_EQ(Blocks(d), 2u);
    EXPECT_GT(SizeOf(d), 0u);
    // The time is read as exactly 14 characters, so no terminating NUL is expected after it.
    for (char c : std::string(d.created, 14)) EXPECT_TRUE(c >= '0' && c <= '9') << c;
}

TEST_F(DocListInternal, EveryNotesFailureInsideTheDescriptionGivesMinusOne) {
    NotesNoteId id = SavedDoc({"QELD000.TIF", "QELD001.TIF"});
    // The first "$FILE" lookup fails too; its "not found" only means no attachments.
    for (const char* operation : {"NSFNoteOpen", "NSFNoteGetInfo", "TimeGMToLocal",
                                  "OSMemGetSize", "NSFItemInfo", "NSFItemInfoNext",
                                  "OSTranslate"}) {
        SCOPED_TRACE(operation);
        NotesFaultSet(operation, 1, NOTES_ERR_DB_IO);
        QelDfDocDesc d;
        qeltest::StdoutCapture out;
        EXPECT_EQ(getDocInfo(db_, 0, id, folder_, &d), -1);
        // The message must name the operation, which shows that the -1 came from the intended call
        // and not from another failure on the way.
        EXPECT_NE(out.finish().find(std::string("getDocInfo(): ") + operation), std::string::npos);
        EXPECT_EQ(NotesFaultFired(), 1u);
        NotesFaultReset();
    }
    // The same call failing with "not found" is no error: the note is described with 0 blocks
    // although two files are attached, and the owner "Ann" still has its 3 characters.
    NotesFaultSet("NSFItemInfo", 1, NOTES_ERR_ITEM_NOT_FOUND);
    QelDfDocDesc d;
    EXPECT_EQ(getDocInfo(db_, 0, id, folder_, &d), 0);
    EXPECT_EQ(NotesFaultFired(), 1u);
    EXPECT_EQ(Blocks(d), 0u);
    EXPECT_EQ(OwnerLength(d), 3u);
}

// The usable name ends at the length field or at the end of the value, whichever comes first. With
// a field of 200, "DDD" is still a descriptor, while "DD" is too short to match and counts as
// data.
TEST_F(DocListInternal, ClassifiesFileObjectsWithoutReadingPastThem) {
    struct Case {
        const char* name;
        uint16_t lengthField;
        std::string bytes;
        size_t fixedPart;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"descriptor", 7, "DDD.001", 36, kBlockDescriptor},
        {"exactly the prefix", 3, "DDD", 36, kBlockDescriptor},
        {"data", 11, "QELD000.TIF", 36, kBlockData},
        {"prefix with another case", 7, "DdD.001", 36, kBlockData},
        {"name shorter than the prefix", 2, "DD", 36, kBlockData},
        {"length field beyond the value, data", 200, "QELD", 36, kBlockData},
        {"length field beyond the value, descriptor", 200, "DDD", 36, kBlockDescriptor},
        {"length field beyond the value, cut prefix", 200, "DD", 36, kBlockData},
        {"value shorter than a file object", 3, "", 20, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Classify(c.lengthField, c.bytes, c.fixedPart), c.result);
    }
    // A null block gives -1 even though the length of 64 would be enough for a file object.
    EXPECT_EQ(checkBlock(NotesBlockRef{NOTES_NULL_BLOCK_POOL, 0}, 64), -1);
}

// The callback is fed by hand in mixed order. As a signed number 0x80000001 would be negative and
// come first; it must come last.
TEST_F(DocListInternal, SearchMatchesAreSortedAscendingAsUnsignedNumbers) {
    DocListState s;
    for (NotesNoteId id : {9u, 3u, 0x80000001u, 7u}) {
        ASSERT_EQ(getNoteID(&s, db_, id, NOTES_CLASS_DOCUMENT), NOTES_OK);
    }
    SortNoteIds(s);
    EXPECT_EQ(s.noteIds, (std::vector<NotesNoteId>{3u, 7u, 9u, 0x80000001u}));
}

// A next ID of 0 means the start of the list, position 0, although 0 is not in it. An ID that is
// absent gives -1 and is not rounded to a neighbour: 5 lies between 4 and 8 but has no position.
TEST_F(DocListInternal, PositionOfTheNextNoteId) {
    DocListState s;
    s.noteIds = {4, 8, 15, 16};
    struct Case {
        NotesNoteId next;
        int32_t position;
    };
    const std::vector<Case> cases = {{0, 0}, {4, 0}, {15, 2}, {16, 3}, {5, -1}, {99, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        s.nextNoteId = c.next;
        EXPECT_EQ(indexOfIDTable(&s), c.position);
    }
    // A null state gives the same -1 as an ID that is not found.
    EXPECT_EQ(indexOfIDTable(nullptr), -1);
}

}  // namespace
