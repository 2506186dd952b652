// retrieve_test.cc - the retrieve sequence through the exported functions: a stored document
// of a TIFF, a BMP and a text file comes back block by block with every byte, descriptor and
// segment flag as it must, for several buffer sizes and block ranges; invalid ranges, finished
// and aborted sequences, bad arguments and an empty data buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "retrieve_test_util.h"

namespace {

using namespace qeldf_retrieve_test;

class Retrieve : public RetrieveFixture {};

TEST_F(Retrieve, WholeDocumentForEveryBufferSize) {
    const int32_t blockSize = static_cast<int32_t>(files_[0].data.size());
    // 16: a buffer below the documented 32 bytes gets the first part of each DDD only.
    for (int32_t capacity : {16, 32, 1000, blockSize, 1 << 20}) {
        SCOPED_TRACE("buffer " + std::to_string(capacity));
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0), DF_SUCCESS);
        EXPECT_GE(h, QELDF_HANDLE_FIRST);
        EXPECT_EQ(LeftOver().size(), 6u);  // a DDD and a data file per block
        ExpectSequence(Drain(h, capacity), Ddds(1, 3), Blocks(1, 3), capacity);
        EXPECT_TRUE(LeftOver().empty());
        // The sequence is over: the handle is gone.
        EXPECT_EQ(Next(h, capacity).rc, DF_INVALID_HANDLE);
    }
}

TEST_F(Retrieve, ABufferAsLargeAsTheBlockTakesItInOneCall) {
    const int32_t blockSize = static_cast<int32_t>(files_[0].data.size());
    int32_t h = 0;
    ASSERT_EQ(Start(&h, 1, 2), DF_SUCCESS);
    std::vector<Piece> p = Drain(h, blockSize);
    ASSERT_EQ(p.size(), 4u);  // DDD, the whole TIFF, DDD, the BMP (smaller) in one call
    EXPECT_EQ(p[1].data, files_[0].data);
    EXPECT_EQ(p[1].flags.firstSegment, 1);
    EXPECT_EQ(p[1].flags.endOfBlock, 1);
    EXPECT_EQ(p[1].flags.endOfRange, 0);
    EXPECT_EQ(p[2].kind, QELDF_KIND_DDD);
    EXPECT_EQ(p[3].data, files_[1].data);
    EXPECT_EQ(p[3].flags.endOfRange, 1);
}

TEST_F(Retrieve, RangesDeliverTheirBlocksOnly) {
    struct Case {
        int32_t first, last;
        size_t from, to;
    } cases[] = {{1, 0, 1, 3}, {2, 0, 2, 3}, {3, 0, 3, 3}, {1, 1, 1, 1},
                 {2, 3, 2, 3}, {2, 2, 2, 2}, {1, 3, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        int32_t h = 0;
        ASSERT_EQ(Start(&h, c.first, c.last), DF_SUCCESS);
        EXPECT_EQ(LeftOver().size(), 2 * (c.to - c.from + 1));
        ExpectSequence(Drain(h, 1000), Ddds(c.from, c.to), Blocks(c.from, c.to), 1000);
        EXPECT_TRUE(LeftOver().empty());
    }
}

TEST_F(Retrieve, InvalidRangesAreRefusedWithNothingLeft) {
    struct Case {
        int32_t first, last;
    } cases[] = {{0, 0}, {0, 2}, {4, 0}, {4, 4}, {-1, 0}, {1, 4}, {1, -1}, {3, 2}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        int32_t h = 77;
        EXPECT_EQ(Start(&h, c.first, c.last), DF_INVALID_BLOCK_NUMBER);
        EXPECT_EQ(h, 0);
        EXPECT_TRUE(LeftOver().empty());
    }
    // With the export flag too: nothing reaches either profile.
    int32_t h = 0;
    EXPECT_EQ(Start(&h, 4, 0, 1), DF_INVALID_BLOCK_NUMBER);
    EXPECT_TRUE(ProfileKeys(ScbProfile(), "DOVRA").empty());
    EXPECT_TRUE(ProfileApps(NamesProfile()).empty());
}

TEST_F(Retrieve, UnknownDocumentFolderAndArguments) {
    int32_t h = 5;
    EXPECT_EQ(Start(&h, 1, 0, 0, 0, 0x7FFF0), DF_DOCUMENT_NOT_FOUND);
    EXPECT_EQ(Start(&h, 1, 0, 0, 42), DF_FOLDER_NOT_FOUND);
    EXPECT_EQ(h, 0);
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDfRetrieveDoc(nullptr, noteId_, 1, 0, &h, 0), DF_INVALID_HANDLE);
        int32_t folder = 0;
        EXPECT_EQ(qelDfRetrieveDoc(&folder, noteId_, 1, 0, nullptr, 0), DF_INVALID_HANDLE);
    }
    EXPECT_TRUE(LeftOver().empty());
}

