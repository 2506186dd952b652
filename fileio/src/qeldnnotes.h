// qeldnnotes.h - owners of Notes handles for the archive library's modules: each closes or
// frees its handle when it goes out of scope, so every path of a routine gives back what it
// opened.
#pragma once

#include "inotes.h"

namespace qeldf {

template <typename Handle, STATUS (*Release)(Handle)>
class NotesHandle {
public:
    NotesHandle() = default;
    explicit NotesHandle(Handle h) : handle_(h) {}
    ~NotesHandle() { reset(); }
    NotesHandle(const NotesHandle&) = delete;
    NotesHandle& operator=(const NotesHandle&) = delete;

    Handle get() const { return handle_; }
    Handle* out() {
        reset();
        return &handle_;
    }
    void reset() {
        if (handle_ != NULLHANDLE) Release(handle_);
        handle_ = NULLHANDLE;
    }
    // Hands the handle over to the caller, who closes it.
    Handle release() {
        Handle h = handle_;
        handle_ = NULLHANDLE;
        return h;
    }

private:
    Handle handle_ = NULLHANDLE;
};

using DbHandle = NotesHandle<DBHANDLE, NSFDbClose>;
using NoteHandle = NotesHandle<NOTEHANDLE, NSFNoteClose>;
using MemHandle = NotesHandle<MEMHANDLE, NotesMemFree>;

}  // namespace qeldf
