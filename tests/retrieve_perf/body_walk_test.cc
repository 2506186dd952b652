// body_walk_test.cc - a body exported once and walked from memory gives what the walk of the
// same body written to a file gives: the block count, every block's name, every block's data
// and every failure, for sound and damaged bodies, with the scratch file in memory and as a
// temporary file; and nothing is left in the retrieve directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "inotes.h"
#include "qeldf.h"
#include "retrieve/qeldngd0.h"
#include "retrieve/qeldngd0_scratch.h"
#include "startup/qeldnint.h"
#include "qeltest_body.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf;
using namespace qeltest::body;

// One attachment block of a body: the hotspot between two empty texts. The label inside the
// hotspot and the empty texts add no blocks of their own, so a body made of just one of these
// counts as 1.
Bytes FileHotspot(const std::string& name) {
    return Para() + Text("") + HotBegin(name, name) + Text(" - " + name + " ") + HotEnd() +
           Text("");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<none>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds one open note with two attachments; each test gives it a body through SetBody and walks
// that body in two ways. The note is never saved, as both the exports and the walks work on the
// open handle.
class BodyWalk : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        qeldndll(0);
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        // LIBPATH points at the stub directory only while the library is up: it is set after
        // qelDfInitFIO and put back before qelDfTermFIO.
        libPath_ = std::make_unique<qeltest::ScopedVariable>("LIBPATH", RETRIEVE_PERF_STUB_DIR);
        const std::string db = env_->dataDir() + "/walk.nsf";
        ASSERT_EQ(NSFDbCreate(db.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbOpen(db.c_str(), &db_), NOTES_OK);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
        // The explicit length of 9 keeps the zero byte and what follows it; a plain literal would
        // end after "II*".
        Attach("QELD001.TIF", Bytes("II*\0first", 9));
        Attach("QELD002.BMP", "BM second");
    }
    void TearDown() override {
        // The tests end with the switch off, so it is turned on again for whatever runs next in
        // this process.
        AllowScratchInMemory(true);
        // The note goes before its database, and both before the library stops. Zero handles are
        // skipped because SetUp can fail before opening them.
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        libPath_.reset();
        qelDfTermFIO();
        qeldndll(0);
        env_.reset();
    }
    void Attach(const std::string& name, const std::string& content) {
        const std::string path = env_->dataDir() + "/" + name + ".src";
        // The unnamed stream is closed at the end of this statement, so the content is on file
        // before NSFNoteAttachFile reads it.
        std::ofstream(path, std::ios::binary) << content;
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name.c_str(), 3841),
                  NOTES_OK);
    }
    void SetBody(const Bytes& body) {
        // Removes the body of the previous case so that the note holds a single Body item. On the
        // first call there is none to delete, so the result is not checked.
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, NOTES_TYPE_COMPOSITE, body.data(),
                                static_cast<uint32_t>(body.size())),
                  NOTES_OK);
    }
    // One walk's answer for a block: its result and what it produced.
    std::string FromFile(const std::string& cd, int32_t block, int32_t mode) {
        return Answer(block, mode, [&](char* out) {
            return getData(note_, cd.c_str(), block, out, mode);
        });
    }
    std::string FromMemory(const ExportedBody& body, int32_t block, int32_t mode) {
        return Answer(block, mode, [&](char* out) {
            return getData(note_, body, block, out, mode);
        });
    }
    // Runs one walk and folds its result and output into one string, so a single comparison covers
    // both. Block 0 asks for the block count and takes no output buffer. A name query starts from
    // an empty name, and an extraction writes to a path that both kinds of walk share.
    template <typename Walk>
    std::string Answer(int32_t block, int32_t mode, Walk walk) {
        if (block == 0) return std::to_string(walk(nullptr));
        if (mode == kWalkNameQuery) {
            char name[kBlockNameSize] = "";
            const int32_t r = walk(name);
            return std::to_string(r) + ":" + name;
        }
        std::string out = env_->dataDir() + "/block.out";
        // Without this, a walk that fails to write could pass with the file the other walk left
        // behind.
        std::remove(out.c_str());
        const int32_t r = walk(out.data());
        return std::to_string(r) + ":" + ReadFile(out);
    }

    std::unique_ptr<qeltest::Environment> env_;
    std::unique_ptr<qeltest::ScopedVariable> libPath_;
    NotesDbHandle db_ = 0;
    NotesNoteHandle note_ = 0;
};