TEST_F(Retrieve, BadNextArgumentsEndTheSequence) {
    struct Case {
        const char* name;
        bool nullKind, nullFlags, nullBuffer, nullSize;
        int32_t size;
    } cases[] = {{"null kind", true, false, false, false, 64},
                 {"null flags", false, true, false, false, 64},
                 {"null buffer", false, false, true, false, 64},
                 {"null size", false, false, false, true, 64},
                 {"negative size", false, false, false, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0), DF_SUCCESS);
        int32_t kind = 0, size = c.size;
        QelDfSegmentFlags flags{};
        char buffer[64];
        EXPECT_EQ(qelDfRetrieveNext(h, c.nullKind ? nullptr : &kind, c.nullFlags ? nullptr : &flags,
                                    c.nullBuffer ? nullptr : buffer, c.nullSize ? nullptr : &size),
                  DF_INVALID_HANDLE);
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
    }
}

TEST_F(Retrieve, AnEmptyDataBufferDeliversNothingAndKeepsItsPlace) {
    int32_t h = 0;
    ASSERT_EQ(Start(&h, 1, 1), DF_SUCCESS);
    Piece ddd = Next(h, 32);
    ASSERT_EQ(ddd.kind, QELDF_KIND_DDD);
    // Before the first segment and in the middle of the block.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before the first segment" : "inside the block");
        Piece empty = Next(h, 0);
        EXPECT_EQ(empty.rc, DF_SUCCESS);
        EXPECT_EQ(empty.kind, QELDF_KIND_DATA);
        EXPECT_EQ(empty.data, "");
        EXPECT_EQ(empty.flags.firstSegment + empty.flags.endOfBlock + empty.flags.endOfRange, 0);
        if (round == 0) {
            Piece first = Next(h, 100);
            EXPECT_EQ(first.flags.firstSegment, 1);
            EXPECT_EQ(first.data, files_[0].data.substr(0, 100));
        }
    }
    Piece rest = Next(h, 1 << 20);
    EXPECT_EQ(rest.flags.firstSegment, 0);
    EXPECT_EQ(rest.flags.endOfRange, 1);
    EXPECT_EQ(rest.data, files_[0].data.substr(100));
}

TEST_F(Retrieve, AbortLeavesAnIdleHandleAndNoFiles) {
    for (int delivered : {0, 1, 2, 4}) {
        SCOPED_TRACE("calls before the abort: " + std::to_string(delivered));
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0), DF_SUCCESS);
        for (int i = 0; i < delivered; ++i) ASSERT_EQ(Next(h, 2000).rc, DF_SUCCESS);
        EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_EQ(Next(h, 2000).rc, DF_INVALID_STATUS);
        EXPECT_EQ(Next(h, 2000).rc, DF_INVALID_HANDLE);
    }
}

TEST_F(Retrieve, TerminationTakesTheFilesOfAnOpenRetrieveAlong) {
    for (int delivered : {0, 2}) {
        SCOPED_TRACE("calls before termination: " + std::to_string(delivered));
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 0), DF_SUCCESS);
        for (int i = 0; i < delivered; ++i) ASSERT_EQ(Next(h, 100).rc, DF_SUCCESS);
        ASSERT_FALSE(LeftOver().empty());
        qelDfTermFIO();
        EXPECT_TRUE(LeftOver().empty());
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
}

TEST_F(Retrieve, NotInitialisedRefusesEverything) {
    qelDfTermFIO();
    int32_t h = 9;
    EXPECT_EQ(Start(&h, 1, 0), DF_INVALID_STATUS);
    EXPECT_EQ(Next(1025, 64).rc, DF_INVALID_STATUS);
}

