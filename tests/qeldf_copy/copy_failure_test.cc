// copy_failure_test.cc - every refusal and failure of copy, move and delete through the
// exported functions, reached through folder settings, access lists and the fault switches
// of the Notes stand-in and the host services; after each one the source is intact, no new
// document exists, the caller's note ID is untouched and no temporary file is left. A sweep
// fails each Notes call of a copy and of a move in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "copy_test_util.h"
#include "qelhost_fault.h"

namespace {

using namespace qeldf_copy_test;

// Brings copy, move and delete to fail and compares both folders with their state before the call.
// The table test rebuilds the fixture for each case, stores a document, lets the case arrange its
// condition, runs one operation and clears the faults before it looks at the databases. The other
// tests cover a move that saves its copy but cannot delete the source, the printed messages, and a
// sweep that moves one injected fault along the calls until a run gets past the last of them.
class QeldfCopyFailure : public CopyFixture {
public:
    // The cases of the failure table arrange their conditions through these.
    using StoreFixture::env;
    using StoreFixture::FolderDb;

    void SetUp() override {
        CopyFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // ask before it builds on the folders.
        if (HasFatalFailure()) return;
        user_ = env().options().userName;
        // An agent that can be found by name but not run, as opposed to "NoSuchAgent", which
        // cannot be found. Both folders get it, since the source's pre-process setting and the
        // destination's post-process setting each name it in a case.
        qeltest::AgentSpec broken;
        broken.name = "Broken";
        broken.formula = "@Nonsense(";
        broken.formulaType = NOTES_TYPE_TEXT;  // text where a compiled formula belongs
        qeltest::AddAgent(FolderDb(source_), broken);
        qeltest::AddAgent(FolderDb(destination_), broken);
    }

    // Removes the owner item of a stored note, as a damaged or foreign document would lack it.
    void DropItem(int32_t folder, int32_t id, const char* item) {
        OpenDb db(FolderDb(folder));
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteOpen(db.get(), static_cast<NotesNoteId>(id), 0, &note), NOTES_OK);
        ASSERT_EQ(NSFItemDelete(note, item, NOTES_NAME_NUL_TERMINATED), NOTES_OK);
        // The item is gone only from the open note until this update; without it the stored
        // document would still have the item and the copy would not fail.
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteClose(note);
    }

    // The user whose access the cases lower; SetUp reads the name again for each rebuilt
    // environment.
    std::string user_;
};

// One failure: how to bring it about (the source document's ID given), the operation and its
// code.
struct Case {
    const char* name;
    enum Op { kCopy, kMove, kDelete } op;
    int32_t expected;
    // Called after the source document is stored and before the operation. It gets the fixture as
    // an argument because the table's functions are not members of it.
    std::function<void(QeldfCopyFailure&, int32_t id)> arrange;
    // A case that names no folders runs from folder 1 to folder 2. The table uses 77 as a folder
    // that does not exist and 0 as the public default folder.
    int32_t sourceFolder = 1;
    int32_t destinationFolder = 2;
    // With 1000 the ID lies beyond the one stored document and names no note.
    int32_t noteOffset = 0;  // added to the stored note's ID
};

// Makes the nth call of one Notes operation fail, counted from here: calls made earlier, while the
// source document was stored, do not count. So nth 1 is the first such call of the operation under
// test.
void Notes(const char* operation, uint32_t nth, uint16_t status = NOTES_ERR_DB_IO) {
    NotesFaultSet(operation, nth, status);
}

