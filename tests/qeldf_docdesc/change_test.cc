// change_test.cc - qelDfChangeDocDesc through the exported functions: owner only, comment
// only, both, emptied texts, the length limit, read back through qelDfGetDocDescription and
// from the note itself; the refusals with their codes, access by level, a read-only folder,
// and Notes failures that must leave the stored document as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "docdesc_test_util.h"

namespace {

using namespace qeldf_test;

using Text = std::optional<std::string>;

// Changes documents through the exported call and looks at the result in two ways: Described goes
// through the library's listing, Stored reads the note itself.
class DocChange : public DocDescFixture {
protected:
    // An absent text is passed as a null pointer with length 0 and means keep the old one. An
    // empty text is passed as a non-null pointer with length 0 and means empty it. So "Bea" goes
    // out with length 3, "" with length 0, and only the pointer tells the last from a text left
    // out.
    int32_t Change(int32_t folder, int32_t noteId, const Text& owner, const Text& comment) {
        qeltest::StdoutCapture quiet;
        return qelDfChangeDocDesc(&folder, noteId, owner ? owner->data() : nullptr,
                                  owner ? static_cast<int32_t>(owner->size()) : 0,
                                  comment ? comment->data() : nullptr,
                                  comment ? static_cast<int32_t>(comment->size()) : 0);
    }
    // Passes the arguments untouched, for combinations Change cannot form, such as a null folder
    // pointer, a null text with a length or a negative length.
    int32_t ChangeRaw(const int32_t* folder, int32_t noteId, const char* owner, int32_t ownerLength,
                      const char* comment, int32_t commentLength) {
        qeltest::StdoutCapture quiet;
        return qelDfChangeDocDesc(folder, noteId, owner, ownerLength, comment, commentLength);
    }
    // The description of one document as the listing gives it.
    std::optional<QelDfDocDesc> Described(NotesNoteId id, int32_t folder = 0) {
        // Searches the complete listing, so a document that is not listed gives no value and the
        // ASSERT on the result fails.
        for (const auto& d : ListAll(folder, 50)) {
            if (NoteId(d) == id) return d;
        }
        return std::nullopt;
    }
    // Owner and comment as they stand in the note, whole.
    std::pair<std::string, std::string> Stored(NotesNoteId id) {
        // Needed beside the listing because the listing shortens long texts, which would hide a
        // difference further on.
        StoredNote n = ReadNote(FolderDb(), id);
        return {n.owner, n.comment};
    }
};

TEST_F(DocChange, ReplacesWhatIsGivenAndKeepsTheRest) {
    struct Case {
        const char* name;
        Text owner, comment;
        std::string expectedOwner, expectedComment;
    };
    // Lengths are counted in bytes, not characters: the last owner has 6 characters in 7 bytes and
    // its comment 3 characters in 5 bytes. Both must come back byte for byte.
    const std::vector<Case> cases = {
        {"owner only", "Bea", std::nullopt, "Bea", "old comment"},
        {"comment only", std::nullopt, "invoice 7", "Old Owner", "invoice 7"},
        {"both", "Cid", "receipt", "Cid", "receipt"},
        {"owner emptied", "", std::nullopt, "", "old comment"},
        {"comment emptied", std::nullopt, "", "Old Owner", ""},
        {"neither: saved unchanged", std::nullopt, std::nullopt, "Old Owner", "old comment"},
        {"texts of several bytes per character", "J\xC3\xBCrgen", "\xE2\x82\xAC 5",
         "J\xC3\xBCrgen", "\xE2\x82\xAC 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a document of its own and none is removed, which is what the count after
        // the loop relies on.
        NotesNoteId id = StoreDoc("Old Owner", "old comment", {"data"});
        std::optional<QelDfDocDesc> before = Described(id);
        ASSERT_TRUE(before);
        ASSERT_EQ(Change(0, static_cast<int32_t>(id), c.owner, c.comment), DF_SUCCESS);
        std::optional<QelDfDocDesc> after = Described(id);
        ASSERT_TRUE(after);
        EXPECT_EQ(Owner(*after), c.expectedOwner);
        EXPECT_EQ(Comment(*after), c.expectedComment);
        // Creation time and blocks are compared with the listing taken before the change, since
        // changing the description must not touch either.
        EXPECT_EQ(Created(*after), Created(*before));
        EXPECT_EQ(Blocks(*after), Blocks(*before));
        EXPECT_EQ(Stored(id), std::make_pair(c.expectedOwner, c.expectedComment));
    }
    // Every change went into its own note; no document was added.
    EXPECT_EQ(CountDocuments(FolderDb()), static_cast<int32_t>(cases.size()));
}

TEST_F(DocChange, TextsUpTo32767BytesAreTakenLongerOnesRefusedWithNothingChanged) {
    NotesNoteId id = StoreDoc("Old Owner", "old comment", {"data"});
    // 32767 is the largest length accepted, and both texts are given it at once, so the limit
    // holds for each text and not for their sum.
    const std::string longest(32767, 'w');
    ASSERT_EQ(Change(0, static_cast<int32_t>(id), longest, longest), DF_SUCCESS);
    EXPECT_EQ(Stored(id), std::make_pair(longest, longest));
    std::optional<QelDfDocDesc> d = Described(id);
    ASSERT_TRUE(d);
    // The listing shows just the first 255 bytes, although the note holds all 32767.
    EXPECT_EQ(Owner(*d), std::string(255, 'w'));

    // One byte over the limit.
    const std::string tooLong(32768, 'x');
    struct Case {
        const char* name;
        Text owner, comment;
    };
    // In the first two cases the other text is acceptable. If it were written before the long one
    // was refused, "fine" would turn up in the note.
    const std::vector<Case> cases = {
        {"owner too long", tooLong, "fine"},
        {"comment too long", "fine", tooLong},
        {"both too long", tooLong, tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Change(0, static_cast<int32_t>(id), c.owner, c.comment), DF_FAILURE);
        EXPECT_EQ(Stored(id), std::make_pair(longest, longest));
    }
}

TEST_F(DocChange, RefusalsGiveTheirCodesAndChangeNothing) {
    NotesNoteId id = StoreDoc("Old Owner", "old comment", {"data"});
    const int32_t note = static_cast<int32_t>(id);
    // The ID of a real note in the same database that is not a document. It tests that a valid
    // note ID is not enough for a change to be accepted.
    NotesNoteId agent = 0;
    {
        OpenDb db(FolderDb());
        ASSERT_EQ(NIFFindDesignNote(db.get(), qeltest::kTemplateAgent, NOTES_CLASS_AGENT, &agent),
                  NOTES_OK);
    }
    // Variables, because the table below holds pointers to folder IDs so that it can also hold a
    // null one.
    int32_t folder0 = 0, unknown = 77;
    struct Case {
        const char* name;
        const int32_t* folder;
        int32_t noteId;
        const char* owner;
        int32_t ownerLength;
        const char* comment;
        int32_t commentLength;
        int32_t code;
    };
    // Where two arguments are bad, the code shows which check comes first: note ID -1 with folder
    // 77 must give DF_INVALID_HANDLE and not DF_FOLDER_NOT_FOUND.
    const std::vector<Case> cases = {
        {"negative note ID, checked before the folder", &unknown, -1, "a", 1, "b", 1,
         DF_INVALID_HANDLE},
        {"null folder ID", nullptr, note, "a", 1, "b", 1, DF_INVALID_HANDLE},
        {"negative owner length", &folder0, note, "a", -1, "b", 1, DF_FAILURE},
        {"null owner with a length", &folder0, note, nullptr, 3, "b", 1, DF_FAILURE},
        {"negative comment length", &folder0, note, "a", 1, "b", -2, DF_FAILURE},
        {"null comment with a length", &folder0, note, "a", 1, nullptr, 4, DF_FAILURE},
        {"folder not in the table", &unknown, note, "a", 1, "b", 1, DF_FOLDER_NOT_FOUND},
        {"no such document", &folder0, note + 1000, "a", 1, "b", 1, DF_DOCUMENT_NOT_FOUND},
        {"a design note is no document", &folder0, static_cast<int32_t>(agent), "a", 1, "b", 1,
         DF_DOCUMENT_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChangeRaw(c.folder, c.noteId, c.owner, c.ownerLength, c.comment,
                            c.commentLength),
                  c.code);
        // Checked after each case, so a refusal that still wrote something is reported under the
        // name of its own case.
        EXPECT_EQ(Stored(id), std::make_pair(std::string("Old Owner"), std::string("old comment")));
    }
    // The agent note kept its items.
    OpenDb db(FolderDb());
    NotesNoteHandle agentNote = 0;
    ASSERT_EQ(NSFNoteOpen(db.get(), agent, 0, &agentNote), NOTES_OK);
    // The returned code cannot show whether something was written to the agent note, so the note
    // is opened again and must have no such item.
    EXPECT_EQ(NSFItemIsPresent(agentNote, "Recipients"), 0);
    NSFNoteClose(agentNote);
}

TEST_F(DocChange, AccessLevelsBelowAuthorAreRejected) {
    NotesNoteId id = StoreDoc("Old Owner", "old comment", {"data"});
    struct Case {
        uint16_t level;
        int32_t code;
    };
    // The order matters: the refused levels come first, while the note still has its first owner.
    // Once a permitted level has written, the check for "Old Owner" would no longer hold.
    const std::vector<Case> cases = {
        {NOTES_ACCESS_NONE, DF_ACCESS_REJECTED},   {NOTES_ACCESS_DEPOSITOR, DF_ACCESS_REJECTED},
        {NOTES_ACCESS_READER, DF_ACCESS_REJECTED}, {NOTES_ACCESS_AUTHOR, DF_SUCCESS},
        {NOTES_ACCESS_EDITOR, DF_SUCCESS},         {NOTES_ACCESS_MANAGER, DF_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        SetUserAccess(FolderDb(), env().options().userName, c.level);
        // The level is part of the text, so an owner left by the previous permitted level cannot
        // pass for a new change.
        const std::string owner = "level " + std::to_string(c.level);
        EXPECT_EQ(Change(0, static_cast<int32_t>(id), owner, std::nullopt), c.code);
        if (c.code == DF_SUCCESS) {
            EXPECT_EQ(Stored(id).first, owner);
        } else {
            EXPECT_EQ(Stored(id).first, "Old Owner");
        }
    }
}

TEST_F(DocChange, AReadOnlyFolderIsRefusedBeforeItsDatabaseIsOpened) {
    NotesNoteId id = StoreDoc("Old Owner", "old comment", {"data"});
    SetEntryText(env(), 0, "ReadWriteAttrib", "1");
    EXPECT_EQ(Change(0, static_cast<int32_t>(id), "x", "y"), DF_ACCESS_REJECTED);
    EXPECT_EQ(Stored(id), std::make_pair(std::string("Old Owner"), std::string("old comment")));
    // Without its database the answer is the same: it was never opened.
    ASSERT_EQ(NSFDbDelete(FolderDb().c_str()), NOTES_OK);
    // The database is gone by now, so an attempt to open it would give DF_FOLDER_OPEN_ERROR
    // instead.
    EXPECT_EQ(Change(0, static_cast<int32_t>(id), "x", "y"), DF_ACCESS_REJECTED);
    SetEntryText(env(), 0, "ReadWriteAttrib", "0");
    // The counterpart: with the folder writable again, the same call does reach the missing
    // database. This shows that the two earlier answers came from the attribute.
    EXPECT_EQ(Change(0, static_cast<int32_t>(id), "x", "y"), DF_FOLDER_OPEN_ERROR);
}

TEST_F(DocChange, MissingFolderIdTableAndNoInitialisation) {
    NotesNoteId id = StoreDoc("Old Owner", "old comment", {"data"});
    // Deletes only the folder ID table; the folder's own database stays, so the document can still
    // be read at the end.
    ASSERT_EQ(NSFDbDelete(env().folderIdTable().c_str()), NOTES_OK);
    EXPECT_EQ(Change(0, static_cast<int32_t>(id), "x", "y"), DF_IDTABLE_OPEN_ERROR);
    qelDfTermFIO();
    // The table is still missing here, yet the answer differs from the one above: the library's
    // state is checked before the table is opened.
    EXPECT_EQ(Change(0, static_cast<int32_t>(id), "x", "y"), DF_INVALID_STATUS);
    EXPECT_EQ(Stored(id), std::make_pair(std::string("Old Owner"), std::string("old comment")));
}

// A failed item or save leaves the stored document as it was: owner and comment change
// together or not at all.
TEST_F(DocChange, NotesFailuresLeaveTheDocumentAsItWas) {
    NotesNoteId id = StoreDoc("Old Owner", "old comment", {"data"});
    const auto old = std::make_pair(std::string("Old Owner"), std::string("old comment"));
    struct Case {
        const char* operation;
        uint32_t nth;
        int32_t code;
    };
    // Each fault is set just before the change, so the number counts calls from there. With
    // NSFDbOpen, 1 hits the folder ID table and 2 the folder's database.
    const std::vector<Case> cases = {
        {"NSFItemSetText", 1, DF_FAILURE},  // the owner
        {"NSFItemSetText", 2, DF_FAILURE},  // the comment, after the owner was set
        {"OSTranslate", 1, DF_FAILURE},     // a failed translation is not an empty text
        {"OSTranslate", 2, DF_FAILURE},
        {"NSFNoteUpdate", 1, DF_FAILURE},
        {"NSFDbOpen", 2, DF_FOLDER_OPEN_ERROR},  // the first opens the folder ID table
        {"NSFDbOpen", 1, DF_IDTABLE_OPEN_ERROR},
        {"NSFSearch", 1, DF_NOTES_SEARCH_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " #" + std::to_string(c.nth));
        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        EXPECT_EQ(Change(0, static_cast<int32_t>(id), "New Owner", "new comment"), c.code);
        // Proves that the named call was really made that many times; without it, DF_FAILURE from
        // another cause could pass as the result of this fault.
        EXPECT_EQ(NotesFaultFired(), 1u);
        // Must come before Stored, which makes Notes calls of its own and should not meet a fault.
        NotesFaultReset();
        EXPECT_EQ(Stored(id), old);
    }
    const auto changed = std::make_pair(std::string("New Owner"), std::string("new comment"));
    // In the sweep below the failing call is not known beforehand, so any of these codes is
    // accepted; what is checked strictly is the state of the note.
    const std::vector<int32_t> allowed = {DF_FAILURE,           DF_NOTES_SEARCH_ERROR,
                                          DF_FOLDER_NOT_FOUND,  DF_IDTABLE_OPEN_ERROR,
                                          DF_DOCUMENT_NOT_FOUND, DF_FOLDER_OPEN_ERROR,
                                          DF_ACCESS_REJECTED};
    // The name "*" counts Notes calls of every kind, so each run fails the next call in turn. If a
    // change made 20 calls, runs 1 to 20 would each fail one and run 21 none, which ends the loop.
    // The limit of 500 only stops it from running on without end.
    for (uint32_t n = 1; n < 500; ++n) {
        SCOPED_TRACE("Notes call " + std::to_string(n));
        NotesFaultSet("*", n, NOTES_ERR_DB_IO);
        int32_t code = Change(0, static_cast<int32_t>(id), "New Owner", "new comment");
        // Has to be read before the reset that follows.
        bool fired = NotesFaultFired() > 0;
        NotesFaultReset();
        auto now = Stored(id);
        // Success is allowed even when a fault fired, provided that both new texts are stored.
        // With any other code both old ones must still stand, so a mixture of old and new fails
        // either way.
        if (code == DF_SUCCESS) {
            EXPECT_EQ(now, changed);
        } else {
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), code), allowed.end()) << code;
            EXPECT_EQ(now, old);
        }
        // No fault fired, so every Notes call of the change has had its turn, and this undisturbed
        // run must succeed.
        if (!fired) {
            EXPECT_EQ(code, DF_SUCCESS);
            break;
        }
        // Back to the old texts for the next run.
        ASSERT_EQ(Change(0, static_cast<int32_t>(id), old.first, old.second), DF_SUCCESS);
    }
}

}  // namespace
