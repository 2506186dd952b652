// qeldnfth_cache.cc - folder entries kept between lookups, with the folder ID table's stamp.
#include "folders/qeldnfth_cache.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/qeldnint_settings.h"
#include "frame/qeldntrc.h"
#include "qelf4log.h"

namespace qeldf {
namespace {

// A process works with a few folders at a time; the oldest entry makes room for a new one.
constexpr size_t kKeptLimit = 16;

struct KeptFolder {
    std::string table;
    // The mail server the record's dbPath was made with (a folder on it is named by it).
    std::string mailServer;
    int32_t folderId = 0;
    NotesDbStamp stamp{};
    FolderRecord record{};
};

uint64_t hits = 0;

std::vector<KeptFolder>& kept() {
    static auto* v = new std::vector<KeptFolder>;
    return *v;
}

bool SameStamp(const NotesDbStamp& a, const NotesDbStamp& b) {
    return a.connection == b.connection && a.changes == b.changes;
}

}  // namespace

bool FolderCacheUsable() {
    return qelf_isTraceEnabledFor(kTraceEntry) == 0 && qelf_isTraceEnabledFor(kTraceDetail) == 0;
}

bool FindKeptFolder(const char* tablePath, int32_t folderId, const NotesDbStamp& stamp,
                    FolderRecord* record) {
    if (stamp.connection == 0) return false;
    for (const KeptFolder& k : kept()) {
        if (k.folderId == folderId && SameStamp(k.stamp, stamp) && k.table == tablePath &&
            k.mailServer == Fio().mailServer) {
            *record = k.record;
            ++hits;
            return true;
        }
    }
    return false;
}

void KeepFolder(const char* tablePath, int32_t folderId, const NotesDbStamp& stamp,
                const FolderRecord& record) {
    if (stamp.connection == 0) return;
    try {
        std::vector<KeptFolder>& v = kept();
        // An entry of the same folder read earlier is stale now or the same: replaced.
        for (auto it = v.begin(); it != v.end();) {
            it = it->folderId == folderId && it->table == tablePath ? v.erase(it) : it + 1;
        }
        if (v.size() >= kKeptLimit) v.erase(v.begin());
        v.push_back(KeptFolder{tablePath, Fio().mailServer, folderId, stamp, record});
    } catch (...) {
        // Out of memory: the entry is simply not kept.
    }
}

void ForgetKeptFolders() {
    kept().clear();
    hits = 0;
}

uint64_t KeptFolderHits() { return hits; }

}  // namespace qeldf
