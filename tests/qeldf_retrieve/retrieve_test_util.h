// retrieve_test_util.h - helpers of the retrieve tests: a started library with a folder that
// holds a type-1 document of a TIFF, a BMP and a text file, one call of qelDfRetrieveNext
// captured as a Piece, whole sequences drained, and readers of the two profiles and of the
// temporary directories.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelhost_prf.h"
#include "store_test_util.h"

namespace qeldf_retrieve_test {

using namespace qeldf_test;

// One stored file of the test document and the block it becomes.
struct BlockFile {
    int32_t format;
    std::string data;
};

// The files of the test document: sizes that are neither multiples of each other nor of the
// buffer sizes the tests use.
inline std::vector<BlockFile> TestFiles() {
    std::string tiff = std::string("II*\0\x08\0\0\0", 8);
    for (int i = 0; tiff.size() < 5003; ++i) tiff.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    std::string bmp = "BM";
    for (int i = 0; bmp.size() < 2999; ++i) bmp.push_back(static_cast<char>((i * 13) & 0xFF));
    std::string text;
    for (int i = 0; text.size() < 1400; ++i) text += "line " + std::to_string(i) + "\r\n";
    return {{QELDF_FORMAT_TIF, tiff}, {QELDF_FORMAT_BMP, bmp}, {QELDF_FORMAT_TXT, text}};
}

// What one qelDfRetrieveNext call gave back.
struct Piece {
    int32_t rc = -99;
    int32_t kind = -99;
    QelDfSegmentFlags flags{-9, -9, -9};
    std::string data;
};

inline Piece Next(int32_t handle, int32_t capacity) {
    Piece p;
    std::vector<char> buffer(static_cast<size_t>(capacity > 0 ? capacity : 1), '\x7E');
    int32_t size = capacity;
    p.rc = qelDfRetrieveNext(handle, &p.kind, &p.flags, buffer.data(), &size);
    if (p.rc == DF_SUCCESS && size >= 0 && size <= capacity) p.data.assign(buffer.data(), size);
    return p;
}

// Calls until endOfRange or a failure (at most limit calls).
inline std::vector<Piece> Drain(int32_t handle, int32_t capacity, size_t limit = 100000) {
    std::vector<Piece> pieces;
    while (pieces.size() < limit) {
        pieces.push_back(Next(handle, capacity));
        const Piece& p = pieces.back();
        if (p.rc != DF_SUCCESS || p.flags.endOfRange == 1) break;
    }
    return pieces;
}

// The default descriptor of a stored file's format.
inline std::string DefaultDdd(int32_t format) {
    std::string d(32, '\0');
    std::memcpy(d.data(), &format, 4);
    std::memset(d.data() + 4, 0xFF, 4);
    return d;
}

// Checks a drained sequence against the blocks it must deliver: per block a DDD call, then
// data calls of at most capacity bytes with the flags set exactly where they belong.
inline void ExpectSequence(const std::vector<Piece>& pieces, const std::vector<std::string>& ddds,
                           const std::vector<std::string>& blocks, int32_t capacity) {
    size_t at = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        ASSERT_LT(at, pieces.size());
        const Piece& d = pieces[at++];
        EXPECT_EQ(d.rc, DF_SUCCESS);
        EXPECT_EQ(d.kind, QELDF_KIND_DDD);
        EXPECT_EQ(d.data, ddds[b].substr(0, static_cast<size_t>(capacity)));
        EXPECT_EQ(d.flags.firstSegment + d.flags.endOfBlock + d.flags.endOfRange, 0);
        std::string got;
        const size_t expectedCalls =
            blocks[b].empty() ? 1 : (blocks[b].size() + capacity - 1) / static_cast<size_t>(capacity);
        for (size_t c = 0; c < expectedCalls; ++c) {
            SCOPED_TRACE("segment " + std::to_string(c));
            ASSERT_LT(at, pieces.size());
            const Piece& s = pieces[at++];
            ASSERT_EQ(s.rc, DF_SUCCESS);
            EXPECT_EQ(s.kind, QELDF_KIND_DATA);
            EXPECT_EQ(s.flags.firstSegment, c == 0 ? 1 : 0);
            const bool last = c + 1 == expectedCalls;
            EXPECT_EQ(s.flags.endOfBlock, last ? 1 : 0);
            EXPECT_EQ(s.flags.endOfRange, last && b + 1 == blocks.size() ? 1 : 0);
            EXPECT_LE(s.data.size(), static_cast<size_t>(capacity));
            got += s.data;
        }
        EXPECT_TRUE(got == blocks[b]) << "block data differs: " << got.size() << " bytes, "
                                      << blocks[b].size() << " expected";
    }
    EXPECT_EQ(at, pieces.size());
}

