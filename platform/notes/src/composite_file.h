// Composite-data files: a 16-bit data-type word (1) followed by rich-text records. Reading and
// checking such a file, walking it record by record without holding it whole, cutting its
// records into item-sized pieces, and writing one. Pure C++; the Notes status codes are
// attached by the callers in richtext_*.cc.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "composite_records.h"

namespace inotes::cd {

// Largest value (data-type word included) a rich-text item is given when records are split
// over several items; a single record larger than this gets an item of its own.
inline constexpr size_t kItemSplitSize = 64 * 1024;

enum class FileResult {
  kOk,
  kStopped,        // the visitor asked to stop
  kOpenFailed,     // cannot open or create the file
  kIoFailed,       // reading or writing the open file failed
  kNotComposite,   // shorter than the data-type word, or the word is not 1
  kDamaged,        // a record header or length is damaged (see walk)
};

struct FileOutcome {
  FileResult result = FileResult::kOk;
  WalkResult walk = WalkResult::kDone;  // for kDamaged: what was wrong
  uint64_t offset = 0;                  // file offset of the damaged record
  size_t records = 0;
};

// Walks the records of an open composite-data file from its start, reading it through a
// 64 KiB window (a larger record is read into a buffer of its own); the bytes passed to the
// visitor live only for the call. Lengths are checked against the file size before anything
// is read, so a damaged length never makes a large allocation.
FileOutcome WalkCompositeFile(std::FILE* file, const RecordVisitor& visit);
FileOutcome WalkCompositeFile(const std::string& path, const RecordVisitor& visit);

// Reads a whole composite-data file and checks it: the data-type word and every record. On
// success records holds the bytes after the data-type word exactly, pad bytes included (a
// missing last pad byte is added as 0).
FileOutcome LoadCompositeFile(const std::string& path, std::vector<uint8_t>* records);

// Cuts checked, padded records into pieces of at most limit - 2 bytes (room for the data-type
// word of an item value), keeping every record whole with its pad byte as it stands. Each
// piece is returned as a full item value: data-type word 1, then the records.
std::vector<std::vector<uint8_t>> SplitIntoItemValues(std::span<const uint8_t> records,
                                                      size_t limit = kItemSplitSize);

// Writes data-type word 1 and then every piece, in order, to path (created or truncated).
// Reports the bytes written. On failure the file is removed so no half file is mistaken for a
// body.
FileResult WriteCompositeFile(const std::string& path,
                              const std::vector<std::span<const uint8_t>>& pieces,
                              uint64_t* size);

}  // namespace inotes::cd