TEST_F(QeldfCopyFailure, EveryCodeLeavesTheSourceAndNoCopyOrFile) {
    using C = Case;
    auto nothing = [](QeldfCopyFailure&, int32_t) {};
    // Gives a function that changes one setting of a folder's entry. It runs long after entry()
    // has returned, so it captures by value; the copied pointers stay valid because the table
    // passes string literals.
    auto entry = [](int32_t folder, const char* item, const char* value) {
        return [=](QeldfCopyFailure& t, int32_t) { SetEntryText(t.env(), folder, item, value); };
    };
    // By default the first call fails with an I/O error. The status matters where the library
    // tells causes apart: the second NSFNoteAttachFile failing with NOTES_ERR_DB_IO gives
    // DF_FILE_OPEN_ERROR, but with NOTES_ERR_DB_FULL it gives DF_DISK_FULL.
    auto fault = [](const char* op, uint32_t nth = 1, uint16_t status = NOTES_ERR_DB_IO) {
        return [=](QeldfCopyFailure&, int32_t) { Notes(op, nth, status); };
    };
    // Sets the test user's level in a folder's access list. The flags take single rights away from
    // a level that would otherwise do: an editor with NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS is
    // refused a move out of the folder.
    auto access = [](int32_t folder, uint16_t level, uint16_t flags) {
        return [=](QeldfCopyFailure& t, int32_t) {
            SetAccess(t.FolderDb(folder), t.user_, level, flags);
        };
    };
    // Some cases also fix the order of the checks. From folder 77 to folder 0 the answer is
    // DF_DEST_ACCESS_REJECTED, but from 77 to 2 it is DF_SOURCE_FOLDER_NOT_FOUND, so destination 0
    // is refused before the source is looked up. The same NSFDbOpen fault gives
    // DF_SOURCE_FOLDER_NOT_FOUND to a copy and DF_IDTABLE_OPEN_ERROR to a delete.
    const std::vector<Case> cases = {
        // Copy and move: the folders.
        {"copy into folder 0, even from an unknown folder", C::kCopy, DF_DEST_ACCESS_REJECTED,
         nothing, 77, 0},
        {"move into folder 0", C::kMove, DF_DEST_ACCESS_REJECTED, nothing, 1, 0},
        {"copy from an unknown folder", C::kCopy, DF_SOURCE_FOLDER_NOT_FOUND, nothing, 77},
        {"move from an unknown folder", C::kMove, DF_SOURCE_FOLDER_NOT_FOUND, nothing, 77},
        {"copy when the folder ID table cannot be opened", C::kCopy,
         DF_SOURCE_FOLDER_NOT_FOUND, fault("NSFDbOpen")},
        {"copy into an unknown folder", C::kCopy, DF_DEST_FOLDER_NOT_FOUND, nothing, 1, 77},
        {"move into an unknown folder", C::kMove, DF_DEST_FOLDER_NOT_FOUND, nothing, 1, 77},
        {"copy from a folder whose database is missing", C::kCopy, DF_NOTES_DB_OPEN_ERROR,
         entry(1, "DbFileName", "missing.nsf")},
        {"copy into a folder whose database is missing", C::kCopy, DF_NOTES_DB_OPEN_ERROR,
         entry(2, "DbFileName", "missing.nsf")},
        {"copy without read access to the source", C::kCopy, DF_SOURCE_ACCESS_REJECTED,
         access(1, NOTES_ACCESS_DEPOSITOR, 0)},
        {"move from a read-only folder", C::kMove, DF_SOURCE_ACCESS_REJECTED,
         entry(1, "ReadWriteAttrib", "1")},
        {"move without the right to delete in the source", C::kMove,
         DF_SOURCE_ACCESS_REJECTED,
         access(1, NOTES_ACCESS_EDITOR, NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS)},
        {"move with reader access to the source", C::kMove, DF_SOURCE_ACCESS_REJECTED,
         access(1, NOTES_ACCESS_READER, 0)},
        {"copy into a read-only folder", C::kCopy, DF_DEST_ACCESS_REJECTED,
         entry(2, "ReadWriteAttrib", "1")},
        {"move into a read-only folder", C::kMove, DF_DEST_ACCESS_REJECTED,
         entry(2, "ReadWriteAttrib", "1")},
        {"copy into a folder where the user may only read", C::kCopy, DF_DEST_ACCESS_REJECTED,
         access(2, NOTES_ACCESS_READER, 0)},
        {"copy into a folder where the user may not create", C::kCopy,
         DF_DEST_ACCESS_REJECTED,
         access(2, NOTES_ACCESS_EDITOR, NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS)},
        // Copy and move: the note.
        {"copy of a note that does not exist", C::kCopy, DF_DOCUMENT_NOT_FOUND, nothing, 1, 2,
         1000},
        {"pre-process agent unknown", C::kCopy, DF_NOTES_NOTE_CREATE_ERROR,
         entry(1, "PreProcessAgent", "NoSuchAgent")},
        {"pre-process agent unusable", C::kMove, DF_NOTES_NOTE_CREATE_ERROR,
         entry(1, "PreProcessAgent", "Broken")},
        {"pre-process agent fails", C::kCopy, DF_NOTES_NOTE_CREATE_ERROR,
         [](QeldfCopyFailure& t, int32_t) {
             // Names an agent that can run, so that the copy gets as far as evaluating its formula
             // and the fault hits the evaluation, not the search for the agent.
             SetEntryText(t.env(), 1, "PreProcessAgent", qeltest::kTemplateAgent);
             Notes("NSFComputeEvaluate", 1, NOTES_ERR_FORMULA_EVALUATE);
         }},
        {"new note cannot be created", C::kMove, DF_NOTES_NOTE_CREATE_ERROR,
         fault("NSFNoteCreate")},
        {"form cannot be set", C::kCopy, DF_NOTES_ITEM_SETTEXT_ERROR, fault("NSFItemSetText")},
        {"source lacks the owner item", C::kCopy, DF_NOTES_ITEM_INFO_ERROR,
         [](QeldfCopyFailure& t, int32_t id) { t.DropItem(1, id, "Recipients"); }},
        {"source folder names a comment item the note lacks", C::kMove,
         DF_NOTES_ITEM_INFO_ERROR, entry(1, "DocComment", "NoSuchItem")},
        {"source folder names a body item the note lacks", C::kCopy, DF_NOTES_ITEM_INFO_ERROR,
         entry(1, "DocContent", "NoSuchItem")},
        {"next body item cannot be read", C::kCopy, DF_NOTES_ITEM_INFO_ERROR,
         fault("NSFItemInfoNext", 3)},
        {"item cannot be appended", C::kMove, DF_NOTES_ITEM_APPEND_ERROR,
         fault("NSFItemAppendByBlock")},
        {"descriptor item cannot be appended", C::kCopy, DF_NOTES_ITEM_APPEND_ERROR,
         [](QeldfCopyFailure& t, int32_t id) {
             // Owner, comment and every body item go first.
             const auto body = ItemsOf(t.FolderDb(1), static_cast<NotesNoteId>(id), "Body");
             // The owner and the comment take one append each and the body takes body.size(), so
             // the next append is the first descriptor. With one body item, calls 1 to 3 succeed
             // and call 4 fails. The body is counted before the fault is set.
             Notes("NSFItemAppendByBlock", static_cast<uint32_t>(3 + body.size()));
         }},
        {"temporary file cannot be created (retrieve directory gone)", C::kCopy,
         DF_FILE_OPEN_ERROR,
         [](QeldfCopyFailure& t, int32_t) { std::filesystem::remove_all(t.env().retrieveDir()); }},
        {"temporary file cannot be created (host failure)", C::kMove, DF_FILE_OPEN_ERROR,
         [](QeldfCopyFailure&, int32_t) {
             // Here the retrieve directory is still in place and the host's path query fails
             // instead. Host faults have switches of their own, which NotesFaultReset does not
             // stand for; the loop clears them separately.
             QelHostFaultSet("DosQueryFullPath", 1, QEL_HOST_ERROR_IO);
         }},
        {"attachment cannot be extracted", C::kCopy, DF_FILE_OPEN_ERROR,
         fault("NSFNoteExtractFile")},
        {"second attachment cannot be extracted", C::kMove, DF_FILE_OPEN_ERROR,
         fault("NSFNoteExtractFile", 2)},
        {"attachment cannot be attached", C::kCopy, DF_FILE_OPEN_ERROR,
         fault("NSFNoteAttachFile")},
        {"second attachment cannot be attached", C::kCopy, DF_FILE_OPEN_ERROR,
         fault("NSFNoteAttachFile", 2, NOTES_ERR_DB_IO)},
        // A full disk or read-only storage is named whatever step meets it.
        {"attachment meets a full disk", C::kCopy, DF_DISK_FULL,
         fault("NSFNoteAttachFile", 2, NOTES_ERR_DB_FULL)},
        {"extraction meets a read-only file system", C::kMove, DF_ACCESS_REJECTED,
         fault("NSFNoteExtractFile", 1, NOTES_ERR_DB_READONLY)},
        {"save meets a full disk", C::kCopy, DF_DISK_FULL, fault("NSFNoteUpdate", 1, NOTES_ERR_DB_FULL)},
        {"deletion meets a full disk", C::kDelete, DF_DISK_FULL, fault("NSFNoteDelete", 1, NOTES_ERR_DB_FULL)},
        {"deletion meets a read-only database", C::kDelete, DF_ACCESS_REJECTED,
         fault("NSFNoteDelete", 1, NOTES_ERR_DB_READONLY)},
        {"post-process agent unknown", C::kCopy, DF_NOTES_NOTE_UPDATE_ERROR,
         entry(2, "PostProcessAgent", "NoSuchAgent")},
        {"post-process agent unusable", C::kCopy, DF_NOTES_NOTE_UPDATE_ERROR,
         entry(2, "PostProcessAgent", "Broken")},
        {"post-process agent fails", C::kMove, DF_NOTES_NOTE_UPDATE_ERROR,
         [](QeldfCopyFailure& t, int32_t) {
             // Only the destination is given an agent in this case, so the first evaluation to
             // fail is the one on the new note, before it is saved.
             SetEntryText(t.env(), 2, "PostProcessAgent", qeltest::kTemplateAgent);
             Notes("NSFComputeEvaluate", 1, NOTES_ERR_FORMULA_EVALUATE);
         }},
        {"new note cannot be saved", C::kCopy, DF_NOTES_NOTE_UPDATE_ERROR,
         fault("NSFNoteUpdate", 1, NOTES_ERR_DB_IO)},
        {"moved note cannot be saved", C::kMove, DF_NOTES_NOTE_UPDATE_ERROR,
         fault("NSFNoteUpdate")},
        // Delete.
        {"delete in an unknown folder", C::kDelete, DF_FOLDER_NOT_FOUND, nothing, 77},
        {"delete when the folder ID table cannot be opened", C::kDelete,
         DF_IDTABLE_OPEN_ERROR, fault("NSFDbOpen")},
        {"delete when the folder ID table cannot be searched", C::kDelete,
         DF_NOTES_SEARCH_ERROR, fault("NSFSearch")},
        {"delete in a read-only folder", C::kDelete, DF_ACCESS_REJECTED,
         entry(1, "ReadWriteAttrib", "1")},
        {"delete in a folder whose database is missing", C::kDelete, DF_NOTES_DB_OPEN_ERROR,
         entry(1, "DbFileName", "missing.nsf")},
        {"delete without the right to delete", C::kDelete, DF_ACCESS_REJECTED,
         access(1, NOTES_ACCESS_EDITOR, NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS)},
        {"delete with reader access", C::kDelete, DF_ACCESS_REJECTED,
         access(1, NOTES_ACCESS_READER, 0)},
        {"delete of a note that does not exist", C::kDelete, DF_DOCUMENT_NOT_FOUND, nothing, 1,
         2, 1000},
        {"note cannot be deleted", C::kDelete, DF_DOCUMENT_NOT_FOUND, fault("NSFNoteDelete")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair of folders for every case, so that no setting carries over.
        TearDown();
        // TearDown goes first because gtest has already set the fixture up before the test body;
        // the SetUp of the last case is then matched by gtest's own TearDown.
        SetUp();
        // An ASSERT that fails inside SetUp or in a case's arrange step does not end this test.
        // The check does, before a case runs on folders that are only half built.
        ASSERT_FALSE(HasFatalFailure());
        const int32_t id = StoreTwoFiles(source_);
        const std::vector<ItemValue> body =
            ItemsOf(FolderDb(source_), static_cast<NotesNoteId>(id), "Body");
        // Comes after the document is stored and its body read: many conditions, such as a
        // read-only folder or a failing NSFDbOpen, would otherwise disturb those steps instead of
        // the operation.
        c.arrange(*this, id);
        // Not 0, so that a failing call which merely resets the caller's ID to 0 is noticed too.
        int32_t newId = -3;
        int32_t result = 0;
        switch (c.op) {
        case Case::kCopy:
            result = Copy(c.sourceFolder, id + c.noteOffset, c.destinationFolder, 0, &newId);
            break;
        case Case::kMove:
            result = Move(c.sourceFolder, id + c.noteOffset, c.destinationFolder, 0, &newId);
            break;
        // A delete has no destination and returns no ID, so the checks of newId and of the empty
        // destination hold for it by themselves.
        case Case::kDelete: result = Delete(c.sourceFolder, id + c.noteOffset); break;
        }
        EXPECT_EQ(result, c.expected);
        // Both kinds of fault go off before the checks, which open the databases themselves; a
        // fault the operation never reached would strike there.
        NotesFaultReset();
        QelHostFaultClear();
        EXPECT_EQ(newId, -3);
        EXPECT_EQ(CountDocuments(FolderDb(destination_)), 0);
        EXPECT_EQ(CountDocuments(FolderDb(source_)), 1);
        // Compares the body items by value with those read before the operation, so a changed
        // source shows as well as a missing one.
        EXPECT_EQ(ItemsOf(FolderDb(source_), static_cast<NotesNoteId>(id), "Body"), body);
        EXPECT_EQ(ReadNote(FolderDb(source_), static_cast<NotesNoteId>(id)).attachments.size(),
                  2u);
        std::error_code ec;
        // One case removes the retrieve directory, so it is made again before the search for
        // leftover files. Where it still exists the call changes nothing.
        std::filesystem::create_directories(env().retrieveDir(), ec);
        EXPECT_TRUE(NoTemporaryFiles());
    }
}

// A move whose copy is saved but whose source cannot be deleted: both documents exist, and
// the caller learns the copy's ID.
TEST_F(QeldfCopyFailure, MoveWhoseSourceCannotBeDeletedKeepsBoth) {
    const int32_t id = StoreTwoFiles(source_);
    // Storing the document and saving the copy come through; the delete that ends the move is the
    // call that fails.
    Notes("NSFNoteDelete", 1);
    int32_t newId = 0;
    EXPECT_EQ(Move(source_, id, destination_, 0, &newId), DF_NOTES_NOTE_DELETE_ERROR);
    // Shows that the code comes from the injected fault and not from a refusal somewhere earlier
    // in the move.
    EXPECT_EQ(NotesFaultFired(), 1u);
    NotesFaultReset();
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 1);
    ASSERT_EQ(CountDocuments(FolderDb(destination_)), 1);
    // Unlike the failures in the table, this one does hand over an ID, since it is the caller's
    // way to the second document.
    ASSERT_NE(newId, 0);
    // The copy has to be complete, not just present: its first attachment is read back byte for
    // byte.
    EXPECT_EQ(ExtractAttachment(FolderDb(destination_), static_cast<NotesNoteId>(newId),
                                "QELD000.IMG"),
              kFirstFile);
    EXPECT_EQ(ReadNote(FolderDb(source_), static_cast<NotesNoteId>(id)).attachments.size(), 2u);
    EXPECT_TRUE(NoTemporaryFiles());
}