// Keys of an application of a profile file (empty when it cannot be read).
inline std::vector<std::string> ProfileKeys(const std::string& path, const char* app) {
    std::vector<std::string> keys;
    QelHIni ini = PrfOpenProfile(1, path.c_str());
    if (ini == 0) return keys;
    std::vector<char> buffer(1 << 16);
    uint32_t n = PrfQueryProfileString(ini, app, nullptr, "", buffer.data(),
                                       static_cast<uint32_t>(buffer.size()));
    for (size_t at = 0; at < n && buffer[at] != '\0'; at += std::strlen(&buffer[at]) + 1) {
        keys.emplace_back(&buffer[at]);
    }
    PrfCloseProfile(ini);
    return keys;
}

// Applications of a profile file.
inline std::vector<std::string> ProfileApps(const std::string& path) {
    return ProfileKeys(path, nullptr);
}

// A started library whose folder 0 holds the test document.
class RetrieveFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        files_ = TestFiles();
        int32_t h = 0;
        ASSERT_EQ(Open(&h), DF_SUCCESS);
        for (size_t i = 0; i < files_.size(); ++i) {
            ASSERT_EQ(Describe(h, files_[i].format), DF_SUCCESS);
            const std::string& d = files_[i].data;
            const bool last = i + 1 == files_.size();
            ASSERT_EQ(Data(h, 1, 0, 0, d.substr(0, d.size() / 3)), DF_SUCCESS);
            ASSERT_EQ(Data(h, 0, 1, last ? 1 : 0, d.substr(d.size() / 3), last ? &noteId_ : nullptr),
                      DF_SUCCESS);
        }
        ASSERT_NE(noteId_, 0);
    }

    int32_t Start(int32_t* handle, int32_t first, int32_t last, int32_t exportFlag = 0,
                     int32_t folder = 0, int32_t noteId = -1) {
        qeltest::StdoutCapture quiet;
        return qelDfRetrieveDoc(&folder, noteId < 0 ? noteId_ : noteId, first, last, handle,
                                exportFlag);
    }
    std::vector<std::string> Ddds(size_t from, size_t to) const {
        std::vector<std::string> out;
        for (size_t i = from; i <= to; ++i) out.push_back(DefaultDdd(files_[i - 1].format));
        return out;
    }
    std::vector<std::string> Blocks(size_t from, size_t to) const {
        std::vector<std::string> out;
        for (size_t i = from; i <= to; ++i) out.push_back(files_[i - 1].data);
        return out;
    }
    // Temporary files left in the retrieve and export directories (profiles not counted).
    std::vector<std::string> LeftOver() const {
        std::vector<std::string> names;
        for (const std::string& dir : {env_->retrieveDir(), env_->exportDir()}) {
            for (const std::string& n : FilesIn(dir)) {
                if (n.size() > 4 && n.substr(n.size() - 4) == ".TMP") names.push_back(n);
            }
        }
        return names;
    }
    std::string ScbProfile() const { return env_->exportDir() + "/QELDSCB.INI"; }
    std::string NamesProfile() const { return env_->exportDir() + "/QELDDDDD.INI"; }

    std::vector<BlockFile> files_;
    int32_t noteId_ = 0;
};

}  // namespace qeldf_retrieve_test
