// crash_test.cc - a worker that stores, copies, moves, deletes and retrieves documents and
// creates folders is killed with SIGKILL at random moments, again and again. After every kill
// each database passes SQLite's integrity check; every document is whole or absent (checked
// through the exported listing and retrieve against what the worker was storing); a document
// being moved exists in its source or destination folder; what the worker had finished is all
// there; no folder database keeps attachment data or items of no saved note once it has been
// opened again; and the next qelDfInitFIO purges the temporary files the dead worker left.
//
// The seed is printed; QEL_REL_SEED=<n> repeats a run's kill moments (timing aside).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qeltest_env.h"
#include "rel_check.h"
#include "rel_docs.h"

namespace {

// (folder, note ID) -> document sequence number.
using Key = std::pair<int32_t, int32_t>;
using Model = std::map<Key, uint32_t>;

// The operation the worker had begun and not finished when it was killed.
struct Pending {
    std::string op;
    std::vector<int64_t> args;
};

// Applies the finished operations of a worker's log to the model and returns the one that was
// still running (op empty when none). Any failure the log reports is a test failure: the
// worker is the only user of the archive, so every call it makes must succeed.
Pending Replay(const std::vector<std::string>& lines, Model& model, std::set<int32_t>& folders) {
    Pending pending;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string tag, op;
        in >> tag >> op;
        if (tag == "B") {
            EXPECT_TRUE(pending.op.empty()) << "two operations begun: " << line;
            pending = {op, {}};
            for (int64_t v; in >> v;) pending.args.push_back(v);
            continue;
        }
        if (tag != "E" || op != pending.op) {
            ADD_FAILURE() << "log line out of order: " << line;
            return pending;
        }
        int64_t rc = -99, result = 0;
        in >> rc >> result;
        std::string rest;
        std::getline(in, rest);
        EXPECT_EQ(rc, DF_SUCCESS) << line;
        const std::vector<int64_t>& a = pending.args;
        if (rc == DF_SUCCESS) {
            if (op == "store") {
                const Key k{static_cast<int32_t>(a.at(1)), static_cast<int32_t>(result)};
                EXPECT_EQ(model.count(k), 0u) << "note ID given twice: " << line;
                model[k] = static_cast<uint32_t>(a.at(0));
            } else if (op == "copy" || op == "move") {
                const Key from{static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1))};
                const Key to{static_cast<int32_t>(a.at(2)), static_cast<int32_t>(result)};
                auto it = model.find(from);
                EXPECT_NE(it, model.end()) << "unknown source: " << line;
                if (it != model.end()) {
                    model[to] = it->second;
                    if (op == "move") model.erase(from);
                }
            } else if (op == "delete") {
                EXPECT_EQ(model.erase({static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1))}),
                          1u) << line;
            } else if (op == "folder") {
                folders.insert(static_cast<int32_t>(result));
            } else if (op == "retrieve") {
                EXPECT_EQ(result, 0) << "a retrieved document differs: " << line;
            }
        }
        pending = {};
    }
    return pending;
}

// What the archive holds now, through the exported listings; every document is retrieved and
// compared with what its sequence number stands for.
struct Actual {
    std::set<int32_t> folders;
    Model docs;
};

Actual ReadArchive() {
    Actual actual;
    std::vector<rel::ListedFolder> folders;
    EXPECT_EQ(rel::ListFolders(&folders), DF_SUCCESS);
    for (const rel::ListedFolder& f : folders) {
        actual.folders.insert(f.folderId);
        std::vector<rel::Listed> docs;
        EXPECT_EQ(rel::ListDocuments(f.folderId, &docs), DF_SUCCESS) << "folder " << f.folderId;
        for (const rel::Listed& d : docs) {
            SCOPED_TRACE("folder " + std::to_string(f.folderId) + " note " +
                         std::to_string(d.noteId));
            auto seq = rel::SeqOfComment(d.comment);
            if (!seq) {
                ADD_FAILURE() << "a document without its comment: '" << d.comment << "'";
                continue;
            }
            EXPECT_EQ(d.owner, rel::OwnerOf(*seq));
            EXPECT_EQ(d.blocks, rel::BlocksOf(*seq).size());
            EXPECT_EQ(rel::VerifyDocument(f.folderId, static_cast<int32_t>(d.noteId), *seq), "");
            actual.docs[{f.folderId, static_cast<int32_t>(d.noteId)}] = *seq;
        }
    }
    return actual;
}

