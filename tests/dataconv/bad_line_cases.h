// bad_line_cases.h - damaged coded lines and the rows a decoder has to make of them: a line
// is kept as far as it decoded and the rest of it is white; a black run that was decoded up
// to or past the width stays black to the end. Shared by the unit test (the converter) and
// the oracle test (libtiff on the same data).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fax_bits.h"
#include "qeldnhcv.h"

namespace hcvtest {

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;  // black pixels [from, to)

struct BadLineCase {
  const char *what;
  uint8_t encoding;
  uint32_t width;
  std::string bits;
  std::vector<Spans> rows;  // every row the image has
  uint16_t badLines;
  int32_t rc;
  // libtiff (4.5) makes the same rows. Where it does not: it drops an over-long black run,
  // keeps the tail of a damaged two-dimensional line black, and takes the run list it kept
  // of a damaged line (not the line it output) as the next line's reference.
  bool libtiffAgrees;
};

inline const std::vector<BadLineCase> &BadLineCases() {
  using hcv::kModeHoriz;
  using hcv::kModePass;
  using hcv::kModeV0;
  using hcv::kModeVR3;
  static const std::vector<BadLineCase> cases = [] {
    const std::string h = Mode(kModeHoriz), v0 = Mode(kModeV0), pass = Mode(kModePass);
    const std::string white200 = W(200) + K(0);
    const std::string eol1 = kEol + "1", eol0 = kEol + "0";
    // Reference line of the two-dimensional cases: black 20..30 and 50..60.
    const std::string ref = W(20) + K(10) + W(20) + K(10) + W(140);
    const Spans refRow = {{20, 30}, {50, 60}};
    std::vector<BadLineCase> v;
    v.push_back({"MH, 64 pixels: EOL, white 20, EOL", ENC_MH, 64, kEol + W(20) + Rtc(), {{}}, 1,
                 0, true});
    v.push_back({"MH: stops after a white run", ENC_MH, 200,
                 kEol + W(20) + kEol + W(10) + K(5) + W(185) + Rtc(), {{}, {{10, 15}}}, 1, 0, true});
    v.push_back({"MH: stops after a black run", ENC_MH, 200,
                 kEol + W(20) + K(10) + kEol + white200 + Rtc(), {{{20, 30}}, {}}, 1, 0, true});
    v.push_back({"MH: stops after the makeup code of a black run", ENC_MH, 200,
                 kEol + W(20) + B(hcv::kBlackMakeup[1]) + kEol + white200 + Rtc(),
                 {{{20, 84}}, {}}, 1, 0, true});
    v.push_back({"MH: black run, white run of 0, stops", ENC_MH, 200,
                 kEol + W(10) + K(10) + W(0) + kEol + white200 + Rtc(), {{{10, 20}}, {}}, 1, 0,
                 true});
    v.push_back({"MH: starts black, stops after a white run", ENC_MH, 200,
                 kEol + W(0) + K(30) + W(10) + kEol + white200 + Rtc(), {{{0, 30}}, {}}, 1, 0,
                 true});
    v.push_back({"MH: over-long white run", ENC_MH, 200, kEol + W(256) + kEol + white200 + Rtc(),
                 {{}, {}}, 1, 0, true});
    v.push_back({"MH: over-long black run stays black", ENC_MH, 200,
                 kEol + W(20) + K(300) + kEol + white200 + Rtc(), {{{20, 200}}, {}}, 1, 0, false});
    std::string pairs;
    for (int i = 0; i < 10; ++i) pairs += W(0) + K(0);
    v.push_back({"MH: runs of zero length in pairs are a good line", ENC_MH, 200,
                 kEol + pairs + W(20) + K(5) + W(175) + Rtc(), {{{20, 25}}}, 0, 0, true});
    v.push_back({"MR: 1-D line stops after a white run; the next 2-D line refers to white",
                 ENC_MR, 200, eol1 + W(20) + eol0 + v0 + RtcMr(), {{}, {}}, 1, 0, false});
    v.push_back({"MR: 2-D line stops after a vertical code switched to black", ENC_MR, 200,
                 eol1 + ref + eol0 + v0 + eol0 + v0 + RtcMr(), {refRow, {}, {}}, 1, 0, false});
    v.push_back({"MR: 2-D line stops after a pass code while black", ENC_MR, 200,
                 eol1 + ref + eol0 + v0 + pass + eol1 + white200 + RtcMr(),
                 {refRow, {{20, 50}}, {}}, 1, 0, false});
    v.push_back({"MR: 2-D line stops after the first run of a horizontal code", ENC_MR, 200,
                 eol1 + ref + eol0 + h + W(15) + eol1 + white200 + RtcMr(), {refRow, {}, {}}, 1,
                 0, false});
    v.push_back({"MR: 2-D line stops after a horizontal code", ENC_MR, 200,
                 eol1 + ref + eol0 + h + W(15) + K(10) + eol1 + white200 + RtcMr(),
                 {refRow, {{15, 25}}, {}}, 1, 0, true});
    v.push_back({"MR: 2-D vertical code past the width while black", ENC_MR, 200,
                 eol1 + W(198) + K(2) + eol0 + v0 + Mode(kModeVR3) + eol1 + white200 + RtcMr(),
                 {{{198, 200}}, {}, {}}, 1, 0, true});
    v.push_back({"MR: 2-D horizontal code with an over-long black run stays black", ENC_MR, 200,
                 eol1 + ref + eol0 + h + W(15) + K(400) + eol1 + white200 + RtcMr(),
                 {refRow, {{15, 200}}, {}}, 1, 0, false});
    // An MMR line that matches no code cannot be resynchronised: the lines before it stand,
    // the damaged line is kept as decoded, then the conversion stops.
    v.push_back({"MMR: 2-D line stops after a horizontal code", ENC_MMR, 200,
                 h + W(20) + K(10) + v0 + h + W(5) + K(5) + "0000001111" + kEol + kEol,
                 {{{20, 30}}, {{5, 10}}}, 2, HOECNV_BAD_DATA, true});
    v.push_back({"MMR: 2-D line stops after a vertical code switched to black", ENC_MMR, 200,
                 h + W(20) + K(10) + v0 + v0 + "0000001111" + kEol + kEol, {{{20, 30}}, {}}, 2,
                 HOECNV_BAD_DATA, false});
    return v;
  }();
  return cases;
}

// The rows of a case as the converter's raw rows (32-bit aligned, 1 = white).
inline std::vector<uint8_t> RawRows(uint32_t width, const std::vector<Spans> &rows) {
  const uint32_t rb = ((width + 31) / 32) * 4;
  std::vector<uint8_t> out(size_t(rb) * rows.size(), 0xFF);
  for (size_t y = 0; y < rows.size(); ++y)
    for (const auto &[from, to] : rows[y])
      for (uint32_t x = from; x < to; ++x) out[y * rb + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  return out;
}

}  // namespace hcvtest
