// notes_idtable.h - the object behind an ID table handle.
#pragma once

#include <cstddef>
#include <vector>

#include "inotes.h"
#include "notes_handles.h"

namespace notes {

struct IdTable : HandleObject {
    static constexpr HandleKind kKind = HandleKind::kIdTable;
    HandleKind kind() const override { return kKind; }
    uint32_t memorySize() const override;
    std::vector<NotesNoteId> ids;  // ascending, each ID once
    bool scanStarted = false;
    NotesNoteId lastScanned = 0;  // the scan goes on after this ID, so inserts during a scan are safe
    size_t scanNext = 0;          // where the next ID usually is (checked before it is used)
};

NotesStatus NewIdTable(NotesMemHandle* table, IdTable** object);

}  // namespace notes
