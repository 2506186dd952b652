// qeldnscd.h - the rich-text rendering of a stored file: the builders that write one
// rich-text record each, the import of a file through a Notes import filter (importCD), the
// hotspot made of imported rich text (loadCD), attachment names (newQELDName) and the routine
// that turns a finished data file into an attachment with its hotspot (qelSetCDRecord).
//
// The store sequence hands a finished file over like this:
//     CdStoreContext cd;                 // may simply be a member of the store state
//     cd.noteHandle = note; std::strcpy(cd.dataFileName, tmpPath); ... (see the fields)
//     int32_t rc = qelSetCDRecord(cd, folder.imageMode, nullptr);   // 0, 343 or 345
// and keeps cd.extension, cd.attachCount and cd.imageCount for the following files of the
// same document (qelSetCDRecord updates them).
#pragma once

#include <cstdint>

#include "inotes.h"

// The import filters' parameter block (laid out by the filters' own header); only its address
// is handed over from here.
struct QelImportBlock;

namespace qeldf {

// What qelSetCDRecord reads from and updates in the store state of one store handle. A new
// context is all zero (attachCount 0) apart from the body item's default name.
struct CdStoreContext {
    NotesNoteHandle noteHandle = 0;   // in: the unsaved note of the store
    char dataFileName[260] = "";      // in: path of the finished data file (not deleted here)
    uint8_t ddd[32] = {};             // in: the data descriptor handed to the image modules
    char extension[4] = "";           // in/out: extension of the file; "TIF" after compression
    char importFilter[9] = "";        // in: loadable import filter module for extension, or ""
    char pcxImportFilter[9] = "";     // in: loadable import filter module for "PCX", or ""
    int32_t dataCompression = 0;      // in: the folder's DataCompression (1: compress)
    char docContentItem[64] = "Body"; // in: the folder's rich-text body item
    int32_t attachCount = 0;          // in/out: attachment names handed out so far
    uint16_t imageCount = 0;          // out: image count of the last finished file
};

// Display size of an icon picture, width then height; null pointers mean "none".
struct CdDisplaySize {
    uint16_t width;
    uint16_t height;
};

// Turns the finished data file into an attachment "QELDnnn.<ext>" of the note, preceded in
// the body item by its hotspot (imageMode 0 icon, 1 bitmap pages), and sets the number item
// named by the NumImageField setting to the file's image count. Returns 0, 343 (path, name or
// attach failure) or 345 (no hotspot could be written). Every temporary file it makes is gone
// when it returns, except the output of an import filter that failed.
int32_t qelSetCDRecord(CdStoreContext& store, int32_t imageMode, const CdDisplaySize* displaySize);

// Writes "QELD%03d.<extension>" from attachCount into name (room for 13 characters) and
// counts it; -1 when MaxAttached is 0 or the counter is above it.
int32_t newQELDName(CdStoreContext& store, char* name);

// The icon hotspot: paragraph, reference 1, hotspot begin, the picture of iconFile (null or
// empty: the built-in one), caption " - <name> ", hotspot end, appended as one item.
// Returns 0, -1 (memory), -2 (begin records), -7 (picture), -4 (caption), -3 (end), -8.
int32_t setAttachmentHotSpotIcon(CdStoreContext& store, const char* itemName,
                                 const char* attachName, const char* iconFile,
                                 const CdDisplaySize* displaySize);

// The bitmap hotspot: each image of dataFile as a PCX picture through the "PCX" import
// filter, or, when any image fails (or for "TXT"), the whole file through the filter of its
// own extension. Returns 0, -9 (import) or -10 (loadCD).
int32_t setAttachmentHotSpotBitmap(CdStoreContext& store, const char* itemName,
                                   const char* attachName, const char* dataFile);

// Record builders. Each takes the place to write and the room left there, and returns the
// bytes used rounded up to even (no pad byte written), -1 when the place (or the text) is
// missing, -2 when the room is too small (nothing is written then).
int32_t setCDParagraph(uint8_t* place, int32_t room);
int32_t setCDText(uint8_t* place, int32_t room, const char* text, uint16_t length);
int32_t setCDPabReference(uint8_t* place, int32_t room, uint16_t reference);
int32_t setCDHotSpotBegin(uint8_t* place, int32_t room, const char* attachName);
int32_t setCDHotSpotEnd(uint8_t* place, int32_t room);

// Entries of the file list given to loadCD: one NUL-terminated path in 256 characters.
inline constexpr int32_t kCdFileEntrySize = 256;

// Appends a complete hotspot (begin, the rich text of each listed composite file in order,
// caption, end) to the note's item itemName and deletes the listed files on every path.
// Returns 0, -1 (memory), -3/-4/-5/-7/-8 (a record) or -6 (an item append).
int32_t loadCD(NotesNoteHandle note, const char* fileList, const char* itemName,
               const char* attachName, int32_t count);

// Runs the import filter module (entry point ordinal 1) on inputFile into a new temporary
// file, whose name goes into outputName (room for 260 characters). Returns 0, -1 (no module,
// not loadable), -2 (no temporary file), -3 (no entry point) or -4 (the filter failed).
int32_t importCD(const char* module, const char* inputFile, char* outputName, int32_t option);

// Signature of an import filter's entry point (ordinal 1): the 104-byte import block, 3, 0,
// the option, the input file name; 0 on success. The block's type is the one the filters
// declare their entry point with, so that the call goes through the function's own type.
using CdImportEntry = uint16_t (*)(QelImportBlock* importBlock, int32_t, int32_t,
                                   int32_t option, const char* inputFile);

}  // namespace qeldf
