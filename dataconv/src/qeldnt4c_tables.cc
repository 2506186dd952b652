// qeldnt4c_tables.cc - facsimile code tables, written once by hand from the code tables of
// ITU-T T.4 (one-dimensional run codes, the extended makeup codes 1792-2560, and the
// two-dimensional mode codes, which ITU-T T.6 uses unchanged). Each code is kept as the bit
// string printed in the standard, so the lists can be read against it line by line; the
// encoding arrays and the decoding lookup tables are derived from these strings at compile
// time (constexpr), so there is nothing to regenerate.
#include "qeldnt4c_tables.h"

#include <cstddef>

namespace hcv {
namespace {

// One line of a code list: a run length in pixels and its code as a string of '0' and '1'
// characters. The lists are consumed by Parse during constant evaluation, and `run` becomes an
// array index in FillTerm and FillMakeup.
struct RunCodeText {
  uint16_t run;
  const char *bits;
};

// The order of the entries does not matter, since FillTerm places each by its run, but each run
// 0..63 must occur once. An entry left out at the end would have a null `bits`, which Parse cannot
// read in a constant expression, so the build stops.
constexpr RunCodeText kWhiteTermText[64] = {
    {0, "00110101"},  {1, "000111"},    {2, "0111"},      {3, "1000"},      {4, "1011"},
    {5, "1100"},      {6, "1110"},      {7, "1111"},      {8, "10011"},     {9, "10100"},
    {10, "00111"},    {11, "01000"},    {12, "001000"},   {13, "000011"},   {14, "110100"},
    {15, "110101"},   {16, "101010"},   {17, "101011"},   {18, "0100111"},  {19, "0001100"},
    {20, "0001000"},  {21, "0010111"},  {22, "0000011"},  {23, "0000100"},  {24, "0101000"},
    {25, "0101011"},  {26, "0010011"},  {27, "0100100"},  {28, "0011000"},  {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

// Runs here are the multiples of 64 from 64 to 1728, which FillMakeup turns into indexes 1..27.
constexpr RunCodeText kWhiteMakeupText[27] = {
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
};

constexpr RunCodeText kBlackTermText[64] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
};

// These lists reach 13 bits (512 is the first such run), which is the longest code that the 8 + 5
// bit split in AddDecode can take.
constexpr RunCodeText kBlackMakeupText[27] = {
    {64, "0000001111"},      {128, "000011001000"},   {192, "000011001001"},
    {256, "000001011011"},   {320, "000000110011"},   {384, "000000110100"},
    {448, "000000110101"},   {512, "0000001101100"},  {576, "0000001101101"},
    {640, "0000001001010"},  {704, "0000001001011"},  {768, "0000001001100"},
    {832, "0000001001101"},  {896, "0000001110010"},  {960, "0000001110011"},
    {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
    {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Extended makeup codes, the same for both colours.
constexpr RunCodeText kExtMakeupText[13] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// The mode counterpart of RunCodeText; `mode` serves as the index into kDelta and ModeCodes.
struct ModeCodeText {
  Mode mode;
  const char *bits;
};
// kModeNone has no code and so no entry. The codes are prefix-free, which lets BuildModes give
// each one its own range of indexes.
constexpr ModeCodeText kModeText[9] = {
    {kModePass, "0001"},   {kModeHoriz, "001"},    {kModeV0, "1"},
    {kModeVR1, "011"},     {kModeVR2, "000011"},   {kModeVR3, "0000011"},
    {kModeVL1, "010"},     {kModeVL2, "000010"},   {kModeVL3, "0000010"},
};

// Shifts the text in from the left, so "0111" gives value 7 and len 4. Leading zeros survive only
// in len: value alone cannot tell "0111" from "111". Any character other than '1' counts as a 0
// bit, and a text of more than 16 characters would lose its first bits from value while len went
// on counting.
constexpr Code Parse(const char *bits) {
  Code c{0, 0};
  for (const char *p = bits; *p; ++p) {
    c.value = static_cast<uint16_t>((c.value << 1) | (*p == '1' ? 1 : 0));
    ++c.len;
  }
  return c;
}

// Requires runs of 0..63. A larger run would index outside `out`, which constant evaluation
// rejects, so such a mistake shows up as a build error.
template <std::size_t N>
constexpr void FillTerm(Code (&out)[64], const RunCodeText (&text)[N]) {
  for (const auto &t : text) out[t.run] = Parse(t.bits);
}

// The index is run / 64: 64 goes to 1, 1728 to 27 and 2560 to 40. Slot 0 is not written and keeps
// len 0, as runs below 64 have no makeup code.
template <std::size_t N>
constexpr void FillMakeup(Code (&out)[41], const RunCodeText (&text)[N]) {
  for (const auto &t : text) out[t.run / 64] = Parse(t.bits);
}

// A struct around the arrays, because a function cannot return a bare array. The `{}` initialisers
// zero the slots that no list fills.
struct TermArrays {
  Code white[64]{};
  Code black[64]{};
};
constexpr TermArrays BuildTerm() {
  TermArrays a{};
  FillTerm(a.white, kWhiteTermText);
  FillTerm(a.black, kBlackTermText);
  return a;
}
struct MakeupArrays {
  Code white[41]{};
  Code black[41]{};
};
// Each colour is filled twice, from its own list (indexes 1..27) and from the shared extended list
// (28..40). The ranges do not overlap, so the order of the calls is free.
constexpr MakeupArrays BuildMakeup() {
  MakeupArrays a{};
  FillMakeup(a.white, kWhiteMakeupText);
  FillMakeup(a.white, kExtMakeupText);
  FillMakeup(a.black, kBlackMakeupText);
  FillMakeup(a.black, kExtMakeupText);
  return a;
}
constexpr TermArrays kTerm = BuildTerm();
constexpr MakeupArrays kMakeup = BuildMakeup();

// Puts one code into a two-level decode table; returns false when the table has no room.
constexpr bool AddDecode(RunDecodeTable &t, int &blocks, Code c, uint16_t run, DecKind kind) {
  // A short code owns every 8-bit index that begins with it. White run 2, "0111", has 4 free bits:
  // spread is 16 and base is 7 << 4 = 112, so entries 112..127 all give run 2 with len 4.
  if (c.len <= 8) {
    const int spread = 1 << (8 - c.len);
    const int base = c.value << (8 - c.len);
    for (int i = 0; i < spread; ++i) t.l1[base + i] = DecEntry{run, c.len, kind};
    return true;
  }
  const int prefix = c.value >> (c.len - 8);
  // The first long code with a given 8-bit prefix claims the next free block; later ones with that
  // prefix reuse it. No short code can already hold this slot, because no code of a colour is the
  // beginning of another.
  if (t.l1[prefix].kind != kDecSub) {
    if (blocks == kSubBlocks) return false;
    t.l1[prefix] = DecEntry{static_cast<uint16_t>(blocks++), 8, kDecSub};
  }
  const int block = t.l1[prefix].val;
  // For white run 704, "011001100", prefix is 102, restLen 1 and rest 0, so it fills slots 0..15
  // of the block. Run 768, "011001101", has the same prefix and rest 1, and fills slots 16..31.
  const int restLen = c.len - 8;  // 1..5
  const int rest = c.value & ((1 << restLen) - 1);
  const int spread = 1 << (5 - restLen);
  // The stored len is that of the whole code, including the 8 bits used for the first level, so it
  // must not be added to the 8 in the kDecSub entry.
  for (int i = 0; i < spread; ++i)
    t.l2[block * 32 + (rest << (5 - restLen)) + i] = DecEntry{run, c.len, kind};
  return true;
}

// Builds one colour's table from its two lists plus the extended codes. Slots that no code reaches
// stay zero, which reads as kDecInvalid. Block numbering starts again at 0 for each table.
template <std::size_t A, std::size_t B>
constexpr RunDecodeTable BuildDecode(const RunCodeText (&term)[A], const RunCodeText (&makeup)[B]) {
  RunDecodeTable t{};
  int blocks = 0;
  bool ok = true;
  // `ok &&` comes first, so after one failure AddDecode is not called again and the failure is
  // kept to the end.
  for (const auto &x : term) ok = ok && AddDecode(t, blocks, Parse(x.bits), x.run, kDecTerm);
  for (const auto &x : makeup) ok = ok && AddDecode(t, blocks, Parse(x.bits), x.run, kDecMakeup);
  // All thirteen extended codes begin with 00000001, so together they take just one second-level
  // block.
  for (const auto &x : kExtMakeupText)
    ok = ok && AddDecode(t, blocks, Parse(x.bits), x.run, kDecMakeup);
  // No code starts with eight zeros, so entry 0 is otherwise unused with len 0, and real lengths
  // end at 13. The mark therefore cannot be mistaken for a real entry.
  if (!ok) t.l1[0].len = 0xFF;  // marks a table too small for its codes (checked below)
  return t;
}

constexpr ModeEntry kNoMode{kModeNone, 0, 0, 0};
struct ModeTable {
  ModeEntry e[128]{};
};
// Fills the 7-bit lookup by the same spreading as the first level of AddDecode. Just indexes 0 and
// 1, which begin with six zeros, match no code and keep kNoMode.
constexpr ModeTable BuildModes() {
  ModeTable t{};
  for (auto &x : t.e) x = kNoMode;
  for (const auto &m : kModeText) {
    const Code c = Parse(m.bits);
    // "1" (kModeV0) leaves 6 free bits and takes 64 entries, 64..127; the 7-bit kModeVR3 takes
    // only entry 3.
    const int spread = 1 << (7 - c.len);
    // Indexed by Mode, so its order must follow the enum: positive for the VR modes, negative for
    // the VL modes, 0 for the rest.
    constexpr int8_t kDelta[10] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
    // The step is chosen with `>= kModeV0`, which relies on the vertical modes standing last in
    // the enum. Step 0 is shared by kModeHoriz and kNoMode; only the mode field separates them.
    for (int i = 0; i < spread; ++i)
      t.e[(c.value << (7 - c.len)) + i] =
          ModeEntry{m.mode, c.len, kDelta[m.mode],
                    uint8_t(m.mode >= kModeV0 ? kStepVertical : m.mode == kModePass ? kStepPass : 0)};
  }
  return t;
}
struct ModeCodes {
  Code c[10]{};
};
// Indexed by Mode; slot 0 (kModeNone) keeps the empty code {0, 0}.
constexpr ModeCodes BuildModeCodes() {
  ModeCodes m{};
  for (const auto &x : kModeText) m.c[x.mode] = Parse(x.bits);
  return m;
}
constexpr ModeTable kModes = BuildModes();
constexpr ModeCodes kModeCodes = BuildModeCodes();

}  // namespace

// An array cannot be initialised from another array, so T lists the elements one by one. All are
// constants, so the table is ready before any dynamic initialisation runs. The extern declaration
// in the header gives this const array its external linkage. A shortened list would still compile
// and leave zero codes at the end.
const Code kWhiteTerm[64] = {
#define T(i) kTerm.white[i]
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10), T(11), T(12),
    T(13), T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21), T(22), T(23), T(24), T(25),
    T(26), T(27), T(28), T(29), T(30), T(31), T(32), T(33), T(34), T(35), T(36), T(37), T(38),
    T(39), T(40), T(41), T(42), T(43), T(44), T(45), T(46), T(47), T(48), T(49), T(50), T(51),
    T(52), T(53), T(54), T(55), T(56), T(57), T(58), T(59), T(60), T(61), T(62), T(63),
#undef T
};
const Code kBlackTerm[64] = {
#define T(i) kTerm.black[i]
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10), T(11), T(12),
    T(13), T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21), T(22), T(23), T(24), T(25),
    T(26), T(27), T(28), T(29), T(30), T(31), T(32), T(33), T(34), T(35), T(36), T(37), T(38),
    T(39), T(40), T(41), T(42), T(43), T(44), T(45), T(46), T(47), T(48), T(49), T(50), T(51),
    T(52), T(53), T(54), T(55), T(56), T(57), T(58), T(59), T(60), T(61), T(62), T(63),
#undef T
};
// T(0) copies the empty slot, so a lookup for a run below 64 finds len 0.
const Code kWhiteMakeup[41] = {
#define T(i) kMakeup.white[i]
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10),
    T(11), T(12), T(13), T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21),
    T(22), T(23), T(24), T(25), T(26), T(27), T(28), T(29), T(30), T(31), T(32),
    T(33), T(34), T(35), T(36), T(37), T(38), T(39), T(40),
