// notes_handles.h - the one table of 16-bit handles that every kind of object lives in.
//
// A handle names an object of one kind (database, note, memory block, ...). Looking a handle up
// with the wrong kind fails, so a note handle passed as a database is refused, not misused.
// Handle values are handed out round-robin, so a closed handle is not soon reused.
// Not thread-safe (callers serialise, like the rest of the library).
#pragma once

#include <cstdint>
#include <memory>

namespace notes {

enum class HandleKind : uint8_t {
    kDatabase = 1,
    kNote,
    kMemory,   // plain memory block (also compiled formulas)
    kIdTable,
    kLookup,   // NAMELookup result
    kCompute,  // compute context (src/compute_*)
};

// Base of every object kept in the handle table.
class HandleObject {
public:
    virtual ~HandleObject() = default;
    virtual HandleKind kind() const = 0;
    // Bytes the object stands for (OSMemGetSize); 0 when it has no size of its own.
    virtual uint32_t memorySize() const { return 0; }
};

// Puts an object into the table; returns its handle, or 0 when the table is full.
uint16_t AddHandle(std::unique_ptr<HandleObject> object);

// The object of a handle when it has that kind, else null.
HandleObject* FindHandle(uint16_t handle, HandleKind kind);

// Any object of a handle, else null.
HandleObject* FindAnyHandle(uint16_t handle);

// Removes and destroys the object. Returns false when the handle is unknown or of another kind.
bool RemoveHandle(uint16_t handle, HandleKind kind);

// Calls fn(handle, object) for every object of a kind (fn must not add or remove handles).
template <class Fn>
void ForEachHandle(HandleKind kind, Fn fn);

// Destroys every object (notes first, then the rest), used by the last NotesTerm.
void RemoveAllHandles();

// How many handles name an object now.
uint32_t HandlesInUse();

template <class Fn>
void ForEachHandle(HandleKind kind, Fn fn) {
    // Up to the last object in the table: the live ones are counted as they are passed.
    const uint32_t inUse = HandlesInUse();
    uint32_t seen = 0;
    for (uint32_t h = 1; h < 65536 && seen < inUse; ++h) {
        HandleObject* o = FindAnyHandle(static_cast<uint16_t>(h));
        if (!o) {
            continue;
        }
        ++seen;
        if (o->kind() == kind) {
            fn(static_cast<uint16_t>(h), o);
        }
    }
}

template <class T>
T* Find(uint16_t handle) {
    return static_cast<T*>(FindHandle(handle, T::kKind));
}

}  // namespace notes
