// list_test.cc - listing a folder's documents through qelDfGetDocDescription: portions and
// the handle variable, the order of note IDs, the packed 2082-byte record byte by byte, the
// owner and comment texts, the local creation time, the size, the data-block count without
// descriptor attachments, the folder's form (a name with quotes included), very large folders
// and the abort of a listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "docdesc_test_util.h"

namespace {

using namespace qeldf_test;

// Lists folders through the public call and compares the records with what was stored. Documents
// come in through StoreDoc, or through AddRawDocs where a test needs its own form, items or
// attachment names. ListOnce serves the tests that watch the handle variable from call to call,
// ListAll those that only need the records. The handle variable carries the listing: 0 starts one,
// a handle number continues it, QELDF_LIST_DONE says it is complete. Deleting the folder database
// serves as a probe, since it is refused while a listing holds the database open.
class DocList : public DocDescFixture {};

TEST_F(DocList, PortionsDeliverWhatTheCallerAsksUntilTheLastDocument) {
    std::vector<NotesNoteId> stored;
    for (int i = 0; i < 5; ++i) {
        stored.push_back(StoreDoc("owner" + std::to_string(i), "c", {"data"}));
    }
    struct Case {
        const char* name;
        std::vector<int32_t> rooms;      // count given on each call
        std::vector<int32_t> delivered;  // records delivered by each call
    };
    // With five documents, {3, 2} fills its second call exactly and must report the end there,
    // without an extra empty call. {0, 4, 4} delivers nothing at first but opens the listing, then
    // gives 4 and the last 1.
    const std::vector<Case> cases = {
        {"portions of two", {2, 2, 2}, {2, 2, 1}},
        {"exactly the remaining number ends at once", {3, 2}, {3, 2}},
        {"all in one call", {5}, {5}},
        {"more room than documents", {9}, {5}},
        {"a first call of 0 keeps the listing open", {0, 4, 4}, {0, 4, 1}},
        {"portions of one", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t handle = 0;
        std::vector<NotesNoteId> seen;
        // Keeps the handle number, because the last call overwrites the handle variable with
        // QELDF_LIST_DONE. It stays 0 when one call delivers everything, as no number is seen
        // then.
        int32_t number = 0;
        for (size_t call = 0; call < c.rooms.size(); ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            Portion p = ListOnce(0, &handle, c.rooms[call]);
            ASSERT_EQ(p.code, DF_SUCCESS);
            ASSERT_EQ(p.count, c.delivered[call]);
            for (const auto& r : p.records) seen.push_back(NoteId(r));
            if (call + 1 < c.rooms.size()) {
                ASSERT_GE(p.handle, QELDF_HANDLE_FIRST);
                if (number != 0) {
                    EXPECT_EQ(p.handle, number);  // one handle for the whole listing
                }
                number = p.handle;
            } else {
                EXPECT_EQ(p.handle, QELDF_LIST_DONE);
            }
        }
        // Equality in order also shows that no document was repeated or skipped where one portion
        // ends and the next begins.
        EXPECT_EQ(seen, stored);
        // After completion the handle variable -1 names no handle.
        Portion after = ListOnce(0, &handle, 2);
        EXPECT_EQ(after.code, DF_INVALID_HANDLE);
        if (number != 0) {
            int32_t old = number;
            EXPECT_EQ(ListOnce(0, &old, 2).code, DF_INVALID_HANDLE);  // released
        }
    }
}

// No documents is a success with count 0, and no handle remains for the caller to continue or
// abort.
TEST_F(DocList, AnEmptyFolderEndsOnTheFirstCall) {
    int32_t handle = 0;
    Portion p = ListOnce(0, &handle, 3);
    EXPECT_EQ(p.code, DF_SUCCESS);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.handle, QELDF_LIST_DONE);
}

TEST_F(DocList, RecordIsPackedByteForByte) {
    NotesNoteId id = StoreDoc("Ann Owner", "first scan", {"abc", "defgh"});
    std::vector<QelDfDocDesc> all = ListAll(0, 4);
    ASSERT_EQ(all.size(), 1u);
    // The record is checked as raw bytes, since access by field name would not notice a moved
    // field. The offsets add up: ID 4, owner text 1024 up to 1028, its length 4, comment text 1024
    // up to 2056, its length 4, time 14 up to 2074, size 4, blocks 4, together 2082. The assertion
    // stops the build if padding changes the size.
    uint8_t raw[2082];
    static_assert(sizeof raw == sizeof(QelDfDocDesc));
    std::memcpy(raw, &all[0], sizeof raw);
    // Time and size are read from the note itself, independently of the listing.
    NoteFacts facts = FactsOf(FolderDb(), id);
    ASSERT_TRUE(facts.found);

    EXPECT_EQ(ReadU32(raw + 0), id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 4), 9), "Ann Owner");
    EXPECT_EQ(ReadU32(raw + 1028), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 1032), 10), "first scan");
    EXPECT_EQ(ReadU32(raw + 2056), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 2060), 14), facts.createdLocal);
    EXPECT_EQ(ReadU32(raw + 2074), facts.size);
    EXPECT_GT(facts.size, 0u);
    EXPECT_EQ(ReadU32(raw + 2078), 2u);
}

