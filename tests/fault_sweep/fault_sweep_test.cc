// fault_sweep_test.cc - fault sweeps through the exported functions: for a store of several
// files, a whole retrieve sequence (plain and exported), a copy, a move, a folder creation and
// a folder deletion, the 1st, 2nd, 3rd, ... call into the Notes stand-in (or, in a second
// instance of the document operations, into the host services) fails, one run per call
// number, until a run passes with no fault fired. Folder creation and deletion make no host
// call, so they are swept through the Notes stand-in only. After every run:
//   - the function returned success or a code its interface documents for it;
//   - every database below the environment passes PRAGMA integrity_check;
//   - documents are whole or absent (a stored or copied document reads back byte for byte, a
//     failed one left nothing; a move leaves the document in its source or its destination,
//     both only with 325), folders are whole or absent;
//   - a failed sequence no longer has its handle;
//   - no temporary file of the library is left anywhere in the environment;
//   - the process has as many open descriptors as before the run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "copy_test_util.h"
#include "inotes_fault.h"
#include "qeldf.h"
#include "qelhost_fault.h"
#include "qeltest_env.h"
#include "notes_fault_probe.h"
#include "sweep_check.h"

namespace {

using qeldf_copy_test::RetrieveAll;
using qeldf_copy_test::RetrievedBlock;
using qeldf_test::CountDocuments;
using qeldf_test::DbTitle;
using qeldf_test::EntryOf;
using qeldf_test::EntryText;

// Where the faults of one instance go: the Notes stand-in or the host services.
struct Injector {
    const char* name;
    void (*arm)(uint32_t nth);
    uint32_t (*fired)();
    std::string (*failedOperation)();  // "" when unknown
    void (*disarm)();
};

// Test names and messages show the injector by its name.
void PrintTo(const Injector& injector, std::ostream* os) { *os << injector.name; }

const Injector kNotes = {
    "Notes",
    [](uint32_t nth) {
        sweep::NotesFaultForgetOperation();
        NotesFaultSet("*", nth, NOTES_ERR_DB_IO);
    },
    NotesFaultFired, sweep::NotesFaultLastOperation, NotesFaultReset};
// The compression of each piece of a large attachment, done on the piece workers: the 1st, 2nd,
// ... piece of the store fails.
const Injector kPieces = {
    "pieces",
    [](uint32_t nth) {
        sweep::NotesFaultForgetOperation();
        NotesFaultSet("CompressPiece", nth, NOTES_ERR_MEMORY);
    },
    NotesFaultFired, sweep::NotesFaultLastOperation, NotesFaultReset};
const Injector kHost = {
    "host", [](uint32_t nth) { QelHostFaultSet("*", nth, QEL_HOST_ERROR_IO); },
    QelHostFaultFired,
    [] {
        char name[64] = "";
        QelHostFaultLastOperation(name, sizeof name);
        return std::string(name);
    },
    QelHostFaultClear};

// Calls that release what an earlier call gave. When one of them is the failed call, what it
// should have released stays (the platform leaves a handle open when its close fails, as the
// library cannot close it again), so the run's descriptor count is not compared. A named lock
// that fails to be let go stays held until Notes ends; one that fails to be taken holds nothing.
bool IsRelease(const std::string& operation) {
    static const std::set<std::string> releases = {
        "NSFDbClose",  "NSFNoteClose", "NotesTerm",    "NotesTermThread", "DosClose",
        "DosFindClose", "DosFreeModule", "PrfCloseProfile", "WinTerminate",
        "NSFDbNamedLock"};
    return releases.count(operation) != 0;
}

// Far more calls than any of the operations below makes; reaching it means a sweep that never
// ends with a clean run.
constexpr uint32_t kCallLimit = 20000;

// The files of the stored document: a raw image in one segment, a raw image in two segments
// and a TIFF file that ends the document. Raw images keep their descriptor.
const std::string kImage = std::string("raw image\0\x01\x02\xff", 13);
const std::string kLarge(70000, '\x5a');
const std::string kTiff("II*\0sweep tiff", 14);

QelDfDdd Descriptor(int32_t format, uint8_t fill) {
    QelDfDdd d{};
    d.dataFormat = format;
    for (size_t i = 0; i < sizeof d.description; ++i) {
        d.description[i] = static_cast<uint8_t>(fill + i);
    }
    return d;
}

std::string Bytes(const QelDfDdd& d) {
    return std::string(reinterpret_cast<const char*>(&d), sizeof d);
}

// The union of the codes the interface documents for the calls of an operation (argument and
// state refusals left out: the sweeps pass valid arguments in a valid order).
using Codes = std::set<int32_t>;
const Codes kStoreCodes = {DF_FAILURE,          DF_PROFILE_ERROR,          DF_FILE_OPEN_ERROR,
                           DF_MEMORY_ERROR,     DF_WRITE_ERROR,            DF_DOCUMENT_MAX_REACHED,
                           DF_NOTES_DB_OPEN_ERROR, DF_NOTES_SEARCH_ERROR,  DF_NOTES_NOTE_CREATE_ERROR,
                           DF_FOLDER_NOT_FOUND, DF_NOTES_NOTE_UPDATE_ERROR, DF_NOTES_ITEM_SETTEXT_ERROR,
                           DF_ATTACH_ERROR,     DF_HOTSPOT_ERROR,          DF_IDTABLE_OPEN_ERROR,
                           DF_AGENT_PREPARE_ERROR, DF_AGENT_RUN_ERROR,     DF_NOTES_THREAD_INIT_ERROR,
                           DF_ACCESS_REJECTED,  DF_DISK_FULL};
const Codes kRetrieveCodes = {
    DF_FAILURE,         DF_PROFILE_ERROR,       DF_FILE_OPEN_ERROR,    DF_READ_ERROR,
    DF_MEMORY_ERROR,    DF_SEEK_ERROR,          DF_EXPORT_LIMIT_REACHED, DF_WRITE_ERROR,
    DF_NOTES_DB_OPEN_ERROR, DF_NOTES_SEARCH_ERROR, DF_FOLDER_NOT_FOUND, DF_IDTABLE_OPEN_ERROR,
    DF_NOTES_THREAD_INIT_ERROR, DF_DOCUMENT_NOT_FOUND, DF_ACCESS_REJECTED, DF_DISK_FULL,
    DF_INVALID_BLOCK_NUMBER};
const Codes kCopyCodes = {
    DF_FILE_OPEN_ERROR,          DF_MEMORY_ERROR,            DF_NOTES_DB_OPEN_ERROR,
    DF_NOTES_NOTE_CREATE_ERROR,  DF_NOTES_NOTE_UPDATE_ERROR, DF_NOTES_ITEM_SETTEXT_ERROR,
    DF_NOTES_ITEM_INFO_ERROR,    DF_NOTES_ITEM_APPEND_ERROR, DF_NOTES_THREAD_INIT_ERROR,
    DF_DOCUMENT_NOT_FOUND,       DF_SOURCE_FOLDER_NOT_FOUND, DF_DEST_FOLDER_NOT_FOUND,
    DF_SOURCE_ACCESS_REJECTED,   DF_DEST_ACCESS_REJECTED};
Codes MoveCodes() {
    Codes c = kCopyCodes;
    c.insert(DF_NOTES_NOTE_DELETE_ERROR);
    return c;
}
// 314 besides the listed codes: the search of the folder ID table for the lowest free ID
// fails with it, and the entry step returns what that search returned.
const Codes kCreateFolderCodes = {
    DF_MEMORY_ERROR,        DF_NO_DB_NAME,          DF_NOTES_DB_OPEN_ERROR, DF_NOTES_SEARCH_ERROR,
    DF_NOTES_DB_TITLE_ERROR, DF_NOTES_DB_COPY_ERROR, DF_TEMPLATE_OPEN_ERROR,
    DF_IDTABLE_OPEN_ERROR,  DF_IDTABLE_CREATE_ERROR, DF_IDTABLE_WRITE_ERROR,
    DF_NOTES_THREAD_INIT_ERROR};
const Codes kDeleteFolderCodes = {
    DF_NOTES_DB_OPEN_ERROR, DF_NOTES_SEARCH_ERROR, DF_NOTES_DB_DELETE_ERROR, DF_FOLDER_NOT_FOUND,
    DF_IDTABLE_OPEN_ERROR,  DF_IDTABLE_DELETE_ERROR, DF_NOTES_THREAD_INIT_ERROR,
    DF_ACCESS_REJECTED,     DF_FOLDER_NOT_EMPTY};

// Note IDs of the documents of a database.
std::set<NotesNoteId> DocumentIds(const std::string& dbPath) {
    qeldf_test::OpenDb db(dbPath);
    std::set<NotesNoteId> ids;
    if (!db.ok()) return ids;
    NSFSearch(
        db.get(), 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
        [](void* context, NotesDbHandle, NotesNoteId id, uint16_t) -> NotesStatus {
            static_cast<std::set<NotesNoteId>*>(context)->insert(id);
            return NOTES_OK;
        },
        &ids, nullptr);
    return ids;
}

// The number a query of one value over a database file answers, read from outside the
// library; -1 when the file cannot be read.
int64_t QueryNumber(const std::string& dbPath, const char* sql) {
    sqlite3* db = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 30000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Database files directly in a directory.
std::set<std::string> DatabaseFiles(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".nsf") names.insert(e.path().string());
    }
    return names;
}

