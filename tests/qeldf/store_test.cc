// store_test.cc - storing documents through the exported functions of libqeldf.so: the two
// document types, the segment flag rules, the refusals of qelDfStoreDoc, mail delivery, the
// post-process agent, the names of temporary files and the abort of a store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_util.h"

namespace {

using namespace qeldf_test;

// A store runs in a fixed order: Open gives the handle, Describe sets the format, and Data sends
// segments until one ends the document, saves the note and releases the handle. The tests check
// both ends of that path: the note read back from its database, and the store directory and
// handle, which must be left with nothing. Apart from an abort, a refused call on an open store
// also releases its handle, so each new attempt starts with Open.
class QeldfStore : public StoreFixture {};

TEST_F(QeldfStore, TypeOneGivesOneAttachmentPerFileAndTheItemsOfTheFolder) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h, QELDF_DOCTYPE_BLOCKS, "Ann Owner", "first scan"), DF_SUCCESS);
    EXPECT_GE(h, QELDF_HANDLE_FIRST);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    // The three numbers are firstSegment, endOfBlock and endOfDocument. The first file takes two
    // segments, "abc" and "de", and therefore has 5 bytes.
    EXPECT_EQ(Data(h, 1, 0, 0, "abc"), DF_SUCCESS);
    EXPECT_EQ(Data(h, 0, 1, 0, "de"), DF_SUCCESS);      // ends file 1
    EXPECT_EQ(Data(h, 1, 1, 0, "fghij"), DF_SUCCESS);   // file 2 in one segment
    // The new descriptor counts from the third file on; the two files already finished keep the
    // extension TIF.
    ASSERT_EQ(Describe(h, QELDF_FORMAT_BMP), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 1, "k", &id), DF_SUCCESS);  // file 3 ends the document
    EXPECT_NE(id, 0);
    EXPECT_EQ(CountDocuments(FolderDb()), 1);

    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    ASSERT_TRUE(note.found);
    EXPECT_EQ(note.form, "Memo");
    EXPECT_EQ(note.owner, "Ann Owner");
    EXPECT_EQ(note.comment, "first scan");
    ASSERT_EQ(note.attachments.size(), 3u);
    EXPECT_EQ(note.attachments[0].name, "QELD000.TIF");
    EXPECT_EQ(note.attachments[0].size, 5u);
    EXPECT_EQ(note.attachments[1].name, "QELD001.TIF");
    EXPECT_EQ(note.attachments[1].size, 5u);
    EXPECT_EQ(note.attachments[2].name, "QELD002.BMP");
    EXPECT_EQ(note.attachments[2].size, 1u);
    EXPECT_EQ(ExtractAttachment(FolderDb(), static_cast<NotesNoteId>(id), "QELD000.TIF"), "abcde");
    EXPECT_EQ(ExtractAttachment(FolderDb(), static_cast<NotesNoteId>(id), "QELD001.TIF"), "fghij");
    // Each file is built as a temporary file and attached from there, so none may remain once the
    // note is saved.
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    // The finished handle is gone.
    EXPECT_EQ(Data(h, 1, 1, 1, "x"), DF_INVALID_HANDLE);
}

TEST_F(QeldfStore, TypeTwoKeepsOneFileOverEndOfBlockUntilTheEndOfTheDocument) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h, QELDF_DOCTYPE_SINGLE), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 0, "abc"), DF_SUCCESS);   // endOfBlock alone: same file
    // There is still one temporary file, because for type 2 endOfBlock without endOfDocument does
    // not end the file.
    EXPECT_EQ(FilesIn(env().storeDir()), std::vector<std::string>{"QELT0000.TMP"});
    // firstSegment must be 0 here, since the same file goes on; 1 would be refused as wrong flags.
    EXPECT_EQ(Data(h, 0, 0, 0, "def"), DF_SUCCESS);
    EXPECT_EQ(Data(h, 0, 1, 1, "gh", &id), DF_SUCCESS);
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    ASSERT_EQ(note.attachments.size(), 1u);
    EXPECT_EQ(note.attachments[0].name, "QELD000.TIF");
    // All three segments are in it: 3 + 3 + 2 bytes.
    EXPECT_EQ(note.attachments[0].size, 8u);
    EXPECT_EQ(ExtractAttachment(FolderDb(), static_cast<NotesNoteId>(id), "QELD000.TIF"),
              "abcdefgh");
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
}

