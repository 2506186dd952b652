// qeldngd0_scratch.h - a scratch file of the data extraction: a file that lives only while
// one retrieve (or one block's extraction) needs it and that routines taking a file name can
// write and read by its name. It is kept in memory, unnamed, where the system allows it, so
// it never touches the disk, costs no directory entry and vanishes with its process; where
// not, a locked "QELT" temporary file of the retrieve directory stands in for it.
//
//     ScratchFile scratch;
//     if (scratch.make()) {
//         ... write the file at scratch.name(), or scratch.openForWriting() ...
//         scratch.readAll(&bytes);    // its contents, e.g. to walk them in memory
//     }                               // gone when scratch goes out of scope
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tempfiles/qeldnsd0_tmp.h"

namespace qeldf {

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile() { discard(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Makes the empty file. False when neither kind could be made (nothing is left then).
    bool make();
    // The name under which the file can be opened while it lives; empty before make().
    const char* name() const { return name_; }
    // True when the file is held in memory rather than in the retrieve directory.
    bool inMemory() const { return memory_ >= 0; }
    // A stream writing the file from its start (the file is new and empty, so nothing is
    // truncated), or null.
    std::FILE* openForWriting() const;
    // The whole contents into *bytes. False on a read error or for want of memory (*bytes
    // is empty then).
    bool readAll(std::vector<uint8_t>* bytes) const;
    // Gives the file up: the memory is freed, or the temporary file deleted. Idempotent.
    void discard();

private:
    int memory_ = -1;  // descriptor of the file in memory, or -1
    TempFileLock lock_;
    char name_[kTempNameSize] = "";
};

// Whether scratch files may be kept in memory (the default; the system is asked once). Off,
// every scratch file is a temporary file of the retrieve directory, as on a system without
// files in memory; tests use it to reach that path.
void AllowScratchInMemory(bool allowed);

// A read-only stream over bytes (which must outlive it) that behaves as a stream of a file
// holding them: positions past the end may be sought, and reads there deliver nothing.
// Null for want of memory.
std::FILE* OpenMemoryStream(const std::vector<uint8_t>& bytes);

}  // namespace qeldf