// Runs a call of the library with its standard output captured (level-2 traces go there) and
// returns its result; the capture ends before the caller's checks report anything.
template <class Call>
auto Quiet(Call call) {
    qeltest::StdoutCapture quiet;
    return call();
}

std::string CodeText(int32_t code) {
    const char* name = qelDfCodeName(code);
    return std::to_string(code) + " (" + (name ? name : "unknown") + ")";
}

// The library started in a throw-away environment with the public default folder 0, a source
// folder 1 and a destination folder 2; the faults go where injector_ says.
class FaultSweepBase : public ::testing::Test {
protected:
    explicit FaultSweepBase(const Injector& injector) : injector_(injector) {}

    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        ASSERT_EQ(Quiet(qelDfInitFIO), DF_SUCCESS);
        for (int32_t expected = 0; expected < 3; ++expected) {
            int32_t id = -1;
            ASSERT_EQ(Quiet([&] { return qelDfCreateFolder(0, 0, "Ann", 3, "Sweep", 5, &id, 0); }),
                      DF_SUCCESS);
            ASSERT_EQ(id, expected);
        }
    }
    void TearDown() override {
        NotesFaultReset();
        QelHostFaultClear();
        qelDfTermFIO();
        env_.reset();
    }

    std::string FolderDb(int32_t folder) const {
        std::string name = EntryText(*env_, folder, "DbFileName");
        if (name.empty() || name == "<none>") return "";
        return name[0] == '/' ? name : env_->dataDir() + "/" + name;
    }

    // The store sequence of the three files into a folder; the first code that is not 0 (or
    // 0), the handle it used and the new note's ID.
    struct StoreRun {
        int32_t result = 0;
        int32_t handle = 0;
        int32_t noteId = 0;
    };
    static StoreRun StoreSequence(int32_t folder) {
        StoreRun run;
        const std::string owner = "Ann Owner", comment = "swept";
        run.result = qelDfStoreDoc(&folder, &run.handle, QELDF_DOCTYPE_BLOCKS, 0, 0, owner.data(),
                                   static_cast<int32_t>(owner.size()), comment.data(),
                                   static_cast<int32_t>(comment.size()));
        if (run.result != DF_SUCCESS) return run;
        const QelDfDdd image = Descriptor(QELDF_FORMAT_IMG, 0x10);
        const QelDfDdd large = Descriptor(QELDF_FORMAT_BLA, 0x40);
        const QelDfDdd tiff = Descriptor(QELDF_FORMAT_TIF, 0);
        const std::vector<std::function<int32_t()>> steps = {
            [&] { return qelDfStoreDDD(run.handle, 0, 0, &image); },
            [&] { return qelDfStoreData(run.handle, 1, 1, 0, kImage.data(), 13, nullptr); },
            [&] { return qelDfStoreDDD(run.handle, 0, 0, &large); },
            [&] { return qelDfStoreData(run.handle, 1, 0, 0, kLarge.data(), 1000, nullptr); },
            [&] {
                return qelDfStoreData(run.handle, 0, 1, 0, kLarge.data() + 1000,
                                      static_cast<int32_t>(kLarge.size() - 1000), nullptr);
            },
            [&] { return qelDfStoreDDD(run.handle, 0, 0, &tiff); },
            [&] {
                return qelDfStoreData(run.handle, 1, 1, 1, kTiff.data(),
                                      static_cast<int32_t>(kTiff.size()), &run.noteId);
            },
        };
        for (const auto& step : steps) {
            run.result = step();
            if (run.result != DF_SUCCESS) break;
        }
        return run;
    }

    // What a stored document reads back as: raw images with their own descriptor, the TIFF
    // file with the descriptor made from its type.
    static std::vector<RetrievedBlock> StoredBlocks() {
        QelDfDdd tiff{};
        tiff.dataFormat = QELDF_FORMAT_TIF;
        for (int i = 0; i < 4; ++i) tiff.description[i] = 0xff;
        return {{Bytes(Descriptor(QELDF_FORMAT_IMG, 0x10)), kImage},
                {Bytes(Descriptor(QELDF_FORMAT_BLA, 0x40)), kLarge},
                {Bytes(tiff), kTiff}};
    }

    int32_t StoreClean(int32_t folder) {
        const StoreRun run = Quiet([&] { return StoreSequence(folder); });
        EXPECT_EQ(run.result, DF_SUCCESS);
        EXPECT_NE(run.noteId, 0);
        return run.noteId;
    }

    // Deletes a document with no fault armed, so that the folders keep their size from run to
    // run (storing counts the folder's documents, so every kept one would lengthen the sweep).
    static void Remove(int32_t folder, int32_t noteId) {
        EXPECT_EQ(Quiet([&] { return qelDfDeleteDoc(&folder, noteId); }), DF_SUCCESS)
            << "folder " << folder;
    }

    // One run: the operation with the n-th call failed, then the checks every run shares.
    // act returns the operation's code; check looks at what the operation left.
    void Sweep(const Codes& allowed, const std::function<void()>& prepare,
               const std::function<int32_t()>& act,
               const std::function<void(int32_t result)>& check) {
        const Injector& injector = injector_;
        bool clean = false;
        uint32_t failedRuns = 0;  // runs in which a call was made to fail
        for (uint32_t nth = 1; nth <= kCallLimit && !clean; ++nth) {
            SCOPED_TRACE(std::string(injector.name) + " call " + std::to_string(nth) +
                         " failed");
            prepare();
            if (HasFatalFailure()) return;
            const int descriptors = sweep::OpenDescriptors();
            int32_t result = 0;
            uint32_t fired = 0;
            std::string failed;
            {
                qeltest::StdoutCapture quiet;
                injector.arm(nth);
                result = act();
                fired = injector.fired();
                failed = injector.failedOperation();
                injector.disarm();
            }
            SCOPED_TRACE("the failed call: " + (failed.empty() ? "(none or unknown)" : failed));
            lastFailed_ = failed;
            if (!IsRelease(failed)) {
                EXPECT_EQ(sweep::OpenDescriptors(), descriptors) << "descriptors left open";
            } else {
                // What the failed release kept stays open in the platform until Notes ends;
                // a restart of the library ends it, so that later runs start clean.
                Quiet(qelDfTermFIO);
                ASSERT_EQ(Quiet(qelDfInitFIO), DF_SUCCESS);
            }
            if (fired == 0) {
                EXPECT_EQ(result, DF_SUCCESS) << CodeText(result);
                clean = true;
            } else {
                ++failedRuns;
                EXPECT_TRUE(result == DF_SUCCESS || allowed.count(result))
                    << "undocumented code " << CodeText(result);
            }
            check(result);
            int checked = 0;
            EXPECT_EQ(sweep::IntegrityProblems(env_->root(), &checked),
                      std::vector<std::string>{});
            EXPECT_GE(checked, 5);  // table, template, three folders (and mail files)
            EXPECT_EQ(sweep::TemporaryFiles(env_->root()), std::vector<std::string>{});
            if (HasFailure()) return;  // the first faulty run says enough
        }
        EXPECT_TRUE(clean) << "no run without a fault within " << kCallLimit << " calls";
        EXPECT_GT(failedRuns, 0u) << "the faults never reached the operation";
    }

    const Injector& injector_;
    std::unique_ptr<qeltest::Environment> env_;
    std::string lastFailed_;  // the call the current run failed ("" when unknown)
};

