// notes_memory.h - plain memory blocks behind MEMHANDLEs (also used for compiled formulas and
// evaluation results by the formula family).
#pragma once

#include <vector>

#include "inotes.h"
#include "notes_handles.h"

namespace notes {

struct MemoryBlock : HandleObject {
    static constexpr HandleKind kKind = HandleKind::kMemory;
    HandleKind kind() const override { return kKind; }
    uint32_t memorySize() const override;
    std::vector<unsigned char> bytes;
    int lockCount = 0;
};

// A new block holding a copy of data (data null: zero-filled).
NotesStatus NewMemoryBlock(const void* data, uint32_t size, NotesMemHandle* handle);

}  // namespace notes
