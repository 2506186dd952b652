// fault_test.cc - failures of the Notes stand-in and of the host services met by a retrieve:
// the 1st, 2nd, ... call of an operation made to fail until none fails. Every run either
// delivers the whole document or fails with a code, and afterwards no temporary file, no
// handle in the table and nothing in either profile is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "inotes_fault.h"
#include "startup/qeldnint.h"
#include "frame/qeldnscb.h"
#include "qelhost_fault.h"
#include "retrieve_test_util.h"

namespace {

using namespace qeldf_retrieve_test;

class RetrieveFaults : public RetrieveFixture {
protected:
    void SetUp() override {
        qeldf::qeldndll(0);
        RetrieveFixture::SetUp();
    }
    // One run under the armed fault. Returns false when the fault never fired. When the
    // profile service itself fails, a record it could not remove may stay behind (a later
    // start finds it stale and drops it); no file and no handle may stay.
    bool RunOnce(int32_t exportFlag, bool (*fired)(), bool profileFault = false) {
        int32_t h = 7;
        const int32_t rc = Start(&h, 1, 0, exportFlag);
        if (rc == DF_SUCCESS) {
            std::vector<Piece> pieces = Drain(h, 2048);
            if (pieces.back().rc == DF_SUCCESS) {
                ExpectSequence(pieces, Ddds(1, 3), Blocks(1, 3), 2048);
            } else {
                EXPECT_NE(pieces.back().rc, DF_SEQUENCE_END);
                EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
            }
        } else {
            EXPECT_EQ(h, 0);
            EXPECT_NE(rc, DF_SEQUENCE_END);
        }
        const bool hit = fired();
        NotesFaultReset();
        QelHostFaultClear();
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_EQ(qeldf::ScbLiveCount(), 0);
        if (profileFault) {
            std::filesystem::remove(ScbProfile());
            std::filesystem::remove(NamesProfile());
        }
        EXPECT_TRUE(ProfileKeys(ScbProfile(), "DOVRA").empty());
        EXPECT_TRUE(ProfileApps(NamesProfile()).empty());
        return hit;
    }
};

TEST_F(RetrieveFaults, EveryNotesCallFailingInTurn) {
    for (int32_t exportFlag : {0, 1}) {
        for (uint32_t n = 1; n < 500; ++n) {
            SCOPED_TRACE("export " + std::to_string(exportFlag) + ", Notes call " + std::to_string(n));
            NotesFaultSet("*", n, NOTES_ERR_INTERNAL);
            if (!RunOnce(exportFlag, [] { return NotesFaultFired() > 0; })) break;
            ASSERT_FALSE(HasFailure());
        }
    }
}

TEST_F(RetrieveFaults, EveryHostCallFailingInTurn) {
    struct Op {
        const char* name;
        uint32_t status;
    } ops[] = {{"DosOpen", QEL_HOST_ERROR_OPEN_FAILED},
               {"DosRead", QEL_HOST_ERROR_READ_FAULT},
               {"DosWrite", QEL_HOST_ERROR_WRITE_FAULT},
               {"DosSetFilePtr", QEL_HOST_ERROR_IO},
               {"DosQueryFullPath", QEL_HOST_ERROR_IO},
               {"DosLoadModule", QEL_HOST_ERROR_MOD_NOT_FOUND},
               {"PrfOpenProfile", QEL_HOST_ERROR_IO},
               {"PrfWriteProfileData", QEL_HOST_ERROR_IO},
               {"PrfReplaceProfileData", QEL_HOST_ERROR_IO},
               {"PrfWriteProfileString", QEL_HOST_ERROR_IO},
               {"PrfQueryProfileSize", QEL_HOST_ERROR_IO},
               {"PrfQueryProfileString", QEL_HOST_ERROR_IO}};
    for (const Op& op : ops) {
        for (int32_t exportFlag : {0, 1}) {
            for (uint32_t n = 1; n < 200; ++n) {
                SCOPED_TRACE(std::string(op.name) + " call " + std::to_string(n) + ", export " +
                             std::to_string(exportFlag));
                QelHostFaultSet(op.name, n, op.status);
                const bool profileFault = std::string(op.name).rfind("Prf", 0) == 0;
                if (!RunOnce(exportFlag, [] { return QelHostFaultFired() > 0; }, profileFault)) {
                    break;
                }
                ASSERT_FALSE(HasFailure());
            }
        }
    }
}

TEST_F(RetrieveFaults, FirstFailuresGiveTheirCodes) {
    struct Case {
        const char* operation;
        uint32_t status;
        int32_t exportFlag;
        int32_t code;
    } cases[] = {
        {"DosWrite", QEL_HOST_ERROR_WRITE_FAULT, 0, DF_WRITE_ERROR},        // the DDD file
        {"PrfReplaceProfileData", QEL_HOST_ERROR_IO, 1, DF_PROFILE_ERROR},  // the entry
        {"PrfOpenProfile", QEL_HOST_ERROR_IO, 1, DF_PROFILE_ERROR},         // the names
        {"PrfWriteProfileString", QEL_HOST_ERROR_IO, 1, DF_PROFILE_ERROR},  // a name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        QelHostFaultSet(c.operation, 1, c.status);
        int32_t h = 0;
        EXPECT_EQ(Start(&h, 1, 0, c.exportFlag), c.code);
        QelHostFaultClear();
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_TRUE(ProfileKeys(ScbProfile(), "DOVRA").empty());
        EXPECT_TRUE(ProfileApps(NamesProfile()).empty());
        EXPECT_EQ(qeldf::ScbLiveCount(), 0);
    }
}

// A retrieve exports the document's body once and walks that copy for the block count and
// for every block's descriptor and data: only the first export can fail it, and a failed
// first export is a bad block range with nothing left behind.
TEST_F(RetrieveFaults, BodyExportedOncePerRetrieve) {
    struct Case {
        uint32_t failingCall;
        int32_t code;
        bool fired;
    } cases[] = {
        {1, DF_INVALID_BLOCK_NUMBER, true},
        {2, DF_SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("export number " + std::to_string(c.failingCall));
        NotesFaultSet("MailGetMessageBodyComposite", c.failingCall, NOTES_ERR_DB_IO);
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0), c.code);
        EXPECT_EQ(NotesFaultFired() > 0, c.fired);
        if (c.code == DF_SUCCESS) {
            std::vector<Piece> pieces = Drain(h, 2048);
            EXPECT_EQ(pieces.back().rc, DF_SUCCESS);
            ExpectSequence(pieces, Ddds(1, 3), Blocks(1, 3), 2048);
        }
        NotesFaultReset();
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_EQ(qeldf::ScbLiveCount(), 0);
    }
}

}  // namespace