// The document operations, swept once through each injector.
class FaultSweep : public FaultSweepBase, public ::testing::WithParamInterface<Injector> {
protected:
    FaultSweep() : FaultSweepBase(GetParam()) {}
};

// The folder operations: they call the Notes stand-in only.
class FolderFaultSweep : public FaultSweepBase {
protected:
    FolderFaultSweep() : FaultSweepBase(kNotes) {}
};

// A store of one file large enough to be compressed a batch of pieces at a time on several
// cores, with the compression of one piece failed.
class PieceFaultSweep : public FaultSweepBase {
protected:
    PieceFaultSweep() : FaultSweepBase(kPieces) {}
    void SetUp() override {
        FaultSweepBase::SetUp();
        // The pieces on a pool of 7 threads, whatever the machine's load.
        std::ifstream in(env_->notesIni());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        lines.push_back("AttachmentThreads=7");
        env_->writeNotesIni(lines);
    }
};

TEST_P(FaultSweep, StoreOfSeveralFilesIsWholeOrAbsent) {
    StoreRun run;
    int32_t before = 0;
    std::set<NotesNoteId> idsBefore;
    Sweep(
        kStoreCodes,
        [&] {
            idsBefore = DocumentIds(FolderDb(1));
            before = static_cast<int32_t>(idsBefore.size());
        },
        [&] {
            run = StoreSequence(1);
            return run.result;
        },
        [&](int32_t result) {
            if (result == DF_SUCCESS && run.noteId == 0 && lastFailed_ == "NSFNoteGetId") {
                // The note was saved; only reading its ID back from the open note failed, a
                // read the platform cannot fail but for a stale handle. The document is whole,
                // the caller just does not learn its ID.
                std::vector<NotesNoteId> added;
                for (NotesNoteId id : DocumentIds(FolderDb(1))) {
                    if (!idsBefore.count(id)) added.push_back(id);
                }
                ASSERT_EQ(added.size(), 1u);
                EXPECT_EQ(RetrieveAll(1, static_cast<int32_t>(added[0])), StoredBlocks());
                Remove(1, static_cast<int32_t>(added[0]));
                return;
            }
            if (result == DF_SUCCESS) {
                ASSERT_NE(run.noteId, 0);
                EXPECT_EQ(CountDocuments(FolderDb(1)), before + 1);
                EXPECT_EQ(RetrieveAll(1, run.noteId), StoredBlocks());
                Remove(1, run.noteId);
                return;
            }
            EXPECT_EQ(CountDocuments(FolderDb(1)), before) << "a failed store saved a document";
            if (run.handle != 0) {  // the failed call ended the sequence
                EXPECT_EQ(Quiet([&] { return qelDfStoreData(run.handle, 0, 1, 1, "x", 1, nullptr); }),
                          DF_INVALID_HANDLE);
            }
        });
}


