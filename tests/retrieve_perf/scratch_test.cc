// scratch_test.cc - the scratch files of the data extraction, in memory and as temporary
// files of the retrieve directory, and the stream over bytes in memory, which must answer
// every read, seek and position query as a stream of a file with the same bytes does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qeldngd0_scratch.h"
#include "qeldnint.h"
#include "qeldnsd0_tmp.h"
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
            log += "r" + std::to_string(got) + "[" + buffer.substr(0, got) + "]" +
                   (std::feof(f) ? "eof" : "") + (std::ferror(f) ? "err" : "") + " ";
            std::clearerr(f);
        } else if (s.op == 's') {
            log += "s" + std::to_string(std::fseek(f, s.n, s.whence) == 0) + " ";
        } else {
            log += "t" + std::to_string(std::ftell(f)) + " ";
        }
    }
    return log;
}

TEST_F(Scratch, MemoryStreamAnswersAsAFileStream) {
    const std::string bytes = "0123456789abcdef";
    const std::string path = env_->dataDir() + "/stream.bin";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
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
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const std::string fromFile = RunSteps(file, c.steps);
        std::fclose(file);
        std::FILE* memory = OpenMemoryStream(held);
        ASSERT_NE(memory, nullptr);
        const std::string fromMemory = RunSteps(memory, c.steps);
        EXPECT_EQ(std::fclose(memory), 0);
        EXPECT_EQ(fromMemory, fromFile);
        EXPECT_EQ(fromMemory, c.wanted);
    }
    // No bytes at all: the stream opens and is at its end at once.
    const std::vector<uint8_t> none;
    std::FILE* empty = OpenMemoryStream(none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(RunSteps(empty, {{'r', 4, 0}, {'t', 0, 0}}), "r0[]eof t0 ");
    std::fclose(empty);
}

}  // namespace