// A document whose data file is empty: its block comes as one empty segment with both flags.
// The files a retrieve made are read back through the descriptors that hold their locks.
// A file deleted or put in place behind the sequence is met as by its name: a deleted file
// cannot be opened, and a replacement is what is delivered.
// A file found under a name is read (and deleted) only when it is the file the retrieve
// recorded: one deleted or replaced behind the sequence ends it with 102, and a file put in
// its place is neither delivered nor deleted.
TEST_F(Retrieve, FilesDeletedOrReplacedBehindTheSequenceEndIt) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* prefix;  // the file touched: "QELD" before the descriptor is read,
                             // "QELC" after it and before the data
        bool replace;        // false: deleted
    } cases[] = {
        {"descriptor file deleted", "QELD", false},
        {"descriptor file replaced", "QELD", true},
        {"data file deleted", "QELC", false},
        {"data file replaced", "QELC", true},
    };
    const std::string replacement = "a file put in place of the sequence's own";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 1), DF_SUCCESS);
        const bool data = std::string(c.prefix) == "QELC";
        if (data) {
            Piece ddd = Next(h, 64);
            ASSERT_EQ(ddd.rc, DF_SUCCESS);
            EXPECT_EQ(ddd.data, DefaultDdd(files_[0].format));
        }
        std::vector<std::string> touched;
        for (const std::string& n : FilesIn(env().retrieveDir())) {
            if (n.rfind(c.prefix, 0) == 0) touched.push_back(n);
        }
        ASSERT_EQ(touched.size(), 1u);
        const std::string path = env().retrieveDir() + "/" + touched[0];
        if (c.replace) {
            const std::string staged = env().retrieveDir() + "/staged.new";
            qeltest::WriteFile(staged, replacement);
            fs::rename(staged, path);
        } else {
            fs::remove(path);
        }
        Piece p;
        {
            qeltest::StdoutCapture quiet;
            p = Next(h, 4096);
        }
        EXPECT_EQ(p.rc, DF_FILE_OPEN_ERROR);
        EXPECT_NE(p.data, replacement);
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
        if (c.replace) {
            EXPECT_EQ(qeltest::ReadFile(path), replacement) << "not the sequence's to delete";
            EXPECT_EQ(LeftOver(), std::vector<std::string>{touched[0]});
            fs::remove(path);
        }
        EXPECT_TRUE(LeftOver().empty());
    }
}

// The length of a block's data is taken when its data starts; bytes added to the file after
// that are not part of the block.
TEST_F(Retrieve, DataAddedToTheFileUnderTheSequenceIsNotDelivered) {
    for (int32_t capacity : {100, 4096, 65536}) {
        SCOPED_TRACE("buffer " + std::to_string(capacity));
        int32_t h = 0;
        ASSERT_EQ(Start(&h, 1, 1), DF_SUCCESS);
        ASSERT_EQ(Next(h, 64).rc, DF_SUCCESS);  // descriptor
        Piece first = Next(h, 100);              // the length is known now
        ASSERT_EQ(first.rc, DF_SUCCESS);
        std::vector<std::string> files;
        for (const std::string& n : FilesIn(env().retrieveDir())) {
            if (n.rfind("QELC", 0) == 0) files.push_back(n);
        }
        ASSERT_EQ(files.size(), 1u);
        const std::string path = env().retrieveDir() + "/" + files[0];
        qeltest::WriteFile(path, qeltest::ReadFile(path) + std::string(70000, 'X'));
        std::vector<Piece> rest = Drain(h, capacity);
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back().rc, DF_SUCCESS);
        EXPECT_EQ(rest.back().flags.endOfRange, 1);
        std::string all = first.data;
        for (const Piece& r : rest) all += r.data;
        EXPECT_EQ(all, files_[0].data);
        EXPECT_TRUE(LeftOver().empty());
    }
}

class RetrieveEmptyBlock : public StoreFixture {};

TEST_F(RetrieveEmptyBlock, DeliversOneEmptySegment) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 0, "abc"), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_PCL), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 1, "", &id), DF_SUCCESS);
    int32_t r = 0, folder = 0;
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfRetrieveDoc(&folder, id, 1, 0, &r, 0), DF_SUCCESS);
    }
    std::vector<Piece> p = Drain(r, 64);
    ExpectSequence(p, {DefaultDdd(QELDF_FORMAT_TIF), DefaultDdd(QELDF_FORMAT_PCL)}, {"abc", ""},
                   64);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3].flags.firstSegment, 1);
    EXPECT_EQ(p[3].flags.endOfBlock, 1);
    EXPECT_EQ(p[3].flags.endOfRange, 1);
    // An empty buffer on an empty block loses nothing: the block still ends.
    ASSERT_EQ(qelDfRetrieveDoc(&folder, id, 2, 2, &r, 0), DF_SUCCESS);
    ASSERT_EQ(Next(r, 32).kind, QELDF_KIND_DDD);
    Piece end = Next(r, 0);
    EXPECT_EQ(end.rc, DF_SUCCESS);
    EXPECT_EQ(end.flags.endOfRange, 1);
    EXPECT_EQ(Next(r, 32).rc, DF_INVALID_HANDLE);
}

}  // namespace