TEST_P(FaultSweep, RetrieveSequenceDeliversAllOrEndsCleanly) {
    const int32_t id = StoreClean(1);
    ASSERT_EQ(RetrieveAll(1, id), StoredBlocks());
    for (int32_t exportFlag : {0, 1}) {
        SCOPED_TRACE(exportFlag ? "exported" : "not exported");
        int32_t handle = 0;
        std::vector<RetrievedBlock> blocks;
        Sweep(
            kRetrieveCodes, [] {},
            [&] {
                blocks.clear();
                handle = 0;
                int32_t folder = 1;
                int32_t rc = qelDfRetrieveDoc(&folder, id, 1, 0, &handle, exportFlag);
                std::vector<char> buffer(4096);
                while (rc == DF_SUCCESS) {
                    int32_t kind = -1, size = static_cast<int32_t>(buffer.size());
                    QelDfSegmentFlags flags{};
                    rc = qelDfRetrieveNext(handle, &kind, &flags, buffer.data(), &size);
                    if (rc != DF_SUCCESS) break;
                    if (kind == QELDF_KIND_DDD) {
                        blocks.push_back({std::string(buffer.data(), static_cast<size_t>(size)), ""});
                    } else if (!blocks.empty()) {
                        blocks.back().data.append(buffer.data(), static_cast<size_t>(size));
                    }
                    if (flags.endOfRange) break;
                }
                return rc;
            },
            [&](int32_t result) {
                if (result == DF_SUCCESS) {
                    EXPECT_EQ(blocks, StoredBlocks());
                } else if (handle != 0) {
                    int32_t kind = 0, size = 64;
                    QelDfSegmentFlags flags{};
                    char buffer[64];
                    EXPECT_EQ(Quiet([&] {
                                  return qelDfRetrieveNext(handle, &kind, &flags, buffer, &size);
                              }),
                              DF_INVALID_HANDLE);
                }
                // The document itself is untouched.
                EXPECT_EQ(RetrieveAll(1, id), StoredBlocks());
            });
        if (HasFailure()) return;
    }
}

