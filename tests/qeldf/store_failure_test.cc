// store_failure_test.cc - every failure of a store, driven through the fault switches of the
// Notes stand-in and of the host: the code the caller gets, the handle released, no note
// saved, no temporary file left, and the folder database closed again (it can be deleted at
// once, which the stand-in refuses while the process has it open).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "store_test_util.h"

namespace {

using namespace qeldf_test;

enum class Stage {
    Open,        // fault before qelDfStoreDoc
    FirstData,   // fault before the first segment (not ending the file)
    OnlyData,    // fault before a segment that is the whole document
};

struct FaultCase {
    const char* name;
    Stage stage;
    const char* operation;
    uint32_t nth;
    bool host;           // the host's switch instead of the stand-in's
    uint32_t status;
    int32_t expected;
    int32_t format = QELDF_FORMAT_TIF;
    bool mail = false;   // owner with an at sign in folder 0: delivered by mail
};

class QeldfStoreFailures : public StoreFixture {
protected:
    void Arm(const FaultCase& c) {
        if (c.host) {
            QelHostFaultSet(c.operation, c.nth, c.status);
        } else {
            NotesFaultSet(c.operation, c.nth, static_cast<uint16_t>(c.status));
        }
    }
    uint32_t Fired(const FaultCase& c) { return c.host ? QelHostFaultFired() : NotesFaultFired(); }
    void Disarm() {
        NotesFaultReset();
        QelHostFaultClear();
    }
    // Deletes and re-creates folder 0 (the deletion fails while the database is still open).
    void RenewFolder() {
        qeltest::StdoutCapture quiet;
        int32_t zero = 0;
        ASSERT_EQ(qelDfDeleteFolder(&zero), DF_SUCCESS);
        int32_t id = -1;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "Store", 5, &id, 0), DF_SUCCESS);
        ASSERT_EQ(id, 0);
    }
};

TEST_F(QeldfStoreFailures, EveryFailureEndsTheStoreCleanly) {
    constexpr uint32_t kIo = NOTES_ERR_DB_IO;
    const FaultCase cases[] = {
        {"folder ID table not opened", Stage::Open, "NSFDbOpen", 1, false, kIo,
         DF_IDTABLE_OPEN_ERROR},
        {"folder database not opened", Stage::Open, "NSFDbOpen", 2, false, kIo,
         DF_NOTES_DB_OPEN_ERROR},
        {"folder lookup search fails", Stage::Open, "NSFSearch", 1, false, kIo,
         DF_NOTES_SEARCH_ERROR},
        {"document count fails", Stage::Open, "NSFDbDocumentCount", 1, false, kIo,
         DF_NOTES_SEARCH_ERROR},
        {"access level unreadable", Stage::Open, "NSFDbAccessGet", 1, false, kIo,
         DF_ACCESS_REJECTED},
        {"note not created", Stage::Open, "NSFNoteCreate", 1, false, NOTES_ERR_MEMORY,
         DF_NOTES_NOTE_CREATE_ERROR},
        {"Form not set", Stage::Open, "NSFItemSetText", 1, false, NOTES_ERR_MEMORY,
         DF_NOTES_ITEM_SETTEXT_ERROR},
        {"owner not set", Stage::Open, "NSFItemSetText", 2, false, NOTES_ERR_MEMORY,
         DF_NOTES_ITEM_SETTEXT_ERROR},
        {"comment not set", Stage::Open, "NSFItemSetText", 3, false, NOTES_ERR_MEMORY,
         DF_NOTES_ITEM_SETTEXT_ERROR},
        {"DDD item not appended", Stage::FirstData, "NSFItemAppend", 1, false, NOTES_ERR_MEMORY,
         DF_FAILURE, QELDF_FORMAT_IMG},
        {"temporary file not opened", Stage::FirstData, "DosOpen", 1, true,
         QEL_HOST_ERROR_ACCESS_DENIED, DF_FILE_OPEN_ERROR},
        {"segment not written", Stage::FirstData, "DosWrite", 1, true,
         QEL_HOST_ERROR_WRITE_FAULT, DF_WRITE_ERROR},
        {"file not attached", Stage::OnlyData, "NSFNoteAttachFile", 1, false, NOTES_ERR_FILE_READ,
         DF_ATTACH_ERROR},
        {"note not saved", Stage::OnlyData, "NSFNoteUpdate", 1, false, kIo,
         DF_NOTES_NOTE_UPDATE_ERROR},
        {"mailbox not opened", Stage::OnlyData, "NSFDbOpen", 1, false, kIo,
         DF_NOTES_DB_OPEN_ERROR, QELDF_FORMAT_TIF, true},
        {"note not copied", Stage::OnlyData, "NSFNoteCopy", 1, false, NOTES_ERR_MEMORY,
         DF_NOTES_NOTE_UPDATE_ERROR, QELDF_FORMAT_TIF, true},
        {"no originator ID", Stage::OnlyData, "NSFDbGenerateOID", 1, false, kIo,
         DF_NOTES_NOTE_UPDATE_ERROR, QELDF_FORMAT_TIF, true},
        {"copy not saved", Stage::OnlyData, "NSFNoteUpdate", 1, false, kIo,
         DF_NOTES_NOTE_UPDATE_ERROR, QELDF_FORMAT_TIF, true},
    };
    const int32_t mailBefore = CountDocuments(env().mailBox());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string owner = c.mail ? "ann@example.org" : "Ann";
        int32_t h = 0, id = 0;
        if (c.stage == Stage::Open) Arm(c);
        int32_t result = Open(&h, QELDF_DOCTYPE_BLOCKS, owner, "comment");
        if (c.stage == Stage::Open) {
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(h, 0);
        } else {
            ASSERT_EQ(result, DF_SUCCESS);
            ASSERT_EQ(Describe(h, c.format), DF_SUCCESS);
            Arm(c);
            if (c.stage == Stage::FirstData) {
                EXPECT_EQ(Data(h, 1, 0, 0, "abc"), c.expected);
            } else {
                EXPECT_EQ(Data(h, 1, 1, 1, "abc", &id), c.expected);
                EXPECT_EQ(id, 0);
            }
            EXPECT_EQ(Data(h, 1, 1, 1, "x"), DF_INVALID_HANDLE);  // released
        }
        EXPECT_EQ(Fired(c), 1u);
        Disarm();
        EXPECT_EQ(CountDocuments(FolderDb()), 0);
        EXPECT_EQ(CountDocuments(env().mailBox()), mailBefore);
        EXPECT_TRUE(FilesIn(env().storeDir()).empty());
        RenewFolder();
    }
}

