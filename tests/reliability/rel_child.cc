// rel_child.cc - worker process of the reliability tests, on the shared archive library. Every
// mode writes what it does as lines to OUT, one write per line, so that a line is either all
// there or not there at all when the process is killed.
//   rel_child churn SEED SEQBASE OUT
//       stores, copies, moves, deletes and retrieves documents and creates folders at random
//       (seeded), until it is killed. Before each operation a line "B <op> <args>", after it
//       "E <op> <code> <result>":
//         B store SEQ FOLDER            E store RC NOTEID
//         B copy FOLDER NOTEID DEST     E copy RC NEWNOTEID
//         B move FOLDER NOTEID DEST     E move RC NEWNOTEID
//         B delete FOLDER NOTEID        E delete RC 0
//         B folder                      E folder RC FOLDERID
//         B retrieve FOLDER NOTEID      E retrieve RC 0|BAD   (BAD: the data differ)
//       Document sequence numbers start at SEQBASE.
//   rel_child store COUNT FOLDER SEQBASE [delete] OUT
//       waits until standard input closes, then stores COUNT documents (SEQBASE onward) in
//       FOLDER; a line "S SEQ RC NOTEID" per document. With "delete", after each second
//       document it deletes the one stored before it: a line "D SEQ RC".
//   rel_child read FOLDER STOPFILE OUT
//       waits until standard input closes, then lists the folder's documents and all folders
//       and retrieves a listed document, again and again until STOPFILE exists; a line
//       "F <call> RC" for each call that failed, "X NOTEID <what>" for a document that is not
//       whole, and at the end "N <rounds>".
//   rel_child hold FOLDER SEQ OUT
//       begins storing document SEQ (which has at least two blocks) in FOLDER, hands over its
//       whole first block, writes "H" and waits to be killed.
// Exit codes: 0 done, 2 bad arguments, 6 qelDfInitFIO failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qeldf.h"
#include "rel_docs.h"

