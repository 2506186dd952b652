// notes_fault.h - the one hook of fault injection inside the library.
//
// Every exported function starts with NOTES_FAULT_POINT("ItsName"); when a test rule says this
// call fails, the function returns the injected status at once, before touching anything.
#pragma once

#include "inotes_fault.h"

#define NOTES_FAULT_POINT(name)                                   \
    do {                                                          \
        if (const uint16_t notesFault_ = NotesFaultCheck(name)) { \
            return notesFault_;                                   \
        }                                                         \
    } while (0)

// For exported functions whose result is not a NotesStatus: returns `failed` when a fault fires.
#define NOTES_FAULT_POINT_RETURN(name, failed) \
    do {                                       \
        if (NotesFaultCheck(name) != 0) {      \
            return failed;                     \
        }                                      \
    } while (0)
