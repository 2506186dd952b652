// Shared body of the converter's fuzz targets: the first bytes of the input choose the
// conversion parameters, the piece sizes and the target buffer sizes; the rest is the
// source data, handed to the four exported functions exactly as a caller would. Any
// breach of the documented contract (unknown return code or state, more output than the
// buffer, no progress, calls accepted after completion, an image that depends on how the
// source was cut) aborts the run, so the fuzzer reports it like a crash.
#pragma once

#include <qeldnhcv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace dataconv_fuzz {

constexpr size_t kHeaderBytes = 16;

class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t u8(size_t i) const { return i < n_ ? d_[i] : 0; }
  uint16_t u16(size_t i) const { return static_cast<uint16_t>(u8(i) | u8(i + 1) << 8); }

 private:
  const uint8_t* d_;
  size_t n_;
};

// Piece and buffer sizes drawn from a seed in the header (xorshift).
class Sizes {
 public:
  explicit Sizes(uint32_t seed) : s_(seed | 1) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }

 private:
  uint32_t s_;
};

[[noreturn]] inline void Breach() { std::abort(); }

inline bool KnownCode(int32_t rc) {
  return rc == HOECNV_OK || (rc >= HOECNV_NO_FREE_HANDLE && rc <= HOECNV_FAILURE);
}

// How one conversion ended.
struct Outcome {
  int32_t rc = HOECNV_OK;
  bool complete = false;
  std::vector<uint8_t> output;
};

// Streaming of one run: random piece and buffer sizes, or the whole source and big buffers.
struct Streaming {
  bool random = true;
  bool tinyPieces = false;
  uint32_t seed = 1;
};

