// qeldnnotes.h - owners of Notes handles for the archive library's modules: each closes or
// frees its handle when it goes out of scope, so every path of a routine gives back what it
// opened.
#pragma once

#include "inotes.h"

namespace qeldf {

// Room of an attachment's file name, terminator included: the longest name a "$FILE" object
// of a document is read with, by the retrieve's extraction and the copy alike.
inline constexpr size_t kAttachNameSize = 256;

template <typename Handle, NotesStatus (*Release)(Handle)>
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
        if (handle_ != NOTES_NULL_HANDLE) Release(handle_);
        handle_ = NOTES_NULL_HANDLE;
    }
    // Hands the handle over to the caller, who closes it.
    Handle release() {
        Handle h = handle_;
        handle_ = NOTES_NULL_HANDLE;
        return h;
    }

private:
    Handle handle_ = NOTES_NULL_HANDLE;
};

using DbHandle = NotesHandle<NotesDbHandle, NSFDbClose>;
using NoteHandle = NotesHandle<NotesNoteHandle, NSFNoteClose>;
using MemHandle = NotesHandle<NotesMemHandle, NotesMemFree>;

}  // namespace qeldf
