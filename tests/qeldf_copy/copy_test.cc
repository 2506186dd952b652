// copy_test.cc - copying, moving and deleting documents through the exported functions of
// libqeldf.so: a copy between folders whose item names and form differ, with its descriptor
// items and attachments; the creation time by option; read-only sources; the agents of both
// folders; moves and deletes.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "copy_test_util.h"

namespace {

using namespace qeldf_copy_test;

class QeldfCopy : public CopyFixture {};

TEST_F(QeldfCopy, CopyTakesTheDestinationsNamesAndFormAndCarriesAllItsContent) {
    const int32_t id = StoreTwoFiles(source_);
    const NotesNoteId src = static_cast<NotesNoteId>(id);
    int32_t newId = 0;
    ASSERT_EQ(Copy(source_, id, destination_, 1, &newId), DF_SUCCESS);
    ASSERT_NE(newId, 0);
    const NotesNoteId copy = static_cast<NotesNoteId>(newId);
    EXPECT_EQ(CountDocuments(FolderDb(destination_)), 1);
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 1);  // a copy leaves the source

    const std::string from = FolderDb(source_), to = FolderDb(destination_);
    EXPECT_EQ(NoteText(to, copy, "Form"), "Scan");
    EXPECT_EQ(NoteText(to, copy, "Author"), "Ann Owner");
    EXPECT_EQ(NoteText(to, copy, "Remark"), "scanned letter");
    // Value for value under the new names: flags, data type and bytes of every item.
    EXPECT_EQ(ItemsOf(to, copy, "Author"), ItemsOf(from, src, "Recipients"));
    EXPECT_EQ(ItemsOf(to, copy, "Remark"), ItemsOf(from, src, "Subject"));
    const std::vector<ItemValue> body = ItemsOf(from, src, "Body");
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(ItemsOf(to, copy, "Contents"), body);
    const std::vector<ItemValue> ddd = ItemsOf(from, src, "DDD");
    ASSERT_EQ(ddd.size(), 2u);
    EXPECT_EQ(ItemsOf(to, copy, "DDD"), ddd);

    StoredNote copied = ReadNote(to, copy);
    ASSERT_EQ(copied.attachments.size(), 2u);
    EXPECT_EQ(copied.attachments[0].name, "QELD000.IMG");
    EXPECT_EQ(copied.attachments[1].name, "QELD001.BLA");
    EXPECT_EQ(ExtractAttachment(to, copy, "QELD000.IMG"), kFirstFile);
    EXPECT_EQ(ExtractAttachment(to, copy, "QELD001.BLA"), kSecondFile);

    // What a caller retrieves of the copy is, block for block and byte for byte, what it
    // retrieves of the source.
    const std::vector<RetrievedBlock> original = RetrieveAll(source_, id);
    ASSERT_EQ(original.size(), 2u);
    const QelDfDdd firstDdd = Ddd(QELDF_FORMAT_IMG, 0x10), secondDdd = Ddd(QELDF_FORMAT_BLA, 0x40);
    EXPECT_EQ(original[0].ddd, std::string(reinterpret_cast<const char*>(&firstDdd), 32));
    EXPECT_EQ(original[0].data, kFirstFile);
    EXPECT_EQ(original[1].ddd, std::string(reinterpret_cast<const char*>(&secondDdd), 32));
    EXPECT_EQ(original[1].data, kSecondFile);
    EXPECT_EQ(RetrieveAll(destination_, newId), original);
    EXPECT_EQ(RetrieveAll(destination_, newId, 999), original);