#undef T
};
const Code kBlackMakeup[41] = {
#define T(i) kMakeup.black[i]
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10),
    T(11), T(12), T(13), T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21),
    T(22), T(23), T(24), T(25), T(26), T(27), T(28), T(29), T(30), T(31), T(32),
    T(33), T(34), T(35), T(36), T(37), T(38), T(39), T(40),
#undef T
};
const Code kModeCode[10] = {kModeCodes.c[0], kModeCodes.c[1], kModeCodes.c[2], kModeCodes.c[3],
                            kModeCodes.c[4], kModeCodes.c[5], kModeCodes.c[6], kModeCodes.c[7],
                            kModeCodes.c[8], kModeCodes.c[9]};

struct PairTable {
  PairEntry e[4096]{};
};
// Joins each code of `firsts` with each of `seconds` and stores the pair under every 12-bit index
// that starts with the joined bits. As both lists are prefix-free, no two pairs claim the same
// index.
template <std::size_t A, std::size_t B>
constexpr PairTable BuildPairs(const RunCodeText (&firsts)[A], const RunCodeText (&seconds)[B]) {
  PairTable t{};
  for (const auto &w : firsts) {
    const Code cw = Parse(w.bits);
    for (const auto &b : seconds) {
      const Code cb = Parse(b.bits);
      const int len = cw.len + cb.len;
      // The length test must come before the shifts below, since 12 - len would be negative for a
      // longer pair. Pairs with a zero run are left out, so their indexes keep len 0.
      if (len > 12 || w.run == 0 || b.run == 0) continue;
      // White 2 "0111" followed by black 3 "10" joins to "011110": code 30, len 6, spread 64.
      // Entries 1920..1983 then hold {2, 3, 6, 0}.
      const int code = (cw.value << cb.len) | cb.value;
      const int spread = 1 << (12 - len);
      for (int i = 0; i < spread; ++i)
        t.e[(code << (12 - len)) + i] = PairEntry{static_cast<uint8_t>(w.run),
                                                  static_cast<uint8_t>(b.run),
                                                  static_cast<uint8_t>(len), 0};
    }
  }
  return t;
}
// The argument order sets which colour comes first in the bits, and so which run lands in `first`.
constexpr PairTable kPairsC = BuildPairs(kWhiteTermText, kBlackTermText);
constexpr PairTable kPairsBW = BuildPairs(kBlackTermText, kWhiteTermText);
// These macros write out table elements in index order, each level eight times the one below.
// Their index argument is pasted without parentheses, so pass only plain numbers or sums.
#define P8(t, i) t.e[i], t.e[i + 1], t.e[i + 2], t.e[i + 3], t.e[i + 4], t.e[i + 5], \
                 t.e[i + 6], t.e[i + 7]
