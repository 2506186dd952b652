// memory.cc - memory blocks with lock counts, locking item values of notes, OSMemGetSize.
#include <cstring>
#include <new>
#include <vector>

#include "note.h"
#include "notes_fault.h"
#include "notes_memory.h"

namespace notes {

// Hands out zero-filled byte blocks behind 16-bit handles and counts the locks on them and on item
// values of notes. NewMemoryBlock completes a block before AddHandle publishes it, and later calls
// look the handle up again on each use. The block calls try the pool handle as a note first, then
// fall back to the plain memory calls.
uint32_t MemoryBlock::memorySize() const { return static_cast<uint32_t>(bytes.size()); }

// Null data leaves the block zeroed, and size 0 gives a valid empty block. *handle is written only
// on success, which is why NotesMemAlloc clears it first.
NotesStatus NewMemoryBlock(const void* data, uint32_t size, NotesMemHandle* handle) {
    auto block = std::make_unique<MemoryBlock>();
    try {
        block->bytes.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    if (data && size) {
        std::memcpy(block->bytes.data(), data, size);
    }
    uint16_t h = AddHandle(std::move(block));
    if (h == 0) {
        return NOTES_ERR_HANDLES_EXHAUSTED;
    }
    *handle = h;
    return NOTES_OK;
}

}  // namespace notes

using namespace notes;

extern "C" {

NotesStatus NotesMemAlloc(uint32_t size, NotesMemHandle* handle) {
    NOTES_FAULT_POINT("NotesMemAlloc");
    if (!handle) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *handle = 0;
    return NewMemoryBlock(nullptr, size, handle);
}

NotesStatus NotesMemFree(NotesMemHandle handle) {
    NOTES_FAULT_POINT("NotesMemFree");
    // One free call serves three kinds: the first kind that RemoveHandle accepts ends the loop.
    // Note and database handles match none of them and need their own close calls.
    for (HandleKind k : {HandleKind::kMemory, HandleKind::kIdTable, HandleKind::kLookup}) {
        if (RemoveHandle(handle, k)) {
            return NOTES_OK;
        }
    }
    return NOTES_ERR_INVALID_HANDLE;
}

void* NotesMemLock(NotesMemHandle handle) {
    NOTES_FAULT_POINT_RETURN("NotesMemLock", nullptr);
    auto* b = Find<MemoryBlock>(handle);
    if (!b) {
        return nullptr;
    }
    ++b->lockCount;
    // A zero-sized block still has an address that may be locked and unlocked.
    static char empty;
    return b->bytes.empty() ? static_cast<void*>(&empty) : b->bytes.data();
}

NotesStatus NotesMemUnlock(NotesMemHandle handle) {
    NOTES_FAULT_POINT("NotesMemUnlock");
    auto* b = Find<MemoryBlock>(handle);
    if (!b) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    // An unlock without a lock is reported, and the count never drops below zero.
    if (b->lockCount == 0) {
        return NOTES_ERR_LOCKED;
    }
    --b->lockCount;
    return NOTES_OK;
}

void* NotesBlockLock(NotesBlockRef block) {
    NOTES_FAULT_POINT_RETURN("NotesBlockLock", nullptr);
    if (Note* n = Find<Note>(block.pool)) {
        Item* it = n->findItem(block.block);
        if (!it) {
            return nullptr;
        }
        ++it->lockCount;
        // Points straight into the item's vector, type word included, so it holds only until that
        // vector is reallocated or destroyed.
        return it->value.data();
    }
    // Outside a note there is nothing to select within the pool, so only block 0 is accepted.
    if (block.block != 0) {
        return nullptr;
    }
    return NotesMemLock(block.pool);
}

NotesStatus NotesBlockUnlock(NotesBlockRef block) {
    NOTES_FAULT_POINT("NotesBlockUnlock");
    if (Note* n = Find<Note>(block.pool)) {
        Item* it = n->findItem(block.block);
        if (!it) {
            return NOTES_ERR_INVALID_HANDLE;
        }
        // Unlike NotesMemUnlock, a surplus unlock of an item succeeds and leaves the count at 0.
        if (it->lockCount > 0) {
            --it->lockCount;
        }
        return NOTES_OK;
    }
    if (block.block != 0) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    return NotesMemUnlock(block.pool);
}

NotesStatus OSMemGetSize(uint16_t handle, uint32_t* size) {
    NOTES_FAULT_POINT("OSMemGetSize");
    if (!size) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    HandleObject* o = FindAnyHandle(handle);
    if (!o || o->kind() == HandleKind::kDatabase) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    *size = o->memorySize();
    return NOTES_OK;
}

}  // extern "C"