TEST_P(FaultSweep, CopyLeavesTheSourceAndAWholeCopyOrNone) {
    const int32_t id = StoreClean(1);
    int32_t newId = -3;
    int32_t before = 0;
    Sweep(
        kCopyCodes,
        [&] {
            newId = -3;
            before = CountDocuments(FolderDb(2));
        },
        [&] {
            int32_t source = 1, destination = 2;
            return qelDfCopyDoc(&source, id, &destination, 0, &newId);
        },
        [&](int32_t result) {
            EXPECT_EQ(RetrieveAll(1, id), StoredBlocks()) << "the source changed";
            if (result == DF_SUCCESS) {
                EXPECT_EQ(CountDocuments(FolderDb(2)), before + 1);
                EXPECT_EQ(RetrieveAll(2, newId), StoredBlocks());
                Remove(2, newId);
            } else {
                EXPECT_EQ(CountDocuments(FolderDb(2)), before) << "a failed copy left a copy";
                EXPECT_EQ(newId, -3);
            }
        });
}

TEST_P(FaultSweep, MoveLeavesTheDocumentInSourceOrDestination) {
    int32_t id = 0, newId = -3;
    int32_t inSource = 0, inDestination = 0;
    Sweep(
        MoveCodes(),
        [&] {
            id = StoreClean(1);
            newId = -3;
            inSource = CountDocuments(FolderDb(1));
            inDestination = CountDocuments(FolderDb(2));
        },
        [&] {
            int32_t source = 1, destination = 2;
            return qelDfMoveDoc(&source, id, &destination, 0, &newId);
        },
        [&](int32_t result) {
            const bool moved = result == DF_SUCCESS || result == DF_NOTES_NOTE_DELETE_ERROR;
            const bool sourceKept = result != DF_SUCCESS;
            EXPECT_EQ(CountDocuments(FolderDb(1)), inSource - (sourceKept ? 0 : 1));
            EXPECT_EQ(CountDocuments(FolderDb(2)), inDestination + (moved ? 1 : 0));
            if (sourceKept) {
                EXPECT_EQ(RetrieveAll(1, id), StoredBlocks()) << "source damaged";
                Remove(1, id);
            }
            if (moved) {
                EXPECT_EQ(RetrieveAll(2, newId), StoredBlocks()) << "destination not whole";
                Remove(2, newId);
            } else {
                EXPECT_EQ(newId, -3);
            }
        });
}