#define P64(t, i) P8(t, i), P8(t, i + 8), P8(t, i + 16), P8(t, i + 24), P8(t, i + 32), \
                  P8(t, i + 40), P8(t, i + 48), P8(t, i + 56)
#define P512(t, i) P64(t, i), P64(t, i + 64), P64(t, i + 128), P64(t, i + 192), \
                   P64(t, i + 256), P64(t, i + 320), P64(t, i + 384), P64(t, i + 448)
// The offsets must step by 512 without a gap. A missing block would still compile, shifting later
// entries and leaving zeros at the end.
#define P4096(t) P512(t, 0), P512(t, 512), P512(t, 1024), P512(t, 1536), P512(t, 2048), \
                 P512(t, 2560), P512(t, 3072), P512(t, 3584)
const PairEntry kWhiteBlackPairs[4096] = {P4096(kPairsC)};
const PairEntry kBlackWhitePairs[4096] = {P4096(kPairsBW)};
#undef P4096
#undef P512
#undef P64
#undef P8

constexpr RunDecodeTable kWhiteDecodeC = BuildDecode(kWhiteTermText, kWhiteMakeupText);
constexpr RunDecodeTable kBlackDecodeC = BuildDecode(kBlackTermText, kBlackMakeupText);
// Turns the mark set by BuildDecode into a build error, so a code list that outgrows kSubBlocks
// cannot yield a table with codes missing.
static_assert(kWhiteDecodeC.l1[0].len != 0xFF && kBlackDecodeC.l1[0].len != 0xFF,
              "kSubBlocks too small for the long codes");
// RunDecodeTable is a struct, so it can be copied whole and needs no element macro.
const RunDecodeTable kWhiteDecode = kWhiteDecodeC;
const RunDecodeTable kBlackDecode = kBlackDecodeC;
// Sixteen groups of eight give the 128 entries; ModeTable wraps the array, while the header
// declares a bare one, hence the expansion.
const ModeEntry kModeDecode[128] = {
#define M8(i) kModes.e[i], kModes.e[i + 1], kModes.e[i + 2], kModes.e[i + 3], \
              kModes.e[i + 4], kModes.e[i + 5], kModes.e[i + 6], kModes.e[i + 7]
    M8(0),  M8(8),  M8(16), M8(24), M8(32), M8(40),  M8(48),  M8(56),
    M8(64), M8(72), M8(80), M8(88), M8(96), M8(104), M8(112), M8(120),
#undef M8
};

}  // namespace hcv