TEST_F(QeldfStore, ZeroLengthSegmentsAreTaken) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    {
        qeltest::StdoutCapture quiet;
        // A null pointer is accepted together with length 0. The call still counts as the file's
        // first segment, so the next ones go on with firstSegment 0.
        EXPECT_EQ(qelDfStoreData(h, 1, 0, 0, nullptr, 0, nullptr), DF_SUCCESS);
    }
    EXPECT_EQ(Data(h, 0, 0, 0, "12345"), DF_SUCCESS);
    // An empty segment can also end a file, which keeps the 5 bytes it already has.
    EXPECT_EQ(Data(h, 0, 1, 0, ""), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 1, "", &id), DF_SUCCESS);  // an empty file of its own
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    ASSERT_EQ(note.attachments.size(), 2u);
    EXPECT_EQ(note.attachments[0].size, 5u);
    EXPECT_EQ(note.attachments[1].size, 0u);
}

TEST_F(QeldfStore, NullNoteIdStoresTheDocumentAllTheSame) {
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 1, "abc", nullptr), DF_SUCCESS);
    // With no ID returned, the count is the only proof that the note was saved.
    EXPECT_EQ(CountDocuments(FolderDb()), 1);
}

// Wrong segment flags end the store with 100: the handle is released, nothing is saved and
// no temporary file stays.
TEST_F(QeldfStore, SegmentFlagRules) {
    struct Step {
        int32_t first, eob, eod;
    };
    struct Case {
        const char* name;
        int32_t type;
        std::vector<Step> good;  // accepted before the bad one
        Step bad;
    };
    // The same flags can be right or wrong by type. After 1, 1, 0 a type 1 file is finished, so
    // the next segment needs firstSegment, and 0, 1, 1 is wrong. In a type 2 document that file is
    // still open, so a second firstSegment is the error.
    const std::vector<Case> cases = {
        {"first segment without firstSegment", 1, {}, {0, 0, 0}},
        {"first segment of the document without firstSegment", 2, {}, {0, 1, 1}},
        {"firstSegment in the middle of a file", 1, {{1, 0, 0}}, {1, 0, 0}},
        {"firstSegment in the middle of a type 2 document", 2, {{1, 1, 0}}, {1, 1, 1}},
        {"endOfDocument without endOfBlock", 1, {{1, 0, 0}}, {0, 0, 1}},
        {"endOfDocument without endOfBlock, type 2", 2, {{1, 0, 0}}, {0, 0, 1}},
        {"a new type 1 file without firstSegment", 1, {{1, 1, 0}}, {0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t h = 0;
        ASSERT_EQ(Open(&h, c.type), DF_SUCCESS);
        ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
        for (const auto& s : c.good) EXPECT_EQ(Data(h, s.first, s.eob, s.eod, "ab"), DF_SUCCESS);
        EXPECT_EQ(Data(h, c.bad.first, c.bad.eob, c.bad.eod, "cd"), DF_INVALID_STATUS);
        EXPECT_EQ(Data(h, 1, 1, 1, "x"), DF_INVALID_HANDLE);  // released
        EXPECT_EQ(CountDocuments(FolderDb()), 0);
        EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    }
}

// Refusals are reported on standard output with the texts of the store routines.
TEST_F(QeldfStore, RefusalsAreTracedOnStandardOutput) {
    int32_t h = 0, folder = 0;
    // The output is captured around one call only, so a text left by an earlier call cannot
    // satisfy the check.
    auto run = [&](const char* text, auto&& call) {
        qeltest::StdoutCapture out;
        call();
        EXPECT_NE(out.finish().find(text), std::string::npos) << text;
    };
    // Each refusal below ends its store, so every case opens a new one.
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    // No descriptor was given, so the data format is what the first segment fails on.
    run("qelPutDDD(): invalid data format",
        [&] { EXPECT_EQ(qelDfStoreData(h, 1, 1, 1, "a", 1, nullptr), DF_INVALID_STATUS); });
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    run("StoreData() : invalid flags",
        [&] { EXPECT_EQ(qelDfStoreData(h, 1, 0, 1, "a", 1, nullptr), DF_INVALID_STATUS); });
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    run("StoreDDD(): DDD ptr is NULL.",
        [&] { EXPECT_EQ(qelDfStoreDDD(h, 0, 0, nullptr), DF_DOCUMENT_NOT_FOUND); });
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    // An aborted handle is still known for one more call, which reports the internal status and
    // not an unknown handle.
    ASSERT_EQ(qelDfAbortHandle(h), DF_SUCCESS);
    run("StoreData() : Invalid internal status", [&] {
        EXPECT_EQ(qelDfStoreData(h, 1, 1, 1, "a", 1, nullptr), DF_INVALID_STATUS);
    });
    // This makes folder 0 read-only, so it comes last: the cases above need stores that open.
    SetEntryText(env(), 0, "ReadWriteAttrib", "1");
    run("StoreDoc() : folder is READONLY", [&] {
        EXPECT_EQ(qelDfStoreDoc(&folder, &h, 1, 0, 0, "a", 1, "b", 1), DF_ACCESS_REJECTED);
    });
}

TEST_F(QeldfStore, DocumentTypeOtherThanOneOrTwoIs133AndLeavesNoHandle) {
    for (int32_t type : {0, 3, -1}) {
        SCOPED_TRACE(type);
        // The 77 shows that a refused call sets the handle to 0 and does not just leave it
        // untouched.
        int32_t h = 77;
        EXPECT_EQ(Open(&h, type), DF_INVALID_DOC_TYPE);
        EXPECT_EQ(h, 0);
    }
    // The numbers the refused calls took were released: the next store works normally.
    EXPECT_EQ(StoreOne("abc") != 0, true);
}

TEST_F(QeldfStore, BadArgumentsOfStoreDocAndStoreData) {
    int32_t h = 5, folder = 0;
    qeltest::StdoutCapture quiet;
    // The handle is cleared even when the folder pointer is null.
    EXPECT_EQ(qelDfStoreDoc(nullptr, &h, 1, 0, 0, "a", 1, "b", 1), DF_INVALID_HANDLE);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(qelDfStoreDoc(&folder, nullptr, 1, 0, 0, "a", 1, "b", 1), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfStoreDoc(&folder, &h, 1, 0, 0, nullptr, 3, "b", 1), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfStoreDoc(&folder, &h, 1, 0, 0, "a", -1, "b", 1), DF_INVALID_HANDLE);
    // 32768 is one byte more than the longest text that is accepted.
    std::string longText(32768, 'x');
    EXPECT_EQ(qelDfStoreDoc(&folder, &h, 1, 0, 0, "a", 1, longText.data(), 32768),
              DF_INVALID_HANDLE);
    EXPECT_EQ(h, 0);
    // Null texts of length 0 are empty texts; reserved arguments are not read.
    ASSERT_EQ(qelDfStoreDoc(&folder, &h, 1, 12345, -9, nullptr, 0, nullptr, 0), DF_SUCCESS);
    QelDfDdd d = Ddd(QELDF_FORMAT_TIF);
    ASSERT_EQ(qelDfStoreDDD(h, 99, 98, &d), DF_SUCCESS);
    // A null pointer with a length above 0 is an error, unlike the null pointer with length 0. It
    // also ends the store, which is why the call after it finds no handle.
    EXPECT_EQ(qelDfStoreData(h, 1, 0, 0, nullptr, 4, nullptr), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfStoreData(h, 1, 0, 0, "abc", 0, nullptr), DF_INVALID_HANDLE);  // released
    h = 0;
    ASSERT_EQ(qelDfStoreDoc(&folder, &h, 1, 0, 0, nullptr, 0, nullptr, 0), DF_SUCCESS);
    ASSERT_EQ(qelDfStoreDDD(h, 0, 0, &d), DF_SUCCESS);
    // This time a file is in progress when the negative length comes, so the refusal has a
    // temporary file to delete as well.
    ASSERT_EQ(qelDfStoreData(h, 1, 0, 0, "abc", 3, nullptr), DF_SUCCESS);
    EXPECT_EQ(qelDfStoreData(h, 0, 0, 0, "abc", -1, nullptr), DF_INVALID_HANDLE);
    quiet.finish();
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    EXPECT_EQ(CountDocuments(FolderDb()), 0);
}

// Owner and comment texts up to 32767 bytes are stored whole; longer ones, for which the
// work buffer's size would no longer fit 16 bits, are refused with 805 (above).
TEST_F(QeldfStore, LongestOwnerAndCommentAreStoredWhole) {
    // The owner has exactly the greatest length allowed; both texts are compared whole, so a cut
    // anywhere would show.
    std::string owner(32767, 'o'), comment(20000, 'c');
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h, QELDF_DOCTYPE_BLOCKS, owner, comment), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 1, "x", &id), DF_SUCCESS);
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    EXPECT_EQ(note.owner, owner);
    EXPECT_EQ(note.comment, comment);
}

