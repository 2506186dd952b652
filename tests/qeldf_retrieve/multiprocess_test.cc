// multiprocess_test.cc - an exported retrieve crosses a real process boundary: exported here
// and continued to its end by a child process, and exported by a child whose start-ups of
// this process (while the child lives and after it has ended) purge a directory that holds its
// files. Afterwards neither profile holds anything of the handle and no temporary file remains.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qeltest_child.h"
#include "retrieve_test_util.h"

namespace {

using namespace qeldf_retrieve_test;
using qeltest::Child;

// Reads the calls a "continue" child recorded.
std::vector<Piece> ReadPieces(const std::string& path) {
    const std::string all = qeltest::ReadFile(path);
    std::vector<Piece> pieces;
    size_t at = 0;
    while (at + 24 <= all.size()) {
        int32_t head[6];
        std::memcpy(head, all.data() + at, sizeof head);
        at += sizeof head;
        Piece p;
        p.rc = head[0];
        p.kind = head[1];
        p.flags = {head[2], head[3], head[4]};
        if (head[5] < 0 || at + static_cast<size_t>(head[5]) > all.size()) break;
        p.data = all.substr(at, static_cast<size_t>(head[5]));
        at += static_cast<size_t>(head[5]);
        pieces.push_back(p);
    }
    return pieces;
}

class CrossProcess : public RetrieveFixture {
protected:
    void Configure(qeltest::Environment& e) override {
        // Start-up purges the export directory too, so its exported files must be spared.
        e.setSetting("QELDNOTES", "DirForRetrieveDoc", e.exportDir().c_str());
    }
    void Restart() {
        qelDfTermFIO();
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    void ExpectForgotten(int32_t h) {
        for (const std::string& key : ProfileKeys(ScbProfile(), "DOVRA")) EXPECT_NE(key, std::to_string(h));
        for (const std::string& app : ProfileApps(NamesProfile())) EXPECT_NE(app, std::to_string(h));
    }
};

TEST_F(CrossProcess, ExportedHereContinuedByAChild) {
    for (int32_t capacity : {32, 1 << 20}) {
        SCOPED_TRACE("buffer " + std::to_string(capacity));
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0, 1), DF_SUCCESS);
        const std::string out = env().root() + "/pieces.bin";
        Child child({QELDF_RETRIEVE_CHILD, "continue", std::to_string(h), std::to_string(capacity),
                     out});
        child.closeInput();
        EXPECT_EQ(child.wait(), 0);
        ExpectSequence(ReadPieces(out), Ddds(1, 3), Blocks(1, 3), capacity);
        ExpectForgotten(h);
        EXPECT_TRUE(LeftOver().empty());
        // This process's own entry meets a sequence that ended elsewhere: it fails and ends.
        EXPECT_NE(Next(h, 64).rc, DF_SUCCESS);
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
    }
}

TEST_F(CrossProcess, AStoreCallInAnotherProcessCannotUseAnExportedRetrieve) {
    int32_t h = 0;
    ASSERT_EQ(Start(&h, 1, 0, 1), DF_SUCCESS);
    {
        Child child({QELDF_RETRIEVE_CHILD, "storedata", std::to_string(h)});
        EXPECT_EQ(child.readNumber("RESULT "), DF_INVALID_HANDLE);
        child.closeInput();
        EXPECT_EQ(child.wait(), 0);
    }
    // Nothing of the retrieve was touched: it goes on here to its end.
    EXPECT_EQ(LeftOver().size(), 6u);
    ExpectSequence(Drain(h, 1 << 20), Ddds(1, 3), Blocks(1, 3), 1 << 20);
    ExpectForgotten(h);
    EXPECT_TRUE(LeftOver().empty());
}

TEST_F(CrossProcess, ExportedByAChildSurvivesThePurgesOfLaterStarts) {
    qelDfTermFIO();
    Child child({QELDF_RETRIEVE_CHILD, "export", std::to_string(noteId_)});
    const int32_t h = child.readNumber("HANDLE ");
    ASSERT_GE(h, QELDF_HANDLE_FIRST);
    ASSERT_EQ(LeftOver().size(), 6u);
    {
        // Start-up while the exporting process lives and holds its files.
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    EXPECT_EQ(LeftOver().size(), 6u);
    child.closeInput();
    ASSERT_EQ(child.wait(), 0);
    // Start-up after it ended: nobody holds the files any more, the profile still names them.
    Restart();
    EXPECT_EQ(LeftOver().size(), 6u);
    ExpectSequence(Drain(h, 1000), Ddds(1, 3), Blocks(1, 3), 1000);
    ExpectForgotten(h);
    EXPECT_TRUE(LeftOver().empty());
}

// Two processes that both started before either exported must not take the same number: the
// later export would replace the earlier one's entry, and its continuer would receive the
// other document while the first one's files stayed for good.
TEST_F(CrossProcess, ExportsOfProcessesStartedTogetherTakeNumbersOfTheirOwn) {
    Child later({QELDF_RETRIEVE_CHILD, "exportlater", std::to_string(noteId_), "2", "2"});
    ASSERT_EQ(later.readNumber("READY "), 1);
    int32_t first = 0;
    {
        Child early({QELDF_RETRIEVE_CHILD, "export", std::to_string(noteId_)});
        first = early.readNumber("HANDLE ");
        early.closeInput();
        ASSERT_EQ(early.wait(), 0);
    }
    ASSERT_GE(first, QELDF_HANDLE_FIRST);
    later.say("go");
    const int32_t second = later.readNumber("HANDLE ");
    ASSERT_GE(second, QELDF_HANDLE_FIRST);
    EXPECT_NE(second, first);
    later.closeInput();
    ASSERT_EQ(later.wait(), 0);
    // A process started after both exports continues each number with its own retrieve.
    Restart();
    ExpectSequence(Drain(first, 1000), Ddds(1, 3), Blocks(1, 3), 1000);
    ExpectSequence(Drain(second, 1000), Ddds(2, 2), Blocks(2, 2), 1000);
    ExpectForgotten(first);
    ExpectForgotten(second);
    EXPECT_TRUE(LeftOver().empty());
}

}  // namespace
