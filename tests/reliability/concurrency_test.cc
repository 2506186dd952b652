// concurrency_test.cc - several worker processes store documents into one folder at the same
// time while others list it (qelDfGetDocDescription, qelDfGetFolderDescription) and retrieve
// what they listed. Every store that reported success is found afterwards and nothing else is,
// the counts agree, every document is whole, and no call fails except where a limit says so.
// A third run has the writers delete every second document they stored as they go.
//
// The document limit: qelDfStoreDoc counts the folder's saved documents and refuses when the
// count is not below MaxDocInFolder; the document is saved only by the last qelDfStoreData of
// its sequence, and nothing holds the folder between the two. A document that passed the
// check but is not saved yet is not counted by anyone else's check. So once the folder holds
// MaxDocInFolder documents, every store that had passed its check before that moment still
// saves: with P processes, each running one store at a time, at most P - 1 such stores are in
// flight besides the one that reached the limit, and a folder ends with at most
// MaxDocInFolder + P - 1 documents. Stores that begin after the limit is reached get
// DF_DOCUMENT_MAX_REACHED.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "qeldf.h"
#include "qeltest_env.h"
#include "rel_check.h"
#include "rel_docs.h"

namespace {

struct Case {
    const char* name;
    const char* maxDocInFolder;  // null: the default limit (1024), above what is stored
    int writers;
    int each;                    // documents each writer stores
    int readers;
    bool deletes;                // each writer deletes every second document it stored
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

int32_t QuietInit() {
    qeltest::StdoutCapture quiet;
    return qelDfInitFIO();
}

// Starts the library, creates the folder the workers share and ends the library again. Folder
// 0 delivers to mail for some owners, so the workers use folder 1.
void MakeBusyFolder(int32_t* folder) {
    ASSERT_EQ(QuietInit(), DF_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Rel", 3, "Busy", 4, folder, 0), DF_SUCCESS);
    }
    qelDfTermFIO();
}

class Concurrency : public ::testing::TestWithParam<Case> {};

TEST_P(Concurrency, EveryReportedStoreIsFoundAndCountsAreExact) {
    const Case c = GetParam();
    rel::MemoryBackedTemp inMemory;
    qeltest::Environment env;
    if (c.maxDocInFolder) env.setSetting("QELDNOTES", "MaxDocInFolder", c.maxDocInFolder);
    int32_t folder = -1;
    ASSERT_NO_FATAL_FAILURE(MakeBusyFolder(&folder));

    const std::string stop = env.root() + "/stop";
    std::vector<std::unique_ptr<rel::Child>> writers, readers;
    std::vector<std::string> writerLogs, readerLogs;
    for (int w = 0; w < c.writers; ++w) {
        writerLogs.push_back(env.root() + "/writer" + std::to_string(w) + ".log");
        writers.push_back(std::make_unique<rel::Child>(
            c.deletes ? std::vector<std::string>{QELREL_CHILD, "store", std::to_string(c.each),
                                                 std::to_string(folder),
                                                 std::to_string(10000 * (w + 1)), "delete",
                                                 writerLogs.back()}
                      : std::vector<std::string>{QELREL_CHILD, "store", std::to_string(c.each),
                                                 std::to_string(folder),
                                                 std::to_string(10000 * (w + 1)),
                                                 writerLogs.back()},
            writerLogs.back()));
    }
    for (int r = 0; r < c.readers; ++r) {
        readerLogs.push_back(env.root() + "/reader" + std::to_string(r) + ".log");
        readers.push_back(std::make_unique<rel::Child>(
            std::vector<std::string>{QELREL_CHILD, "read", std::to_string(folder), stop,
                                     readerLogs.back()},
            readerLogs.back()));
    }
    usleep(300 * 1000);  // every worker through its start-up
    for (auto& p : writers) p->release();
    for (auto& p : readers) p->release();
    for (size_t w = 0; w < writers.size(); ++w) {
        const int status = writers[w]->wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << w << " status " << status << ": "
            << qeltest::ReadFile(writerLogs[w] + ".stderr");
    }
    qeltest::WriteFile(stop, "");
    for (size_t r = 0; r < readers.size(); ++r) {
        const int status = readers[r]->wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "reader " << r << " status " << status << ": "
            << qeltest::ReadFile(readerLogs[r] + ".stderr");
    }

    // What the writers say they stored.
    std::map<int32_t, uint32_t> reported;  // note ID -> sequence number
    int refused = 0, stored = 0;
    for (size_t w = 0; w < writerLogs.size(); ++w) {
        const std::vector<std::string> lines = rel::Lines(writerLogs[w]);
        EXPECT_EQ(lines.size(), static_cast<size_t>(c.deletes ? c.each + c.each / 2 : c.each))
            << "writer " << w;
        std::map<uint32_t, int32_t> ids;  // this writer's sequence numbers -> note IDs
        for (const std::string& line : lines) {
            std::istringstream in(line);
            std::string tag;
            int64_t seq = -1, rc = -99, id = 0;
            in >> tag >> seq >> rc >> id;
            if (tag == "D") {
                EXPECT_EQ(rc, DF_SUCCESS) << "writer " << w << ": " << line;
                EXPECT_EQ(reported.erase(ids[static_cast<uint32_t>(seq)]), 1u) << line;
            } else if (rc == DF_SUCCESS) {
                ++stored;
                ids[static_cast<uint32_t>(seq)] = static_cast<int32_t>(id);
                EXPECT_TRUE(reported.emplace(static_cast<int32_t>(id), static_cast<uint32_t>(seq)).second)
                    << "note ID reported twice: " << line;
            } else if (rc == DF_DOCUMENT_MAX_REACHED && c.maxDocInFolder) {
                ++refused;
            } else {
                ADD_FAILURE() << "writer " << w << ": " << line;
            }
        }
    }
    // What the readers met: nothing may fail while documents are being stored. While they are
    // also deleted, a listed document may be gone when it is retrieved (DF_DOCUMENT_NOT_FOUND),
    // and a document listing fails with DF_FAILURE when a document it had found is deleted
    // before its description is made (the listing takes the note IDs on its first call and
    // reads each note when its portion is asked for).
    for (size_t r = 0; r < readerLogs.size(); ++r) {
        const std::vector<std::string> lines = rel::Lines(readerLogs[r]);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("N ", 0), 0u) << lines.back();
        int gone = 0, listingsEnded = 0;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (c.deletes && lines[i] == "F retrieve " + std::to_string(DF_DOCUMENT_NOT_FOUND)) {
                ++gone;
            } else if (c.deletes &&
                       lines[i] == "F qelDfGetDocDescription " + std::to_string(DF_FAILURE)) {
                ++listingsEnded;
            } else {
                ADD_FAILURE() << "reader " << r << ": " << lines[i];
            }
        }
        std::cout << "reader " << r << ": " << lines.back().substr(2) << " rounds, " << gone
                  << " listed documents deleted before their retrieve, " << listingsEnded
                  << " listings ended by a deletion\n";
    }

