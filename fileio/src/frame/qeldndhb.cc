// qeldndhb.cc - exported entry points of the interface frame (abort, the three unsupported
// ordinals), the one-time Notes thread check, and the start-up restore of exported handle
// numbers from the exported-handle profile.
#include "frame/qeldndhb.h"
#include "frame/qeldndhb_frame.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "inotes.h"
#include "qeldf.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldnscb.h"
#include "frame/qeldntrc.h"
#include "qelhost_prf.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldndhb.cc";
constexpr const char* kExportApp = "DOVRA";
constexpr const char* kExportProfileName = "QELDSCB.INI";

struct ThreadCheck {
    ThreadInitRoutine routine = nullptr;
    bool done = false;
};

ThreadCheck& Thread() {
    static ThreadCheck* check = new ThreadCheck;
    return *check;
}

}  // namespace

void InstallThreadInit(ThreadInitRoutine routine) {
    Thread().routine = routine;
    Thread().done = false;
}

int32_t CheckNotesThread() {
    auto& t = Thread();
    if (t.done) return DF_SUCCESS;
    if (!t.routine) return DF_INVALID_STATUS;
    int32_t result = t.routine();
    if (result == DF_SUCCESS) t.done = true;
    return result;
}

int32_t FrameGate() { return Fio().initialised ? DF_SUCCESS : DF_INVALID_STATUS; }

int32_t InitNotesThread() {
    NotesStatus status = NotesInitThread();
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "Erorr in NotesInitThread().");
        return DF_NOTES_THREAD_INIT_ERROR;
    }
    return DF_SUCCESS;
}

int32_t LeadingNumber(const char* text) {
    if (!text) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p++ - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(value);
}

namespace {

// The numbers of the keys of application "DOVRA", in the profile's order (keys that convert
// to 0 included, as 0). Returns 0, 101 (no profile, or the list cannot be read; the query of
// its size gives 101 without a trace) or 105.
int32_t ReadExportedNumbers(std::vector<int32_t>* numbers) {
    numbers->clear();
    const QelHIni profile = Fio().exportProfile;
    uint32_t size = 0;
    if (profile == 0 ||
        PrfQueryProfileSize(profile, kExportApp, nullptr, &size) != QEL_HOST_OK) {
        return DF_PROFILE_ERROR;
    }
    if (size == 0) return DF_SUCCESS;
    std::vector<char> keys;
    try {
        keys.assign(size + 1, '\0');
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "RestoreExportedSCB", "malloc() error in RestoreExportedSCB().");
        return DF_MEMORY_ERROR;
    }
    uint32_t read = PrfQueryProfileString(profile, kExportApp, nullptr, "", keys.data(), size + 1);
    if (read == 0) {
        FIO_TRACE(kTraceError, "RestoreExportedSCB",
                  "Error in PrfQueryProfileString(). (in RestoreExportedSCB())");
        return DF_PROFILE_ERROR;
    }
    try {
        for (size_t at = 0; at < read && keys[at] != '\0'; at += std::strlen(&keys[at]) + 1) {
            numbers->push_back(LeadingNumber(&keys[at]));
        }
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "RestoreExportedSCB", "malloc() error in RestoreExportedSCB() ");
        return DF_MEMORY_ERROR;
    }
    return DF_SUCCESS;
}

}  // namespace

int32_t RestoreExportedSCB() {
    FIO_TRACE(kTraceEntry, "RestoreExportedSCB", "RestoreExportedSCB():");
    FioState& fio = Fio();
    ExportedCount() = 0;
    std::string path = fio.settings.exportHandleDir;
    if (path.empty() || path.back() != '/') path += '/';
    path += kExportProfileName;
    if (path.size() >= sizeof fio.settings.exportHandleDir) {
        FIO_TRACE(kTraceError, "RestoreExportedSCB",
                  "RestoreExportedSCB(): the path of the exported-handle profile is too long.");
        return DF_PROFILE_ERROR;
    }
    std::memcpy(fio.settings.exportHandleDir, path.c_str(), path.size() + 1);

    fio.exportProfile = PrfOpenProfile(fio.anchor, path.c_str());
    if (fio.exportProfile == 0) {
        FIO_TRACE(kTraceError, "RestoreExportedSCB",
                  "Error in PrfOpenProfile() in RestoreExportedSCB().");
        return DF_PROFILE_ERROR;
    }
    std::vector<int32_t> numbers;
    if (int32_t result = ReadExportedNumbers(&numbers); result != DF_SUCCESS) return result;
    if (numbers.empty()) return DF_SUCCESS;
    std::vector<int32_t> slots;
    try {
        slots.assign(numbers.size() + 1, 0);
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "RestoreExportedSCB", "malloc() error in RestoreExportedSCB() ");
        return DF_MEMORY_ERROR;
    }
    slots[0] = static_cast<int32_t>(numbers.size() + 1);
    int32_t& count = ExportedCount();
    count = 0;
    for (int32_t number : numbers) {
        slots[static_cast<size_t>(count) + 1] = number;
        if (number != 0) ++count;
    }
    SetExportedHandleList(std::move(slots));
    return DF_SUCCESS;
}