TEST_F(QeldfStore, UnknownFolderGivesTheLookupsCode) {
    int32_t h = 0;
    EXPECT_EQ(Open(&h, 1, "Ann", "c", 42), DF_FOLDER_NOT_FOUND);
    EXPECT_EQ(h, 0);
}

TEST_F(QeldfStore, ReadOnlyFolderIsRefusedBeforeItsDatabaseIsOpened) {
    SetEntryText(env(), 0, "ReadWriteAttrib", "1");
    // The first NSFDbOpen of a store opens the folder ID table and the second the folder's
    // database. The fault is therefore set on the second.
    NotesFaultSet("NSFDbOpen", 2, NOTES_ERR_DB_IO);  // the folder database's open, if made
    int32_t h = 0;
    EXPECT_EQ(Open(&h), DF_ACCESS_REJECTED);
    EXPECT_EQ(h, 0);
    // A count of 0 proves that the second open was never tried; the result code alone would not
    // tell.
    EXPECT_EQ(NotesFaultFired(), 0u);
}

TEST_F(QeldfStore, CreateAccessDecidesWhetherAStoreMayStart) {
    struct Case {
        uint16_t level, flags;
        int32_t expected;
    };
    // The flag that forbids creating documents stops an author and a manager, but not a depositor,
    // whose level alone decides. A reader is refused without any flag.
    const Case cases[] = {
        {NOTES_ACCESS_NONE, 0, DF_ACCESS_REJECTED},
        {NOTES_ACCESS_DEPOSITOR, 0, DF_SUCCESS},
        {NOTES_ACCESS_DEPOSITOR, NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS, DF_SUCCESS},
        {NOTES_ACCESS_READER, 0, DF_ACCESS_REJECTED},
        {NOTES_ACCESS_AUTHOR, 0, DF_SUCCESS},
        {NOTES_ACCESS_AUTHOR, NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS, DF_ACCESS_REJECTED},
        {NOTES_ACCESS_EDITOR, NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS, DF_SUCCESS},
        {NOTES_ACCESS_MANAGER, NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS, DF_ACCESS_REJECTED},
    };
    const std::string user = env().options().userName;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " flags " << c.flags);
        {
            // The block closes the database again before the store opens it.
            OpenDb db(FolderDb());
            ASSERT_EQ(NSFDbACLSet(db.get(), user.c_str(), c.level, c.flags), NOTES_OK);
        }
        int32_t h = 0;
        EXPECT_EQ(Open(&h), c.expected);
        if (c.expected == DF_SUCCESS) {
            EXPECT_GE(h, QELDF_HANDLE_FIRST);
            // The store that was allowed to start is ended here, so the next row changes the
            // access rights with none open.
            EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);
        } else {
            EXPECT_EQ(h, 0);
        }
    }
}