TEST_F(DocList, RecordsComeInAscendingNoteIdOrderAcrossFolderContent) {
    // Documents made in two rounds, the second round through the library, the first directly;
    // a document of another form in between is not listed.
    std::vector<RawDoc> raw(3);
    raw[1].form = "Other";
    std::vector<NotesNoteId> direct = AddRawDocs(FolderDb(), raw, Scratch());
    NotesNoteId viaLibrary = StoreDoc("x", "y", {"z"});
    std::vector<NotesNoteId> expected = {direct[0], direct[2], viaLibrary};
    std::sort(expected.begin(), expected.end());
    std::vector<NotesNoteId> listed;
    // Portions of two split the three expected records over two calls, so the order must also hold
    // across calls.
    for (const auto& r : ListAll(0, 2)) listed.push_back(NoteId(r));
    EXPECT_EQ(listed, expected);
}

TEST_F(DocList, OwnerAndCommentTextsAreReadUpTo255Bytes) {
    std::string twoByte;
    // 255 bytes would end inside the 128th character, so the cut falls after 127 characters, at
    // 254 bytes. With a leading "x" the same 127 characters end at 1 + 254 = 255 and fill the
    // limit exactly.
    for (int i = 0; i < 200; ++i) twoByte += "\xC3\xA9";  // 400 bytes of U+00E9
    struct Case {
        const char* name;
        std::string owner, comment;              // stored
        std::string listedOwner, listedComment;  // described
    };
    const std::vector<Case> cases = {
        {"short", "Ann", "scan", "Ann", "scan"},
        {"empty", "", "", "", ""},
        {"255 bytes", std::string(255, 'o'), std::string(255, 'c'), std::string(255, 'o'),
         std::string(255, 'c')},
        {"300 bytes cut to 255", std::string(300, 'p'), std::string(256, 'q'),
         std::string(255, 'p'), std::string(255, 'q')},
        {"never half a character", twoByte, "x" + twoByte, twoByte.substr(0, 254),
         "x" + twoByte.substr(0, 254)},
    };
    std::vector<NotesNoteId> ids;
    for (const auto& c : cases) ids.push_back(StoreDoc(c.owner, c.comment, {"d"}));
    std::vector<QelDfDocDesc> all = ListAll(0, 10);
    ASSERT_EQ(all.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Confirms that record i belongs to case i before the texts are compared; the cases were
        // stored in this order.
        EXPECT_EQ(NoteId(all[i]), ids[i]);
        EXPECT_EQ(Owner(all[i]), cases[i].listedOwner);
        EXPECT_EQ(OwnerLength(all[i]), cases[i].listedOwner.size());
        EXPECT_EQ(Comment(all[i]), cases[i].listedComment);
        EXPECT_EQ(CommentLength(all[i]), cases[i].listedComment.size());
    }
}

