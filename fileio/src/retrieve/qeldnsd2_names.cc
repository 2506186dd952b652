// qeldnsd2_names.cc - the data-file-name profile of exported retrieves ("QELDDDDD.INI" in the
// export directory): recording, loading and removing a retrieve's file names, the checks that
// every loaded name is a temporary file of this library in the export directory, and the list
// of recorded files that a start-up purge must spare.
//
// Why the checks: the profile is a plain file that any local user of the shared directory can
// edit, and its names are opened, read back to the caller and deleted. Only a name that this
// library itself can have made is taken.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qeldf.h"
#include "frame/qeldnint_settings.h"
#include "retrieve/qeldnsd2.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"
#include "qelhost_prf.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsd2.cc";
constexpr const char* kProfileName = "QELDDDDD.INI";
constexpr const char* kDddPrefix = "QELD";
constexpr const char* kDataPrefix = "QELC";

// Closes a profile handle on every path.
class Profile {
public:
    Profile() : handle_(OpenDDDDPrf()) {}
    ~Profile() {
        if (handle_ != 0) PrfCloseProfile(handle_);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    QelHIni get() const { return handle_; }

private:
    QelHIni handle_;
};

// The export directory: the directory part of the exported-handle profile's path, which
// start-up leaves in the "ExportHandleDir" setting.
std::string ExportDirectory() {
    std::string dir = Fio().settings.exportHandleDir;
    size_t slash = dir.rfind('/');
    dir.erase(slash == std::string::npos ? 0 : slash + 1);
    return dir;
}

std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.empty() ? "/" : path.c_str(), buffer)) return {};
    return buffer;
}

bool NumberedName(const char* name, const char* prefix) {
    const size_t p = std::strlen(prefix);
    if (std::strncmp(name, prefix, p) != 0 || std::strlen(name) != p + 8) return false;
    for (size_t i = p; i < p + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return std::strcmp(name + p + 4, ".TMP") == 0;
}

std::string Key(const char* stem, int32_t i) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%05d", stem, static_cast<int>(i));
    return key;
}

// The key of a recorded name's file identity: "DDD00003" has "DDDID00003".
std::string IdentityKey(const std::string& nameKey) {
    const size_t digits = nameKey.size() >= 5 ? nameKey.size() - 5 : 0;
    return nameKey.substr(0, digits) + "ID" + nameKey.substr(digits);
}

std::string IdentityText(const FileIdentity& id) {
    return std::to_string(id.device) + ":" + std::to_string(id.inode);
}

// The identity recorded under key ("device:inode"); all zero when missing or not a pair.
FileIdentity RecordedIdentity(QelHIni profile, const char* app, const std::string& key) {
    char text[48] = "";
    PrfQueryProfileString(profile, app, key.c_str(), "", text, sizeof text);
    char* end = nullptr;
    FileIdentity id;
    id.device = std::strtoull(text, &end, 10);
    if (end == text || *end != ':') return {};
    const char* inode = end + 1;
    id.inode = std::strtoull(inode, &end, 10);
    if (end == inode || *end != '\0') return {};
    return id;
}

// The export directory is opened once, from its checked name, and the identity of every
// loaded name is taken: the recorded one, or (for a record without one) the file the name
// has now in that directory. False when the directory cannot be opened.
bool TakeIdentities(QelHIni profile, const std::string& app, RetrieveState& s,
                    const std::vector<std::string>& dddKeys,
                    const std::vector<std::string>& dataKeys) {
    const std::string checked = Resolved(ExportDirectory());
    if (checked.empty() || !OpenFileDirectory(s, checked)) return false;
    auto take = [&](const std::vector<RetrieveName>& names, const std::vector<std::string>& keys,
                    std::vector<FileIdentity>* ids) {
        ids->assign(names.size(), FileIdentity{});
        for (size_t i = 0; i < names.size() && i < keys.size(); ++i) {
            if (names[i][0] == '\0') continue;
            FileIdentity id = RecordedIdentity(profile, app.c_str(), IdentityKey(keys[i]));
            (*ids)[i] = id == FileIdentity{} ? FoundIdentity(s, names[i].data()) : id;
        }
    };
    take(s.dddFileNames, dddKeys, &s.dddIds);
    take(s.dataFileNames, dataKeys, &s.dataIds);
    return true;
}

