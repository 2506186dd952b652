// file_bytes.h - whole-file read and write for the helpers' small image files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qelimg {

// Reads the whole file (at most kMaxFileBytes). QELIMG_READ_ERROR, QELIMG_TOO_LARGE or
// QELIMG_NO_MEMORY on failure.
int32_t ReadFileBytes(const char* path, std::vector<uint8_t>& out);

// Creates or replaces the file with the bytes. QELIMG_WRITE_ERROR on failure, after which
// the file is left empty where it could be opened.
int32_t WriteFileBytes(const char* path, std::span<const uint8_t> bytes);

// True when both names lead to one existing file.
bool SameFile(const char* a, const char* b);

// Empties a destination that a failed call may have written partly.
void EmptyFile(const char* path);

}  // namespace qelimg