class QeldfStoreLimit : public StoreFixture {
    void Configure(qeltest::Environment& env) override {
        // The limit is read when the library is initialised, so it has to be set in the fixture's
        // configuration; a later change would have no effect.
        env.setSetting("QELDNOTES", "MaxDocInFolder", "2");
    }
};

TEST_F(QeldfStoreLimit, FolderHoldsAtMostMaxDocInFolderDocuments) {
    EXPECT_NE(StoreOne("a"), 0);
    // An open store does not count until it is saved.
    int32_t pending = 0;
    // One document is saved at this point and this store is only open, so StoreOne can still save
    // the second.
    ASSERT_EQ(Open(&pending), DF_SUCCESS);
    EXPECT_NE(StoreOne("b"), 0);
    int32_t h = 0;
    // Two saved documents reach the limit of 2, and the refusal comes at Open, before any data is
    // sent.
    EXPECT_EQ(Open(&h), DF_DOCUMENT_MAX_REACHED);
    EXPECT_EQ(h, 0);
    // Documents of another form are not counted.
    AddDocument(FolderDb(), "Other");
    EXPECT_EQ(Open(&h), DF_DOCUMENT_MAX_REACHED);
    // CountDocuments includes the document of the other form, so it gives 3.
    EXPECT_EQ(CountDocuments(FolderDb()), 3);
    EXPECT_EQ(qelDfAbortHandle(pending), DF_SUCCESS);
}

