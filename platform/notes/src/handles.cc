// handles.cc - the handle table.
#include "notes_handles.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace notes {
namespace {

// Handles 1 to 65535, each slot owning its object. The slots are zeroed memory of the system
// (calloc of a block this size maps fresh pages), so that a process using a few handles does
// not clear 512 KB at its start, and the table never grows after.
constexpr uint32_t kSlots = 65536;

struct Table {
    HandleObject** slots = static_cast<HandleObject**>(std::calloc(kSlots, sizeof(HandleObject*)));
    uint32_t next = 1;
    uint32_t used = 0;
};

Table& table() {
    static Table* t = new Table;  // never destroyed: handles may be released from destructors
    return *t;
}

}  // namespace

uint16_t AddHandle(std::unique_ptr<HandleObject> object) {
    Table& t = table();
    if (!object || !t.slots || t.used >= 65535) {
        return 0;
    }
    for (uint32_t tries = 0; tries < 65535; ++tries) {
        uint32_t h = t.next;
        t.next = t.next >= 65535 ? 1 : t.next + 1;
        if (!t.slots[h]) {
            t.slots[h] = object.release();
            ++t.used;
            return static_cast<uint16_t>(h);
        }
    }
    return 0;
}

HandleObject* FindAnyHandle(uint16_t handle) {
    const Table& t = table();
    if (handle == 0 || !t.slots) {
        return nullptr;
    }
    return t.slots[handle];
}

HandleObject* FindHandle(uint16_t handle, HandleKind kind) {
    HandleObject* o = FindAnyHandle(handle);
    return (o && o->kind() == kind) ? o : nullptr;
}

bool RemoveHandle(uint16_t handle, HandleKind kind) {
    if (!FindHandle(handle, kind)) {
        return false;
    }
    // Move out first: the destructor may look the table up (e.g. a note releasing data).
    std::unique_ptr<HandleObject> doomed(table().slots[handle]);
    table().slots[handle] = nullptr;
    --table().used;
    doomed.reset();
    return true;
}

uint32_t HandlesInUse() { return table().used; }

void RemoveAllHandles() {
    Table& t = table();
    if (t.used == 0) {
        return;  // the usual end: every handle given back already
    }
    // The handles left, found in one pass, then destroyed kind by kind (a destructor may give
    // back other handles, which the kind's turn then finds gone).
    std::vector<std::pair<uint16_t, HandleKind>> left;
    for (uint32_t h = 1; h < 65536 && left.size() < t.used; ++h) {
        if (t.slots[h]) {
            left.emplace_back(static_cast<uint16_t>(h), t.slots[h]->kind());
        }
    }
    for (HandleKind kind : {HandleKind::kCompute, HandleKind::kNote, HandleKind::kLookup,
                            HandleKind::kIdTable, HandleKind::kMemory, HandleKind::kDatabase}) {
        for (const auto& [h, k] : left) {
            if (k == kind) {
                RemoveHandle(h, kind);
            }
        }
    }
}

}  // namespace notes