    ASSERT_EQ(QuietInit(), DF_SUCCESS);
    std::vector<rel::Listed> listed;
    ASSERT_EQ(rel::ListDocuments(folder, &listed), DF_SUCCESS);
    std::map<int32_t, uint32_t> found;
    for (const rel::Listed& d : listed) {
        auto seq = rel::SeqOfComment(d.comment);
        ASSERT_TRUE(seq.has_value()) << d.comment;
        found[static_cast<int32_t>(d.noteId)] = *seq;
        EXPECT_EQ(rel::VerifyDocument(folder, static_cast<int32_t>(d.noteId), *seq), "")
            << "note " << d.noteId;
    }
    EXPECT_EQ(found, reported);
    std::vector<rel::ListedFolder> folders;
    ASSERT_EQ(rel::ListFolders(&folders), DF_SUCCESS);
    bool described = false;
    for (const rel::ListedFolder& f : folders) {
        if (f.folderId != folder) continue;
        described = true;
        EXPECT_EQ(f.documentCount, static_cast<int32_t>(listed.size()));
    }
    EXPECT_TRUE(described);
    if (c.maxDocInFolder) {
        const int limit = std::atoi(c.maxDocInFolder);
        EXPECT_GE(static_cast<int>(listed.size()), limit);
        EXPECT_LE(static_cast<int>(listed.size()), limit + c.writers - 1);
        EXPECT_EQ(stored + refused, c.writers * c.each);
        std::cout << "limit " << limit << ": " << listed.size() << " documents stored, "
                  << refused << " stores refused\n";
    } else {
        EXPECT_EQ(stored, c.writers * c.each);
        EXPECT_EQ(listed.size(), static_cast<size_t>(c.deletes ? stored - stored / 2 : stored));
    }
    qelDfTermFIO();
}