// One recorded name into entry (empty when the key is missing). False when the name is
// refused.
bool ReadName(QelHIni profile, const char* app, const std::string& key, const char* prefix,
              RetrieveName* entry) {
    (*entry)[0] = '\0';
    uint32_t size = 0;
    if (PrfQueryProfileSize(profile, app, key.c_str(), &size) != QEL_HOST_OK) return false;
    if (size == 0) return true;
    if (size > kRetrieveNameSize) return false;
    PrfQueryProfileString(profile, app, key.c_str(), nullptr, entry->data(),
                          static_cast<uint32_t>(kRetrieveNameSize));
    if ((*entry)[0] == '\0') return true;
    if (IsExportedTempName(entry->data(), prefix)) return true;
    (*entry)[0] = '\0';
    return false;
}

}  // namespace

bool IsExportedTempName(const char* path, const char* prefix) {
    if (!path || !prefix || path[0] != '/') return false;
    const size_t length = std::strlen(path);
    if (length >= kRetrieveNameSize) return false;
    // The normal form has no "." or ".." steps and no doubled slashes.
    char full[kRetrieveNameSize];
    if (DosQueryFullPath(path, full, sizeof full) != QEL_HOST_OK || std::strcmp(full, path) != 0) {
        return false;
    }
    const char* slash = std::strrchr(path, '/');
    if (!NumberedName(slash + 1, prefix)) return false;
    const std::string directory(path, static_cast<size_t>(slash - path) + 1);
    const std::string exportDir = Resolved(ExportDirectory());
    if (exportDir.empty() || Resolved(directory) != exportDir) return false;
    // The name itself must not be a link that leads elsewhere (a missing file is harmless:
    // opening it fails, deleting it does nothing).
    struct stat info {};
    if (lstat(path, &info) == 0 && !S_ISREG(info.st_mode)) return false;
    return true;
}

QelHIni OpenDDDDPrf() {
    FIO_TRACE(kTraceEntry, "OpenDDDDPrf", "OpenDDDDPrf()");
    const std::string path = ExportDirectory() + kProfileName;
    if (path.size() >= sizeof Fio().settings.exportHandleDir) return 0;
    return PrfOpenProfile(Fio().anchor, path.c_str());
}

int32_t SaveDataFileName(RetrieveState& s, int32_t count) {
    FIO_TRACE(kTraceEntry, "SaveDataFileName", "SaveDataFileName()");
    Profile profile;
    if (profile.get() == 0) {
        FIO_TRACE(kTraceError, "SaveDataFileName", "SaveDataFileName() : OpenDDDDPrf fail");
        return DF_PROFILE_ERROR;
    }
    const std::string app = std::to_string(s.handle);
    // A section an earlier retrieve of the same number could not remove must not lend this
    // one names it never made.
    // Every write counts: a name that did not reach the profile is a file no other process
    // could find or delete, so a failed write fails the export.
    // "EXPORTED": when, in seconds since 1970, so that old exports nobody continues can be
    // told (the start-up drop of the ExportMaxAge setting, `qeldoc exports`).
    bool ok = PrfWriteProfileString(profile.get(), app.c_str(), nullptr, nullptr) ==
                  QEL_HOST_OK &&
              PrfWriteProfileString(profile.get(), app.c_str(), "BLOCKNUM",
                                    std::to_string(count).c_str()) == QEL_HOST_OK &&
              PrfWriteProfileString(profile.get(), app.c_str(), "EXPORTED",
                                    std::to_string(static_cast<long long>(std::time(nullptr)))
                                        .c_str()) == QEL_HOST_OK;
    // Beside each name, the identity of the file this process made under it, so that whoever
    // continues takes no other file that comes to bear the name.
    const bool paired = s.dddIds.size() == static_cast<size_t>(count) &&
                        s.dataIds.size() == static_cast<size_t>(count);
    for (int32_t i = 0; ok && i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        if (index >= s.dddFileNames.size() || index >= s.dataFileNames.size()) break;
        ok = PrfWriteProfileString(profile.get(), app.c_str(), Key("DDD", i).c_str(),
                                   s.dddFileNames[index].data()) == QEL_HOST_OK &&
             PrfWriteProfileString(profile.get(), app.c_str(), Key("DATA", i).c_str(),
                                   s.dataFileNames[index].data()) == QEL_HOST_OK;
        if (ok && paired) {
            const FileIdentity& ddd = s.dddIds[index];
            const FileIdentity& data = s.dataIds[index];
            ok = PrfWriteProfileString(profile.get(), app.c_str(), Key("DDDID", i).c_str(),
                                       IdentityText(ddd).c_str()) == QEL_HOST_OK &&
                 PrfWriteProfileString(profile.get(), app.c_str(), Key("DATAID", i).c_str(),
                                       IdentityText(data).c_str()) == QEL_HOST_OK;
        }
    }
    if (!ok) {
        FIO_TRACE(kTraceError, "SaveDataFileName", "SaveDataFileName() : PrfWriteProfileString fail");
        return DF_PROFILE_ERROR;
    }
    return DF_SUCCESS;
}