TEST_F(QeldfStore, FolderZeroDeliversMailRecipientsIntoTheMailBox) {
    struct Case {
        std::string owner;
        int32_t folder;
        bool mailed;
    };
    const int32_t other = NewFolder();
    const std::string user = env().options().userName;
    // An owner is taken as a mail recipient when an at sign stands after the first character, even
    // as the last one in "x@", or when the address book has the name. Both apply to folder 0 only:
    // the last row repeats the first row's address in another folder and is stored there.
    const std::vector<Case> cases = {
        {"ann@example.org", 0, true},
        {"x@", 0, true},
        {user, 0, true},  // a full name of the address book
        {"@nobody", 0, false},  // the first character is not looked at
        {"Nobody Known", 0, false},
        {"ann@example.org", other, false},
    };
    // The mailbox fills up over the rows, so the expected number is carried along and not reset.
    int32_t inMailBox = CountDocuments(env().mailBox());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner + " in folder " + std::to_string(c.folder));
        int32_t folderDocs = CountDocuments(FolderDb(c.folder));
        int32_t h = 0, id = 0;
        ASSERT_EQ(Open(&h, QELDF_DOCTYPE_BLOCKS, c.owner, "mailed?", c.folder), DF_SUCCESS);
        ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
        ASSERT_EQ(Data(h, 1, 1, 1, "image", &id), DF_SUCCESS);
        ASSERT_NE(id, 0);
        // The returned ID belongs to the database where the note ended up, so a mailed note must
        // be looked up in the mailbox.
        const std::string target = c.mailed ? env().mailBox() : FolderDb(c.folder);
        StoredNote note = ReadNote(target, static_cast<NotesNoteId>(id));
        ASSERT_TRUE(note.found);
        EXPECT_EQ(note.owner, c.owner);
        ASSERT_EQ(note.attachments.size(), 1u);  // the attachment travelled with the copy
        EXPECT_EQ(ExtractAttachment(target, static_cast<NotesNoteId>(id), "QELD000.TIF"),
                  "image");
        if (c.mailed) ++inMailBox;
        EXPECT_EQ(CountDocuments(env().mailBox()), inMailBox);
        // A mailed document must not stay in the folder as well.
        EXPECT_EQ(CountDocuments(FolderDb(c.folder)), folderDocs + (c.mailed ? 0 : 1));
    }
}

TEST_F(QeldfStore, PostProcessAgentChangesTheSavedNote) {
    SetEntryText(env(), 0, "PostProcessAgent", qeltest::kTemplateAgent);
    int32_t id = StoreOne("abc");
    ASSERT_NE(id, 0);
    // This item is left by the agent, so its value "1" in the saved note shows that the agent ran
    // and that its change was saved.
    EXPECT_EQ(NoteText(FolderDb(), static_cast<NotesNoteId>(id), qeltest::kTemplateAgentItem),
              "1");
}

TEST_F(QeldfStore, PostProcessAgentThatCannotBePreparedOrRunEndsTheStore) {
    struct Case {
        const char* name;
        const char* agent;
        const char* fault;
        int32_t expected;
    };
    // This agent exists in the folder's database, so the row that names it gets past the search by
    // name and fails on its formula.
    qeltest::AgentSpec broken;
    broken.name = "Broken";
    broken.formula = "@Nonsense(";
    broken.formulaType = NOTES_TYPE_TEXT;  // text, not a compiled formula
    qeltest::AddAgent(FolderDb(), broken);
    const Case cases[] = {
        {"unknown agent", "NoSuchAgent", nullptr, DF_AGENT_PREPARE_ERROR},
        {"unusable formula", "Broken", nullptr, DF_AGENT_PREPARE_ERROR},
        {"evaluation fails", qeltest::kTemplateAgent, "NSFComputeEvaluate",
         DF_AGENT_RUN_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetEntryText(env(), 0, "PostProcessAgent", c.agent);
        int32_t h = 0, id = 0;
        ASSERT_EQ(Open(&h), DF_SUCCESS);
        ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
        // The fault is set after Open and Describe, so it strikes while the last segment is being
        // handled.
        if (c.fault) NotesFaultSet(c.fault, 1, NOTES_ERR_FORMULA_EVALUATE);
        // Even an unknown agent name shows up only here: Open succeeds in every row. The caller
        // gets no note ID, and no note stays behind.
        EXPECT_EQ(Data(h, 1, 1, 1, "abc", &id), c.expected);
        NotesFaultReset();
        EXPECT_EQ(id, 0);
        EXPECT_EQ(CountDocuments(FolderDb()), 0);
        EXPECT_TRUE(FilesIn(env().storeDir()).empty());
        EXPECT_EQ(Data(h, 1, 1, 1, "x"), DF_INVALID_HANDLE);
    }
}

TEST_F(QeldfStore, TemporaryFileTakesTheNextFreeName) {
    // The first name is taken by a foreign file, which the store must neither use nor delete.
    qeltest::WriteFile(env().storeDir() + "/QELT0000.TMP", "someone else's");
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 0, 0, "abc"), DF_SUCCESS);
    EXPECT_EQ(FilesIn(env().storeDir()),
              (std::vector<std::string>{"QELT0000.TMP", "QELT0001.TMP"}));
    // A segment is in the file as soon as its call returns, before the file is finished.
    EXPECT_EQ(qeltest::ReadFile(env().storeDir() + "/QELT0001.TMP"), "abc");
    ASSERT_EQ(Data(h, 0, 1, 1, "de"), DF_SUCCESS);
    EXPECT_EQ(FilesIn(env().storeDir()), std::vector<std::string>{"QELT0000.TMP"});
    EXPECT_EQ(qeltest::ReadFile(env().storeDir() + "/QELT0000.TMP"), "someone else's");
}

