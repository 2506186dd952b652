// qeldnsdd.h - document data descriptors of a store: the descriptor of the following data
// files kept in the store state, the file extension and import filters it decides, the
// "DDD" item written for the raw image formats, and the NOTES.INI lookup of import filters.
//
//     StoreDDD(state, &ddd);            // extension and filters of the files that follow
//     qelPutDDD(state);                 // at a file's start: "DDD" item for 1000..1003
#pragma once

#include <cstddef>
#include <cstdint>

#include "qeldf.h"

namespace qeldf {

struct StoreState;

// Room of an import filter field: a host module name of at most 8 characters and its zero.
inline constexpr size_t kFilterFieldSize = 9;
// Room of a module name as NOTES.INI writes it, terminating zero included.
inline constexpr size_t kIniModuleNameSize = 256;

// The extension a format code gives ("DAT" for any code not in the table).
const char* ExtensionOfFormat(int32_t format);
// True for the raw image formats whose descriptor is stored in a "DDD" item (1000..1003).
bool FormatHasDddItem(int32_t format);

// Keeps the descriptor, sets the extension and the import filters for it and for "PCX".
// Returns 0, or 901 without a descriptor.
int32_t StoreDDD(StoreState& state, const QelDfDdd* descriptor);

// Appends the "DDD" item of the file that starts now (formats 1000..1003 only): the index
// text "%03d" of the attachment counter with its length byte first, then the 32 descriptor
// bytes. Returns 0, 100 (format code 0: no usable descriptor) or -1 (the append failed).
int32_t qelPutDDD(StoreState& state);

// Finds in NOTES.INI the import filter for the extension (exact, with case) among the
// "EDITIMP" lines; writes the module name as written there (leading underscore) into
// moduleName (size bytes). Returns 0, -1 (no NOTES.INI, no memory) or -2 (no filter listed,
// or its name does not fit).
int32_t setImportDllName(const char* extension, char* moduleName, size_t size);

}  // namespace qeldf
