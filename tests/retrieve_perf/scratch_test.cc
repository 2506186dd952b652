// scratch_test.cc - the scratch files of the data extraction, in memory and as temporary
// files of the retrieve directory, and the stream over bytes in memory, which must answer
// every read, seek and position query as a stream of a file with the same bytes does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qeldf.h"
#include "retrieve/qeldngd0_scratch.h"
#include "startup/qeldnint.h"
#include "tempfiles/qeldnsd0_tmp.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf;

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

std::string ReadByName(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return "<none>";
    std::string text;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        qeldndll(0);
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    void TearDown() override {
        AllowScratchInMemory(true);
        qelDfTermFIO();
        qeldndll(0);
        env_.reset();
    }
    std::unique_ptr<qeltest::Environment> env_;
};

TEST_F(Scratch, WrittenByNameReadWholeAndGoneAfterwards) {
    const bool procNames = std::filesystem::exists("/proc/self/fd");
    std::string content("composite\0bytes", 15);
    content += std::string(200000, 'x');  // beyond any single read
    for (bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "in memory" : "temporary file");
        AllowScratchInMemory(inMemory);
        std::string name;
        {
            ScratchFile scratch;
            ASSERT_TRUE(scratch.make());
            name = scratch.name();
            EXPECT_EQ(scratch.inMemory(), inMemory && procNames);
            if (scratch.inMemory()) {
                EXPECT_TRUE(FilesIn(env_->retrieveDir()).empty());
            } else {
                EXPECT_EQ(name, env_->retrieveDir() + "/QELT0000.TMP");
                EXPECT_TRUE(TempFileIsHeld(name.c_str()));  // a purge leaves it alone
            }
            EXPECT_EQ(ReadByName(scratch.name()), "");  // new and empty
            std::FILE* f = scratch.openForWriting();
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
            ASSERT_EQ(std::fclose(f), 0);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(scratch.readAll(&bytes));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
            EXPECT_EQ(ReadByName(scratch.name()), content);  // by name too, as filters read it
            scratch.discard();
            EXPECT_STREQ(scratch.name(), "");
            EXPECT_FALSE(scratch.readAll(&bytes));
            EXPECT_TRUE(bytes.empty());
            // Made again after being given up.
            ASSERT_TRUE(scratch.make());
        }
        EXPECT_TRUE(FilesIn(env_->retrieveDir()).empty());
        if (!inMemory || !procNames) {
            EXPECT_EQ(ReadByName(name.c_str()), "<none>");
        }
    }
}

TEST_F(Scratch, NoRetrieveDirectoryNoTemporaryFile) {
    AllowScratchInMemory(false);
    std::filesystem::remove_all(env_->retrieveDir());
    ScratchFile scratch;
    EXPECT_FALSE(scratch.make());
    EXPECT_STREQ(scratch.name(), "");
    EXPECT_EQ(scratch.openForWriting(), nullptr);
}

// One step of a script run against both streams.
struct Step {
    char op;  // 'r' read n bytes, 's' seek, 't' tell
    long n;
    int whence;
};

std::string RunSteps(std::FILE* f, const std::vector<Step>& steps) {
    std::string log;
    for (const Step& s : steps) {
        if (s.op == 'r') {
            std::string buffer(static_cast<size_t>(s.n), '\0');
            const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
            log.append("r").append(std::to_string(got)).append("[");
            log.append(buffer, 0, got).append("]");
            log.append(std::feof(f) ? "eof" : "").append(std::ferror(f) ? "err" : "").append(" ");
            std::clearerr(f);
        } else if (s.op == 's') {
            log.append("s").append(std::to_string(std::fseek(f, s.n, s.whence) == 0)).append(" ");
        } else {
            log.append("t").append(std::to_string(std::ftell(f))).append(" ");
        }
    }
    return log;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// Runs the steps against the file and against a memory stream over its bytes: both must
// answer alike, and as wanted.
void ExpectAsTheFile(const std::string& path, const std::vector<uint8_t>& held,
                     const std::vector<Step>& steps, const std::string& wanted) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const std::string fromFile = RunSteps(file, steps);
    std::fclose(file);
    std::FILE* memory = OpenMemoryStream(held);
    ASSERT_NE(memory, nullptr);
    const std::string fromMemory = RunSteps(memory, steps);
    EXPECT_EQ(std::fclose(memory), 0);
    EXPECT_EQ(fromMemory, fromFile);
    EXPECT_EQ(fromMemory, wanted);
}