    // Nothing else of the source is carried over: the copy holds exactly these items.
    std::vector<std::string> names = ItemNamesOf(to, copy);
    std::vector<std::string> expected = {"Form", "Author", "Remark"};
    expected.insert(expected.end(), body.size(), "Contents");
    expected.insert(expected.end(), {"DDD", "DDD", "$FILE", "$FILE"});
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(QeldfCopy, DocumentWithoutDescriptorsOrAttachmentsIsCopiedWithoutThem) {
    // A document whose only file is a TIFF has no "DDD" item; a bare note has no attachment.
    int32_t h = 0, tiffId = 0;
    ASSERT_EQ(Open(&h, QELDF_DOCTYPE_BLOCKS, "Ann", "tiff", source_), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 1, "II*\0tiff", &tiffId), DF_SUCCESS);
    int32_t newId = 0;
    ASSERT_EQ(Copy(source_, tiffId, destination_, 1, &newId), DF_SUCCESS);
    StoredNote copied = ReadNote(FolderDb(destination_), static_cast<NotesNoteId>(newId));
    EXPECT_TRUE(copied.ddd.empty());
    ASSERT_EQ(copied.attachments.size(), 1u);
    EXPECT_EQ(copied.attachments[0].name, "QELD000.TIF");

    // A note with owner, comment and body but nothing attached.
    NotesNoteId bare = 0;
    {
        OpenDb db(FolderDb(source_));
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db.get(), &note), NOTES_OK);
        NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED);
        NSFItemSetText(note, "Recipients", "Bea", NOTES_NUL_TERMINATED);
        NSFItemSetText(note, "Subject", "note", NOTES_NUL_TERMINATED);
        NSFItemAppend(note, 0, "Body", NOTES_NAME_NUL_TERMINATED, NOTES_TYPE_COMPOSITE, "", 0);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteGetId(note, &bare);
        NSFNoteClose(note);
    }
    newId = 0;
    ASSERT_EQ(Copy(source_, static_cast<int32_t>(bare), destination_, 1, &newId), DF_SUCCESS);
    EXPECT_EQ(ItemNamesOf(FolderDb(destination_), static_cast<NotesNoteId>(newId)),
              (std::vector<std::string>{"Form", "Author", "Remark", "Contents"}));
    EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(QeldfCopy, OptionZeroKeepsTheCreationTimeOtherOptionsGiveANewOne) {
    const int32_t id = StoreTwoFiles(source_);
    // An old creation time, so that a new one cannot match it by chance.
    const uint64_t old = 978307200ull * 1000000ull;  // 2001-01-01 00:00:00 UTC
    SetCreated(FolderDb(source_), static_cast<NotesNoteId>(id), TimeOf(old));
    const NotesOriginatorId before = OriginatorOf(FolderDb(source_), static_cast<NotesNoteId>(id));
    ASSERT_EQ(MicrosOf(before.created), old);

    const std::string sourceCreated = CreatedOf(source_, id);
    ASSERT_EQ(sourceCreated.size(), 14u);
    ASSERT_EQ(sourceCreated.substr(0, 3), "200");  // 2000 or 2001, by the local time zone

    struct Case {
        int32_t option;
        bool keeps;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{-7, false}}) {
        SCOPED_TRACE(c.option);
        const auto start = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        int32_t newId = 0;
        ASSERT_EQ(Copy(source_, id, destination_, c.option, &newId), DF_SUCCESS);
        const NotesOriginatorId oid =
            OriginatorOf(FolderDb(destination_), static_cast<NotesNoteId>(newId));
        const std::string created = CreatedOf(destination_, newId);
        if (c.keeps) {
            EXPECT_EQ(MicrosOf(oid.created), old);
            EXPECT_EQ(created, sourceCreated);
        } else {
            EXPECT_GE(MicrosOf(oid.created), static_cast<uint64_t>(start) - 1000000u);
            // The description tells the time of the copy: this year, not the source's.
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            EXPECT_EQ(created.substr(0, 4), std::to_string(local.tm_year + 1900));
        }
        // Only the time stamp is taken over: the copy remains a note of its own.
        EXPECT_FALSE(oid.unique.word[0] == before.unique.word[0] &&
                     oid.unique.word[1] == before.unique.word[1]);
    }
}

TEST_F(QeldfCopy, ReadOnlySourceCanBeCopiedButNotMoved) {
    const int32_t id = StoreTwoFiles(source_);
    SetEntryText(env(), source_, "ReadWriteAttrib", "1");
    int32_t newId = 0;
    ASSERT_EQ(Copy(source_, id, destination_, 1, &newId), DF_SUCCESS);
    EXPECT_NE(newId, 0);
    int32_t moved = -5;
    EXPECT_EQ(Move(source_, id, destination_, 1, &moved), DF_SOURCE_ACCESS_REJECTED);
    EXPECT_EQ(moved, -5);
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 1);
    EXPECT_EQ(CountDocuments(FolderDb(destination_)), 1);  // the copy alone
    EXPECT_TRUE(ReadNote(FolderDb(source_), static_cast<NotesNoteId>(id)).found);
}