// The expected counts show the rules: neighbouring texts merge across paragraphs into one block,
// blank text counts for nothing, and each picture or attachment hotspot is a block. So " \t ", two
// pictures, "tail" and a picture give 4. A picture that runs past the end and a hotspot naming an
// absent attachment still count, while a broken record header makes the whole count -1.
TEST_F(BodyWalk, MemoryWalkMatchesFileWalk) {
    const struct {
        const char* name;
        Bytes body;
        int32_t count;  // the block count the walks must agree on (-1: damaged)
    } cases[] = {
        {"text, then two attachments",
         Para() + Text("Hello") + Para() + Text(Bytes("Wor\0ld", 6)) + FileHotspot("QELD001.TIF") +
             FileHotspot("QELD002.BMP"),
         3},
        {"blank text, pictures, text", Text(" \t ") + Graphic("pic A") + Graphic("pic B") +
                                           Text("tail") + Para() + Graphic("pic C"),
         4},
        {"a picture whose length runs past the end", Text("lead") + Graphic("short", 5000), 2},
        {"a length below its header", Text("x") + Bytes("\x85\xFF\x02\x00", 4), -1},
        {"a header cut off", Text("x") + Bytes("\x85\xFF", 2), -1},
        {"an attachment that is not there", FileHotspot("QELD009.PCX"), 1},
    };
    for (bool inMemory : {true, false}) {
        // Must come before body.make below, which creates the scratch file under this setting.
        AllowScratchInMemory(inMemory);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inMemory ? ", in memory" : ", temporary file"));
            SetBody(c.body);
            const std::string cd = env_->dataDir() + "/body.cd";
            ASSERT_EQ(MailGetMessageBodyComposite(note_, "Body", cd.c_str(), nullptr), NOTES_OK);
            ExportedBody body;
            ASSERT_TRUE(body.make(note_, "Body", "test"));
            const std::string count = FromMemory(body, 0, kWalkExtract);
            EXPECT_EQ(count, FromFile(cd, 0, kWalkExtract));
            // Agreement alone would let both walks be wrong in the same way, so the count is also
            // held against the table.
            EXPECT_EQ(count, std::to_string(c.count));
            // Every block and the one after the last, by name and by data.
            for (int32_t block = 1; block <= (c.count > 0 ? c.count + 1 : 2); ++block) {
                // A count of 3 tries blocks 1 to 4; a damaged body, with no usable count, still
                // tries blocks 1 and 2 to compare the failures.
                SCOPED_TRACE("block " + std::to_string(block));
                for (int32_t mode : {kWalkNameQuery, kWalkExtract}) {
                    EXPECT_EQ(FromMemory(body, block, mode), FromFile(cd, block, mode));
                }
            }
            // The exported body is still alive here, so its temporary file must not show up in
            // this directory either. The test's own files go to the data directory.
            EXPECT_TRUE(std::filesystem::is_empty(env_->retrieveDir()));
        }
    }
}

// The retrieve's own entry points over a body exported once give the answers of entry points
// that export the body for every call.
TEST_F(BodyWalk, SharedBodyMatchesOneExportPerCall) {
    // Four blocks in order: text, attachment, picture, attachment. The loop below goes to 5 to
    // compare the answer past the end as well.
    SetBody(Text("words") + FileHotspot("QELD001.TIF") + Graphic("pic") +
            FileHotspot("QELD002.BMP"));
    for (bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "in memory" : "temporary file");
        AllowScratchInMemory(inMemory);
        ExportedBody body;
        ASSERT_TRUE(body.make(note_, "Body", "test"));
        // Holds only a pointer to the exported body, which must outlive it; the source on the next
        // line has none and so exports per call.
        const ExtractSource shared{note_, "Body", &body};
        const ExtractSource own{note_, "Body"};
        EXPECT_EQ(qelGetBlockNumber(shared), 4);
        EXPECT_EQ(qelGetBlockNumber(own), 4);
        for (int32_t block = 1; block <= 5; ++block) {
            SCOPED_TRACE("block " + std::to_string(block));
            // Both buffers start zeroed because they are compared over their full size, including
            // bytes a call leaves unwritten.
            uint8_t a[kDddSize] = {}, b[kDddSize] = {};
            int32_t sizeA = kDddSize, sizeB = kDddSize;
            EXPECT_EQ(qelGetDDD(shared, block, a, &sizeA), qelGetDDD(own, block, b, &sizeB));
            EXPECT_EQ(Bytes(a, a + kDddSize), Bytes(b, b + kDddSize));
            const std::string outA = env_->dataDir() + "/a.out", outB = env_->dataDir() + "/b.out";
            std::remove(outA.c_str());
            std::remove(outB.c_str());
            EXPECT_EQ(qelGetData(shared, block, outA.c_str()), qelGetData(own, block, outB.c_str()));
            EXPECT_EQ(ReadFile(outA), ReadFile(outB));
        }
        EXPECT_TRUE(std::filesystem::is_empty(env_->retrieveDir()));
    }
}

}  // namespace