// Two full batches of 64 pieces of 32 KB and three pieces more, half text and half noise per
// 64 KB, stored in segments of 64 KB: whichever piece fails, the store fails with a documented
// code and leaves neither a document nor any object row or chunk of its data behind.
TEST_F(PieceFaultSweep, LargeFileStoreIsWholeOrAbsentWhicheverPieceFails) {
    std::string huge((2 * 64 + 3) * 32 * 1024, '\0');
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < huge.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        huge[i] = (i & 0xFFFF) < 0x8000 ? static_cast<char>(state) : "large piece text "[i % 17];
    }
    const QelDfDdd descriptor = Descriptor(QELDF_FORMAT_BLA, 0x40);
    int32_t before = 0;
    int32_t noteId = 0;
    auto objectRows = [&] {
        return QueryNumber(FolderDb(1), "SELECT (SELECT count(*) FROM objects) +"
                                        " (SELECT count(*) FROM object_chunks)");
    };
    Sweep(
        kStoreCodes, [&] { before = CountDocuments(FolderDb(1)); },
        [&] {
            int32_t folder = 1, handle = 0;
            noteId = 0;
            int32_t rc = qelDfStoreDoc(&folder, &handle, QELDF_DOCTYPE_BLOCKS, 0, 0, "Ann", 3, "big", 3);
            if (rc == DF_SUCCESS) rc = qelDfStoreDDD(handle, 0, 0, &descriptor);
            constexpr size_t kSegment = 64 * 1024;
            for (size_t at = 0; rc == DF_SUCCESS && at < huge.size(); at += kSegment) {
                const bool last = at + kSegment >= huge.size();
                const size_t n = std::min(kSegment, huge.size() - at);
                rc = qelDfStoreData(handle, at == 0, last, last, huge.data() + at,
                                    static_cast<int32_t>(n), last ? &noteId : nullptr);
            }
            return rc;
        },
        [&](int32_t result) {
            if (result == DF_SUCCESS) {
                ASSERT_NE(noteId, 0);
                const std::vector<RetrievedBlock> want = {{Bytes(descriptor), huge}};
                EXPECT_TRUE(RetrieveAll(1, noteId, 64 * 1024) == want) << "the document differs";
                Remove(1, noteId);
            } else {
                EXPECT_EQ(CountDocuments(FolderDb(1)), before) << "a failed store saved a document";
            }
            EXPECT_EQ(objectRows(), 0) << "attachment data left behind";
        });
}

