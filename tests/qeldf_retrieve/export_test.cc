// export_test.cc - exported retrieves: the stored entry byte for byte, the data-file-name
// profile, the export limit, a continuation after a restart (the library started again, as a
// later process would), stored entries and recorded file names that are refused with nothing
// touched, the abort of an exported retrieve whose names were never loaded, and the start-up
// purge that spares the files of exported retrieves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/qeldndhb.h"
#include "folders/qeldnfth.h"
#include "startup/qeldnint.h"
#include "frame/qeldnscb.h"
#include "retrieve/qeldnsd2.h"
#include "retrieve_test_util.h"

namespace {

using namespace qeldf;
using namespace qeldf_retrieve_test;
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// Copies the bytes with memcpy because fields of the packed records sit at unaligned offsets such
// as 13 and 18. The value is in the machine's byte order and the index is not checked, so callers
// assert the length of the buffer first.
int32_t I32(const Bytes& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}
// Overwrites four bytes in place and never grows the buffer, so a changed entry keeps its length
// and differs in that field alone.
void PutI32(Bytes& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

class Export : public RetrieveFixture {
protected:
    void SetUp() override {
        qeldf::qeldndll(0);
        RetrieveFixture::SetUp();
    }
    // Ends the library and starts it again within one process, so whatever is known of an exported
    // handle afterwards has to come from the profiles. Tests that edit a profile or a setting
    // between the two calls write them out instead of calling this.
    void Restart() {
        qelDfTermFIO();
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    // Returns the raw bytes stored under the handle's decimal number. The buffer is larger than
    // the 720 bytes expected, so an entry of another length shows in the size of the result.
    Bytes StoredEntry(int32_t h) {
        Bytes out(4096);
        QelHIni ini = PrfOpenProfile(1, ScbProfile().c_str());
        uint32_t size = static_cast<uint32_t>(out.size());
        if (PrfQueryProfileData(ini, "DOVRA", std::to_string(h).c_str(), out.data(), &size) !=
            QEL_HOST_OK) {
            // A failed query must give an empty vector, which the tests read as "no entry";
            // without this the result would be 4096 zero bytes.
            size = 0;
        }
        PrfCloseProfile(ini);
        out.resize(size);
        return out;
    }
    // Writes the bytes under the number directly in the profile, past the library's own checks, so
    // that malformed or foreign entries can be set up.
    void PlantEntry(int32_t key, const Bytes& value) {
        QelHIni ini = PrfOpenProfile(1, ScbProfile().c_str());
        ASSERT_EQ(PrfWriteProfileData(ini, "DOVRA", std::to_string(key).c_str(), value.data(),
                                      static_cast<uint32_t>(value.size())),
                  QEL_HOST_OK);
        PrfCloseProfile(ini);
    }
    // The section is the handle number. A missing section or key reads as an empty string, because
    // that is the default passed to the query.
    std::string Recorded(int32_t h, const char* key) {
        char value[600] = "";
        QelHIni ini = PrfOpenProfile(1, NamesProfile().c_str());
        PrfQueryProfileString(ini, std::to_string(h).c_str(), key, "", value, sizeof value);
        PrfCloseProfile(ini);
        return value;
    }
    void Record(int32_t h, const char* key, const std::string& value) {
        QelHIni ini = PrfOpenProfile(1, NamesProfile().c_str());
        ASSERT_EQ(PrfWriteProfileString(ini, std::to_string(h).c_str(), key, value.c_str()),
                  QEL_HOST_OK);
        PrfCloseProfile(ini);
    }
    // Starts a retrieve of blocks 1 to 0, where 0 stands for the last block, with a nonzero export
    // flag. It uses EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value; after a failure the handle still comes back, so callers have to notice a bad one
    // themselves.
    int32_t Exported(int32_t flag = 1) {
        int32_t h = 0;
        EXPECT_EQ(Start(&h, 1, 0, flag), DF_SUCCESS);
        return h;
    }
    // Nothing of handle h is left in either profile.
    void ExpectForgotten(int32_t h) {
        // Keys are compared as whole strings, so handle 1025 does not match a key such as 10250,
        // and entries of other handles may remain.
        for (const std::string& key : ProfileKeys(ScbProfile(), "DOVRA")) EXPECT_NE(key, std::to_string(h));
        for (const std::string& app : ProfileApps(NamesProfile())) EXPECT_NE(app, std::to_string(h));
    }
};

TEST_F(Export, StoredEntryAndNamesAreTheDocumentedRecords) {
    // Different nonzero values all export, and each is stored unchanged, the negative one
    // included.
    for (int32_t flag : {1, 2, -1}) {
        SCOPED_TRACE("export flag " + std::to_string(flag));
        const int32_t h = Exported(flag);
        const Bytes e = StoredEntry(h);
        // 17 bytes of entry header followed by the 703 bytes of the state record that the layout
        // test below measures.
        ASSERT_EQ(e.size(), 720u);
        EXPECT_EQ(I32(e, 0), 0);  // link: an address of the writer, never stored
        EXPECT_EQ(I32(e, 4), h);
        EXPECT_EQ(I32(e, 8), QELDF_HANDLE_RETRIEVE);
        EXPECT_EQ(e[12], 1);
        EXPECT_EQ(I32(e, 13), 0);
        const size_t s = 17;  // the state
        EXPECT_EQ(e[s + 0], 1);
        EXPECT_EQ(I32(e, s + 1), h);
        // The OR of the two bytes is zero only if both are.
        EXPECT_EQ(e[s + 5] | e[s + 6], 0);     // note handle: only valid inside RetrieveDoc
        EXPECT_EQ(I32(e, s + 7), 1);           // firstBlock
        EXPECT_EQ(I32(e, s + 11), 3);          // lastBlock 0 became the block count
        EXPECT_EQ(I32(e, s + 15), 1);          // currentBlock
        EXPECT_EQ(I32(e, s + 19), flag);       // exportFlag
        // Offsets 23, 27 and 31 are the addresses and the file handle, 35 the read position and 39
        // the bytes remaining. All are zero because no block has been read yet.
        for (size_t at : {23u, 27u, 31u, 35u, 39u}) EXPECT_EQ(I32(e, s + at), 0) << at;
        EXPECT_EQ(I32(e, s + 43), 1);          // status: prepared
        FolderRecord folder{};
        ASSERT_EQ(qelDnftGetTableByFolderId(0, &folder), 0);
        EXPECT_EQ(std::memcmp(&e[s + 47], &folder, sizeof folder), 0);

        EXPECT_EQ(Recorded(h, "BLOCKNUM"), "3");
        // Keys count from 0 while blocks count from 1, so block 1 is recorded under DDD00000 and
        // DATA00000 and block 3 under DDD00002 and DATA00002.
        for (int i = 0; i < 3; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "DDD%05d", i);
            EXPECT_TRUE(IsExportedTempName(Recorded(h, key).c_str(), "QELD")) << Recorded(h, key);
            std::snprintf(key, sizeof key, "DATA%05d", i);
            EXPECT_TRUE(IsExportedTempName(Recorded(h, key).c_str(), "QELC")) << Recorded(h, key);
        }
        // An export leaves nothing in the retrieve directory. The six files are one descriptor
        // file and one data file for each of the three blocks.
        EXPECT_EQ(FilesIn(env().retrieveDir()).size(), 0u);
        EXPECT_EQ(LeftOver().size(), 6u);
        EXPECT_EQ(ExportedCount(), 1);

        // Continued in the same process: the names come back from the profile.
        ExpectSequence(Drain(h, 1000), Ddds(1, 3), Blocks(1, 3), 1000);
        ExpectForgotten(h);
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_EQ(ExportedCount(), 0);
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
    }
}

// Gives the fields distinct values, so that two swapped or shifted fields cannot pass unnoticed.
// The note handle and the data file are set to nonzero values to show that encoding writes zero
// for them.
TEST(RetrieveRecordLayout, FieldsSitAtTheirOffsets) {
    RetrieveState state;
    state.exported = 1;
    state.handle = 0x11223344;
    state.noteHandle = 0x5566;  // a handle of this process: never stored
    state.firstBlock = 0x01020304;
    state.lastBlock = 0x05060708;
    state.currentBlock = 0x090A0B0C;
    state.exportFlag = -2;
    state.readPosition = 0xA1A2A3A4;
    state.remaining = 0xB1B2B3B4;
    state.status = 3;
    state.dataFile = 77;
    std::memset(state.folder.dbPath, 'p', 10);
    state.folder.preProcessAgent[0] = 'Q';
    RetrieveRecord record{};
    EncodeRetrieveState(state, &record);
    Bytes b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    ASSERT_EQ(b.size(), 703u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(I32(b, 1), 0x11223344);
    EXPECT_EQ(b[5] | b[6], 0);
    EXPECT_EQ(I32(b, 7), 0x01020304);
    EXPECT_EQ(I32(b, 11), 0x05060708);
    EXPECT_EQ(I32(b, 15), 0x090A0B0C);
    EXPECT_EQ(I32(b, 19), -2);
    EXPECT_EQ(I32(b, 23) | I32(b, 27) | I32(b, 31), 0);  // addresses and the file handle
    EXPECT_EQ(static_cast<uint32_t>(I32(b, 35)), 0xA1A2A3A4u);
    EXPECT_EQ(static_cast<uint32_t>(I32(b, 39)), 0xB1B2B3B4u);
    EXPECT_EQ(I32(b, 43), 3);
    // The folder record starts at 47; within it the database path is at 4 and the agent name at
    // 592.
    EXPECT_EQ(b[47 + 4], 'p');
    EXPECT_EQ(b[47 + 592], 'Q');

    // A record as an export stores it comes back field by field.
    record.status = kRetrievePrepared;
    // The encoded state was in the middle of reading, with status 3 and a current block unlike the
    // first. An import refuses both, as the cases of refused entries show, so the record is first
    // brought to the form of a fresh export.
    record.firstBlock = 2;
    record.lastBlock = 9;
    record.currentBlock = 2;
    RetrieveState back;
    ASSERT_EQ(DecodeRetrieveState(record, &back), DF_SUCCESS);
    EXPECT_EQ(back.handle, 0x11223344);
    EXPECT_EQ(back.firstBlock, 2);
    EXPECT_EQ(back.lastBlock, 9);
    EXPECT_EQ(back.exportFlag, -2);
    EXPECT_EQ(back.status, kRetrievePrepared);
    // The record still holds 0xB1B2B3B4 here; decoding does not take over read progress but begins
    // again at zero.
    EXPECT_EQ(back.remaining, 0u);
    EXPECT_FALSE(back.tablesLoaded);
    EXPECT_EQ(std::memcmp(&back.folder, &state.folder, sizeof state.folder), 0);
    back.status = kRetrieveIdle;  // nothing of it to delete
}

TEST_F(Export, LimitOfExportedHandles) {
    // Only keys that are numbers use up a place. With a limit of 3, the keys 1025 and 1030 take
    // two and abc none, so one export succeeds and the next is refused. A missing or zero limit
    // allows no export at all.
    struct Case {
        const char* name;
        const char* limit;           // NumOfExHandle; null: missing
        std::vector<int32_t> keys;   // planted before the start
        int32_t allowed;             // exports that succeed before 109
    } cases[] = {{"missing", nullptr, {}, 0},
                 {"zero", "0", {}, 0},
                 {"two with two keys", "2", {3000, 3001}, 0},
                 {"three with 1025, abc, 1030", "3", {}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelDfTermFIO();
        // Keys planted by the case before would otherwise count against this one's limit. The
        // library is ended first and counts afresh when it starts below.
        fs::remove(ScbProfile());
        env().setSetting("QELDOC", "NumOfExHandle", c.limit);
        for (int32_t key : c.keys) PlantEntry(key, Bytes{1, 2});
        // The case is picked by the text of its name, so renaming it would silently leave its keys
        // unplanted. It cannot use the keys list, which holds numbers only.
        if (std::string(c.name).find("abc") != std::string::npos) {
            QelHIni ini = PrfOpenProfile(1, ScbProfile().c_str());
            for (const char* key : {"1025", "abc", "1030"}) {
                PrfWriteProfileData(ini, "DOVRA", key, "\x01", 1);
            }
            PrfCloseProfile(ini);
        }
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        const std::vector<std::string> before = ProfileKeys(ScbProfile(), "DOVRA");
        std::vector<int32_t> made;
        for (int32_t i = 0; i < c.allowed; ++i) {
            int32_t h = 0;
            ASSERT_EQ(Start(&h, 1, 0, 1), DF_SUCCESS);
            made.push_back(h);
        }
        // Starts at a nonzero value so that the check for 0 proves the refused start cleared the
        // handle.
        int32_t h = 9;
        EXPECT_EQ(Start(&h, 1, 0, 1), DF_EXPORT_LIMIT_REACHED);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(ProfileKeys(ScbProfile(), "DOVRA").size(), before.size() + made.size());
        // Planted keys have no section of names, so only the exports made here appear; a refused
        // start must leave neither a section nor files behind.
        EXPECT_EQ(ProfileApps(NamesProfile()).size(), made.size());
        EXPECT_EQ(LeftOver().size(), 6 * made.size());
        for (int32_t m : made) {
            ExpectSequence(Drain(m, 1 << 20), Ddds(1, 3), Blocks(1, 3), 1 << 20);
        }
        EXPECT_TRUE(LeftOver().empty());
    }
}

TEST_F(Export, ALaterStartContinuesAndAStoreCallCannotUseIt) {
    const int32_t h = Exported();
    Restart();
    const std::vector<int32_t>* list = ExportedHandleList();
    ASSERT_NE(list, nullptr);
    // Index 1, not 0, holds the only exported handle.
    EXPECT_EQ((*list)[1], h);
    // New handles of this start avoid the number.
    int32_t store = 0;
    ASSERT_EQ(Open(&store), DF_SUCCESS);
    EXPECT_NE(store, h);
    ASSERT_EQ(qelDfAbortHandle(store), DF_SUCCESS);
    // A store call with the number must not treat the retrieve state as a store state.
    EXPECT_EQ(Data(h, 1, 1, 1, "x"), DF_INVALID_HANDLE);
    // The refused store call must not use up the number either: the files are still there and the
    // drain below delivers every block.
    EXPECT_EQ(LeftOver().size(), 6u);
    ExpectSequence(Drain(h, 32), Ddds(1, 3), Blocks(1, 3), 32);
    ExpectForgotten(h);
    EXPECT_TRUE(LeftOver().empty());
    EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
}

TEST_F(Export, StoredEntriesThatCannotBeOursAreRefusedAndRemoved) {
    // Must stay a compile-time constant: the lambdas below name it without capturing it, and only
    // lambdas without captures convert to the plain function pointer in Case.
    const size_t s = 17;
    // Each change aims at one rule. The case with first block 0 also sets the current block to 0,
    // since a difference between the two would be refused on its own account. The last case is
    // accepted because the link fields at 0 and 13 are not used on import.
    struct Case {
        const char* name;
        void (*change)(Bytes&, int32_t h);
        bool accepted;
    } cases[] = {
        {"one byte short", [](Bytes& b, int32_t) { b.pop_back(); }, false},
        {"one byte long", [](Bytes& b, int32_t) { b.push_back(0); }, false},
        {"type 2", [](Bytes& b, int32_t) { PutI32(b, 8, 2); }, false},
        {"another number", [](Bytes& b, int32_t h) { PutI32(b, 4, h + 1); }, false},
        {"not marked exported", [](Bytes& b, int32_t) { b[12] = 0; }, false},
        {"first block 0", [](Bytes& b, int32_t) { PutI32(b, s + 7, 0); PutI32(b, s + 15, 0); }, false},
        {"last before first", [](Bytes& b, int32_t) { PutI32(b, s + 11, 0); }, false},
        {"too many blocks", [](Bytes& b, int32_t) { PutI32(b, s + 11, 2000000); }, false},
        {"current block moved", [](Bytes& b, int32_t) { PutI32(b, s + 15, 2); }, false},
        {"status 3", [](Bytes& b, int32_t) { PutI32(b, s + 43, 3); }, false},
        {"not an export", [](Bytes& b, int32_t) { PutI32(b, s + 19, 0); }, false},
        {"database path unterminated",
         [](Bytes& b, int32_t) { std::memset(&b[s + 47 + 4], 'a', 256); }, false},
        {"links hold arbitrary numbers",
         [](Bytes& b, int32_t) { PutI32(b, 0, 0x5EADBEEF); PutI32(b, 13, -7); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t h = Exported();
        Bytes planted = StoredEntry(h);
        ASSERT_EQ(planted.size(), 720u);
        ASSERT_EQ(LeftOver().size(), 6u);
        // Ended before the changed entry is written, so that the next start has only the stored
        // bytes to go by and not the state in memory.
        qelDfTermFIO();
        c.change(planted, h);
        PlantEntry(h, planted);
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        // Start-up counts a malformed entry like a sound one; its content is checked only when a
        // call first asks for the handle.
        EXPECT_EQ(ExportedCount(), 1);
        if (c.accepted) {
            ExpectSequence(Drain(h, 4096), Ddds(1, 3), Blocks(1, 3), 4096);
            ExpectForgotten(h);
            continue;
        }
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
        // The number is claimed by the failed import.
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
        // Nobody can ever continue it: the entry, its names and its files are gone, and it
        // no longer counts against NumOfExHandle, here or at a later start.
        EXPECT_TRUE(StoredEntry(h).empty());
        ExpectForgotten(h);
        EXPECT_TRUE(LeftOver().empty());
        EXPECT_EQ(ExportedCount(), 0);
        // The first count could come from memory alone; after a restart it is taken from the
        // profile again.
        Restart();
        EXPECT_EQ(ExportedCount(), 0);
    }
}

TEST_F(Export, ARefusedEntryFreesItsPlaceUnderTheLimit) {
    qelDfTermFIO();
    env().setSetting("QELDOC", "NumOfExHandle", "1");
    PlantEntry(5000, Bytes{1, 2, 3});
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    int32_t h = 0;
    // The three-byte entry under 5000 fills the only place, and trying to start an export does not
    // examine it. The call to continue 5000 does, refuses it and removes it, which makes room for
    // the export below.
    EXPECT_EQ(Start(&h, 1, 0, 1), DF_EXPORT_LIMIT_REACHED);
    EXPECT_EQ(Next(5000, 64).rc, DF_INVALID_HANDLE);
    EXPECT_TRUE(ProfileKeys(ScbProfile(), "DOVRA").empty());
    h = Exported();
    // The helper reports a failed start without stopping the test, so the handle is checked before
    // it is drained.
    ASSERT_GE(h, QELDF_HANDLE_FIRST);
    ExpectSequence(Drain(h, 4096), Ddds(1, 3), Blocks(1, 3), 4096);
}

TEST_F(Export, StartUpDropsExportsOlderThanTheSettingSays) {
    const int32_t old = Exported();
    const int32_t fresh = Exported();
    ASSERT_EQ(LeftOver().size(), 12u);
    const long long now = static_cast<long long>(std::time(nullptr));
    ASSERT_FALSE(Recorded(fresh, "EXPORTED").empty());
    EXPECT_LE(std::llabs(std::atoll(Recorded(fresh, "EXPORTED").c_str()) - now), 5);
    // The time is kept as decimal seconds since the epoch. Moving it back 7200 seconds makes this
    // export two hours old without waiting.
    Record(old, "EXPORTED", std::to_string(now - 7200));
    // An export is dropped once its age exceeds the setting: 7200 is under 7300 and stays, but is
    // over 3600 and goes. The dropping case has to come last, because the earlier ones expect both
    // exports to be present.
    struct Case {
        const char* name;
        const char* maxAge;  // ExportMaxAge; null: missing
        bool oldKept;
    } cases[] = {
        {"missing: never", nullptr, true},
        {"zero: never", "0", true},
        {"older than two hours", "7300", true},
        {"older than an hour", "3600", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelDfTermFIO();
        env().setSetting("QELDOC", "ExportMaxAge", c.maxAge);
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        EXPECT_EQ(StoredEntry(old).empty(), !c.oldKept);
        EXPECT_EQ(LeftOver().size(), c.oldKept ? 12u : 6u);
        EXPECT_EQ(ExportedCount(), c.oldKept ? 2 : 1);
        if (!c.oldKept) {
            ExpectForgotten(old);
            EXPECT_EQ(Next(old, 64).rc, DF_INVALID_HANDLE);
        }
    }
    ExpectSequence(Drain(fresh, 4096), Ddds(1, 3), Blocks(1, 3), 4096);
    EXPECT_TRUE(LeftOver().empty());
}

// A number taken in the profile after this process started (by a process that started later
// and has exported since) is not taken again: the export moves on to a free number.
TEST_F(Export, AnExportAvoidsNumbersStoredAfterTheStart) {
    // The next numbers this process would issue, already held by stored entries.
    const int32_t probe = ScbCounter();
    // Has the full length of a real entry and a recognisable content, so any overwriting shows in
    // the comparison below.
    const Bytes foreign(720, 7);
    PlantEntry(probe + 1, foreign);
    PlantEntry(probe + 2, foreign);
    const int32_t h = Exported();
    EXPECT_GT(h, probe + 2);
    EXPECT_EQ(StoredEntry(probe + 1), foreign);
    EXPECT_EQ(StoredEntry(probe + 2), foreign);
    const Bytes mine = StoredEntry(h);
    ASSERT_EQ(mine.size(), 720u);
    EXPECT_EQ(I32(mine, 4), h);
    // The number stands in the entry header and again in the state. Both must follow when the
    // export moves on to a free number, as must the section of names checked next.
    EXPECT_EQ(I32(mine, 17 + 1), h);
    EXPECT_EQ(Recorded(h, "BLOCKNUM"), "3");
    ExpectSequence(Drain(h, 4096), Ddds(1, 3), Blocks(1, 3), 4096);
    ExpectForgotten(h);
}

TEST_F(Export, RecordedNamesOutsideTheExportDirectoryAreRefused) {
    const fs::path outside = fs::path(env().root()) / "outside";
    fs::create_directories(outside);
    // The file name itself is well formed, so only its directory can be the reason for refusing
    // it.
    const std::string victim = (outside / "QELC0000.TMP").string();
    const std::string exportDir = env().exportDir();
    fs::create_symlink(victim, exportDir + "/QELC9999.TMP");
    fs::create_directory_symlink(outside, exportDir + "/linked");
    // Each case replaces one value in the names of an otherwise sound export. The last leaves the
    // names alone but records 2 blocks, while the range 1 to 3 needs 3.
    struct Case {
        const char* name;
        const char* key;
        std::string value;
    } cases[] = {
        {"another directory", "DATA00001", victim},
        {"dot-dot step", "DATA00001", exportDir + "/../outside/QELC0000.TMP"},
        {"link to a file outside", "DATA00001", exportDir + "/QELC9999.TMP"},
        {"directory link", "DATA00001", exportDir + "/linked/QELC0000.TMP"},
        {"relative name", "DATA00001", "QELC0000.TMP"},
        {"descriptor prefix in the data table", "DATA00001", exportDir + "/QELD0000.TMP"},
        {"data prefix in the descriptor table", "DDD00001", exportDir + "/QELC0001.TMP"},
        {"not a temporary-file name", "DDD00000", exportDir + "/QELDDDDD.INI"},
        {"short number", "DATA00002", exportDir + "/QELC01.TMP"},
        {"count that differs from the range", "BLOCKNUM", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::WriteFile(victim, "keep me");
        const int32_t h = Exported();
        // Ended before the value is replaced, so the names are next loaded from the profile.
        qelDfTermFIO();
        Record(h, c.key, c.value);
        {
            qeltest::StdoutCapture quiet;
            ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        Piece p = Next(h, 64);
        // The stored entry itself passes, so the failure is a profile error and not an invalid
        // handle as for a malformed entry.
        EXPECT_EQ(p.rc, DF_PROFILE_ERROR);
        EXPECT_EQ(qeltest::ReadFile(victim), "keep me");
        EXPECT_TRUE(fs::is_symlink(exportDir + "/QELC9999.TMP"));
        // The sequence ended: both records are gone, and so is every file whose name passed.
        ExpectForgotten(h);
        EXPECT_LE(LeftOver().size(), 2u);  // the file a replaced entry named, and the link
        // Removes the file that no record names any more, so that the next case's count starts
        // from the link alone.
        for (const std::string& n : FilesIn(exportDir)) {
            // The length test must come first, since for a shorter name the unsigned subtraction
            // would wrap and substr would throw.
            if (n != "QELC9999.TMP" && n.size() > 4 && n.substr(n.size() - 4) == ".TMP") {
                fs::remove(exportDir + "/" + n);
            }
        }
    }
}

TEST_F(Export, OnlyOwnTemporaryNamesInTheExportDirectoryPass) {
    const std::string dir = env().exportDir();
    fs::create_directory(dir + "/QELC0007.TMP");
    fs::create_symlink(env().retrieveDir(), dir + "/sub");
    // A name passes only as the export directory, one slash, the prefix, four digits and .TMP in
    // capitals. The file need not exist: this test creates neither of the two names that pass.
    struct Case {
        std::string path;
        const char* prefix;
        bool passes;
    } cases[] = {
        {dir + "/QELC0000.TMP", "QELC", true},
        {dir + "/QELD9999.TMP", "QELD", true},
        {dir + "/QELC0000.TMP", "QELD", false},
        {dir + "/QELC0000.tmp", "QELC", false},
        {dir + "/QELC00000.TMP", "QELC", false},
        {dir + "/QELC00a0.TMP", "QELC", false},
        {dir + "/QELC0000.TMP.x", "QELC", false},
        {dir + "//QELC0000.TMP", "QELC", false},
        {dir + "/./QELC0000.TMP", "QELC", false},
        {dir + "/sub/QELC0000.TMP", "QELC", false},
        {dir + "/sub/../QELC0000.TMP", "QELC", false},
        {"QELC0000.TMP", "QELC", false},
        {env().retrieveDir() + "/QELC0000.TMP", "QELC", false},
        {"/QELC0000.TMP", "QELC", false},
        {dir + "/QELC0007.TMP", "QELC", false},  // a directory
        {dir + "/" + std::string(300, 'a') + "/QELC0000.TMP", "QELC", false},
        {"", "QELC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " as " + c.prefix);
        EXPECT_EQ(IsExportedTempName(c.path.c_str(), c.prefix), c.passes);
    }
    EXPECT_FALSE(IsExportedTempName(nullptr, "QELC"));
}

TEST_F(Export, AbortOfAnExportNeverLoadedHereRemovesEverything) {
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "in a later start" : "in the exporting start");
        const int32_t h = Exported();
        if (restarted) Restart();
        // qelDfAbortHandle leaves an exported handle alone.
        EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);
        EXPECT_EQ(LeftOver().size(), 6u);
        ScbState* state = nullptr;
        // In the first round this finds the entry still in memory; after the restart it has to be
        // imported from the profile.
        ASSERT_EQ(SearchSCB(QELDF_HANDLE_RETRIEVE, h, &state), DF_SUCCESS);
        auto* retrieve = dynamic_cast<RetrieveState*>(state);
        ASSERT_NE(retrieve, nullptr);
        // Finding the entry does not load its file names, so the abort below must fetch them from
        // the profile before it can delete the files.
        EXPECT_FALSE(retrieve->tablesLoaded);
        EXPECT_EQ(retrieve->status, kRetrievePrepared);
        ASSERT_NE(GetScbTypeOps(QELDF_HANDLE_RETRIEVE).abort, nullptr);
        EXPECT_EQ(GetScbTypeOps(QELDF_HANDLE_RETRIEVE).abort(*state), DF_SUCCESS);
        EXPECT_TRUE(LeftOver().empty());
        ExpectForgotten(h);
        EXPECT_EQ(retrieve->exported, 0);
        // The aborted entry stays in the table until one more call reports its status; that call
        // removes it, and the next no longer finds the handle.
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_STATUS);
        EXPECT_EQ(Next(h, 64).rc, DF_INVALID_HANDLE);
    }
}

// Collecting names to delete follows the keys a section really holds, not its count: a
// planted count of a million costs nothing, and a name beyond the recorded count is still
// found. A name outside the export directory stays out.
TEST_F(Export, CollectingRecordedNamesTakesOnlyTheKeysPresent) {
    const std::string dir = env().exportDir();
    qeltest::WriteFile(dir + "/QELD0007.TMP", "d");
    qeltest::WriteFile(dir + "/QELC0008.TMP", "c");
    const std::string outside = env().root() + "/QELC0009.TMP";
    qeltest::WriteFile(outside, "keep");
    // The state below covers a single block, so this count is wrong for it, and index 999 lies far
    // outside its range. The lenient load ignores both and goes by the keys it finds.
    Record(5000, "BLOCKNUM", "1000000");
    Record(5000, "DDD00000", dir + "/QELD0007.TMP");
    Record(5000, "DATA00999", dir + "/QELC0008.TMP");
    Record(5000, "DATA00001", outside);
    // Names the same file as DATA00999, so taking this key too would make two data names where one
    // is expected.
    Record(5000, "DATA1", dir + "/QELC0008.TMP");  // not an indexed key
    // Built by hand and never registered: loading names needs only the handle and the block range.
    RetrieveState recorded;
    recorded.handle = 5000;
    recorded.firstBlock = 1;
    recorded.lastBlock = 1;
    ASSERT_EQ(LoadRecordedNames(recorded, /*strict=*/false), DF_SUCCESS);
    ASSERT_EQ(recorded.dddFileNames.size(), 1u);
    ASSERT_EQ(recorded.dataFileNames.size(), 1u);
    EXPECT_STREQ(recorded.dddFileNames[0].data(), (dir + "/QELD0007.TMP").c_str());
    EXPECT_STREQ(recorded.dataFileNames[0].data(), (dir + "/QELC0008.TMP").c_str());
    // The strict load of the same section refuses its count.
    RetrieveState strict;
    strict.handle = 5000;
    strict.firstBlock = 1;
    strict.lastBlock = 1;
    EXPECT_EQ(LoadRecordedNames(strict, /*strict=*/true), DF_PROFILE_ERROR);
    // Deletes just the names collected, so the file outside, which never entered the lists,
    // remains.
    DeleteRetrieveTempFiles(recorded);
    EXPECT_FALSE(fs::exists(dir + "/QELD0007.TMP"));
    EXPECT_FALSE(fs::exists(dir + "/QELC0008.TMP"));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(Export, SaveAndPurgeOnlyTakeTheirOwnLiveEntry) {
    RetrieveState loose;  // not in the table
    loose.handle = 4000;
    EXPECT_EQ(SaveSCB(loose), DF_INVALID_HANDLE);
    EXPECT_EQ(PurgeSCB(loose), DF_INVALID_HANDLE);
    // A store entry has no stored form.
    ScbState* store = nullptr;
    ASSERT_EQ(RegisterSCB(QELDF_HANDLE_STORE, &store), DF_SUCCESS);
    EXPECT_EQ(SaveSCB(*store), DF_INVALID_HANDLE);
    // A state that claims another entry's number.
    loose.handle = store->handle;
    // The number is in the table, but it belongs to a different object, so a matching handle alone
    // is not enough.
    EXPECT_EQ(SaveSCB(loose), DF_INVALID_HANDLE);
    EXPECT_EQ(PurgeSCB(loose), DF_INVALID_HANDLE);
    UnRegisterSCB(store->handle);
    // An entry exported already is not exported twice.
    const int32_t h = Exported();
    ScbState* state = nullptr;
    ASSERT_EQ(SearchSCB(QELDF_HANDLE_RETRIEVE, h, &state), DF_SUCCESS);
    EXPECT_EQ(SaveSCB(*state), DF_INVALID_HANDLE);
    EXPECT_EQ(ExportedCount(), 1);
    EXPECT_TRUE(ProfileKeys(ScbProfile(), "DOVRA").size() == 1u);
    // Takes away the stored entry and the exported mark only; the state, its names and its files
    // stay until the abort below.
    EXPECT_EQ(PurgeSCB(*state), DF_SUCCESS);
    EXPECT_TRUE(ProfileKeys(ScbProfile(), "DOVRA").empty());
    EXPECT_EQ(ExportedCount(), 0);
    EXPECT_EQ(FindScb(h)->exported, 0);
    EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);  // no longer exported: the abort reaches it
    EXPECT_TRUE(LeftOver().empty());
    EXPECT_TRUE(ProfileApps(NamesProfile()).empty());
    EXPECT_EQ(Next(h, 64).rc, DF_INVALID_STATUS);
}

// The export directory is also the directory of store and retrieve files, so start-up purges
// it: the files of an exported retrieve must survive, other leftovers must not.
class ExportPurge : public Export {
protected:
    // With all three directories the same, the start-up purge has to tell exported files from
    // leftovers by more than their place.
    void Configure(qeltest::Environment& e) override {
        e.setSetting("QELDNOTES", "DirForStoreDoc", e.exportDir().c_str());
        e.setSetting("QELDNOTES", "DirForRetrieveDoc", e.exportDir().c_str());
    }
};

TEST_F(ExportPurge, StartUpSparesTheFilesOfExportedRetrieves) {
    const int32_t h = Exported();
    ASSERT_EQ(LeftOver().size(), 6u);
    qelDfTermFIO();  // this start's locks end here, as they would with its process
    // No stored entry or recorded name refers to this file, so start-up must remove it while the
    // six exported files beside it stay.
    const std::string leftover = env().exportDir() + "/QELT0042.TMP";
    qeltest::WriteFile(leftover, "old");
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    EXPECT_FALSE(qeltest::FileExists(leftover));
    EXPECT_EQ(LeftOver().size(), 6u);
    ExpectSequence(Drain(h, 1000), Ddds(1, 3), Blocks(1, 3), 1000);
    EXPECT_TRUE(LeftOver().empty());
}

}  // namespace