// Eight writers store into one folder while two readers list and retrieve it, and writers are
// killed with SIGKILL at random moments, each replaced at once by a new one whose start-up
// opens the folder while the others go on. Afterwards every listed document is whole, every
// store a writer reported is there, the only other documents are the stores the killed writers
// had under way (at most one each), and the folder holds nothing loose. The survivors' stores
// all succeed: had a start-up collected the attachment data of a live writer's unsaved note,
// that writer's save would fail or its document would not be whole.
TEST(KilledWriters, EveryNoteIsWholeOrAbsentAndNoLiveWritersDataIsTaken) {
    constexpr int kWriters = 8;
    constexpr int kEach = 200;
    constexpr int kReaders = 2;
    constexpr int kKills = 12;
    uint32_t seed = std::random_device{}();
    if (const char* v = std::getenv("QEL_REL_SEED")) seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    std::cout << "killed writers seed " << seed << " (QEL_REL_SEED=" << seed << " repeats it)\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    rel::MemoryBackedTemp inMemory;
    qeltest::Environment env;
    // Above what the writers and their replacements can store together.
    env.setSetting("QELDNOTES", "MaxDocInFolder", "100000");
    int32_t folder = -1;
    ASSERT_NO_FATAL_FAILURE(MakeBusyFolder(&folder));

    struct Writer {
        std::unique_ptr<rel::Child> child;
        std::string log;
        uint32_t seqBase = 0;
        bool killed = false;
    };
    std::vector<Writer> writers;  // every writer started; the last kWriters slots' are live
    std::vector<size_t> slots;     // index into writers of each slot's current writer
    auto start = [&]() {
        Writer w;
        w.seqBase = 10000 * static_cast<uint32_t>(writers.size() + 1);
        w.log = env.root() + "/writer" + std::to_string(writers.size()) + ".log";
        w.child = std::make_unique<rel::Child>(
            std::vector<std::string>{QELREL_CHILD, "store", std::to_string(kEach),
                                     std::to_string(folder), std::to_string(w.seqBase), w.log},
            w.log);
        w.child->release();
        writers.push_back(std::move(w));
        return writers.size() - 1;
    };
    const std::string stop = env.root() + "/stop";
    std::vector<std::unique_ptr<rel::Child>> readers;
    std::vector<std::string> readerLogs;
    for (int r = 0; r < kReaders; ++r) {
        readerLogs.push_back(env.root() + "/reader" + std::to_string(r) + ".log");
        readers.push_back(std::make_unique<rel::Child>(
            std::vector<std::string>{QELREL_CHILD, "read", std::to_string(folder), stop,
                                     readerLogs.back()},
            readerLogs.back()));
        readers.back()->release();
    }
    for (int w = 0; w < kWriters; ++w) slots.push_back(start());

    // Each kill takes a writer still storing; its replacement stores a full count again, so
    // the writers keep going until the last kill.
    int kills = 0;
    while (kills < kKills) {
        usleep(static_cast<useconds_t>(20 + rng() % 150) * 1000);
        std::vector<size_t> running;
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            if (writers[slots[slot]].child->running()) running.push_back(slot);
        }
        if (running.empty()) break;
        const size_t slot = running[rng() % running.size()];
        Writer& victim = writers[slots[slot]];
        victim.child->kill();
        victim.child->wait();
        victim.killed = true;
        ++kills;
        slots[slot] = start();
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        if (writers[i].killed) continue;
        const int status = writers[i].child->wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << i << " status " << status << ": "
            << qeltest::ReadFile(writers[i].log + ".stderr");
    }
    qeltest::WriteFile(stop, "");
    for (size_t r = 0; r < readers.size(); ++r) {
        const int status = readers[r]->wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader " << r;
        const std::vector<std::string> lines = rel::Lines(readerLogs[r]);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("N ", 0), 0u) << lines.back();
        for (size_t i = 0; i + 1 < lines.size(); ++i) ADD_FAILURE() << "reader " << r << ": " << lines[i];
    }

    std::map<int32_t, uint32_t> reported;  // note ID -> sequence number
    std::set<uint32_t> underWay;           // the store each killed writer had begun
    for (size_t i = 0; i < writers.size(); ++i) {
        const std::vector<std::string> lines = rel::Lines(writers[i].log);
        if (!writers[i].killed) {
            EXPECT_EQ(lines.size(), static_cast<size_t>(kEach)) << "writer " << i;
        } else if (lines.size() < static_cast<size_t>(kEach)) {
            underWay.insert(writers[i].seqBase + static_cast<uint32_t>(lines.size()));
        }
        for (const std::string& line : lines) {
            std::istringstream in(line);
            std::string tag;
            int64_t seq = -1, rc = -99, id = 0;
            in >> tag >> seq >> rc >> id;
            EXPECT_EQ(rc, DF_SUCCESS) << "writer " << i << ": " << line;
            if (rc == DF_SUCCESS) {
                EXPECT_TRUE(reported.emplace(static_cast<int32_t>(id), static_cast<uint32_t>(seq)).second)
                    << "note ID reported twice: " << line;
            }
        }
    }

    ASSERT_EQ(QuietInit(), DF_SUCCESS);
    std::vector<rel::Listed> listed;
    ASSERT_EQ(rel::ListDocuments(folder, &listed), DF_SUCCESS);
    std::map<int32_t, uint32_t> found;
    int extra = 0;
    for (const rel::Listed& d : listed) {
        auto seq = rel::SeqOfComment(d.comment);
        ASSERT_TRUE(seq.has_value()) << d.comment;
        found[static_cast<int32_t>(d.noteId)] = *seq;
        EXPECT_EQ(rel::VerifyDocument(folder, static_cast<int32_t>(d.noteId), *seq), "")
            << "note " << d.noteId;
        if (reported.count(static_cast<int32_t>(d.noteId)) == 0) {
            ++extra;
            EXPECT_EQ(underWay.count(*seq), 1u)
                << "document " << *seq << " (note " << d.noteId << ") was never stored";
        }
    }
    for (const auto& [id, seq] : reported) {
        auto it = found.find(id);
        EXPECT_TRUE(it != found.end() && it->second == seq)
            << "reported store of document " << seq << " as note " << id << " is not there";
    }
    // The listing opened the folder's database, which collects what the killed writers had
    // streamed in for notes they never saved.
    for (const std::string& db : rel::FolderDatabases(env)) {
        for (const std::string& p : rel::LooseRows(env, db)) ADD_FAILURE() << p;
    }
    qelDfTermFIO();
    std::cout << kills << " writers killed, " << reported.size() << " stores reported, " << extra
              << " of " << underWay.size() << " stores under way at a kill saved\n";
    EXPECT_EQ(kills, kKills);
}

INSTANTIATE_TEST_SUITE_P(Folder, Concurrency,
                         ::testing::Values(Case{"DefaultLimit", nullptr, 8, 100, 3, false},
                                           Case{"LimitOf50", "50", 8, 25, 2, false},
                                           Case{"WithDeletes", nullptr, 6, 60, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