namespace {

// True when key is stem followed by exactly five digits ("DDD00042").
bool IndexedKey(const char* key, const char* stem) {
    const size_t n = std::strlen(stem);
    if (std::strncmp(key, stem, n) != 0 || std::strlen(key) != n + 5) return false;
    for (size_t i = n; i < n + 5; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(key[i]))) return false;
    }
    return true;
}

// Collecting what to delete: only the names the section really holds are read, whatever its
// count says, so a planted count costs nothing. The tables come back compacted (their order
// is of no use to a deletion).
int32_t CollectRecordedNames(QelHIni profile, RetrieveState& s) {
    const std::string app = std::to_string(s.handle);
    std::vector<RetrieveName> ddd, data;
    std::vector<std::string> dddKeys, dataKeys;
    uint32_t size = 0;
    if (PrfQueryProfileSize(profile, app.c_str(), nullptr, &size) != QEL_HOST_OK) {
        return DF_PROFILE_ERROR;
    }
    try {
        std::vector<char> keys(static_cast<size_t>(size) + 1, '\0');
        uint32_t read = size == 0 ? 0
                                  : PrfQueryProfileString(profile, app.c_str(), nullptr, "",
                                                          keys.data(), size + 1);
        for (size_t at = 0; at < read && keys[at] != '\0'; at += std::strlen(&keys[at]) + 1) {
            const char* key = &keys[at];
            const bool isDdd = IndexedKey(key, "DDD");
            if (!isDdd && !IndexedKey(key, "DATA")) continue;
            RetrieveName name{};
            if (ReadName(profile, app.c_str(), key, isDdd ? kDddPrefix : kDataPrefix, &name) &&
                name[0] != '\0') {
                (isDdd ? ddd : data).push_back(name);
                (isDdd ? dddKeys : dataKeys).push_back(key);
            }
        }
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "LoadDataFileName", "LoadDataFileName() : DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    s.dddFileNames = std::move(ddd);
    s.dataFileNames = std::move(data);
    s.tablesLoaded = true;
    // Without the directory nothing can be deleted safely: the names stay, their files too.
    if (!TakeIdentities(profile, app, s, dddKeys, dataKeys)) return DF_PROFILE_ERROR;
    return DF_SUCCESS;
}

}  // namespace

int32_t LoadRecordedNames(RetrieveState& s, bool strict) {
    Profile profile;
    if (profile.get() == 0) {
        FIO_TRACE(kTraceError, "LoadDataFileName", "LoadDataFileName() : OpenDDDDPrf fail");
        return DF_PROFILE_ERROR;
    }
    if (!strict) return CollectRecordedNames(profile.get(), s);
    const std::string app = std::to_string(s.handle);
    int32_t count = PrfQueryProfileInt(profile.get(), app.c_str(), "BLOCKNUM", 0);
    if (count != s.blockCount() || count < 0 || count > kRetrieveMaxBlocks) {
        FIO_TRACE(kTraceError, "LoadDataFileName", "LoadDataFileName() : block count refused");
        return DF_PROFILE_ERROR;
    }
    std::vector<RetrieveName> ddd, data;
    try {
        ddd.assign(static_cast<size_t>(count), RetrieveName{});
        data.assign(static_cast<size_t>(count), RetrieveName{});
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "LoadDataFileName", "LoadDataFileName() : DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    for (int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        bool ok = ReadName(profile.get(), app.c_str(), Key("DDD", i), kDddPrefix, &ddd[index]);
        ok = ReadName(profile.get(), app.c_str(), Key("DATA", i), kDataPrefix, &data[index]) &&
             ok;
        if (!ok) {
            FIO_TRACE(kTraceError, "LoadDataFileName",
                      "LoadDataFileName() : file name outside the export directory refused");
            return DF_PROFILE_ERROR;
        }
    }
    s.dddFileNames = std::move(ddd);
    s.dataFileNames = std::move(data);
    s.tablesLoaded = true;
    std::vector<std::string> dddKeys, dataKeys;
    for (int32_t i = 0; i < count; ++i) {
        dddKeys.push_back(Key("DDD", i));
        dataKeys.push_back(Key("DATA", i));
    }
    if (!TakeIdentities(profile.get(), app, s, dddKeys, dataKeys)) {
        FIO_TRACE(kTraceError, "LoadDataFileName",
                  "LoadDataFileName() : the export directory cannot be opened");
        return DF_PROFILE_ERROR;
    }
    return DF_SUCCESS;
}

