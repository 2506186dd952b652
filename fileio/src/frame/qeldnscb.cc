// qeldnscb.cc - the handle registry: creating, finding, releasing and clearing table entries,
// and the numbering of new handles around live and exported numbers.
#include "frame/qeldnscb.h"

#include <algorithm>
#include <array>
#include <list>
#include <new>
#include <optional>

#include <cstring>
#include <string>

#include "qeldf.h"
#include "frame/qeldndhb.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldntrc.h"
#include "qelhost_prf.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnscb.cc";

// Process-wide table state. Allocated once and never destroyed, so that the unload routine
// can still clear it however the run-time orders its own clean-up.
struct ScbTable {
    std::list<std::unique_ptr<Scb>> entries;
    std::array<int32_t, 5> sizes{};
    std::array<ScbTypeOps, 5> ops{};
    int32_t live = 0;
    int32_t counter = 0;
    int32_t exportedCount = 0;
    std::optional<std::vector<int32_t>> exportedList;
    ScbImporter importer = nullptr;
};

ScbTable& Table() {
    static ScbTable* table = new ScbTable;
    return *table;
}

bool KnownType(int32_t type) { return type >= 1 && type <= 4; }

void CopyHeaderToState(Scb& entry) {
    if (entry.state) {
        entry.state->exported = entry.exported;
        entry.state->handle = entry.handle;
    }
}

bool ListedAsExported(int32_t number) {
    const auto& list = Table().exportedList;
    if (!list || list->empty()) return false;
    size_t slots = std::min<size_t>(list->size(), static_cast<size_t>(std::max((*list)[0], 1)));
    for (size_t i = 1; i < slots; ++i) {
        if ((*list)[i] == number) return true;
    }
    return false;
}

bool LiveNumber(int32_t number) {
    for (const auto& e : Table().entries) {
        if (e->handle == number) return true;
    }
    return false;
}

}  // namespace

void SetScbTypeOps(int32_t type, ScbTypeOps ops) {
    if (KnownType(type)) Table().ops[type] = ops;
}

ScbTypeOps GetScbTypeOps(int32_t type) {
    return KnownType(type) ? Table().ops[type] : ScbTypeOps{};
}

void RegisterSCBTable(int32_t size1, int32_t size2, int32_t size3, int32_t size4) {
    FIO_TRACE(kTraceEntry, "RegisterSCBTable", "RegisterSCBTable():");
    auto& sizes = Table().sizes;
    sizes = {0, size1, size2, size3, size4};
}

int32_t ScbStateSize(int32_t type) { return KnownType(type) ? Table().sizes[type] : 0; }

int32_t RegisterSCB(int32_t type, ScbState** state) {
    FIO_TRACE(kTraceEntry, "RegisterSCB", "RegisterSCB():");
    int32_t result = CheckNotesThread();
    if (result != DF_SUCCESS) return result;
    if (state) *state = nullptr;
    if (ScbStateSize(type) <= 0) return DF_INVALID_STATUS;

    std::unique_ptr<Scb> entry;
    try {
        entry = std::make_unique<Scb>();
        auto make = Table().ops[type].make;
        entry->state = make ? make() : std::make_unique<ScbState>();
        if (!entry->state) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "RegisterSCB", "malloc() error in RegisterSCB().");
        return DF_MEMORY_ERROR;
    }
    entry->type = type;
    entry->exported = 0;
    result = NewHandle(*entry);
    if (result != DF_SUCCESS) return result;
    try {
        Scb& added = AppendScb(std::move(entry));
        if (state) *state = added.state.get();
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "RegisterSCB", "malloc() error in RegisterSCB().");
        return DF_MEMORY_ERROR;
    }
    return DF_SUCCESS;
}

Scb& AppendScb(std::unique_ptr<Scb> entry) {
    auto& t = Table();
    t.entries.push_back(std::move(entry));
    ++t.live;
    Scb& added = *t.entries.back();
    CopyHeaderToState(added);
    return added;
}

int32_t NewHandle(Scb& entry) {
    FIO_TRACE(kTraceEntry, "NewHandle", "NewHandle():");
    auto& t = Table();
    if (t.live > kScbMaxLive) return DF_NOT_SUPPORTED;
    for (;;) {
        if (t.counter < 1024) t.counter = 1024;
        ++t.counter;
        int32_t candidate = t.counter;
        if (candidate == 2147483647) {
            candidate = 1024;
            t.counter = 1024;
        }
        if (LiveNumber(candidate) || ListedAsExported(candidate)) continue;
        entry.handle = candidate;
        return DF_SUCCESS;
    }
}

