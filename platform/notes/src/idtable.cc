// idtable.cc - ID tables: sets of note IDs scanned in ascending order.
#include <algorithm>

#include "notes_fault.h"
#include "notes_idtable.h"

namespace notes {

// Keeps sets of note IDs as ascending vectors without duplicates, reached from outside through
// handles. Insertion, deletion and lookup find their place by binary search, so the order of ids
// must hold at all times. A scan stores its position in the table itself: each table has one scan
// at a time, begun by a nonzero first and continued by zero.
uint32_t IdTable::memorySize() const { return static_cast<uint32_t>(16 + 4 * ids.size()); }

namespace {

// Where id is or would be in the table's ascending list.
std::vector<NotesNoteId>::iterator positionOf(IdTable& t, NotesNoteId id) {
    // Also needed for the empty table, where back() may not be called. Appending past the largest
    // ID costs no search and moves no elements.
    if (t.ids.empty() || t.ids.back() < id) {
        return t.ids.end();  // the usual case: IDs come in ascending order
    }
    return std::lower_bound(t.ids.begin(), t.ids.end(), id);
}

}  // namespace

// The handle table takes over the object, so the raw pointer stays good only until the handle is
// removed. When no handle is free, the object is destroyed and neither output is written.
NotesStatus NewIdTable(NotesMemHandle* table, IdTable** object) {
    auto t = std::make_unique<IdTable>();
    IdTable* raw = t.get();
    uint16_t h = AddHandle(std::move(t));
    if (h == 0) {
        return NOTES_ERR_HANDLES_EXHAUSTED;
    }
    *table = h;
    if (object) {
        *object = raw;
    }
    return NOTES_OK;
}

}  // namespace notes

using namespace notes;

extern "C" {

NotesStatus IDCreateTable(uint16_t entrySize, NotesMemHandle* table) {
    NOTES_FAULT_POINT("IDCreateTable");
    if (!table) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *table = 0;
    if (entrySize != sizeof(NotesNoteId)) {
        return NOTES_ERR_IDTABLE_ITEM_SIZE;
    }
    return NewIdTable(table, nullptr);
}

NotesStatus IDDestroyTable(NotesMemHandle table) {
    NOTES_FAULT_POINT("IDDestroyTable");
    return RemoveHandle(table, HandleKind::kIdTable) ? NOTES_OK : NOTES_ERR_INVALID_HANDLE;
}

NotesStatus IDInsert(NotesMemHandle table, NotesNoteId id, int* inserted) {
    NOTES_FAULT_POINT("IDInsert");
    auto* t = Find<IdTable>(table);
    if (!t) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    auto at = positionOf(*t, id);
    // positionOf gives the first ID not below id, so id is present only if it stands exactly
    // there. Inserting at that place keeps the list ascending; in {10, 30}, 20 goes in front of
    // 30.
    bool isNew = at == t->ids.end() || *at != id;
    if (isNew) {
        t->ids.insert(at, id);
    }
    if (inserted) {
        *inserted = isNew ? 1 : 0;
    }
    return NOTES_OK;
}

NotesStatus IDDelete(NotesMemHandle table, NotesNoteId id, int* deleted) {
    NOTES_FAULT_POINT("IDDelete");
    auto* t = Find<IdTable>(table);
    if (!t) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    auto at = positionOf(*t, id);
    bool was = at != t->ids.end() && *at == id;
    if (was) {
        t->ids.erase(at);
    }
    if (deleted) {
        *deleted = was ? 1 : 0;
    }
    return NOTES_OK;
}

int IDScan(NotesMemHandle table, int first, NotesNoteId* id) {
    NOTES_FAULT_POINT_RETURN("IDScan", 0);
    auto* t = Find<IdTable>(table);
    if (!t || !id) {
        return 0;
    }
    size_t next = 0;
    if (!first && t->scanStarted) {
        // The first ID after the last one scanned: where the scan left off, unless inserts or
        // deletions since have moved it.
        const std::vector<NotesNoteId>& ids = t->ids;
        next = t->scanNext;
        // The remembered index holds only while the IDs on both sides of it still enclose
        // lastScanned. After 20 of {10, 20, 30}, scanNext is 2; once 10 is deleted, ids[1] is 30,
        // above 20, and the check fails.
        const bool still = next <= ids.size() && (next == ids.size() || ids[next] > t->lastScanned) &&
                           (next == 0 || ids[next - 1] <= t->lastScanned);
        if (!still) {
            // Searching by value finds the place again even if the ID last scanned was itself
            // deleted. In the example it gives index 1, so 30 comes next and is not skipped.
            next = static_cast<size_t>(std::upper_bound(ids.begin(), ids.end(), t->lastScanned) - ids.begin());
        }
    }
    if (next >= t->ids.size()) {
        // The scan state is left as it is, so a later call can still return an ID inserted above
        // the last one scanned.
        return 0;
    }
    t->scanStarted = true;
    t->lastScanned = t->ids[next];
    t->scanNext = next + 1;
    *id = t->ids[next];
    return 1;
}

uint32_t IDEntries(NotesMemHandle table) {
    NOTES_FAULT_POINT_RETURN("IDEntries", 0);
    auto* t = Find<IdTable>(table);
    // 0 can mean an empty table or a handle that is not an ID table.
    return t ? static_cast<uint32_t>(t->ids.size()) : 0;
}

int IDIsPresent(NotesMemHandle table, NotesNoteId id) {
    NOTES_FAULT_POINT_RETURN("IDIsPresent", 0);
    auto* t = Find<IdTable>(table);
    return (t && std::binary_search(t->ids.begin(), t->ids.end(), id)) ? 1 : 0;
}

}  // extern "C"
