// qeldnt4c_tables.h - the facsimile code tables (terminating, makeup and extended makeup run
// codes of both colours, two-dimensional mode codes) and the lookup tables derived from them
// for decoding. The code lists live in qeldnt4c_tables.cc.
#pragma once

#include <cstdint>

namespace hcv {

// A code as written in the standard's tables: value holds the bits with the first bit of the
// code as the most significant of len bits.
struct Code {
  uint16_t value;
  uint8_t len;
};

// Encoding tables, indexed by run: terminating codes 0..63, makeup codes by run / 64
// (index 1 = 64 ... index 40 = 2560; 28..40 are the extended codes shared by both colours).
extern const Code kWhiteTerm[64];
extern const Code kBlackTerm[64];
extern const Code kWhiteMakeup[41];
extern const Code kBlackMakeup[41];

// Two-dimensional mode codes.
enum Mode : uint8_t {
  kModeNone = 0,
  kModePass,
  kModeHoriz,
  kModeV0,
  kModeVR1,
  kModeVR2,
  kModeVR3,
  kModeVL1,
  kModeVL2,
  kModeVL3,
};
extern const Code kModeCode[10];  // indexed by Mode; [kModeNone] unused
constexpr Code kEol{0x001, 12};

// Decoding: a two-level table per colour. The first level is indexed by the next 8 bits; a
// code longer than 8 bits leads to a 32-entry second level indexed by the 5 bits after them.
enum DecKind : uint8_t { kDecInvalid = 0, kDecTerm, kDecMakeup, kDecSub };
struct DecEntry {
  uint16_t val;  // run length, or the second-level block for kDecSub
  uint8_t len;   // code length in bits
  uint8_t kind;
};
constexpr int kSubBlocks = 24;
struct RunDecodeTable {
  DecEntry l1[256];
  DecEntry l2[kSubBlocks * 32];
};
extern const RunDecodeTable kWhiteDecode;
extern const RunDecodeTable kBlackDecode;

// Mode decoding: indexed by the next 7 bits.
struct ModeEntry {
  uint8_t mode;
  uint8_t len;
  int8_t delta;  // a1 - b1 of the vertical modes
  uint8_t step;  // kStepVertical, kStepPass, or 0 (horizontal, no code)
};
enum ModeStep : uint8_t { kStepVertical = 1, kStepPass = 2 };
extern const ModeEntry kModeDecode[128];

// Pairs: a terminating code of one colour directly followed by a terminating code of the
// other, both within the next 12 bits (the common case of short runs), indexed by those 12
// bits. len 0: no such pair there. Both runs of a pair are longer than zero, so its two
// changes lie right of the line's last one and are stored without the zero-run check.
struct PairEntry {
  uint8_t first;
  uint8_t second;
  uint8_t len;
  uint8_t pad;
};
extern const PairEntry kWhiteBlackPairs[4096];
extern const PairEntry kBlackWhitePairs[4096];

}  // namespace hcv