TEST_F(QeldfCopy, SourcePreProcessAndDestinationPostProcessAgentsRun) {
    qeltest::AgentSpec pre;
    pre.name = "Prefix";
    pre.formula = "FIELD Subject := \"pre-\" + Subject";
    qeltest::AddAgent(FolderDb(source_), pre);
    SetEntryText(env(), source_, "PreProcessAgent", "Prefix");
    // Every folder carries the template's agent, which marks the note it runs on.
    SetEntryText(env(), destination_, "PostProcessAgent", qeltest::kTemplateAgent);

    const int32_t id = StoreTwoFiles(source_);
    int32_t newId = 0;
    ASSERT_EQ(Copy(source_, id, destination_, 1, &newId), DF_SUCCESS);
    const NotesNoteId copy = static_cast<NotesNoteId>(newId);
    EXPECT_EQ(NoteText(FolderDb(destination_), copy, "Remark"), "pre-scanned letter");
    EXPECT_EQ(NoteText(FolderDb(destination_), copy, qeltest::kTemplateAgentItem), "1");
    // The pre-process agent changed the source in memory only.
    EXPECT_EQ(NoteText(FolderDb(source_), static_cast<NotesNoteId>(id), "Subject"),
              "scanned letter");
    EXPECT_EQ(NoteText(FolderDb(source_), static_cast<NotesNoteId>(id),
                       qeltest::kTemplateAgentItem),
              "");
}

TEST_F(QeldfCopy, MoveCopiesThenDeletesTheSource) {
    const int32_t id = StoreTwoFiles(source_);
    const std::vector<ItemValue> body =
        ItemsOf(FolderDb(source_), static_cast<NotesNoteId>(id), "Body");
    int32_t newId = 0;
    ASSERT_EQ(Move(source_, id, destination_, 0, &newId), DF_SUCCESS);
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 0);
    EXPECT_FALSE(ReadNote(FolderDb(source_), static_cast<NotesNoteId>(id)).found);
    ASSERT_EQ(CountDocuments(FolderDb(destination_)), 1);
    const NotesNoteId moved = static_cast<NotesNoteId>(newId);
    EXPECT_EQ(ItemsOf(FolderDb(destination_), moved, "Contents"), body);
    EXPECT_EQ(ExtractAttachment(FolderDb(destination_), moved, "QELD001.BLA"), kSecondFile);
    EXPECT_TRUE(NoTemporaryFiles());
    // The moved source is gone: moving it again finds no note.
    EXPECT_EQ(Move(source_, id, destination_, 0, &newId), DF_DOCUMENT_NOT_FOUND);
}

// Folder 0 is never a destination, but its documents may be copied and moved elsewhere.
TEST_F(QeldfCopy, PublicDefaultFolderIsASourceLikeAnyOther) {
    const int32_t id = StoreOne("public data");
    int32_t newId = 0;
    ASSERT_EQ(Move(0, id, destination_, 1, &newId), DF_SUCCESS);
    EXPECT_EQ(CountDocuments(FolderDb(0)), 0);
    EXPECT_EQ(ExtractAttachment(FolderDb(destination_), static_cast<NotesNoteId>(newId),
                                "QELD000.TIF"),
              "public data");
    EXPECT_EQ(NoteText(FolderDb(destination_), static_cast<NotesNoteId>(newId), "Author"), "Ann");
}

TEST_F(QeldfCopy, CopyIntoTheSameFolderGivesASecondDocument) {
    const int32_t id = StoreTwoFiles(source_);
    int32_t newId = 0;
    ASSERT_EQ(Copy(source_, id, source_, 1, &newId), DF_SUCCESS);
    EXPECT_NE(newId, id);
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 2);
    EXPECT_EQ(ExtractAttachment(FolderDb(source_), static_cast<NotesNoteId>(newId), "QELD000.IMG"),
              kFirstFile);
}