namespace {

// A damaged attachment ends the retrieve with the code its step gives, and the console says
// that the data are damaged: the reason is not left to a missing document's code alone.
TEST_F(RetrieveFaults, ADamagedAttachmentIsTracedAsDamaged) {
    NotesFaultSet("NSFNoteExtractFile", 1, NOTES_ERR_OBJECT_DAMAGED);
    qeltest::StdoutCapture console;
    int32_t folder = 0, h = 0, rc = qelDfRetrieveDoc(&folder, noteId_, 1, 0, &h, 0);
    for (int i = 0; rc == DF_SUCCESS && i < 100; ++i) {
        std::vector<char> buffer(2048);
        int32_t kind = 0, size = static_cast<int32_t>(buffer.size());
        QelDfSegmentFlags flags{};
        rc = qelDfRetrieveNext(h, &kind, &flags, buffer.data(), &size);
        if (rc == DF_SUCCESS && flags.endOfRange) break;
    }
    const std::string text = console.finish();
    NotesFaultReset();
    EXPECT_NE(rc, DF_SUCCESS);
    char message[256] = "";
    OSLoadString(NOTES_ERR_OBJECT_DAMAGED, message, sizeof message);
    EXPECT_NE(text.find(message), std::string::npos) << text;
    EXPECT_TRUE(LeftOver().empty());
}

}  // namespace

namespace {

// Attachment rows cut short behind the library's back: the document is there but its data
// cannot be read, which is a read error and not a missing document; a note that is not there
// still answers 901.
TEST_F(RetrieveFaults, DamagedAttachmentRowsAreAReadErrorAMissingNoteIs901) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(FolderDb().c_str(), &raw), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(raw, "UPDATE object_chunks SET data = substr(data, 1, length(data) / 2)",
                                nullptr, nullptr, &error);
    const int changed = sqlite3_changes(raw);
    sqlite3_free(error);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_GT(changed, 0) << "the document has no attachment rows to damage";

    const struct {
        const char* what;
        int32_t noteId;
        int32_t rc;
    } cases[] = {{"damaged attachment", noteId_, DF_READ_ERROR},
                 {"missing note", noteId_ + 4096, DF_DOCUMENT_NOT_FOUND}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t h = 7;
        EXPECT_EQ(Start(&h, 1, 0, 0, 0, c.noteId), c.rc);
        EXPECT_EQ(h, 0);
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_EQ(qeldf::ScbLiveCount(), 0);
    }
}

}  // namespace
