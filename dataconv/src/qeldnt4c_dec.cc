// qeldnt4c_dec.cc - MH, MR and MMR line decoders. Codes are looked up in the two-level tables
// of qeldnt4c_tables.cc from a 32-bit window loaded (unaligned, 8 bytes) at the bit position;
// the decoded line is built as changing elements, never pixel by pixel.
#include "qeldnt4c_dec.h"

#include <cstring>

#include "qeldnt4c_tables.h"

namespace hcv {
namespace {

inline uint64_t ReverseBitsInBytes(uint64_t v) {
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
  return v;
}

inline uint8_t ReverseByte(uint8_t b) {
  return static_cast<uint8_t>(ReverseBitsInBytes(b) & 0xFF);
}

// The decoder's bit window: up to 64 bits, the next bit in the most significant position.
// Bits past the data read as 0.
struct Window {
  const uint8_t *p;
  size_t n;
  size_t next;   // next byte to load
  uint64_t acc;  // bits, first in the most significant position
  uint32_t cnt;  // valid bits in acc
  bool lsb;

  Window(const BitReader &r) : Window(r.p, r.nbytes, r.lsb, r.pos) {}
  Window(const uint8_t *data, size_t nbytes, bool lsbFirst, uint64_t pos)
      : p(data), n(nbytes), lsb(lsbFirst) {
    next = static_cast<size_t>(pos >> 3);
    acc = 0;
    cnt = 0;
    Fill();
    Skip(static_cast<uint32_t>(pos & 7));
  }
  uint64_t Pos() const { return uint64_t(next) * 8 - cnt; }
  // Makes at least 56 bits valid.
  inline void Fill() {
    if (cnt >= 32) return;
    if (next + 8 <= n) {
      uint64_t v;
      std::memcpy(&v, p + next, 8);
      v = __builtin_bswap64(v);
      if (lsb) v = ReverseBitsInBytes(v);
      acc |= v >> cnt;
      next += (63 - cnt) >> 3;
      cnt |= 56;
      return;
    }
    // Stop below 64 valid bits: a later Skip of every valid bit must stay a defined shift.
    while (cnt < 56) {
      uint8_t b = next < n ? p[next] : 0;
      if (lsb) b = ReverseByte(b);
      acc |= uint64_t(b) << (56 - cnt);
      ++next;
      cnt += 8;
    }
  }
  inline uint32_t Peek32() const { return static_cast<uint32_t>(acc >> 32); }
  inline void Skip(uint32_t k) {
    acc <<= k;
    cnt -= k;
  }
};

// The line being decoded, as changing elements (kept in locals while a line is decoded).
struct Out {
  uint32_t *c;
  uint32_t n;
  inline void Emit(uint32_t x) {
    if (n && c[n - 1] == x)
      --n;  // a zero-length run: the two changes cancel
    else
      c[n++] = x;
  }
};

// Skips fill bits up to and including the next EOL (11 or more zeros, then a one).
int32_t FindEol(Window &w, uint64_t endBits, uint64_t &restart, uint64_t &hi) {
  uint32_t zeros = 0;
  for (;;) {
    const uint64_t pos = w.Pos();
    if (pos >= endBits) {
      // Out of data inside a possible EOL: keep its zeros so it is found once more data come.
      restart = pos - (zeros < 11 ? zeros : 11);
      hi = pos + 1;
      return CNV_CODE_EMPTY;
    }
    w.Fill();
    const uint64_t left = endBits - pos;
    const uint32_t avail = left < 32 ? static_cast<uint32_t>(left) : 32;
    const uint32_t b = w.Peek32();
    const uint32_t z = b ? static_cast<uint32_t>(__builtin_clz(b)) : 32;
    if (z >= avail) {
      zeros += avail;
      w.Skip(avail);
      continue;
    }
    zeros += z;
    w.Skip(z + 1);
    if (zeros >= 11) {
      restart = w.Pos() - 12;
      return CNV_OK;
    }
    zeros = 0;
  }
}

// After an EOL: count further EOL patterns of `width` bits (their first 12 bits compared).
int32_t CheckEndOfPage(Window &w, uint32_t width, int count) {
  for (int i = 1; i <= count; ++i) {
    w.Fill();
    if ((w.Peek32() >> 20) != 0x001) return i == 1 ? CNV_OK : CNV_BAD_END_OF_PAGE;
    w.Skip(width);
  }
  return CNV_END_OF_PAGE;
}

// One run's codes (makeups, then a terminating code) from a colour's table; false when no
// code matches or the run grows past `limit`, `run` then holding the makeups decoded so far.
__attribute__((always_inline)) inline bool DecodeRunTo(Window &w, const RunDecodeTable &t,
                                                       uint32_t limit, uint32_t &run) {
  run = 0;
  for (;;) {
    w.Fill();
    const uint32_t b = w.Peek32();
    DecEntry e = t.l1[b >> 24];
    if (e.kind == kDecTerm) {
      w.Skip(e.len);
      run += e.val;
      return true;
    }
    if (e.kind == kDecSub) e = t.l2[e.val * 32 + ((b >> 19) & 31)];
    if (e.kind == kDecInvalid) return false;
    w.Skip(e.len);
    run += e.val;
    if (e.kind == kDecTerm) return true;
    if (run > limit) return false;
  }
}

// The two runs of a horizontal mode code, when they are not one pair: 2 when both were
// decoded, 1 when only the first, 0 when not even that. Kept out of line, so that the mode
// loop of two-dimensional lines keeps its position and reference index in registers.
__attribute__((noinline)) int DecodeRunPair(Window &w, const RunDecodeTable &t1,
                                            const RunDecodeTable &t2, uint32_t width,
                                            uint32_t &run1, uint32_t &run2) {
  if (!DecodeRunTo(w, t1, width, run1)) return 0;
  return DecodeRunTo(w, t2, width, run2) ? 2 : 1;
}

// The next b1 after a vertical code at b1 = c[bi] where it is not the element after the old
// b1: the element before it, or one past the element after it. Out of line, so that the
// common case is a branch the processor predicts rather than a select it has to wait for.
__attribute__((noinline)) uint32_t NextB1Far(const uint32_t *c, uint32_t bi, int32_t a1) {
  uint32_t nb = bi && static_cast<int32_t>(c[bi - 1]) > a1 ? bi - 1 : bi + 3;
  while (static_cast<int32_t>(c[nb]) <= a1) nb += 2;
  return nb;
}

// Where a damaged line stopped: already closed by the decoder itself.
constexpr uint32_t kLineClosed = ~uint32_t(0);

// A damaged line ends where its decoding stopped, at a0: when the colour there is black (an
// odd count of changes), the black span is closed at a0 so that the rest of the line is
// white. A black run that was decoded up to or past the width stays black to the end.
inline int32_t EndBadLine(Out &out, uint32_t a0, uint32_t width) {
  if (a0 == kLineClosed) return CNV_BAD_LINE;
  if (out.n & 1) out.Emit(a0 < width ? a0 : width);
  return CNV_BAD_LINE;
}

// One-dimensional line body. It may start within a line (resumed): the changes so far are in
// `out`, their count's parity is the colour at a0. Pausable: before each run, a position less
// than `reach` bits before `endBits` stops the line with CNV_PAUSED (a0 and `out` hold the
// state to resume from).
template <bool kPausable>
__attribute__((always_inline)) inline int32_t DecodeLine1DBody(Window &w, Out &out,
                                                              uint32_t width, uint32_t &a0io,
                                                              uint64_t endBits, uint64_t reach) {
  uint32_t a0 = a0io;
  uint32_t run;
  int32_t res;
  // After a run has moved a0: true when that ended the line (res tells how), else the run's
  // end is a change.
  auto lineEnds = [&]() {
    if (a0 >= width) {
      out.Emit(width);
      res = a0 == width ? CNV_OK : CNV_BAD_LINE;
      return true;
    }
    out.Emit(a0);
    return false;
  };
  if (__builtin_expect(out.n & 1, 0)) {
    // Resumed after a white run: the black run comes first.
    if (kPausable && w.Pos() + reach > endBits) return CNV_PAUSED;
    if (!DecodeRunTo(w, kBlackDecode, width, run)) return EndBadLine(out, a0 + run, width);
    a0 += run;
    if (lineEnds()) return res;
  }
  for (;;) {
    if (kPausable && w.Pos() + reach > endBits) break;
    w.Fill();
    const PairEntry pe = kWhiteBlackPairs[w.Peek32() >> 20];
    if (pe.len && a0 + pe.first + pe.second < width) {
      // Short white and black runs in one lookup (neither reaches the end of the line, and
      // neither is empty, so both ends are new changes).
      w.Skip(pe.len);
      a0 += pe.first;
      out.c[out.n] = a0;
      a0 += pe.second;
      out.c[out.n + 1] = a0;
      out.n += 2;
      continue;
    }
    if (!DecodeRunTo(w, kWhiteDecode, width, run)) return EndBadLine(out, a0, width);
    a0 += run;
    if (lineEnds()) return res;
    if (kPausable && w.Pos() + reach > endBits) break;
    if (!DecodeRunTo(w, kBlackDecode, width, run)) return EndBadLine(out, a0 + run, width);
    a0 += run;
    if (lineEnds()) return res;
  }
  a0io = a0;
  return CNV_PAUSED;
}

// Two-dimensional line. The index bi into the reference line always has the parity of the
// current colour (even: white), and at the top of the mode loop c[bi] is b1, the first
// element of that parity right of a0. Every mode moves a0 right, so a line ends after at
// most width + 1 modes.
//
// The vertical codes and pass take one path, without a branch on which of them it is: a1 is
// b1 + delta, or b2 for pass. The next b1 is then, as a rule, the element after the one a1
// came from; it is another one only where a VL code put a1 left of the element before b1
// (that one is the next b1) or a VR code put it on or past the element after b1 (such "far"
// steps need a short run in the reference line). A string of V0 codes is taken in one step.
//
// Two forms of the loop, which decode alike. Where far steps are rare (fewer than one in 64
// changing elements over the last lines, as in a regular halftone or sparse text) their test is a branch that is always predicted, and even
// a single V0 is taken as a string: the loop's branches follow the data's regular pattern.
// Where they are common (text, line art, irregular halftones) the far step is a select,
// which keeps a mispredicted branch out of the chain from one code to the next, and only
// strings of three or more V0 codes are taken at once (shorter ones go the common way,
// rather than ending the string's loop with a mispredicted exit). `far` counts the far
// steps (added to it), from which the driver picks the form for the next line.
template <bool kCommonFar>
__attribute__((always_inline)) inline int32_t DecodeLine2DBody(Window &w, const Changes &ref,
                                                              uint32_t *const line, uint32_t *&o,
                                                              uint32_t width, uint32_t &stop,
                                                              uint32_t &far) {
  // The line is written through `o` (the next element) rather than an index, which keeps one
  // register free in the mode loop.
  auto emit = [line, &o](uint32_t x) {
    if (o != line && o[-1] == x)
      --o;  // a zero-length run: the two changes cancel
    else
      *o++ = x;
  };
  const RunDecodeTable *const tables[2] = {&kWhiteDecode, &kBlackDecode};
  const uint32_t *c = ref.c;
  const int32_t wd = static_cast<int32_t>(width);
  int32_t a0 = -1;
  uint32_t bi = 0;
  // The reference line ends in copies of the width, which lies right of any a0 in the loop.
  while (static_cast<int32_t>(c[bi]) <= a0) bi += 2;
  for (;;) {
    // At least 32 bits: the mode code and a horizontal code's pair of runs (19 bits).
    w.Fill();
    if (kCommonFar ? (w.acc >> 61) == 7 : (w.acc >> 63) != 0) {
      // A string of V0 codes (one bits): each puts a1 on b1, and the next b1 is then simply
      // the following changing element of the reference line.
      uint32_t ones = ~w.acc ? static_cast<uint32_t>(__builtin_clzll(~w.acc)) : 64;
      if (ones > w.cnt) ones = w.cnt;  // only bits already in the window
      uint32_t k = 0;
      while (k < ones) {
        const int32_t a1 = static_cast<int32_t>(c[bi]);
        ++k;
        *o++ = static_cast<uint32_t>(a1);  // a1 > a0: b1 lies right of a0
        a0 = a1;
        ++bi;
        if (a0 >= wd) break;
      }
      w.Skip(k);
      if (a0 >= wd) break;
      continue;
    }
    const ModeEntry m = kModeDecode[w.acc >> 57];
    if (__builtin_expect(m.step != 0, 1)) {
      const uint32_t pass = m.step >> 1;
      // c[bi + 1] exists: bi is at most n + 1 and the list is closed by three elements.
      const int32_t before = bi ? static_cast<int32_t>(c[bi - 1]) : -1;
      const int32_t r0 = static_cast<int32_t>(c[bi]), r1 = static_cast<int32_t>(c[bi + 1]);
      const int32_t a1 = (pass ? r1 : r0) + m.delta;
      if (__builtin_expect(a1 <= a0 || a1 > wd, 0)) {
        stop = static_cast<uint32_t>(a0);
        return CNV_BAD_LINE;
      }
      w.Skip(m.len);
      *o = static_cast<uint32_t>(a1);  // pass: not a change, rewritten by the next one
      o += pass ^ 1;
      a0 = a1;
      if (__builtin_expect(a0 >= wd, 0)) break;
      // Pass never takes a far step: b2 lies between the elements around it.
      const bool past = r1 <= a1 - static_cast<int32_t>(pass);
      if (kCommonFar) {
        far += past;
        uint32_t nb = past ? bi + 3 : bi + 1 + pass;
        if (__builtin_expect(before > a1, 0)) {
          nb = bi - 1;
          ++far;
        }
        while (__builtin_expect(static_cast<int32_t>(c[nb]) <= a0, 0)) nb += 2;
        bi = nb;
      } else if (__builtin_expect((before > a1) | past, 0)) {
        bi = NextB1Far(c, bi, a1);
        ++far;
      } else {
        bi += 1 + pass;
      }
      continue;
    }
    if (m.mode == kModeNone) {
      stop = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
      return CNV_NO_CODE;
    }
    w.Skip(m.len);
    const uint32_t black = bi & 1;
    uint32_t run1, run2;
    const PairEntry *pairs = black ? kBlackWhitePairs : kWhiteBlackPairs;
    const PairEntry pe = pairs[w.Peek32() >> 20];
    const uint32_t s = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
    if (pe.len && s + pe.first + pe.second <= width) {
      // Both runs in one lookup, neither empty and the line not overrun: two new changes.
      w.Skip(pe.len);
      o[0] = s + pe.first;
      a0 = static_cast<int32_t>(s + pe.first + pe.second);
      o[1] = static_cast<uint32_t>(a0);
      o += 2;
    } else {
      if (pe.len) {
        w.Skip(pe.len);
        run1 = pe.first;
        run2 = pe.second;
      } else {
        Window wc = w;  // a copy: `w` itself stays in registers
        const int ok = DecodeRunPair(wc, *tables[black], *tables[black ^ 1], width, run1, run2);
        w = wc;
        if (ok == 0) {
          stop = s + run1;
          return CNV_BAD_LINE;
        }
        if (ok == 1) {
          // The first run was decoded: it stands, the rest of the line is white.
          const uint32_t x1 = s + run1;
          emit(x1 < width ? x1 : width);
          stop = x1 < width ? x1 + run2 : kLineClosed;
          return CNV_BAD_LINE;
        }
      }
      if (run1 + run2 == 0 && a0 >= 0) {  // would not move a0
        stop = s;
        return CNV_BAD_LINE;
      }
      const uint32_t x1 = s + run1, x2 = x1 + run2;
      if (x2 > width) {
        emit(x1 < width ? x1 : width);
        if (x1 < width) emit(width);
        stop = kLineClosed;
        return CNV_BAD_LINE;
      }
      emit(x1);
      emit(x2);
      a0 = static_cast<int32_t>(x2);
    }
    if (a0 >= wd) break;
    while (static_cast<int32_t>(c[bi]) <= a0) bi += 2;
  }
  return CNV_OK;
}

// The wrappers work on local copies of the window and the output, so the compiler keeps
// them in registers (stores into the line would otherwise force them back to memory). The
// one-dimensional one is kept out of line: inlined beside its pausable twin, its loop loses
// registers to the twin's state.
template <bool kPausable>
__attribute__((noinline)) int32_t DecodeLine1D(Window &wr, Out &outr, uint32_t width, uint32_t &a0, uint64_t endBits,
                     uint64_t reach) {
  Window w = wr;
  Out out = outr;
  const int32_t res = DecodeLine1DBody<kPausable>(w, out, width, a0, endBits, reach);
  wr = w;
  outr = out;
  return res;
}

// Bits one run (all its makeup codes and its terminating code) can take, plus the look-ahead
// of a lookup: a line paused before a run with at least this much data left would have
// completed that run within the data.
uint64_t RunReachBits(uint32_t width) { return uint64_t(width / 64 + 4) * 13 + 13; }

// The one-dimensional part of a line. With `mayPause`, a line that runs off the data at hand
// is decoded again from where it started, this time stopping before the first run that might
// not be complete in the data (CNV_PAUSED): the driver then keeps only the rest of the data
// and resumes the line there, so no line is too long for any piece size. A line whose header
// (the end-of-page check before it) already looked past the data is not paused: it is cut
// off as a whole.
int32_t DecodeLine1DPausable(Window &w, Out &out, uint32_t width, uint64_t endBits,
                             DecodeCtl &ctl, bool fresh) {
  const uint64_t start = w.Pos();
  const bool headerInData = !fresh || start + 13 <= endBits;
  const uint32_t n0 = out.n;
  const uint32_t last0 = n0 ? out.c[n0 - 1] : 0;  // the one element a zero run may rewrite
  const uint32_t a00 = ctl.a0;
  int32_t res = DecodeLine1D<false>(w, out, width, ctl.a0, 0, 0);
  if (!ctl.mayPause || !headerInData || w.Pos() + 13 <= endBits) return res;
  w = Window(w.p, w.n, w.lsb, start);
  out.n = n0;
  if (n0) out.c[n0 - 1] = last0;
  ctl.a0 = a00;
  return DecodeLine1D<true>(w, out, width, ctl.a0, endBits, RunReachBits(width));
}

// Each form of the mode loop in a function of its own, with its own registers.
template <bool kCommonFar>
__attribute__((noinline)) int32_t DecodeLine2DForm(Window &wr, const Changes &ref,
                                                   uint32_t *const line, uint32_t *&oOut,
                                                   uint32_t width, uint32_t &stop, uint32_t &far) {
  Window w = wr;
  uint32_t *o = oOut;
  uint32_t f = 0, st = stop;
  const int32_t res = DecodeLine2DBody<kCommonFar>(w, ref, line, o, width, st, f);
  wr = w;
  oOut = o;
  stop = st;
  far = f;
  return res;
}

// A damaged line is closed here, out of the decoding loop (which only notes where it
// stopped), so that the loop keeps its state in registers.
//
// `form` chooses the form of the mode loop, and learns from the line for the next one.
int32_t DecodeLine2D(Window &wr, const Changes &ref, Out &outr, uint32_t width, LoopForm &form) {
  Window w = wr;
  Out out = outr;
  uint32_t stop = kLineClosed;
  uint32_t *o = out.c + out.n;
  uint32_t far = 0;
  int32_t res = form.commonFar ? DecodeLine2DForm<true>(w, ref, out.c, o, width, stop, far)
                               : DecodeLine2DForm<false>(w, ref, out.c, o, width, stop, far);
  out.n = static_cast<uint32_t>(o - out.c);
  // Averages over the last lines (each weighs 7/8 of the next), so that the form does not
  // flip from line to line: far steps are common above one in 64 changing elements.
  form.farAvg = form.farAvg - (form.farAvg >> 3) + far * 16;
  form.changesAvg = form.changesAvg - (form.changesAvg >> 3) + out.n * 16;
  form.commonFar = uint64_t(form.farAvg) * 64 > form.changesAvg;
  if (res != CNV_OK && stop != kLineClosed) {
    const int32_t bad = EndBadLine(out, stop, width);
    if (res != CNV_NO_CODE) res = bad;
  }
  wr = w;
  outr = out;
  return res;
}

// The usual start of a line, taken without the EOL search: its EOL right at the position (no
// fill before it), with the whole window in the data. Anything else goes through the search.
inline bool AtBareEol(const Window &w, uint64_t endBits) {
  return w.Pos() + 64 <= endBits && (w.Peek32() >> 20) == 0x001;
}

// No second EOL follows the first `len` bits of the window (the EOL, and MR's tag bit): the
// line is not the end of the page.
inline bool NoEolAfter(const Window &w, uint32_t len) {
  return ((w.Peek32() << len) >> 20) != 0x001;
}

// A one-dimensional line that is a single white run over the whole width: the run's makeup
// and terminating codes, compared as one bit string. Only after a bare EOL, so that the
// window holds them and the line lies wholly in the data.
inline bool TakeWhiteLine(Window &w, uint32_t width) {
  if (width >= 2560 + 64) return false;
  const Code t = kWhiteTerm[width & 63];
  uint32_t v = t.value, len = t.len;
  if (width >= 64) {
    const Code m = kWhiteMakeup[width >> 6];
    v |= uint32_t(m.value) << len;
    len += m.len;
  }
  if ((w.acc >> (64 - len)) != v) return false;
  w.Skip(len);
  return true;
}

// A two-dimensional line below a white one that is white too: a single V0 code (a1 on b1,
// the width). The bit is data: bits past the data read as 0.
inline bool TakeWhiteLine2D(Window &w, const Changes &ref) {
  if (ref.n != 0 || !(w.acc >> 63)) return false;
  w.Skip(1);
  return true;
}

}  // namespace

int32_t FaxDecodeLine(BitReader &r, const Changes &ref, Changes &lineOut, const ImageDesc &src,
                      DecodeCtl &ctl) {
  const uint32_t width = src.width;
  const uint64_t endBits = r.EndBits();
  LoopForm lineOnly;
  LoopForm &form = ctl.form ? *ctl.form : lineOnly;
  ctl.stuck = false;
  ctl.restart = r.pos;
  Window w(r);
  Out out{lineOut.c, 0};
  int32_t res;
  // Every look at the data reaches at most 13 bits past the position where it was made, and
  // every such position lies at or before the final one.
  auto done = [&](int32_t code) {
    r.pos = w.Pos();
    r.hi = r.pos + 13;
    lineOut.n = 0;
    return code;
  };
  auto noEol = [&](int32_t code) {
    r.pos = w.Pos();
    lineOut.n = 0;
    return code;
  };
  if (ctl.resume) {
    // The rest of a paused one-dimensional line: no EOL, tag or end-of-page check again.
    out.n = lineOut.n;
    res = DecodeLine1DPausable(w, out, width, endBits, ctl, false);
  } else {
    ctl.a0 = 0;
    switch (src.encoding) {
      case ENC_MH: {
        if (AtBareEol(w, endBits) && NoEolAfter(w, 12)) {
          ctl.restart = w.Pos();
          w.Skip(12);
          res = TakeWhiteLine(w, width) ? CNV_OK
                                        : DecodeLine1DPausable(w, out, width, endBits, ctl, true);
          break;
        }
        res = FindEol(w, endBits, ctl.restart, r.hi);
        if (res != CNV_OK) return noEol(res);
        res = CheckEndOfPage(w, 12, 5);
        if (res != CNV_OK) return done(res);
        res = DecodeLine1DPausable(w, out, width, endBits, ctl, true);
        break;
      }
      case ENC_MR: {
        bool white = false;
        uint32_t tag;
        if (AtBareEol(w, endBits) && (!((w.Peek32() >> 19) & 1) || NoEolAfter(w, 13))) {
          ctl.restart = w.Pos();
          tag = (w.Peek32() >> 19) & 1;
          w.Skip(13);
          white = tag && TakeWhiteLine(w, width);
        } else {
          res = FindEol(w, endBits, ctl.restart, r.hi);
          if (res != CNV_OK) return noEol(res);
          w.Fill();
          tag = w.Peek32() >> 31;
          w.Skip(1);
          if (tag) {
            res = CheckEndOfPage(w, 13, 5);
            if (res != CNV_OK) return done(res);
          }
        }
        if (white || (!tag && TakeWhiteLine2D(w, ref))) {
          res = CNV_OK;
        } else if (tag) {
          res = DecodeLine1DPausable(w, out, width, endBits, ctl, true);
        } else {
          res = DecodeLine2D(w, ref, out, width, form);
          if (res == CNV_NO_CODE) res = CNV_BAD_LINE;
        }
        break;
      }
      case ENC_MMR: {
        const uint64_t start = w.Pos();
        if (TakeWhiteLine2D(w, ref)) {
          res = CNV_OK;
          break;
        }
        res = DecodeLine2D(w, ref, out, width, form);
        if (res == CNV_NO_CODE) {
          const int32_t eop = CheckEndOfPage(w, 12, 2);
          if (eop != CNV_OK) return done(eop);
          res = CNV_BAD_LINE;
          if (w.Pos() == start) ctl.stuck = true;
        }
        break;
      }
      default:
        return CNV_BAD_ENCODING;
    }
  }
  r.pos = w.Pos();
  r.hi = r.pos + 13;
  if (res == CNV_PAUSED) {
    lineOut.n = out.n;  // the runs so far, not closed: the line goes on
    r.hi = r.pos;
    return res;
  }
  while (out.n && out.c[out.n - 1] >= width) --out.n;
  lineOut.n = out.n;
  CloseChanges(lineOut, width);
  return res;
}

}  // namespace hcv
