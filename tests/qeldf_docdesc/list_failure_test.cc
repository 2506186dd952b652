// list_failure_test.cc - refusals and failures of qelDfGetDocDescription: argument checks,
// folder lookup codes, access, a database that cannot be opened, a continuation that names
// another folder, and Notes failures on the first and on a later call (through the stand-in's
// fault switch). Every failure ends the listing: the handle variable is 0, the handle is gone
// and the folder database is closed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "docdesc_test_util.h"

namespace {

using namespace qeldf_test;

class DocListFailure : public DocDescFixture {
protected:
    // A folder of its own with two documents, the first with two data attachments.
    int32_t FolderWithTwoDocs() {
        int32_t folder = NewFolder();
        RawDoc a;
        a.attachments = {"QELD000.TIF", "QELD001.TIF"};
        RawDoc b;
        AddRawDocs(FolderPath(folder), {a, b}, Scratch());
        return folder;
    }
    int32_t Call(const int32_t* folder, int32_t* handle, int32_t* count, QelDfDocDesc* records) {
        qeltest::StdoutCapture quiet;
        return qelDfGetDocDescription(folder, handle, count, records);
    }
};

TEST_F(DocListFailure, ArgumentsAndLookupsAreRefusedWithTheirCodes) {
    StoreDoc("o", "c", {"d"});
    int32_t folder0 = 0, negative = -1, unknown = 77;
    struct Case {
        const char* name;
        const int32_t* folder;
        int32_t count;
        bool buffer;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"negative folder ID", &negative, 2, true, DF_INVALID_HANDLE},
        {"negative count", &folder0, -1, true, DF_FILE_OPEN_ERROR},
        {"folder not in the table", &unknown, 2, true, DF_FOLDER_NOT_FOUND},
        {"null folder ID", nullptr, 2, true, DF_INVALID_HANDLE},
        {"null records with room asked", &folder0, 2, false, DF_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelDfDocDesc records[2];
        int32_t handle = 0, count = c.count;
        EXPECT_EQ(Call(c.folder, &handle, &count, c.buffer ? records : nullptr), c.code);
        EXPECT_EQ(handle, QELDF_LIST_START);
        EXPECT_EQ(count, c.count);
    }
    QelDfDocDesc one;
    int32_t count = 1, handle = 0;
    EXPECT_EQ(Call(&folder0, &handle, nullptr, &one), DF_INVALID_HANDLE);
    EXPECT_EQ(Call(&folder0, nullptr, &count, &one), DF_INVALID_HANDLE);
    // No room asked: no buffer needed.
    count = 0;
    EXPECT_EQ(Call(&folder0, &handle, &count, nullptr), DF_SUCCESS);
    EXPECT_GE(handle, QELDF_HANDLE_FIRST);
    qeltest::StdoutCapture quiet;
    qelDfAbortHandle(handle);
}

TEST_F(DocListFailure, UsersBelowReaderAreRejected) {
    StoreDoc("o", "c", {"d"});
    for (uint16_t level : {NOTES_ACCESS_NONE, NOTES_ACCESS_DEPOSITOR}) {
        SCOPED_TRACE(level);
        SetUserAccess(FolderDb(), env().options().userName, level);
        int32_t handle = 0, count = 2;
        QelDfDocDesc records[2];
        int32_t folder = 0;
        EXPECT_EQ(Call(&folder, &handle, &count, records), DF_ACCESS_REJECTED);
        EXPECT_EQ(handle, QELDF_LIST_START);
    }
    // The refused listings closed the database again: its deletion goes through.
    EXPECT_EQ(NSFDbDelete(FolderDb().c_str()), NOTES_OK);
}

TEST_F(DocListFailure, MissingDatabasesGiveTheirCodes) {
    StoreDoc("o", "c", {"d"});
    int32_t folder = 0, handle = 0, count = 2;
    QelDfDocDesc records[2];
    ASSERT_EQ(NSFDbDelete(FolderDb().c_str()), NOTES_OK);
    EXPECT_EQ(Call(&folder, &handle, &count, records), DF_FILE_OPEN_ERROR);
    EXPECT_EQ(handle, QELDF_LIST_START);
    ASSERT_EQ(NSFDbDelete(env().folderIdTable().c_str()), NOTES_OK);
    EXPECT_EQ(Call(&folder, &handle, &count, records), DF_IDTABLE_OPEN_ERROR);
    EXPECT_EQ(handle, QELDF_LIST_START);
}

TEST_F(DocListFailure, NotInitialisedIsRefused) {
    qelDfTermFIO();
    int32_t folder = 0, handle = 0, count = 2;
    QelDfDocDesc records[2];
    EXPECT_EQ(Call(&folder, &handle, &count, records), DF_INVALID_STATUS);
    EXPECT_EQ(handle, QELDF_LIST_START);
}

TEST_F(DocListFailure, AContinuationThatNamesAnotherFolderEndsTheListing) {
    int32_t first = FolderWithTwoDocs();
    int32_t second = FolderWithTwoDocs();
    int32_t handle = 0, count = 1;
    QelDfDocDesc records[2];
    ASSERT_EQ(Call(&first, &handle, &count, records), DF_SUCCESS);
    const int32_t number = handle;
    ASSERT_GE(number, QELDF_HANDLE_FIRST);
    count = 1;
    EXPECT_EQ(Call(&second, &handle, &count, records), DF_INVALID_STATUS);
    EXPECT_EQ(handle, QELDF_LIST_START);
    handle = number;
    EXPECT_EQ(Call(&first, &handle, &count, records), DF_INVALID_HANDLE);
    EXPECT_EQ(NSFDbDelete(FolderPath(first).c_str()), NOTES_OK);
}

// A Notes call that fails, on the first call of a listing or on the second: the code, the
// handle ended, and the folder database closed (its deletion then goes through).
TEST_F(DocListFailure, NotesFailuresEndTheListing) {
    struct Case {
        const char* operation;
        uint32_t nth;     // counted from the start of the failing call
        bool secondCall;  // fail the continuation instead of the first call
        int32_t code;
    };
    // The folder lookup's search opens and reads notes through the same calls as the
    // description of a document, so only calls whose position does not depend on the folder
    // ID table are counted here; the description's own failures are driven one by one in
    // list_internal_test.cc.
    const std::vector<Case> cases = {
        // First call: folder ID table opened, then the folder database.
        {"NSFDbOpen", 1, false, DF_IDTABLE_OPEN_ERROR},
        {"NSFDbOpen", 2, false, DF_FILE_OPEN_ERROR},
        {"NSFSearch", 1, false, DF_NOTES_SEARCH_ERROR},
        {"NSFFormulaCompile", 2, false, DF_FAILURE},
        {"NSFSearch", 2, false, DF_FAILURE},
        {"TimeGMToLocal", 1, false, DF_FAILURE},
        {"NSFItemInfoNext", 1, false, DF_FAILURE},
        // A later call looks the folder up again, then describes the next document.
        {"NSFDbOpen", 1, true, DF_IDTABLE_OPEN_ERROR},
        {"NSFSearch", 1, true, DF_NOTES_SEARCH_ERROR},
        {"TimeGMToLocal", 1, true, DF_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " #" + std::to_string(c.nth) +
                     (c.secondCall ? " on the second call" : " on the first call"));
        int32_t folder = FolderWithTwoDocs();
        int32_t handle = 0, count = 1;
        QelDfDocDesc records[2];
        int32_t number = 0;
        if (c.secondCall) {
            ASSERT_EQ(Call(&folder, &handle, &count, records), DF_SUCCESS);
            number = handle;
        }
        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        count = 1;
        EXPECT_EQ(Call(&folder, &handle, &count, records), c.code);
        EXPECT_EQ(NotesFaultFired(), 1u);
        NotesFaultReset();
        EXPECT_EQ(handle, QELDF_LIST_START);
        if (number != 0) {
            int32_t old = number;
            EXPECT_EQ(Call(&folder, &old, &count, records), DF_INVALID_HANDLE);
        }
        EXPECT_EQ(NSFDbDelete(FolderPath(folder).c_str()), NOTES_OK);
    }
}

// A document deleted by someone else between two calls cannot be described: the listing
// ends with -1.
TEST_F(DocListFailure, ADocumentDeletedBetweenCallsEndsTheListing) {
    int32_t folder = FolderWithTwoDocs();
    int32_t handle = 0, count = 1;
    QelDfDocDesc records[2];
    ASSERT_EQ(Call(&folder, &handle, &count, records), DF_SUCCESS);
    const int32_t number = handle;
    NotesNoteId second = 0;
    {
        OpenDb db(FolderPath(folder));
        NSFSearch(
            db.get(), 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
            [](void* context, NotesDbHandle, NotesNoteId id, uint16_t) -> NotesStatus {
                *static_cast<NotesNoteId*>(context) = id;
                return NOTES_OK;
            },
            &second, nullptr);
        ASSERT_NE(second, NoteId(records[0]));
        ASSERT_EQ(NSFNoteDelete(db.get(), second, 0), NOTES_OK);
    }
    count = 1;
    EXPECT_EQ(Call(&folder, &handle, &count, records), DF_FAILURE);
    EXPECT_EQ(handle, QELDF_LIST_START);
    handle = number;
    EXPECT_EQ(Call(&folder, &handle, &count, records), DF_INVALID_HANDLE);
    EXPECT_EQ(NSFDbDelete(FolderPath(folder).c_str()), NOTES_OK);
}

// Every Notes call of a whole listing failed in turn: each run ends with success or with a
// code of the listing, and afterwards the folder lists whole again. (A failed close is part
// of the sweep too, so whether the database was closed is checked by the table above.)
TEST_F(DocListFailure, EveryNotesCallFailingInTurnGivesAListingCode) {
    int32_t folder = FolderWithTwoDocs();
    const std::vector<int32_t> allowed = {DF_FAILURE, DF_FILE_OPEN_ERROR, DF_NOTES_SEARCH_ERROR,
                                          DF_FOLDER_NOT_FOUND, DF_IDTABLE_OPEN_ERROR,
                                          DF_ACCESS_REJECTED};
    for (uint32_t n = 1; n < 500; ++n) {
        SCOPED_TRACE("Notes call " + std::to_string(n));
        NotesFaultSet("*", n, NOTES_ERR_DB_IO);
        int32_t code = 0;
        std::vector<QelDfDocDesc> all = ListAll(folder, 1, &code);
        bool fired = NotesFaultFired() > 0;
        NotesFaultReset();
        if (code != DF_SUCCESS) {
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), code), allowed.end()) << code;
        }
        int32_t again = 0;
        EXPECT_EQ(ListAll(folder, 2, &again).size(), 2u);
        EXPECT_EQ(again, DF_SUCCESS);
        if (!fired) {
            EXPECT_EQ(code, DF_SUCCESS);
            EXPECT_EQ(all.size(), 2u);
            break;
        }
    }
}

}  // namespace