int32_t SearchSCB(int32_t type, int32_t handle, ScbState** state) {
    FIO_TRACE(kTraceEntry, "SearchSCB", "SearchSCB():");
    if (state) *state = nullptr;
    for (auto& e : Table().entries) {
        if (e->handle == handle && e->type == type) {
            CopyHeaderToState(*e);
            if (state) *state = e->state.get();
            return DF_SUCCESS;
        }
    }
    return CheckExportedSCB(type, handle, state);
}

int32_t SearchSCBIndex(int32_t handle, Scb** entry) {
    FIO_TRACE(kTraceEntry, "SearchSCBIndex", "SearchSCBIndex():");
    if (entry) *entry = nullptr;
    for (auto& e : Table().entries) {
        if (e->handle != handle) continue;
        CopyHeaderToState(*e);
        if (e->exported != 0) return DF_INVALID_HANDLE;
        if (entry) *entry = e.get();
        return DF_SUCCESS;
    }
    return DF_INVALID_HANDLE;
}

int32_t UnRegisterSCB(int32_t handle) {
    FIO_TRACE(kTraceEntry, "UnRegisterSCB", "UnRegisterSCB():");
    auto& t = Table();
    auto it = std::find_if(t.entries.begin(), t.entries.end(),
                           [handle](const auto& e) { return e->handle == handle; });
    if (it != t.entries.end() && (*it)->exported == 0) {
        t.entries.erase(it);
        --t.live;
    }
    return DF_SUCCESS;
}

void CleanUpSCB() {
    FIO_TRACE(kTraceEntry, "CleanUpSCB", "CleanUpSCB():");
    auto& t = Table();
    t.entries.clear();
    t.live = 0;
    t.exportedList.reset();
}

void ResetScbForLoad() {
    auto& t = Table();
    t.entries.clear();
    t.live = 0;
    t.counter = 0;
    t.exportedCount = 0;
    t.exportedList.reset();
    t.sizes = {};
}

void SetExportedHandleList(std::vector<int32_t> slots) { Table().exportedList = std::move(slots); }

const std::vector<int32_t>* ExportedHandleList() {
    const auto& list = Table().exportedList;
    return list ? &*list : nullptr;
}

int32_t& ExportedCount() { return Table().exportedCount; }

void SetScbImporter(ScbImporter importer) { Table().importer = importer; }

int32_t CheckExportedSCB(int32_t type, int32_t handle, ScbState** state) {
    FIO_TRACE(kTraceEntry, "CheckExportedSCB", "CheckExportedSCB():");
    auto& t = Table();
    if (state) *state = nullptr;
    if (!t.exportedList || t.exportedList->empty()) return DF_INVALID_HANDLE;
    auto& list = *t.exportedList;
    size_t slots = std::min<size_t>(list.size(), static_cast<size_t>(std::max(list[0], 1)));
    size_t found = 0;
    for (size_t i = 1; i < slots && found == 0; ++i) {
        if (list[i] == handle && handle != 0) found = i;
    }
    if (found == 0) return DF_INVALID_HANDLE;
    // Claimed at once, so the number is taken even if the import then fails.
    list[found] = 0;
    if (!t.importer) return DF_INVALID_HANDLE;
    Scb* entry = nullptr;
    int32_t result = t.importer(handle, &entry);
    if (result != DF_SUCCESS) return result;
    if (!entry || entry->type != type) return DF_INVALID_HANDLE;
    if (state) *state = entry->state.get();
    return DF_SUCCESS;
}

Scb* FindScb(int32_t handle) {
    for (auto& e : Table().entries) {
        if (e->handle == handle) return e.get();
    }
    return nullptr;
}