int32_t LoadDataFileName(RetrieveState& s) {
    FIO_TRACE(kTraceEntry, "LoadDataFileName", "LoadDataFileName()");
    return LoadRecordedNames(s, /*strict=*/true);
}

int32_t DeleteDataFileName(RetrieveState& s) {
    FIO_TRACE(kTraceEntry, "DeleteDataFileName", "DeleteDataFileName()");
    Profile profile;
    if (profile.get() == 0) {
        FIO_TRACE(kTraceError, "DeleteDataFileName", "DeleteDataFileName() : OpenDDDDPrf fail");
        return DF_PROFILE_ERROR;
    }
    const std::string app = std::to_string(s.handle);
    PrfWriteProfileString(profile.get(), app.c_str(), nullptr, nullptr);
    return DF_SUCCESS;
}

void DropExportsOlderThan(int64_t seconds) {
    FIO_TRACE(kTraceEntry, "DropExportsOlderThan", "DropExportsOlderThan()");
    const std::vector<int32_t>* list = ExportedHandleList();
    if (seconds <= 0 || !list || list->size() < 2) return;
    const std::vector<int32_t> numbers(list->begin() + 1, list->end());
    const long long now = static_cast<long long>(std::time(nullptr));
    Profile profile;
    if (profile.get() == 0) return;
    for (int32_t number : numbers) {
        if (number == 0) continue;
        char text[32] = "";
        PrfQueryProfileString(profile.get(), std::to_string(number).c_str(), "EXPORTED", "",
                              text, sizeof text);
        char* end = nullptr;
        const long long when = std::strtoll(text, &end, 10);
        // An export without its time (or with a damaged one) is not judged old.
        if (end == text || *end != '\0' || now - when <= seconds) continue;
        if (RemoveStoredExport(number, nullptr)) {
            FIO_TRACE(kTraceError, "DropExportsOlderThan",
                      "DropExportsOlderThan(): an exported retrieve older than ExportMaxAge "
                      "was dropped.");
        }
    }
}

std::vector<FileIdentity> ExportedRetrieveFiles() {
    std::vector<FileIdentity> files;
    Profile profile;
    uint32_t size = 0;
    if (profile.get() == 0 ||
        PrfQueryProfileSize(profile.get(), nullptr, nullptr, &size) != QEL_HOST_OK || size == 0) {
        return files;
    }
    std::vector<char> apps(size + 1, '\0');
    uint32_t read = PrfQueryProfileString(profile.get(), nullptr, nullptr, "", apps.data(),
                                          size + 1);
    for (size_t at = 0; at < read && apps[at] != '\0'; at += std::strlen(&apps[at]) + 1) {
        RetrieveState recorded;
        recorded.handle = static_cast<int32_t>(std::strtol(&apps[at], nullptr, 10));
        if (std::to_string(recorded.handle) != &apps[at]) continue;
        if (LoadRecordedNames(recorded, /*strict=*/false) != DF_SUCCESS) continue;
        for (auto* table : {&recorded.dddFileNames, &recorded.dataFileNames}) {
            for (const RetrieveName& name : *table) {
                struct stat info {};
                if (name[0] == '\0' || lstat(name.data(), &info) != 0) continue;
                files.push_back({static_cast<uint64_t>(info.st_dev),
                                 static_cast<uint64_t>(info.st_ino)});
            }
        }
        recorded.dddFileNames.clear();
        recorded.dataFileNames.clear();
    }
    return files;
}

}  // namespace qeldf
