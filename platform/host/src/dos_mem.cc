// dos_mem.cc - memory blocks for callers that ask the host for work areas.
//
// Blocks are remembered, so that freeing an address twice or one that never came from here is
// reported instead of corrupting the heap.
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "fault.h"
#include "qelhost_dos.h"

namespace qelhost {
namespace {

struct Blocks {
  std::mutex mutex;
  std::unordered_set<void*> live;
};

Blocks& LiveBlocks() {
  static Blocks* blocks = new Blocks;
  return *blocks;
}

}  // namespace
}  // namespace qelhost

extern "C" QelHostStatus DosAllocMem(void** block, uint32_t size, uint32_t flags) {
  (void)flags;  // every block is committed read/write
  if (uint32_t st = qelhost::FaultCheck("DosAllocMem")) return st;
  if (block == nullptr || size == 0) return QEL_HOST_ERROR_INVALID_PARAMETER;
  void* p = std::calloc(1, size);
  if (p == nullptr) return QEL_HOST_ERROR_NOT_ENOUGH_MEMORY;
  auto& blocks = qelhost::LiveBlocks();
  try {
    std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.live.insert(p);
  } catch (...) {
    std::free(p);
    return QEL_HOST_ERROR_NOT_ENOUGH_MEMORY;
  }
  *block = p;
  return QEL_HOST_OK;
}

extern "C" QelHostStatus DosFreeMem(void* block) {
  if (uint32_t st = qelhost::FaultCheck("DosFreeMem")) return st;
  auto& blocks = qelhost::LiveBlocks();
  {
    std::lock_guard<std::mutex> lock(blocks.mutex);
    if (blocks.live.erase(block) == 0) return QEL_HOST_ERROR_INVALID_ADDRESS;
  }
  std::free(block);
  return QEL_HOST_OK;
}