TEST_F(DocList, ItemNamesComeFromTheFolderEntry) {
    SetEntryText(env(), 0, "DocOwner", "Author");
    SetEntryText(env(), 0, "DocComment", "Title");
    RawDoc d;
    // "Recipients" and "Subject" are decoys: a listing that used fixed item names in place of the
    // folder's entry would return "no".
    d.texts = {{"Author", "Bea"}, {"Title", "invoice"}, {"Recipients", "no"}, {"Subject", "no"}};
    AddRawDocs(FolderDb(), {d}, Scratch());
    std::vector<QelDfDocDesc> all = ListAll(0, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(Owner(all[0]), "Bea");
    EXPECT_EQ(Comment(all[0]), "invoice");
}

TEST_F(DocList, CreationTimeIsLocalTime) {
    // Destroyed after the zone below is restored: the process's own zone comes back.
    struct ZoneReset {
        ~ZoneReset() { tzset(); }
    } reset;
    // A zone far from UTC, so that a time formatted in UTC cannot pass.
    qeltest::ScopedVariable zone("TZ", "QQQ-05:30");
    // localtime_r need not look at TZ again by itself, so the change is made effective here.
    tzset();
    NotesNoteId id = StoreDoc("a", "b", {"c"});
    std::vector<QelDfDocDesc> all = ListAll(0, 1);
    ASSERT_EQ(all.size(), 1u);
    NoteFacts facts = FactsOf(FolderDb(), id);
    // Guards the test itself: had the zone not taken effect, both texts would be equal and the
    // next check would prove nothing.
    EXPECT_NE(facts.createdLocal, facts.createdUtc);
    EXPECT_EQ(Created(all[0]), facts.createdLocal);
}

TEST_F(DocList, BlocksCountDataAttachmentsButNotDescriptorFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> attachments;
        uint32_t blocks;
    };
    // Only a name that begins with the capitals "DDD" is left out of the count. "DDD" alone is
    // enough, while "DD" is too short to match and counts as data.
    const std::vector<Case> cases = {
        {"none", {}, 0},
        {"three with one DDD.001", {"QELD000.TIF", "DDD.001", "QELD001.TIF"}, 2},
        {"only descriptors", {"DDD", "DDD.XYZ"}, 0},
        {"the prefix is compared with case", {"ddd.001", "DdD.002"}, 2},
        {"shorter names than the prefix", {"DD", "D"}, 2},
    };
    std::vector<RawDoc> docs;
    for (const auto& c : cases) {
        RawDoc d;
        d.attachments = c.attachments;
        docs.push_back(d);
    }
    AddRawDocs(FolderDb(), docs, Scratch());
    std::vector<QelDfDocDesc> all = ListAll(0, 2);
    ASSERT_EQ(all.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Blocks(all[i]), cases[i].blocks);
    }
}

TEST_F(DocList, FormNamesAreMatchedExactlyWhateverTheyHold) {
    const std::vector<std::string> forms = {
        "Me\"mo",
        "back\\slash",
        "x\" | @True | FORM=\"",  // would select every document if pasted into the formula
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form);
        int32_t folder = NewFolder();
        ASSERT_GT(folder, 0);
        SetEntryText(env(), folder, "FormName", form.c_str());
        RawDoc mine;
        mine.form = form;
        RawDoc other;
        other.form = "Memo";
        // The wanted document stands between two others, so a formula that selects too much gives
        // 3 records and one that breaks on the special characters gives none or an error.
        std::vector<NotesNoteId> ids = AddRawDocs(FolderPath(folder), {other, mine, other}, Scratch());
        int32_t code = 0;
        std::vector<QelDfDocDesc> all = ListAll(folder, 5, &code);
        EXPECT_EQ(code, DF_SUCCESS);
        EXPECT_EQ(all.size(), 1u);
        if (!all.empty()) {
            EXPECT_EQ(NoteId(all[0]), ids[1]);
        }
    }
}