inline Outcome Convert(const HoeCnvParam& p, const std::vector<uint8_t>& source,
                       const Streaming& how) {
  Outcome result;
  Sizes sizes(how.seed);
  HoeCnvStatus st{};
  int32_t handle = 0;
  if (HoeCnvOpen(&handle, &st, &p, 0) != HOECNV_OK) Breach();
  if (handle < 1 || handle > 16 || st.state != HOECNV_STATE_NEED_SOURCE) Breach();

  size_t pos = 0;
  int endSignals = 0;
  // The current piece stays valid while the library reports state 2: only the next put()
  // replaces it.
  std::vector<uint8_t> piece;
  auto put = [&]() {
    const size_t want = !how.random      ? source.size()
                        : how.tinyPieces ? 1 + sizes.next() % 16
                                         : 1 + sizes.next() % 3000;
    const size_t n = std::min(want, source.size() - pos);
    if (n == 0) ++endSignals;
    // Each piece is a fresh allocation of its exact size, so reads past it are caught.
    piece = std::vector<uint8_t>(source.begin() + pos, source.begin() + pos + n);
    pos += n;
    return HoeCnvPutSrc(handle, n ? piece.data() : nullptr, static_cast<int32_t>(n));
  };

  int32_t rc = put();
  if (rc != HOECNV_OK || st.state != HOECNV_STATE_NEED_TARGET) Breach();
  std::vector<uint8_t> buffer;
  int empty = 0;
  for (uint32_t call = 0;; ++call) {
    if (call > 2000000) Breach();  // no end in sight
    buffer = std::vector<uint8_t>(how.random ? 1024 + sizes.next() % 4096 : 65536, 0xA5);
    rc = HoeCnvPrepTrg(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
    while (rc == HOECNV_OK && st.state == HOECNV_STATE_NEED_SOURCE) {
      if (endSignals > 1) Breach();  // asked for more after the end of the source
      rc = put();
    }
    if (!KnownCode(rc)) Breach();
    if (st.targetBytes > buffer.size()) Breach();
    result.rc = rc;
    if (rc != HOECNV_OK) break;  // a refused conversion: state unchanged, close
    result.output.insert(result.output.end(), buffer.begin(), buffer.begin() + st.targetBytes);
    if (st.state == HOECNV_STATE_COMPLETE) {
      result.complete = true;
      // Nothing more is accepted after completion.
      if (HoeCnvPrepTrg(handle, buffer.data(), 1024) != HOECNV_WRONG_STATE) Breach();
      if (HoeCnvPutSrc(handle, buffer.data(), 1) != HOECNV_WRONG_STATE) Breach();
      break;
    }
    if (st.state != HOECNV_STATE_NEED_TARGET) Breach();
    empty = st.targetBytes == 0 ? empty + 1 : 0;
    if (empty > 64) Breach();
    if (result.output.size() > (size_t{16} << 20)) break;  // enough output for one input
  }
  if (HoeCnvClose(handle) != HOECNV_OK) Breach();
  return result;
}

// Whether to compare a randomly streamed run with a run in one piece (on unless the
// environment sets DATACONV_FUZZ_NO_COMPARE, for hunting crashes past a known difference).
inline bool CompareStreaming() {
  static const bool on = std::getenv("DATACONV_FUZZ_NO_COMPARE") == nullptr;
  return on;
}

inline int RunOne(uint8_t sourceEncoding, const uint8_t* data, size_t size) {
  const Bytes h(data, size);
  static const uint8_t kTargets[] = {ENC_RAW, ENC_MH, ENC_MR, ENC_MMR, ENC_RLE, ENC_RAW_ALT, 131};
  const uint8_t mode = h.u8(8);
  HoeCnvParam p{};
  // Mostly small widths (fast, many lines); sometimes up to past the 8192-pixel row limit.
  p.srcWidth = static_cast<uint16_t>(mode & 0x80 ? h.u16(0) % 8300 : h.u16(0) % 2100);
  p.srcHeight = h.u8(2);
  p.srcEncoding = sourceEncoding;
  p.srcFlags = h.u8(4) & 0x70;
  p.trgEncoding = kTargets[h.u8(3) % sizeof kTargets];
  p.trgFlags = h.u8(5) & 0x30;
  p.kFactor = h.u8(6) % 9;  // 0 sometimes: must be refused for MR targets
  p.minLineBits = static_cast<uint16_t>((h.u8(7) % 5) * 100);
  p.stopOnBadLine = mode & 1;
  if (mode & 2) {  // scaling by small ratios
    p.xTargetUnits = 1 + h.u8(13) % 4;
    p.xSourceUnits = 1 + (h.u8(13) >> 2) % 4;
    p.yTargetUnits = 1 + (h.u8(13) >> 4) % 4;
    p.ySourceUnits = 1 + (h.u8(13) >> 6);
  }
  if (mode & 4) {  // placement
    p.trgWidth = static_cast<uint16_t>(h.u8(14) * 9);
    p.trgHeight = h.u8(15);
    p.xOffset = static_cast<int16_t>(static_cast<int8_t>(h.u8(14) ^ h.u8(15)));
    p.yOffset = static_cast<int16_t>(static_cast<int8_t>(h.u8(15) ^ 0x5A) / 8);
  }
  Streaming random;
  random.tinyPieces = mode & 8;
  random.seed = static_cast<uint32_t>(h.u16(9)) << 16 | h.u16(11) | 1;

  const uint8_t* src = size > kHeaderBytes ? data + kHeaderBytes : data;
  const size_t srcLen = size > kHeaderBytes ? size - kHeaderBytes : 0;
  const std::vector<uint8_t> source(src, src + srcLen);

  const Outcome streamed = Convert(p, source, random);
  // How the source is cut and the target buffered must not change the image. MR targets
  // restart their K cycle with every call, and a vertical reduction may merge lines
  // differently at call boundaries, so those are left out of the comparison.
  const bool comparable = p.trgEncoding != ENC_MR &&
                          !(p.ySourceUnits > p.yTargetUnits && p.yTargetUnits != 0);
  if (CompareStreaming() && comparable && streamed.complete) {
    const Outcome whole = Convert(p, source, Streaming{false, false, 1});
    if (whole.complete && whole.output != streamed.output) Breach();
  }
  return 0;
}

}  // namespace dataconv_fuzz