// Refusals and failures are reported on standard output with the routine's own text.
TEST_F(QeldfCopyFailure, FailuresAreTracedOnStandardOutput) {
    const int32_t id = StoreTwoFiles(source_);
    // The text is looked for anywhere in the output of one call, which sets up its own condition
    // and then runs the operation.
    struct Trace {
        const char* text;
        std::function<int32_t()> call;
    };
    // The exported functions take folder IDs by pointer, hence these variables. The functions in
    // the table refer to them and run while they are still in scope.
    int32_t newId = 0, src = source_, dst = destination_, zero = 0;
    // The entries run in turn on the same stored document, so each one must fail without losing it
    // and must put back any setting it changes. An ID 1000 too high is tried twice for a copy,
    // because dnCopyNote() and CopyDoc() each print a line of their own.
    const Trace traces[] = {
        {"CopyDoc() : destination folder is PublicDefaultFolder",
         [&] { return qelDfCopyDoc(&src, id, &zero, 0, &newId); }},
        {"MoveDoc() : destination folder is PublicDefaultFolder",
         [&] { return qelDfMoveDoc(&src, id, &zero, 0, &newId); }},
        {"DeleteDoc() : NSFNoteDelete() fail",
         [&] {
             // The fault is not cleared here; the loop resets it after each entry.
             Notes("NSFNoteDelete", 1);
             return qelDfDeleteDoc(&src, id);
         }},
        {"DeleteDoc() : NSFNoteOpen() fail", [&] { return qelDfDeleteDoc(&src, id + 1000); }},
        {"dnCopyNote() : NSFNoteOpen() fail",
         [&] { return qelDfCopyDoc(&src, id + 1000, &dst, 0, &newId); }},
        {"CopyDoc() : CopyNote() fail",
         [&] { return qelDfCopyDoc(&src, id + 1000, &dst, 0, &newId); }},
        {"MoveDoc() : CopyNote() fail",
         [&] { return qelDfMoveDoc(&src, id + 1000, &dst, 0, &newId); }},
        {"dnCopyAttachedFile() : NSFNoteAttachFile fail",
         [&] {
             Notes("NSFNoteAttachFile", 1);
             return qelDfCopyDoc(&src, id, &dst, 0, &newId);
         }},
        {"dnCopyItem() : NSFItemAppend() fail",
         [&] {
             Notes("NSFItemAppendByBlock", 1);
             return qelDfCopyDoc(&src, id, &dst, 0, &newId);
         }},
        {"dnCopyNote() : dnCopyItem fail",
         [&] {
             // The same fault as in the entry before, run again because each entry keeps only its
             // own output: there the line of dnCopyItem() is sought, here that of its caller.
             Notes("NSFItemAppendByBlock", 1);
             return qelDfCopyDoc(&src, id, &dst, 0, &newId);
         }},
        {"dnCopyNote() : GetComputeHandle fail in postprocess agent",
         [&] {
             SetEntryText(env(), destination_, "PostProcessAgent", "NoSuchAgent");
             // The result is kept so that the agent setting can be put back before returning;
             // otherwise the later entries that copy into this folder would stop at the unknown
             // agent.
             int32_t r = qelDfCopyDoc(&src, id, &dst, 0, &newId);
             SetEntryText(env(), destination_, "PostProcessAgent", "");
             return r;
         }},
        {"MoveDoc() : destination folder is READONLY",
         [&] {
             SetEntryText(env(), destination_, "ReadWriteAttrib", "1");
             int32_t r = qelDfMoveDoc(&src, id, &dst, 0, &newId);
             SetEntryText(env(), destination_, "ReadWriteAttrib", "0");
             return r;
         }},
        {"CopyDoc() : destination folder access rejected",
         [&] {
             SetAccess(FolderDb(destination_), user_, NOTES_ACCESS_READER, 0);
             int32_t r = qelDfCopyDoc(&src, id, &dst, 0, &newId);
             // Gives the user the right to write again. The last entry depends on it, as its move
             // must save a copy in this folder before it can fail at the delete.
             SetAccess(FolderDb(destination_), user_, NOTES_ACCESS_MANAGER, 0);
             return r;
         }},
        {"DeleteDoc() : folder is READONLY",
         [&] {
             SetEntryText(env(), source_, "ReadWriteAttrib", "1");
             int32_t r = qelDfDeleteDoc(&src, id);
             SetEntryText(env(), source_, "ReadWriteAttrib", "0");
             return r;
         }},
        {"MoveDoc() : source folder is READONLY",
         [&] {
             SetEntryText(env(), source_, "ReadWriteAttrib", "1");
             int32_t r = qelDfMoveDoc(&src, id, &dst, 0, &newId);
             // The next entry moves out of this folder, which would be refused at once if the
             // attribute stayed "1".
             SetEntryText(env(), source_, "ReadWriteAttrib", "0");
             return r;
         }},
        {"MoveDoc() : NSFNoteDelete() fail",
         [&] {
             // This entry leaves a copy in the destination, which does no harm here because the
             // test counts no documents.
             Notes("NSFNoteDelete", 1);
             return qelDfMoveDoc(&src, id, &dst, 0, &newId);
         }},
    };
    for (const auto& t : traces) {
        SCOPED_TRACE(t.text);
        // A new capture for each entry, so that a line printed by an earlier one cannot satisfy
        // the search.
        qeltest::StdoutCapture out;
        // Any failure will do here; the exact codes are the business of the table test.
        EXPECT_NE(t.call(), DF_SUCCESS);
        const std::string printed = out.finish();
        NotesFaultReset();
        EXPECT_NE(printed.find(t.text), std::string::npos) << printed;
    }
}