namespace {

// An append-only line log.
class Log {
public:
    explicit Log(const char* path) : fd_(open(path, O_WRONLY | O_CREAT | O_APPEND, 0600)) {}
    ~Log() {
        if (fd_ >= 0) close(fd_);
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    bool ok() const { return fd_ >= 0; }
    void line(const std::string& text) {
        std::string l = text + "\n";
        (void)!write(fd_, l.data(), l.size());
    }

private:
    int fd_;
};

void WaitForStart() {
    char c;
    while (read(0, &c, 1) > 0) {
    }
}

struct Doc {
    int32_t folder;
    int32_t noteId;
    uint32_t seq;
};

std::string S(int64_t v) { return std::to_string(v); }

int Churn(uint32_t seed, uint32_t seqBase, Log& log) {
    std::mt19937 rng(seed);
    std::vector<int32_t> folders;
    std::vector<Doc> docs;
    std::vector<rel::ListedFolder> listed;
    if (rel::ListFolders(&listed) != DF_SUCCESS) return 3;
    for (const rel::ListedFolder& f : listed) {
        folders.push_back(f.folderId);
        std::vector<rel::Listed> inFolder;
        if (rel::ListDocuments(f.folderId, &inFolder) != DF_SUCCESS) return 3;
        for (const rel::Listed& l : inFolder) {
            if (auto seq = rel::SeqOfComment(l.comment)) {
                docs.push_back({f.folderId, static_cast<int32_t>(l.noteId), *seq});
            }
        }
    }
    if (folders.size() < 2) return 3;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // A destination other than the document's folder, never folder 0.
    auto destination = [&](int32_t from) {
        std::vector<int32_t> choices;
        for (int32_t f : folders) {
            if (f != 0 && f != from) choices.push_back(f);
        }
        return choices[pick(choices.size())];
    };
    uint32_t seq = seqBase;
    for (int op = 0; op < 100000; ++op) {
        // Thresholds of store, copy, move, delete, folder; the rest retrieves. With many
        // documents deletes win, so the archive stays small enough to check after each kill.
        const bool full = docs.size() > 10;
        const uint32_t t[5] = {full ? 15u : 35u, full ? 20u : 50u, full ? 35u : 65u,
                               full ? 80u : 78u, full ? 82u : 83u};
        const uint32_t roll = rng() % 100;
        if (docs.empty() || roll < t[0]) {
            const int32_t folder = folders[pick(folders.size())];
            const uint32_t s = seq++;
            log.line("B store " + S(s) + " " + S(folder));
            int32_t id = 0;
            int32_t rc = rel::StoreDocument(folder, s, &id);
            log.line("E store " + S(rc) + " " + S(id));
            if (rc == DF_SUCCESS) docs.push_back({folder, id, s});
        } else if (roll < t[1]) {
            const Doc d = docs[pick(docs.size())];
            const int32_t dest = destination(d.folder);
            log.line("B copy " + S(d.folder) + " " + S(d.noteId) + " " + S(dest));
            int32_t id = 0;
            int32_t rc = qelDfCopyDoc(&d.folder, d.noteId, &dest, QELDF_COPY_KEEP_CREATED, &id);
            log.line("E copy " + S(rc) + " " + S(id));
            if (rc == DF_SUCCESS) docs.push_back({dest, id, d.seq});
        } else if (roll < t[2]) {
            const size_t at = pick(docs.size());
            const Doc d = docs[at];
            const int32_t dest = destination(d.folder);
            log.line("B move " + S(d.folder) + " " + S(d.noteId) + " " + S(dest));
            int32_t id = 0;
            int32_t rc = qelDfMoveDoc(&d.folder, d.noteId, &dest, QELDF_COPY_KEEP_CREATED, &id);
            log.line("E move " + S(rc) + " " + S(id));
            if (rc == DF_SUCCESS) docs[at] = {dest, id, d.seq};
        } else if (roll < t[3]) {
            const size_t at = pick(docs.size());
            const Doc d = docs[at];
            log.line("B delete " + S(d.folder) + " " + S(d.noteId));
            int32_t rc = qelDfDeleteDoc(&d.folder, d.noteId);
            log.line("E delete " + S(rc) + " 0");
            if (rc == DF_SUCCESS) docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (roll < t[4] && folders.size() < 5) {
            log.line("B folder");
            int32_t id = -1;
            int32_t rc = qelDfCreateFolder(0, 0, "Rel", 3, "Reliability", 11, &id, 0);
            log.line("E folder " + S(rc) + " " + S(id));
            if (rc == DF_SUCCESS) folders.push_back(id);
        } else {
            const Doc d = docs[pick(docs.size())];
            log.line("B retrieve " + S(d.folder) + " " + S(d.noteId));
            int32_t rc = 0;
            std::string why = rel::VerifyDocument(d.folder, d.noteId, d.seq, &rc);
            log.line("E retrieve " + S(rc) + (why.empty() ? " 0" : " BAD " + why));
        }
    }
    return 0;
}

int Store(int32_t count, int32_t folder, uint32_t seqBase, bool deletes, Log& log) {
    WaitForStart();
    int32_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t seq = seqBase + static_cast<uint32_t>(i);
        int32_t id = 0;
        int32_t rc = rel::StoreDocument(folder, seq, &id);
        log.line("S " + S(seq) + " " + S(rc) + " " + S(id));
        if (deletes && i % 2 == 1 && previous != 0) {
            log.line("D " + S(seq - 1) + " " + S(qelDfDeleteDoc(&folder, previous)));
        }
        previous = rc == DF_SUCCESS ? id : 0;
    }
    return 0;
}

int Read(int32_t folder, const char* stopFile, Log& log) {
    WaitForStart();
    std::mt19937 rng(static_cast<uint32_t>(getpid()));
    int64_t rounds = 0;
    struct stat st{};
    while (stat(stopFile, &st) != 0) {
        ++rounds;
        std::vector<rel::Listed> docs;
        int32_t rc = rel::ListDocuments(folder, &docs);
        if (rc != DF_SUCCESS) log.line("F qelDfGetDocDescription " + S(rc));
        std::vector<rel::ListedFolder> folders;
        rc = rel::ListFolders(&folders);
        if (rc != DF_SUCCESS) log.line("F qelDfGetFolderDescription " + S(rc));
        if (docs.empty()) continue;
        const rel::Listed& d = docs[rng() % docs.size()];
        auto seq = rel::SeqOfComment(d.comment);
        if (!seq) {
            log.line("X " + S(d.noteId) + " comment '" + d.comment + "'");
            continue;
        }
        std::string why = rel::VerifyDocument(folder, static_cast<int32_t>(d.noteId), *seq, &rc);
        if (rc != DF_SUCCESS) {
            log.line("F retrieve " + S(rc));
        } else if (!why.empty()) {
            log.line("X " + S(d.noteId) + " " + why);
        }
    }
    log.line("N " + S(rounds));
    return 0;
}

int Hold(int32_t folder, uint32_t seq, Log& log) {
    const std::vector<rel::Block> blocks = rel::BlocksOf(seq);
    if (blocks.size() < 2) return 2;
    const std::string owner = rel::OwnerOf(seq), comment = rel::CommentOf(seq);
    int32_t handle = 0, id = 0;
    QelDfDdd ddd{};
    ddd.dataFormat = blocks[0].format;
    int32_t rc = qelDfStoreDoc(&folder, &handle, QELDF_DOCTYPE_BLOCKS, 0, 0, owner.data(),
                               static_cast<int32_t>(owner.size()), comment.data(),
                               static_cast<int32_t>(comment.size()));
    if (rc == DF_SUCCESS) rc = qelDfStoreDDD(handle, 0, 0, &ddd);
    if (rc == DF_SUCCESS) {
        rc = qelDfStoreData(handle, 1, 1, 0, blocks[0].data.data(),
                            static_cast<int32_t>(blocks[0].data.size()), &id);
    }
    log.line(rc == DF_SUCCESS ? "H" : "F " + S(rc));
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    const char* out = argv[argc - 1];
    Log log(out);
    if (!log.ok()) return 2;
    if (qelDfInitFIO() != DF_SUCCESS) return 6;
    int code = 2;
    if (mode == "churn" && argc == 5) {
        code = Churn(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                     static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), log);
    } else if (mode == "store" && (argc == 6 || (argc == 7 && std::strcmp(argv[5], "delete") == 0))) {
        code = Store(std::atoi(argv[2]), std::atoi(argv[3]),
                     static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)), argc == 7, log);
    } else if (mode == "hold" && argc == 5) {
        code = Hold(std::atoi(argv[2]), static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                    log);
    } else if (mode == "read" && argc == 5) {
        code = Read(std::atoi(argv[2]), argv[3], log);
    }
    qelDfTermFIO();
    return code;
}
