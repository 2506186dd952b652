// What every import filter does around its own work: check the caller's block and arguments,
// and keep exceptions from crossing the entry point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qelfilter.h"

static_assert(sizeof(QelImportBlock) == 104, "import block is 104 bytes");
static_assert(offsetof(QelImportBlock, font) == 100, "font identifier at offset 100");

namespace qelfilter {

// The output name of the block, when the block and the input name are usable.
inline uint16_t CheckCall(const QelImportBlock* block, const char* inputFile, std::string* out) {
  if (block == nullptr || inputFile == nullptr || inputFile[0] == '\0')
    return QEL_IMPORT_BAD_ARGUMENT;
  size_t n = 0;
  while (n < QEL_IMPORT_NAME_SIZE && block->outputFile[n] != '\0') ++n;
  if (n == 0 || n == QEL_IMPORT_NAME_SIZE) return QEL_IMPORT_BAD_ARGUMENT;
  out->assign(block->outputFile, n);
  if (*out == inputFile) return QEL_IMPORT_BAD_ARGUMENT;  // would overwrite its own input
  return QEL_IMPORT_OK;
}

}  // namespace qelfilter