TEST_F(QeldfCopy, DeleteRemovesTheDocumentOnce) {
    const int32_t keep = StoreTwoFiles(source_);
    const int32_t gone = StoreTwoFiles(source_);
    ASSERT_EQ(Delete(source_, gone), DF_SUCCESS);
    EXPECT_FALSE(ReadNote(FolderDb(source_), static_cast<NotesNoteId>(gone)).found);
    EXPECT_TRUE(ReadNote(FolderDb(source_), static_cast<NotesNoteId>(keep)).found);
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 1);
    EXPECT_EQ(Delete(source_, gone), DF_DOCUMENT_NOT_FOUND);
    EXPECT_EQ(Delete(source_, 999999), DF_DOCUMENT_NOT_FOUND);
    // Folder 0 is an ordinary folder to a delete.
    const int32_t inPublic = StoreOne("abc");
    EXPECT_EQ(Delete(0, inPublic), DF_SUCCESS);
    EXPECT_EQ(CountDocuments(FolderDb(0)), 0);
}

// A folder database also holds design notes (the template's agent among them); a note ID of
// one is no document to copy, move or delete.
TEST_F(QeldfCopy, DesignNotesAreNotDocuments) {
    qeltest::AgentSpec agent;
    agent.name = "Kept";
    agent.formula = "FIELD Kept := \"1\"";
    const int32_t design = static_cast<int32_t>(qeltest::AddAgent(FolderDb(source_), agent));
    int32_t newId = -2;
    EXPECT_EQ(Copy(source_, design, destination_, 1, &newId), DF_DOCUMENT_NOT_FOUND);
    EXPECT_EQ(Move(source_, design, destination_, 1, &newId), DF_DOCUMENT_NOT_FOUND);
    EXPECT_EQ(Delete(source_, design), DF_DOCUMENT_NOT_FOUND);
    EXPECT_EQ(newId, -2);
    EXPECT_EQ(CountDocuments(FolderDb(destination_)), 0);
    // The agent is still there and still runs.
    SetEntryText(env(), source_, "PostProcessAgent", "Kept");
    const int32_t id = StoreOneIn(source_);
    EXPECT_EQ(NoteText(FolderDb(source_), static_cast<NotesNoteId>(id), "Kept"), "1");
}

TEST_F(QeldfCopy, NullArgumentsAreRefusedWithoutAChange) {
    const int32_t id = StoreTwoFiles(source_);
    int32_t src = source_, dst = destination_, newId = 0;
    qeltest::StdoutCapture quiet;
    EXPECT_EQ(qelDfCopyDoc(nullptr, id, &dst, 1, &newId), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfCopyDoc(&src, id, nullptr, 1, &newId), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfCopyDoc(&src, id, &dst, 1, nullptr), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfMoveDoc(nullptr, id, &dst, 1, &newId), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfMoveDoc(&src, id, nullptr, 1, &newId), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfMoveDoc(&src, id, &dst, 1, nullptr), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfDeleteDoc(nullptr, id), DF_INVALID_HANDLE);
    quiet.finish();
    EXPECT_EQ(newId, 0);
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 1);
    EXPECT_EQ(CountDocuments(FolderDb(destination_)), 0);
}

// Before start-up and after termination the three calls change nothing.
TEST_F(QeldfCopy, CallsOutsideTheInitialisedLibraryAreRefused) {
    const int32_t id = StoreTwoFiles(source_);
    qelDfTermFIO();
    int32_t newId = 0;
    EXPECT_EQ(Copy(source_, id, destination_, 1, &newId), DF_INVALID_STATUS);
    EXPECT_EQ(Move(source_, id, destination_, 1, &newId), DF_INVALID_STATUS);
    EXPECT_EQ(Delete(source_, id), DF_INVALID_STATUS);
    EXPECT_EQ(newId, 0);
    EXPECT_EQ(CountDocuments(FolderDb(source_)), 1);
    EXPECT_EQ(CountDocuments(FolderDb(destination_)), 0);
}

}  // namespace