// A refused descriptor ends the store like a failed segment: note and database closed, the
// temporary file of a file in progress deleted, the handle released.
TEST_F(QeldfStoreFailures, NullDescriptorAbortsTheStoreFirst) {
    for (bool fileOpen : {false, true}) {
        SCOPED_TRACE(fileOpen ? "with a file in progress" : "before any file");
        int32_t h = 0;
        ASSERT_EQ(Open(&h), DF_SUCCESS);
        ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
        if (fileOpen) {
            ASSERT_EQ(Data(h, 1, 0, 0, "abc"), DF_SUCCESS);
        }
        {
            qeltest::StdoutCapture quiet;
            EXPECT_EQ(qelDfStoreDDD(h, 0, 0, nullptr), DF_DOCUMENT_NOT_FOUND);
        }
        EXPECT_EQ(Data(h, 0, 1, 1, "x"), DF_INVALID_HANDLE);
        EXPECT_TRUE(FilesIn(env().storeDir()).empty());
        EXPECT_EQ(CountDocuments(FolderDb()), 0);
        RenewFolder();
    }
}

// A write that the system cuts short (here the file size limit, as a full disk would) is 904,
// a refused write 110 (the fault table above).
TEST_F(QeldfStoreFailures, ShortWriteIsDiskFull) {
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    const std::string segment(64, 's');
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t result = qelDfStoreData(h, 1, 0, 0, segment.data(),
                                    static_cast<int32_t>(segment.size()), nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, DF_DISK_FULL);
    EXPECT_EQ(Data(h, 0, 1, 1, "x"), DF_INVALID_HANDLE);
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    EXPECT_EQ(CountDocuments(FolderDb()), 0);
    RenewFolder();
}

TEST_F(QeldfStoreFailures, FailedSecondFileDropsTheFirstFilesAttachmentToo) {
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 0, "first file"), DF_SUCCESS);
    QelHostFaultSet("DosWrite", 1, QEL_HOST_ERROR_WRITE_FAULT);
    EXPECT_EQ(Data(h, 1, 1, 1, "second"), DF_WRITE_ERROR);
    QelHostFaultClear();
    EXPECT_EQ(CountDocuments(FolderDb()), 0);
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    RenewFolder();
}

}  // namespace