// The folder operations are swept through the Notes stand-in only because they make no host
// call: the first host call of either would fail here. Should they come to make one, they
// belong in FaultSweep, swept through both.
TEST_F(FolderFaultSweep, FolderOperationsMakeNoHostCall) {
    int32_t id = -1;
    QelHostFaultSet("*", 1, QEL_HOST_ERROR_IO);
    const int32_t created =
        Quiet([&] { return qelDfCreateFolder(0, 0, "Ann", 3, "Hostless", 8, &id, 0); });
    int32_t folder = id;
    const int32_t deleted = Quiet([&] { return qelDfDeleteFolder(&folder); });
    char failed[64] = "";
    QelHostFaultLastOperation(failed, sizeof failed);
    const uint32_t fired = QelHostFaultFired();
    QelHostFaultClear();
    EXPECT_EQ(fired, 0u) << "host call " << failed;
    EXPECT_EQ(created, DF_SUCCESS) << CodeText(created);
    EXPECT_EQ(deleted, DF_SUCCESS) << CodeText(deleted);
}

TEST_F(FolderFaultSweep, FolderCreationIsWholeOrAbsent) {
    int32_t id = -1;
    int32_t entries = 0;
    std::set<std::string> databases;
    Sweep(
        kCreateFolderCodes,
        [&] {
            id = -1;
            entries = CountDocuments(env_->folderIdTable());
            databases = DatabaseFiles(env_->dataDir());
        },
        [&] { return qelDfCreateFolder(0, 0, "Ann", 3, "Created", 7, &id, 0); },
        [&](int32_t result) {
            if (result == DF_SUCCESS) {
                EXPECT_EQ(CountDocuments(env_->folderIdTable()), entries + 1);
                ASSERT_NE(EntryOf(*env_, id), 0u);
                // A text translation has no status to fail with: failed, it gives an empty
                // text, which the library cannot tell from an empty owner or title.
                const bool translationFailed = lastFailed_ == "OSTranslate";
                const std::string owner = EntryText(*env_, id, "FolderOwnerName");
                const std::string title = DbTitle(FolderDb(id));
                EXPECT_TRUE(owner == "Ann" || (translationFailed && owner.empty())) << owner;
                EXPECT_TRUE(title == "Created" || (translationFailed && title.empty())) << title;
                EXPECT_EQ(CountDocuments(FolderDb(id)), 0);
                // Taken away again, so that every run searches the same names.
                int32_t folder = id;
                EXPECT_EQ(Quiet([&] { return qelDfDeleteFolder(&folder); }), DF_SUCCESS);
                return;
            }
            EXPECT_EQ(CountDocuments(env_->folderIdTable()), entries)
                << "a failed creation left a folder entry";
            if (id >= 0) {
                EXPECT_EQ(EntryOf(*env_, id), 0u);
            }
            // A failed creation deletes the database it made; only a failed deletion itself
            // leaves it (removed here, so that the runs stay alike).
            for (const std::string& path : DatabaseFiles(env_->dataDir())) {
                if (databases.count(path)) continue;
                EXPECT_EQ(lastFailed_, "NSFDbDelete") << path << " left by a failed creation";
                NSFDbDelete(path.c_str());
            }
        });
}

