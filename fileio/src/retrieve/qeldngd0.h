// qeldngd0.h - data extraction of a stored document: the body's rich text is exported into a
// composite-data file and walked record by record into numbered blocks (file attachments,
// runs of text, pictures); one block is extracted into a file, or its data descriptor made.
// The retrieve sequence drives these routines with its note and the folder's body item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "inotes.h"
#include "frame/qeldnnotes.h"

// The export filter's parameter block (laid out by the filter's own header); only its address
// is handed over from here.
struct QelExportBlock;

namespace qeldf {

// Walk modes of getData.
inline constexpr int32_t kWalkExtract = 1;    // extract the block into a file (or only count)
inline constexpr int32_t kWalkNameQuery = 2;  // write the block's name into a buffer
inline constexpr int32_t kWalkList = 3;       // collect every block (listBlocks), extract none
// The failure of an extraction whose stored attachment the database reports damaged: not a
// missing block, and told apart from -1 so that the retrieve can say so.
inline constexpr int32_t kDamagedData = -2;
// Room of a block name (hotspot names are at most 15 characters), terminator included.
inline constexpr size_t kBlockNameSize = 16;
// Size of a document data descriptor.
inline constexpr int32_t kDddSize = 32;

class ExportedBody;

// The kinds of block, numbered as the block listing of qeldf.h hands them out.
enum class BlockKind : int32_t { File = 1, Text = 2, Graphic = 3 };

// One block as the walk meets it, for the block listing.
struct WalkedBlock {
    int32_t number = 0;
    BlockKind kind = BlockKind::File;
    char attachName[kBlockNameSize] = "";  // file block: the hotspot's first name
    char name[kBlockNameSize] = "";        // the name a name query gives the block
    int64_t bodyBytes = 0;                 // bytes of the block's rich-text records
    int64_t bodyStart = 0;                 // offset of its first record in the exported body
};

// What the three entry points need of a retrieve: the open note and its body item's name,
// and optionally the body already exported by the caller, which they walk instead of
// exporting it again for every call.
struct ExtractSource {
    NotesNoteHandle note;
    const char* contentItem;  // the folder record's docContentItem
    const ExportedBody* body = nullptr;  // the exported body, or null: each call exports it
};

// The body of a note exported as one composite-data file, kept for as long as the owner
// lives (a retrieve walks it once for the count and once per block and descriptor). The
// file is a scratch file; once exported its bytes are held in memory and the file given up,
// so the walks read no file. fn names the caller in the traces of a failure.
class ExportedBody {
public:
    ExportedBody();
    ~ExportedBody();
    ExportedBody(const ExportedBody&) = delete;
    ExportedBody& operator=(const ExportedBody&) = delete;
    bool make(NotesNoteHandle note, const char* contentItem, const char* fn);
    // A stream reading the exported body from its start (from memory, else from the file),
    // or null; the caller closes it, before this body goes.
    std::FILE* open() const;
    // The blocks found by the first whole walk of this body (the count), or null before it.
    // The body does not change once exported, so every later walk would find the same.
    const std::vector<WalkedBlock>* walked() const;
    void keepWalk(std::vector<WalkedBlock>&& blocks) const;

private:
    struct Impl;
    Impl* impl_;
};

// Number of blocks of the document, or -1.
int32_t qelGetBlockNumber(const ExtractSource& source);
// Extracts block (1 ...) into the file at path: 1 when it is the last block, 0 when more
// follow, -1 on failure, kDamagedData when the block's attachment is damaged (nothing is left
// in the retrieve directory then).
int32_t qelGetData(const ExtractSource& source, int32_t block, const char* path);
// The 32-byte descriptor of block into ddd (*size at least 32 in, 32 out): 0 or -1.
int32_t qelGetDDD(const ExtractSource& source, int32_t block, uint8_t* ddd, int32_t* size);

// Every block of the document in body order, read from one walk of the body: 0 or -1.
int32_t listBlocks(const ExtractSource& source, std::vector<WalkedBlock>* blocks);
// The descriptor of the block of that name, as qelGetDDD makes it: 0 or -1.
int32_t dddOfBlockName(NotesNoteHandle note, const char* name, uint8_t* ddd, int32_t* size);
// The size of the original file of the note's attachment of that name: 0, 1 when the note
// has no such attachment, -1 on failure, kDamagedData when its file object is damaged.
int32_t attachedFileSize(NotesNoteHandle note, const char* name, uint32_t* size);

// The walk of a composite-data file. block 0 asks for no block. In mode 1 out is the path to
// extract the block to; in mode 2 a buffer of kBlockNameSize bytes for its name. Returns the
// block count (block 0), the number of blocks after the requested one (0 in mode 2), -1, or
// kDamagedData when the block extracted is an attachment whose data are damaged.
int32_t getData(NotesNoteHandle note, const char* cdFile, int32_t block, char* out,
                int32_t mode);
// The same walk over an exported body.
int32_t getData(NotesNoteHandle note, const ExportedBody& body, int32_t block, char* out,
                int32_t mode);
// Copies length bytes from start of the open composite-data file into a new composite-data
// file, then writes it as plain text (throughFilter 0) or through the "IXTIFF" export filter
// (1) into path. 0 or -1.
int32_t extractBlock(std::FILE* file, int64_t start, int64_t length, const char* path,
                     int32_t throughFilter);
// Writes the note's attachment of that name into path. 0, -1, or kDamagedData when the
// database reports the attachment's item or data damaged.
int32_t extractFile(NotesNoteHandle note, const char* name, const char* path);
// The file name of a "$FILE" item's value (valueLength bytes) into a kAttachNameSize buffer.
// -1 for a null or short block, or a name too long for the buffer.
int32_t attachedFileName(NotesBlockRef value, uint32_t valueLength, char* name);
// Runs the export filter module on source, writing destination. 0 or -1.
int32_t exportCD(const char* module, const char* source, const char* destination,
                 int32_t option);
// The composite-file enumeration's callback of the text export; context is the output FILE.
NotesStatus exportText(const char* record, uint16_t recordType, uint32_t recordLength,
                       void* context);
// The stored "DDD" item for the block name: 0 found, 1 none matches, -1 failure.
int32_t getDDD(NotesNoteHandle note, const char* blockName, uint8_t* ddd, int32_t* size);
// The key of a "DDD" item's value into a kBlockNameSize buffer; -1 for a null, short or
// over-long one.
int32_t dddName(NotesBlockRef value, uint32_t valueLength, char* key);
// The default descriptor of a file type (compared without case). 0, or -1 for an unknown type.
int32_t setDDD(const char* type, uint8_t* ddd, int32_t* size);

// The export filter's entry point at ordinal 1: parameter block (source path at its start),
// 2 (export), 0, option, destination path. Nonzero is a failure.
// The block's type is the one the filter declares its entry point with, so that the call goes
// through the function's own type.
using CdExportEntry = uint16_t (*)(QelExportBlock* block, int32_t, int32_t, int32_t option,
                                   const char* destination);

}  // namespace qeldf
