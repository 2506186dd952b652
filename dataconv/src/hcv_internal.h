// hcv_internal.h - internal types of the bilevel image converter: internal result codes,
// image descriptors, the placement/scaling record, the line form shared by the codecs
// (changing elements) and the per-handle conversion state.
//
// Threading: none of this is guarded; the library's callers serialise all calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qeldnhcv.h"

namespace hcv {

// Results passed between the driver and the codecs (and kept as the last result).
enum Result : int32_t {
  CNV_OK = 0,
  CNV_BAD_END_OF_PAGE = 99,
  CNV_FIRST = 800,
  CNV_NEED_SOURCE = 801,
  CNV_CARRY_FULL = 802,
  CNV_TARGET_FULL = 805,
  CNV_END_OF_PAGE = 820,
  CNV_COMPLETE = 821,
  CNV_SOURCE_EMPTY = 831,
  CNV_CODE_EMPTY = 833,
  CNV_PAUSED = 834,  // a one-dimensional line stopped between two runs, to be resumed
  CNV_OVERFLOW = 846,
  CNV_NO_CODE = 873,
  CNV_BAD_ENCODING = 881,
  CNV_BAD_GEOMETRY = 882,
  CNV_BAD_PARAMETER = 883,
  CNV_CARRY_TOO_SMALL = 884,
  CNV_BAD_LINE = 887,
  CNV_NO_MEMORY = 896,
  CNV_TOO_MANY_BAD_LINES = 897,
};

// Widest row the line buffers take: 1024 bytes, 8192 pixels.
constexpr uint32_t kMaxRowBytes = 1024;
constexpr uint32_t kMaxWidth = kMaxRowBytes * 8;
// Largest number of source pixels per target pixel (or target pixels per source pixel)
// a scale run table entry may hold.
constexpr uint32_t kMaxScaleRun = 255;

enum DescFlags : uint8_t { kLsbFirst = 1, kInverted = 2 };

struct ImageDesc {
  uint8_t encoding = 0;
  uint16_t k = 0;
  uint32_t minLineBits = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t xRes = 0, yRes = 0;
  uint32_t rowBytes = 0;
  uint8_t flags = 0;
};

struct PlaceScale {
  bool place = false;
  bool scale = false;
  int32_t xOffset = 0, yOffset = 0;
  uint32_t placedWidth = 0, placedHeight = 0;
  uint16_t xTargetUnits = 1, xSourceUnits = 1, yTargetUnits = 1, ySourceUnits = 1;
  bool stopOnBadLine = false;
  int32_t lastResult = CNV_FIRST;
};

// A line as the list of its changing elements: c[0] is where the first white run ends (the
// first black pixel), c[1] where the following black run ends, and so on; the list is closed
// by three copies of the width. Element count n excludes the closing copies; an even n means
// the line ends white.
struct Changes {
  uint32_t *c = nullptr;
  uint32_t n = 0;
};

// Capacity (elements) of a changes list for a line of the given width.
inline uint32_t ChangesCapacity(uint32_t width) { return width + 8; }

inline void CloseChanges(Changes &ch, uint32_t width) {
  ch.c[ch.n] = width;
  ch.c[ch.n + 1] = width;
  ch.c[ch.n + 2] = width;
}

// Owning pointer to a malloc'ed block (the converter avoids exceptions and operator new).
template <class T>
struct MallocPtr {
  T *p = nullptr;
  MallocPtr() = default;
  MallocPtr(const MallocPtr &) = delete;
  MallocPtr &operator=(const MallocPtr &) = delete;
  ~MallocPtr() { std::free(p); }
  bool alloc(size_t count) {
    std::free(p);
    p = static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
    return p != nullptr;
  }
  void reset() {
    std::free(p);
    p = nullptr;
  }
  T *get() const { return p; }
};

}  // namespace hcv
