// idtable.cc - ID tables: sets of note IDs scanned in ascending order.
#include <iterator>
#include <set>

#include "notes_fault.h"
#include "notes_idtable.h"

namespace notes {

uint32_t IdTable::memorySize() const { return static_cast<uint32_t>(16 + 4 * ids.size()); }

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
    bool isNew = t->ids.insert(id).second;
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
    bool was = t->ids.erase(id) > 0;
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
    std::set<NotesNoteId>::const_iterator it;
    if (first || !t->scanStarted) {
        it = t->ids.begin();
    } else {
        it = t->ids.upper_bound(t->lastScanned);
    }
    if (it == t->ids.end()) {
        return 0;
    }
    t->scanStarted = true;
    t->lastScanned = *it;
    *id = *it;
    return 1;
}

uint32_t IDEntries(NotesMemHandle table) {
    NOTES_FAULT_POINT_RETURN("IDEntries", 0);
    auto* t = Find<IdTable>(table);
    return t ? static_cast<uint32_t>(t->ids.size()) : 0;
}

int IDIsPresent(NotesMemHandle table, NotesNoteId id) {
    NOTES_FAULT_POINT_RETURN("IDIsPresent", 0);
    auto* t = Find<IdTable>(table);
    return (t && t->ids.count(id)) ? 1 : 0;
}

}  // extern "C"