TEST_F(Scratch, MemoryStreamAnswersAsAFileStream) {
    const std::string bytes = "0123456789abcdef";
    const std::string path = env_->dataDir() + "/stream.bin";
    ASSERT_TRUE(WriteFile(path, bytes));
    const std::vector<uint8_t> held(bytes.begin(), bytes.end());
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* wanted;
    } cases[] = {
        {"reads in pieces to the end",
         {{'r', 4, 0}, {'t', 0, 0}, {'r', 20, 0}, {'r', 1, 0}, {'t', 0, 0}},
         "r4[0123] t4 r12[456789abcdef]eof r0[]eof t16 "},
        {"seeks from the start, the position and the end",
         {{'s', 10, SEEK_SET}, {'r', 2, 0}, {'s', -4, SEEK_CUR}, {'r', 2, 0}, {'s', -3, SEEK_END},
          {'r', 8, 0}},
         "s1 r2[ab] s1 r2[89] s1 r3[def]eof "},
        {"a position past the end reads nothing",
         {{'s', 100, SEEK_SET}, {'t', 0, 0}, {'r', 5, 0}, {'s', 2, SEEK_SET}, {'r', 2, 0}},
         "s1 t100 r0[]eof s1 r2[23] "},
        {"no position before the start",
         {{'r', 3, 0}, {'s', -1, SEEK_SET}, {'t', 0, 0}, {'s', -20, SEEK_END}, {'r', 1, 0}},
         "r3[012] s0 t3 s0 r1[3] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAsTheFile(path, held, c.steps, c.wanted);
    }
    // No bytes at all: the stream opens and is at its end at once.
    const std::vector<uint8_t> none;
    std::FILE* empty = OpenMemoryStream(none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(RunSteps(empty, {{'r', 4, 0}, {'t', 0, 0}}), "r0[]eof t0 ");
    std::fclose(empty);
}

// Bytes many times a stream buffer's size, each position telling where it is, walked the way
// the extraction walks a body: small header reads, seeks past what it skips, seeks back to a
// block's start, and reads as large as a whole block.
TEST_F(Scratch, MemoryStreamAnswersAsAFileStreamAcrossItsBuffer) {
    std::string bytes(40000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    }
    const std::string path = env_->dataDir() + "/stream-large.bin";
    ASSERT_TRUE(WriteFile(path, bytes));
    const std::vector<uint8_t> held(bytes.begin(), bytes.end());
    // What a read of n bytes at position p must give, and the log line it makes.
    auto readAt = [&](size_t p, size_t n) {
        const size_t got = p >= bytes.size() ? 0 : std::min(n, bytes.size() - p);
        std::string line = "r";
        line.append(std::to_string(got)).append("[");
        line.append(bytes, std::min(p, bytes.size()), got).append("]");
        return line.append(got < n ? "eof " : " ");
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::string wanted;
    } cases[] = {
        {"small reads and forward seeks over the buffer's end",
         {{'r', 2, 0}, {'s', 8190, SEEK_SET}, {'r', 6, 0}, {'t', 0, 0}, {'s', 9000, SEEK_CUR},
          {'r', 4, 0}, {'t', 0, 0}},
         readAt(0, 2) + "s1 " + readAt(8190, 6) + "t8196 s1 " + readAt(17196, 4) + "t17200 "},
        {"a seek back before what was read last",
         {{'s', 30000, SEEK_SET}, {'r', 3, 0}, {'s', 100, SEEK_SET}, {'r', 5, 0},
          {'s', -2, SEEK_CUR}, {'r', 4, 0}},
         "s1 " + readAt(30000, 3) + "s1 " + readAt(100, 5) + "s1 " + readAt(103, 4)},
        {"a read larger than the buffer after a small one, then a tell",
         {{'r', 10, 0}, {'r', 20000, 0}, {'t', 0, 0}, {'r', 1, 0}},
         readAt(0, 10) + readAt(10, 20000) + "t20010 " + readAt(20010, 1)},
        {"a block read from the middle to past the end",
         {{'s', -5000, SEEK_END}, {'t', 0, 0}, {'r', 12000, 0}, {'t', 0, 0}},
         "s1 t35000 " + readAt(35000, 12000) + "t40000 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAsTheFile(path, held, c.steps, c.wanted);
    }
}

}  // namespace