namespace {

int32_t ReadStoredI32(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

bool RemoveStoredExport(int32_t handle, const std::vector<uint8_t>* judged) {
    const QelHIni profile = Fio().exportProfile;
    const std::string key = std::to_string(handle);
    std::vector<uint8_t> stored;
    if (judged) {
        stored = *judged;
    } else {
        uint32_t size = 0;
        if (profile == 0 ||
            PrfQueryProfileSize(profile, "DOVRA", key.c_str(), &size) != QEL_HOST_OK ||
            size == 0) {
            return false;
        }
        try {
            stored.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint32_t got = size;
        if (PrfQueryProfileData(profile, "DOVRA", key.c_str(), stored.data(), &got) !=
                QEL_HOST_OK ||
            got != size) {
            return false;
        }
    }
    if (profile == 0 ||
        PrfReplaceProfileData(profile, "DOVRA", key.c_str(), stored.data(),
                              static_cast<uint32_t>(stored.size()), nullptr, 0) != QEL_HOST_OK) {
        return false;
    }
    auto& t = Table();
    if (t.exportedList) {
        auto& list = *t.exportedList;
        for (size_t i = 1; i < list.size(); ++i) {
            if (list[i] == handle) list[i] = 0;
        }
    }
    if (t.exportedCount > 0) --t.exportedCount;
    if (auto discard = GetScbTypeOps(QELDF_HANDLE_RETRIEVE).discardExported) discard(handle);
    return true;
}

int32_t ImportSCB(int32_t handle, Scb** entry) {
    FIO_TRACE(kTraceEntry, "ImportSCB", "ImportSCB():");
    if (entry) *entry = nullptr;
    const QelHIni profile = Fio().exportProfile;
    const std::string key = std::to_string(handle);
    uint32_t size = 0;
    if (profile == 0 ||
        PrfQueryProfileSize(profile, "DOVRA", key.c_str(), &size) != QEL_HOST_OK) {
        FIO_TRACE(kTraceError, "ImportSCB", "PrfQueryProfileSize() error in ImportSCB().");
        return DF_PROFILE_ERROR;
    }
    if (size == 0) return DF_INVALID_HANDLE;
    // Only a whole retrieve entry can be one this library wrote; the size is checked before
    // anything is allocated, so a planted huge value costs nothing.
    const int32_t stateSize = ScbStateSize(QELDF_HANDLE_RETRIEVE);
    if (stateSize <= 0) return DF_INVALID_HANDLE;
    if (size != static_cast<uint32_t>(kScbHeaderSize + stateSize)) {
        FIO_TRACE(kTraceError, "ImportSCB", "ImportSCB(): stored entry of a wrong size.");
        if (RemoveStoredExport(handle, nullptr)) {
            FIO_TRACE(kTraceError, "ImportSCB", "ImportSCB(): refused entry removed.");
        }
        return DF_INVALID_HANDLE;
    }
    std::vector<uint8_t> block;
    std::unique_ptr<Scb> made;
    try {
        block.assign(size, 0);
        made = std::make_unique<Scb>();
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "ImportSCB", "malloc() error in ImportSCB().");
        return DF_MEMORY_ERROR;
    }
    uint32_t read = size;
    if (PrfQueryProfileData(profile, "DOVRA", key.c_str(), block.data(), &read) != QEL_HOST_OK ||
        read != size) {
        FIO_TRACE(kTraceEntry, "ImportSCB", "PrfQueryProfileData() error in ImportSCB().");
        return DF_PROFILE_ERROR;
    }
    // Header: link (ignored), handle, type, exported mark, state link (ignored).
    const int32_t storedHandle = ReadStoredI32(&block[4]);
    const int32_t storedType = ReadStoredI32(&block[8]);
    const uint8_t storedMark = block[12];
    if (storedHandle != handle || storedType != QELDF_HANDLE_RETRIEVE || storedMark != 1) {
        FIO_TRACE(kTraceError, "ImportSCB", "ImportSCB(): stored entry refused.");
        if (RemoveStoredExport(handle, &block)) {
            FIO_TRACE(kTraceError, "ImportSCB", "ImportSCB(): refused entry removed.");
        }
        return DF_INVALID_HANDLE;
    }
    const ScbTypeOps ops = GetScbTypeOps(storedType);
    if (!ops.make || !ops.decode) return DF_INVALID_HANDLE;
    try {
        made->state = ops.make();
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "ImportSCB", "malloc() error in ImportSCB().");
        return DF_MEMORY_ERROR;
    }
    if (!made->state) return DF_MEMORY_ERROR;
    int32_t result = ops.decode(&block[kScbHeaderSize], stateSize, *made->state);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "ImportSCB", "ImportSCB(): stored state refused.");
        if (RemoveStoredExport(handle, &block)) {
            FIO_TRACE(kTraceError, "ImportSCB", "ImportSCB(): refused entry removed.");
        }
        return DF_INVALID_HANDLE;
    }
    made->handle = handle;
    made->type = storedType;
    made->exported = 1;
    try {
        Scb& added = AppendScb(std::move(made));
        if (entry) *entry = &added;
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "ImportSCB", "malloc() error in ImportSCB().");
        return DF_MEMORY_ERROR;
    }
    return DF_SUCCESS;
}

int32_t ScbLiveCount() { return Table().live; }
int32_t ScbCounter() { return Table().counter; }

std::vector<int32_t> ScbNumbers() {
    std::vector<int32_t> numbers;
    for (const auto& e : Table().entries) numbers.push_back(e->handle);
    return numbers;
}

void SetScbCounterForTest(int32_t counter) { Table().counter = counter; }
void SetScbLiveCountForTest(int32_t live) { Table().live = live; }

}  // namespace qeldf