// Compares the archive with the model, allowing exactly what the interrupted operation may
// have left: a store or copy may or may not have produced its document; a move leaves the
// document in its source, its destination or both, never in neither; a delete may or may not
// have happened; a folder may or may not have been created.
void Compare(const Model& model, const std::set<int32_t>& folders, const Pending& pending,
             const Actual& actual) {
    const std::vector<int64_t>& a = pending.args;
    for (int32_t f : folders) EXPECT_EQ(actual.folders.count(f), 1u) << "folder " << f << " lost";
    for (int32_t f : actual.folders) {
        if (folders.count(f) == 0) {
            EXPECT_EQ(pending.op, "folder") << "folder " << f << " appeared";
        }
    }
    std::vector<std::pair<Key, uint32_t>> missing, extra;
    for (const auto& [k, seq] : model) {
        auto it = actual.docs.find(k);
        if (it == actual.docs.end()) {
            missing.push_back({k, seq});
        } else if (it->second != seq) {
            ADD_FAILURE() << "note " << k.second << " of folder " << k.first << " holds document "
                          << it->second << " instead of " << seq;
        }
    }
    for (const auto& [k, seq] : actual.docs) {
        if (model.count(k) == 0) extra.push_back({k, seq});
    }
    // An extra document is allowed only as the product of the interrupted store/copy/move.
    auto expectedProduct = [&](const std::pair<Key, uint32_t>& e) {
        if (pending.op == "store") return e.first.first == a.at(1) && e.second == a.at(0);
        if (pending.op == "copy" || pending.op == "move") {
            auto src = model.find({static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1))});
            return src != model.end() && e.first.first == a.at(2) && e.second == src->second;
        }
        return false;
    };
    EXPECT_LE(extra.size(), 1u) << "more than one document appeared";
    for (const auto& e : extra) {
        EXPECT_TRUE(expectedProduct(e)) << "document " << e.second << " appeared as note "
                                        << e.first.second << " of folder " << e.first.first
                                        << " (interrupted: '" << pending.op << "')";
    }
    for (const auto& m : missing) {
        const bool deleting = pending.op == "delete" && m.first.first == a.at(0) &&
                              m.first.second == a.at(1);
        const bool moving = pending.op == "move" && m.first.first == a.at(0) &&
                            m.first.second == a.at(1);
        if (moving) {
            EXPECT_TRUE(extra.size() == 1 && expectedProduct(extra[0]))
                << "document " << m.second << " lost by a move: in neither folder";
        } else {
            EXPECT_TRUE(deleting) << "document " << m.second << " (note " << m.first.second
                                  << " of folder " << m.first.first << ") lost (interrupted: '"
                                  << pending.op << "')";
        }
    }
}

int32_t QuietInit() {
    qeltest::StdoutCapture quiet;
    return qelDfInitFIO();
}

// A worker killed between the blocks of a store: its first block's data, already streamed
// into the folder's database, belongs to no note; the next open of the database removes it,
// the listing shows no document, and start-up leaves no temporary file.
TEST(CrashSafety, StoreKilledBetweenBlocksLeavesNothingOnceReopened) {
    rel::MemoryBackedTemp inMemory;
    qeltest::Environment env;
    ASSERT_EQ(QuietInit(), DF_SUCCESS);
    int32_t folder = -1;
    for (int i = 0; i < 2; ++i) {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Rel", 3, "Held", 4, &folder, 0), DF_SUCCESS);
    }
    int32_t kept = 0;
    ASSERT_EQ(rel::StoreDocument(folder, 7, &kept), DF_SUCCESS);
    qelDfTermFIO();
    char name[32];
    std::snprintf(name, sizeof name, "qel%05x.nsf", static_cast<unsigned>(folder));
    const std::string db = env.folderDb(name);
    ASSERT_EQ(rel::LooseRows(env, db), std::vector<std::string>{});

    const std::string log = env.root() + "/hold.log";
    {
        rel::Child worker({QELREL_CHILD, "hold", std::to_string(folder), "8", log}, log);
        ASSERT_GT(worker.pid(), 0);
        for (int wait = 0; wait < 3000 && rel::Lines(log).empty() && worker.running(); ++wait) {
            usleep(10 * 1000);
        }
        ASSERT_EQ(rel::Lines(log), std::vector<std::string>{"H"})
            << qeltest::ReadFile(log + ".stderr");
        worker.kill();
        worker.wait();
    }
    const std::vector<std::string> loose = rel::LooseRows(env, db);
    ASSERT_EQ(loose.size(), 1u) << ::testing::PrintToString(loose);
    EXPECT_NE(loose[0].find("attachment data of no note"), std::string::npos) << loose[0];

    ASSERT_EQ(QuietInit(), DF_SUCCESS);
    EXPECT_EQ(rel::TempFiles(env.storeDir()), std::vector<std::string>{});
    std::vector<rel::Listed> docs;
    ASSERT_EQ(rel::ListDocuments(folder, &docs), DF_SUCCESS);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].noteId, static_cast<uint32_t>(kept));
    EXPECT_EQ(rel::LooseRows(env, db), std::vector<std::string>{});
    EXPECT_EQ(rel::VerifyDocument(folder, kept, 7), "");
    qelDfTermFIO();
}