// Every Notes call of a copy and of a move fails in turn, until a run reaches none: each run
// either succeeds with one complete new document (attachments, descriptor items, the kept
// creation time), or returns a code of the operation and
// leaves the source intact with no new document (a move also 325, after which both exist),
// and never a temporary file.
TEST_F(QeldfCopyFailure, FailingEachNotesCallInTurn) {
    // The codes a run may return when it leaves no new document. DF_DISK_FULL is absent because
    // the sweep injects only I/O errors. DF_NOTES_NOTE_DELETE_ERROR is absent too: for a move it
    // is handled with the successes below, and for a copy it is an error of the test.
    const std::set<int32_t> copyCodes = {
        DF_FILE_OPEN_ERROR,         DF_NOTES_DB_OPEN_ERROR,       DF_NOTES_NOTE_CREATE_ERROR,
        DF_NOTES_NOTE_UPDATE_ERROR, DF_NOTES_ITEM_SETTEXT_ERROR,  DF_NOTES_ITEM_INFO_ERROR,
        DF_NOTES_ITEM_APPEND_ERROR, DF_NOTES_THREAD_INIT_ERROR,   DF_DOCUMENT_NOT_FOUND,
        DF_SOURCE_FOLDER_NOT_FOUND, DF_DEST_FOLDER_NOT_FOUND,     DF_SOURCE_ACCESS_REJECTED,
        DF_DEST_ACCESS_REJECTED};
    // The agent's own calls take part in the sweep. Whether it ran is not checked here: a
    // failed read of a folder entry's item gives that item's default (no agent), which the
    // folder lookup reports as success.
    SetEntryText(env(), destination_, "PostProcessAgent", qeltest::kTemplateAgent);
    // Microseconds since 1970: a thousand million seconds, in September 2001, which no time stamp
    // made during the test can match.
    const uint64_t old = 1000000000ull * 1000000ull;  // an old creation time to keep
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        bool reachedTheEnd = false;  // a run in which no call was failed
        // The bound only stops a sweep that never ends; reaching it leaves reachedTheEnd false and
        // fails the test.
        for (uint32_t nth = 1; nth < 2000; ++nth) {
            SCOPED_TRACE(nth);
            // Each run gets a document of its own, since a successful move takes the source away.
            // Earlier runs leave theirs behind, so the checks compare counts from before and after
            // the call instead of fixed numbers.
            const int32_t id = StoreTwoFiles(source_);
            SetCreated(FolderDb(source_), static_cast<NotesNoteId>(id), TimeOf(old));
            const int32_t inSource = CountDocuments(FolderDb(source_));
            const int32_t inDestination = CountDocuments(FolderDb(destination_));
            // "*" counts the calls of all operations together. It is set last, so that storing the
            // document and counting do not use up the count.
            NotesFaultSet("*", nth, NOTES_ERR_DB_IO);
            int32_t newId = 0;
            const int32_t result = move ? Move(source_, id, destination_, 0, &newId)
                                        : Copy(source_, id, destination_, 0, &newId);
            // Zero means that the run made fewer than nth calls, so each call before that has had
            // its turn. It is read before the reset.
            const uint32_t fired = NotesFaultFired();
            NotesFaultReset();
            EXPECT_TRUE(NoTemporaryFiles());
            const bool sourceThere = ReadNote(FolderDb(source_), static_cast<NotesNoteId>(id)).found;
            // The branch goes by the result and not by whether the fault fired, because a failed
            // call can still end in success, as with an unreadable item of a folder entry.
            if (result == DF_SUCCESS || (move && result == DF_NOTES_NOTE_DELETE_ERROR)) {
                ASSERT_NE(newId, 0);
                EXPECT_EQ(CountDocuments(FolderDb(destination_)), inDestination + 1);
                const NotesNoteId copy = static_cast<NotesNoteId>(newId);
                EXPECT_EQ(ExtractAttachment(FolderDb(destination_), copy, "QELD001.BLA"),
                          kSecondFile);
                EXPECT_EQ(ItemsOf(FolderDb(destination_), copy, "DDD").size(), 2u);
                // Both operations run with option 0, so a run that could not keep the old time
                // must not report success.
                EXPECT_EQ(MicrosOf(OriginatorOf(FolderDb(destination_), copy).created), old);
                // The source is gone only after a move that succeeded; it remains after a copy and
                // after a move that failed at the delete.
                EXPECT_EQ(sourceThere, !(move && result == DF_SUCCESS));
            } else {
                EXPECT_TRUE(copyCodes.count(result)) << result;
                EXPECT_EQ(newId, 0);
                EXPECT_EQ(CountDocuments(FolderDb(destination_)), inDestination);
                EXPECT_TRUE(sourceThere);
                EXPECT_EQ(CountDocuments(FolderDb(source_)), inSource);
            }
            // With no call failed, nothing excuses an error, and a higher nth would only repeat
            // this run.
            if (fired == 0) {
                EXPECT_EQ(result, DF_SUCCESS);
                reachedTheEnd = true;
                break;
            }
            // Stops at the first bad run instead of reporting the same fault for each later call.
            // HasFailure looks at the whole test, so after a failed copy sweep the move sweep ends
            // with its first run.
            if (HasFailure()) break;
        }
        EXPECT_TRUE(reachedTheEnd);
    }
}

}  // namespace