namespace {

void PutStoredI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// Rounds of renumbering an export may take when other processes keep taking the numbers it
// chose; beyond them the export fails with 101.
constexpr int kExportAttempts = 64;

// Writes the entry under a number that no stored entry holds. The number this process gave
// the handle may have been exported meanwhile by a process that started after this one: the
// key is only created when it does not exist (a conditional write under the profile's lock),
// and a taken number is given up for the next one this process may issue that no stored key
// holds. The entry and its state take the number it is written under. 0, 101 or 805.
int32_t ExportUnderFreeNumber(Scb& entry, ScbState& state, const ScbTypeOps& ops,
                              std::vector<uint8_t>* stored) {
    FioState& fio = Fio();
    if (fio.exportProfile == 0) return DF_PROFILE_ERROR;
    std::vector<int32_t> taken;
    for (int attempt = 0; attempt < kExportAttempts; ++attempt) {
        if (int32_t result = ReadExportedNumbers(&taken); result != DF_SUCCESS) return result;
        while (std::find(taken.begin(), taken.end(), entry.handle) != taken.end()) {
            if (NewHandle(entry) != DF_SUCCESS) return DF_PROFILE_ERROR;
        }
        state.handle = entry.handle;
        // The two link fields are addresses of this process: stored as 0, ignored when read.
        std::fill(stored->begin(), stored->end(), 0);
        PutStoredI32(&(*stored)[4], entry.handle);
        PutStoredI32(&(*stored)[8], entry.type);
        (*stored)[12] = 1;
        const int32_t stateSize = static_cast<int32_t>(stored->size()) - kScbHeaderSize;
        if (int32_t result = ops.encode(state, &(*stored)[kScbHeaderSize], stateSize);
            result != DF_SUCCESS) {
            return result;
        }
        char key[16];
        std::snprintf(key, sizeof key, "%d", static_cast<int>(entry.handle));
        QelHostStatus written =
            PrfReplaceProfileData(fio.exportProfile, kExportApp, key, nullptr, 0, stored->data(),
                                  static_cast<uint32_t>(stored->size()));
        if (written == QEL_HOST_OK) return DF_SUCCESS;
        if (written != QEL_HOST_ERROR_PROFILE_CHANGED) return DF_PROFILE_ERROR;
    }
    FIO_TRACE(kTraceError, "SaveSCB", "SaveSCB(): no free number for the export.");
    return DF_PROFILE_ERROR;
}

}  // namespace

int32_t SaveSCB(ScbState& state) {
    FIO_TRACE(kTraceEntry, "SaveSCB", "SaveSCB():");
    FioState& fio = Fio();
    if (ExportedCount() >= fio.settings.numOfExHandle) return DF_EXPORT_LIMIT_REACHED;
    Scb* entry = nullptr;
    if (SearchSCBIndex(state.handle, &entry) != DF_SUCCESS || !entry ||
        entry->state.get() != &state) {
        return DF_INVALID_HANDLE;
    }
    const ScbTypeOps ops = GetScbTypeOps(entry->type);
    const int32_t stateSize = ScbStateSize(entry->type);
    if (!ops.encode || stateSize <= 0) return DF_INVALID_HANDLE;
    std::vector<uint8_t> stored;
    try {
        stored.assign(static_cast<size_t>(kScbHeaderSize + stateSize), 0);
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "SaveSCB", "malloc() error in SaveSCB().");
        return DF_MEMORY_ERROR;
    }
    entry->exported = 1;
    state.exported = 1;
    int32_t result = ExportUnderFreeNumber(*entry, state, ops, &stored);
    if (result != DF_SUCCESS) {
        entry->exported = 0;
        state.exported = 0;
        FIO_TRACE(kTraceError, "SaveSCB", "Error in PrfWriteProfileData().(in SaveSCB()) ");
        return result == DF_INVALID_HANDLE || result == DF_MEMORY_ERROR ? result
                                                                         : DF_PROFILE_ERROR;
    }
    ++ExportedCount();
    return DF_SUCCESS;
}

int32_t PurgeSCB(ScbState& state) {
    FIO_TRACE(kTraceEntry, "PurgeSCB", "PurgeSCB():");
    FioState& fio = Fio();
    Scb* entry = FindScb(state.handle);
    if (!entry || entry->state.get() != &state) return DF_INVALID_HANDLE;
    char key[16];
    std::snprintf(key, sizeof key, "%d", static_cast<int>(entry->handle));
    if (fio.exportProfile == 0 ||
        PrfWriteProfileData(fio.exportProfile, kExportApp, key, nullptr, 0) !=
            QEL_HOST_OK) {
        FIO_TRACE(kTraceError, "PurgeSCB", "Error in PrfWriteProfileData(). (in PurgeSCB())");
        return DF_PROFILE_ERROR;
    }
    entry->exported = 0;
    state.exported = 0;
    --ExportedCount();
    return DF_SUCCESS;
}

void CloseExportedProfile() {
    FioState& fio = Fio();
    if (fio.exportProfile != 0) {
        PrfCloseProfile(fio.exportProfile);
        fio.exportProfile = 0;
    }
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfAbortHandle(int32_t handle) {
    static constexpr const char* kSource = "qeldndhb.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfAbortHandle", "qelDfAbortHandle():");
        if (!Fio().initialised) return DF_SUCCESS;
        Scb* entry = nullptr;
        if (SearchSCBIndex(handle, &entry) != DF_SUCCESS || !entry) return DF_SUCCESS;
        ScbTypeOps ops = GetScbTypeOps(entry->type);
        if (ops.abort && entry->state) return ops.abort(*entry->state);
        return DF_SUCCESS;
    } catch (...) {
        return DF_SUCCESS;
    }
}

// Ordinals 6, 17 and 18 share this one entry point: it reads nothing and traces nothing.
QELDF_API int32_t qelDfGetFolderPassword(void) { return DF_NOT_SUPPORTED; }
QELDF_API int32_t qelDfChangeFolderSize(void) __attribute__((alias("qelDfGetFolderPassword")));
QELDF_API int32_t qelDfSetupDynamicStausCallBack(void)
    __attribute__((alias("qelDfGetFolderPassword")));

}  // extern "C"