TEST_F(DocList, FolderOfMoreThan4096DocumentsIsListedWhole) {
    std::vector<RawDoc> docs(4100);
    // Each owner is the document's index, so every record can be checked against its own position.
    for (size_t i = 0; i < docs.size(); ++i) docs[i].texts = {{"Recipients", std::to_string(i)}};
    std::vector<NotesNoteId> ids = AddRawDocs(FolderDb(), docs, Scratch());
    ASSERT_EQ(ids.size(), docs.size());
    int32_t code = 0;
    // Takes five calls: four full portions of 1000 and a last one of 100.
    std::vector<QelDfDocDesc> all = ListAll(0, 1000, &code);
    EXPECT_EQ(code, DF_SUCCESS);
    ASSERT_EQ(all.size(), docs.size());
    for (size_t i = 0; i < all.size(); ++i) {
        // Stops at the first wrong record, as one shift would otherwise report thousands of
        // failures.
        if (NoteId(all[i]) != ids[i] || Owner(all[i]) != std::to_string(i)) {
            ADD_FAILURE() << "record " << i << " is note " << NoteId(all[i]) << " owner "
                          << Owner(all[i]);
            break;
        }
    }
}

TEST_F(DocList, ReaderMayList) {
    StoreDoc("a", "b", {"c"});
    // Access is lowered only after the document is stored, because a reader may not add documents.
    // Reader is the lowest level that may list.
    SetUserAccess(FolderDb(), env().options().userName, NOTES_ACCESS_READER);
    int32_t code = 0;
    EXPECT_EQ(ListAll(0, 5, &code).size(), 1u);
    EXPECT_EQ(code, DF_SUCCESS);
}

// An abort closes the database at once but leaves the handle known, so that the next call can
// report DF_INVALID_STATUS. That call sets the variable back to 0 and releases the number, and a
// further call with the old number gets DF_INVALID_HANDLE.
TEST_F(DocList, AbortInTheMiddleClosesTheDatabaseAndTheNextCallEndsTheHandle) {
    for (int i = 0; i < 5; ++i) StoreDoc("o", "c", {"d"});
    int32_t handle = 0;
    Portion p = ListOnce(0, &handle, 2);
    ASSERT_EQ(p.code, DF_SUCCESS);
    const int32_t number = p.handle;
    ASSERT_GE(number, QELDF_HANDLE_FIRST);
    // While the listing runs, the folder database is open in this process.
    EXPECT_EQ(NSFDbDelete(FolderDb().c_str()) & NOTES_ERR_MASK, NOTES_ERR_DB_IN_USE);
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDfAbortHandle(number), DF_SUCCESS);
    }
    Portion next = ListOnce(0, &handle, 2);
    EXPECT_EQ(next.code, DF_INVALID_STATUS);
    EXPECT_EQ(next.handle, QELDF_LIST_START);
    int32_t old = number;
    EXPECT_EQ(ListOnce(0, &old, 2).code, DF_INVALID_HANDLE);
    // The abort closed it.
    EXPECT_EQ(NSFDbDelete(FolderDb().c_str()), NOTES_OK);
}

// Termination with a listing still open gives its database back; after a new start the
// folder lists as before.
TEST_F(DocList, TerminationWithAListingOpen) {
    StoreDoc("o1", "c", {"d"});
    StoreDoc("o2", "c", {"d"});
    int32_t handle = 0;
    ASSERT_EQ(ListOnce(0, &handle, 1).code, DF_SUCCESS);
    ASSERT_GE(handle, QELDF_HANDLE_FIRST);
    qelDfTermFIO();
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    // The variable still holds the number from before the termination; the restarted library must
    // not accept it.
    EXPECT_EQ(ListOnce(0, &handle, 1).code, DF_INVALID_HANDLE);  // the old listing is gone
    // ListAll begins with a handle variable of its own set to 0, so this is a new listing.
    std::vector<QelDfDocDesc> all = ListAll(0, 5);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Owner(all[1]), "o2");
}

TEST_F(DocList, AListingThatEndsClosesTheDatabase) {
    StoreDoc("o", "c", {"d"});
    ListAll(0, 5);
    // Room for 5 completes the listing in one call; the deletion succeeds only if that call also
    // closed the database.
    EXPECT_EQ(NSFDbDelete(FolderDb().c_str()), NOTES_OK);
}

}  // namespace
