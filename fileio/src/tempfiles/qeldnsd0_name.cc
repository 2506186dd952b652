// qeldnsd0_name.cc - names of new temporary files: "<directory><prefix>NNNN.TMP" in the
// store, retrieve or exported-handle directory, the first of the 10,000 numbers whose file
// does not exist yet, created locked so that the start-up purge of another process leaves it.
#include <cstdio>
#include <cstring>
#include <string>

#include "qeldf.h"
#include "frame/qeldnint_settings.h"
#include "tempfiles/qeldnsd0_tmp.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsd0.cc";
constexpr int32_t kTempNumbers = 10000;

}  // namespace

int32_t CreateTempFile(const char* directory, const char* prefix, char* name, TempFileLock* lock) {
    FIO_TRACE(kTraceEntry, "CreateTempFile", "CreateTempFile()");
    if (!name || !lock || !prefix) return 0;
    name[0] = '\0';
    std::string dir;
    if (directory && directory[0] != '\0') {
        char full[kTempNameSize] = "";
        if (DosQueryFullPath(directory, full, sizeof full) != QEL_HOST_OK) {
            FIO_TRACE(kTraceError, "CreateTempFile", "CreateTempFile() : DosQueryFullPath fail");
            return 0;
        }
        dir = full;
    }
    if (dir.empty() || dir.back() != '/') dir += '/';

    for (int32_t n = 0; n < kTempNumbers; ++n) {
        char candidate[kTempNameSize];
        int written = std::snprintf(candidate, sizeof candidate, "%s%s%04d.TMP", dir.c_str(),
                                    prefix, n);
        if (written < 0 || static_cast<size_t>(written) >= sizeof candidate) return 0;
        TempFileLock made;
        QelHostStatus status = CreateLockedTempFile(candidate, &made);
        if (status == QEL_HOST_OK) {
            std::memcpy(name, candidate, static_cast<size_t>(written) + 1);
            *lock = std::move(made);
            return 1;
        }
        // Only a taken name is worth trying the next number; any other failure (a missing or
        // unwritable directory) would fail the same way 10,000 times.
        if (status != QEL_HOST_ERROR_FILE_EXISTS) {
            // The system's reason, so that a full disk or a read-only file system is named.
            const std::string reason = "CreateTempFile() : " + dir + " : " + QelHostStatusName(status);
            FIO_TRACE(kTraceError, "CreateTempFile", reason.c_str());
            return 0;
        }
    }
    return 0;
}

int32_t qelCreateTempFile(const char* prefix, char* name, int32_t kind, TempFileLock* lock) {
    FIO_TRACE(kTraceEntry, "qelCreateTempFile", "qelCreateTempFile()");
    if (name) name[0] = '\0';
    const Settings& settings = Fio().settings;
    std::string directory;
    switch (kind) {
    case kTempDirStore: directory = settings.dirForStoreDoc; break;
    case kTempDirRetrieve: directory = settings.dirForRetrieveDoc; break;
    case kTempDirExport: {
        directory = settings.exportHandleDir;
        size_t slash = directory.rfind('/');
        directory.erase(slash == std::string::npos ? 0 : slash + 1);
        break;
    }
    default:
        FIO_TRACE(kTraceError, "qelCreateTempFile",
                  "qelCreateTempFile() : PrfQueryProfilrString fail");
        return 0;
    }
    return CreateTempFile(directory.c_str(), prefix, name, lock);
}

}  // namespace qeldf