TEST_F(QeldfStore, NoFreeTemporaryNameGives102) {
    char name[32];
    // The number in the name has four digits, so 0000 to 9999 use up every name there is.
    for (int n = 0; n < 10000; ++n) {
        std::snprintf(name, sizeof name, "/QELT%04d.TMP", n);
        qeltest::WriteFile(env().storeDir() + name, "");
    }
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 1, "abc"), DF_FILE_OPEN_ERROR);
    EXPECT_EQ(Data(h, 1, 1, 1, "abc"), DF_INVALID_HANDLE);
    // The failed store must not remove any of the files it found.
    EXPECT_EQ(FilesIn(env().storeDir()).size(), 10000u);
    EXPECT_EQ(CountDocuments(FolderDb()), 0);
}

TEST_F(QeldfStore, AbortDeletesTheTemporaryFileAndTheNextCallGets100) {
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 0, 0, "abc"), DF_SUCCESS);
    ASSERT_EQ(FilesIn(env().storeDir()).size(), 1u);
    EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    // After an abort the handle stays known for one call, which gets the status error and releases
    // it; only the second call finds no handle. A store that ends by a failure is released at
    // once.
    EXPECT_EQ(Data(h, 0, 1, 1, "de"), DF_INVALID_STATUS);
    EXPECT_EQ(Data(h, 0, 1, 1, "de"), DF_INVALID_HANDLE);
    EXPECT_EQ(CountDocuments(FolderDb()), 0);
}

TEST_F(QeldfStore, TerminationWithAStoreOpenLeavesNoFileAndNoNote) {
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 0, 0, "abc"), DF_SUCCESS);
    // Termination has to clean up a store in progress, here one with its temporary file still
    // open.
    qelDfTermFIO();
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    EXPECT_EQ(CountDocuments(FolderDb()), 0);
}

TEST_F(QeldfStore, StoreHandlesAreLookedUpWithTheirType) {
    int32_t list = 0, count = 0;
    QelDfFolderDesc desc[1];
    {
        qeltest::StdoutCapture quiet;
        // The array has room for one description, and the call leaves an open list handle behind.
        ASSERT_EQ(qelDfGetFolderDescription(&list, &count, desc), DF_SUCCESS);  // first portion
    }
    ASSERT_GE(list, QELDF_HANDLE_FIRST);
    // The handle exists but belongs to a folder list, so a store call treats it like an unknown
    // one.
    EXPECT_EQ(Data(list, 1, 1, 1, "abc"), DF_INVALID_HANDLE);
    EXPECT_EQ(Describe(list, QELDF_FORMAT_TIF), DF_INVALID_HANDLE);
    // The refused calls must not release a handle of another type; the list can still be aborted.
    EXPECT_EQ(qelDfAbortHandle(list), DF_SUCCESS);
}

TEST_F(QeldfStore, CallsBeforeInitAnswer100) {
    qelDfTermFIO();
    int32_t h = 9, folder = 0;
    QelDfDdd d = Ddd(QELDF_FORMAT_TIF);
    EXPECT_EQ(qelDfStoreDoc(&folder, &h, 1, 0, 0, "a", 1, "b", 1), DF_INVALID_STATUS);
    // The number 1025 comes from no call. The answer is still the status code, so initialisation
    // is checked before the handle is looked up.
    EXPECT_EQ(qelDfStoreDDD(1025, 0, 0, &d), DF_INVALID_STATUS);
    EXPECT_EQ(qelDfStoreData(1025, 1, 1, 1, "a", 1, nullptr), DF_INVALID_STATUS);
}

}  // namespace