TEST(CrashSafety, WorkerKilledAtRandomMomentsLeavesWholeDocumentsAndNoTemporaryFiles) {
    // Kills (QEL_REL_KILLS=<n> for another number), and the longest a worker runs before its
    // kill. The worker makes an operation every few milliseconds, so the kills land in every
    // phase of every operation: start-up, between the calls of a store, inside saves, copies,
    // moves and deletes; the run prints how many kills hit each operation.
    int kKills = 200;
    if (const char* k = std::getenv("QEL_REL_KILLS")) kKills = std::atoi(k);
    constexpr int kMaxLifeMs = 400;
    uint32_t seed = std::random_device{}();
    if (const char* s = std::getenv("QEL_REL_SEED")) seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    std::cout << "crash test seed " << seed << " (QEL_REL_SEED=" << seed << " repeats it)\n";
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    rel::MemoryBackedTemp inMemory;
    qeltest::Environment env;
    ASSERT_EQ(QuietInit(), DF_SUCCESS);
    std::set<int32_t> folders;
    for (int i = 0; i < 3; ++i) {
        int32_t id = -1;
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Rel", 3, "Reliability", 11, &id, 0), DF_SUCCESS);
        folders.insert(id);
    }
    qelDfTermFIO();

    Model model;
    std::map<std::string, int> interrupted;  // operation running at the kill -> kills
    int killsWithTempFiles = 0, databasesChecked = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string log = env.root() + "/churn" + std::to_string(kill) + ".log";
        const int lifeMs = static_cast<int>(rng() % kMaxLifeMs);
        {
            rel::Child worker({QELREL_CHILD, "churn", std::to_string(rng()),
                               std::to_string(1000000u * static_cast<uint32_t>(kill + 1)), log},
                              log);
            ASSERT_GT(worker.pid(), 0);
            usleep(static_cast<useconds_t>(lifeMs) * 1000);
            ASSERT_TRUE(worker.running()) << "the worker ended by itself, status " << worker.wait()
                                          << ": " << qeltest::ReadFile(log + ".stderr");
            worker.kill();
            worker.wait();
        }

        int checked = 0;
        for (const std::string& p : rel::IntegrityProblems(env.root(), &checked)) {
            ADD_FAILURE() << p;
        }
        databasesChecked += checked;

        const bool leftFiles = !rel::TempFiles(env.storeDir()).empty() ||
                               !rel::TempFiles(env.retrieveDir()).empty();
        killsWithTempFiles += leftFiles ? 1 : 0;
        ASSERT_EQ(QuietInit(), DF_SUCCESS);
        EXPECT_EQ(rel::TempFiles(env.storeDir()), std::vector<std::string>{});
        EXPECT_EQ(rel::TempFiles(env.retrieveDir()), std::vector<std::string>{});

        Pending pending = Replay(rel::Lines(log), model, folders);
        ++interrupted[pending.op.empty() ? "(between operations)" : pending.op];
        Actual actual = ReadArchive();
        Compare(model, folders, pending, actual);
        // The listings opened every folder's database, which collects what a dead process
        // streamed in for a note it never saved: nothing loose may remain.
        for (const std::string& db : rel::FolderDatabases(env)) {
            for (const std::string& p : rel::LooseRows(env, db)) ADD_FAILURE() << p;
        }
        model = actual.docs;
        folders = actual.folders;
        qelDfTermFIO();
        if (HasFailure()) break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << kKills << " kills in " << seconds << " s; " << databasesChecked
              << " database checks; " << killsWithTempFiles
              << " kills left temporary files; interrupted operations:";
    for (const auto& [op, n] : interrupted) std::cout << " " << op << " " << n;
    std::cout << "; documents at the end " << model.size() << " in " << folders.size()
              << " folders\n";
}

}  // namespace
