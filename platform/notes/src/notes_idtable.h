// notes_idtable.h - the object behind an ID table handle.
#pragma once

#include <set>

#include "inotes.h"
#include "notes_handles.h"

namespace notes {

struct IdTable : HandleObject {
    static constexpr HandleKind kKind = HandleKind::kIdTable;
    HandleKind kind() const override { return kKind; }
    uint32_t memorySize() const override;
    std::set<NotesNoteId> ids;
    bool scanStarted = false;
    NotesNoteId lastScanned = 0;  // the scan goes on after this ID, so inserts during a scan are safe
};

NotesStatus NewIdTable(NotesMemHandle* table, IdTable** object);

}  // namespace notes