TEST_F(FolderFaultSweep, FolderDeletionIsWholeOrAbsent) {
    int32_t id = -1;
    std::string path;
    Sweep(
        kDeleteFolderCodes,
        [&] {
            id = -1;
            ASSERT_EQ(Quiet([&] { return qelDfCreateFolder(0, 0, "Ann", 3, "Doomed", 6, &id, 0); }),
                      DF_SUCCESS);
            path = FolderDb(id);
            ASSERT_TRUE(std::filesystem::exists(path));
        },
        [&] {
            int32_t folder = id;
            return qelDfDeleteFolder(&folder);
        },
        [&](int32_t result) {
            const bool entry = EntryOf(*env_, id) != 0;
            const bool database = std::filesystem::exists(path);
            if (result == DF_SUCCESS) {
                EXPECT_FALSE(entry);
                EXPECT_FALSE(database);
            } else if (result == DF_IDTABLE_OPEN_ERROR || result == DF_IDTABLE_DELETE_ERROR) {
                // Entry kept; the database is gone when the entry failed after it.
                EXPECT_TRUE(entry);
            } else {
                EXPECT_TRUE(entry);
                EXPECT_TRUE(database);
                EXPECT_EQ(DbTitle(path), "Doomed");
            }
            // What the failed deletion kept goes now, so that the table keeps its size.
            if (database) {
                int32_t folder = id;
                EXPECT_EQ(Quiet([&] { return qelDfDeleteFolder(&folder); }), DF_SUCCESS);
            } else if (entry) {
                qeldf_test::OpenDb table(env_->folderIdTable());
                // Forced: after a failed close the entry's note is still open in the stand-in.
                EXPECT_EQ(NSFNoteDelete(table.get(), EntryOf(*env_, id), NOTES_DELETE_FORCE),
                          NOTES_OK);
            }
        });
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSweep, ::testing::Values(kNotes, kHost),
                         [](const ::testing::TestParamInfo<Injector>& info) {
                             return std::string(info.param.name == std::string("Notes")
                                                    ? "NotesCalls"
                                                    : "HostCalls");
                         });

}  // namespace
