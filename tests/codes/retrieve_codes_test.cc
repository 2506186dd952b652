// retrieve_codes_test.cc - the codes a retrieve gives when its temporary files fail under it:
// a descriptor or data file that cannot be read (DF_READ_ERROR) or positioned
// (DF_SEEK_ERROR), driven through the host's fault switch while qelDfRetrieveNext runs.
// Every such failure ends the sequence: the handle is gone and no temporary file stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelhost_fault.h"
#include "retrieve_test_util.h"

namespace {

using namespace qeldf_retrieve_test;

class RetrieveCodes : public RetrieveFixture {};

TEST_F(RetrieveCodes, UnreadableOrUnpositionableFilesEndTheSequence) {
    struct Case {
        const char* what;
        int32_t failingCall;   // the qelDfRetrieveNext call (1 = first) under the fault
        const char* operation;
        uint32_t nth;          // which call of the operation within that qelDfRetrieveNext
        uint32_t status;
        int32_t expected;
    } cases[] = {
        {"descriptor file not read", 1, "DosRead", 1, QEL_HOST_ERROR_READ_FAULT, DF_READ_ERROR},
        {"data file length not found", 2, "DosSetFilePtr", 1, QEL_HOST_ERROR_IO, DF_SEEK_ERROR},
        {"data file not positioned", 2, "DosSetFilePtr", 2, QEL_HOST_ERROR_IO, DF_SEEK_ERROR},
        {"data segment not read", 2, "DosRead", 1, QEL_HOST_ERROR_READ_FAULT, DF_READ_ERROR},
        {"later data segment not positioned", 3, "DosSetFilePtr", 1, QEL_HOST_ERROR_IO,
         DF_SEEK_ERROR},
        {"later data segment not read", 3, "DosRead", 1, QEL_HOST_ERROR_READ_FAULT,
         DF_READ_ERROR},
    };
    constexpr int32_t kBuffer = 1000;  // smaller than the first block: several data calls
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0), DF_SUCCESS);
        for (int32_t call = 1; call < c.failingCall; ++call) {
            ASSERT_EQ(Next(h, kBuffer).rc, DF_SUCCESS) << "call " << call;
        }
        QelHostFaultSet(c.operation, c.nth, c.status);
        Piece failed;
        {
            qeltest::StdoutCapture quiet;
            failed = Next(h, kBuffer);
        }
        EXPECT_EQ(QelHostFaultFired(), 1u);
        QelHostFaultClear();
        EXPECT_EQ(failed.rc, c.expected);
        EXPECT_EQ(Next(h, kBuffer).rc, DF_INVALID_HANDLE) << "the failure ends the sequence";
        EXPECT_TRUE(LeftOver().empty());
    }
}

// A data file that became shorter under the sequence cannot deliver what its length promised:
// the call that meets its end too early fails instead of reporting an empty segment forever.
TEST_F(RetrieveCodes, DataFileCutShortUnderTheSequenceIsAReadError) {
    int32_t h = 0;
    ASSERT_EQ(Start(&h, 1, 1), DF_SUCCESS);
    ASSERT_EQ(Next(h, 100).rc, DF_SUCCESS);  // descriptor
    ASSERT_EQ(Next(h, 100).rc, DF_SUCCESS);  // first 100 bytes; the length is known now
    std::vector<std::string> files;
    for (const std::string& n : FilesIn(env().retrieveDir())) {
        if (n.rfind("QELC", 0) == 0) files.push_back(n);
    }
    ASSERT_EQ(files.size(), 1u);
    std::filesystem::resize_file(env().retrieveDir() + "/" + files[0], 100);
    Piece p;
    {
        qeltest::StdoutCapture quiet;
        p = Next(h, 100);
    }
    EXPECT_EQ(p.rc, DF_READ_ERROR);
    EXPECT_EQ(Next(h, 100).rc, DF_INVALID_HANDLE);
    EXPECT_TRUE(LeftOver().empty());
}

}  // namespace
