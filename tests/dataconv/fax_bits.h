// fax_bits.h - coded test data written out bit by bit ("0101..."), from the converter's own
// code tables: run codes, EOL, end-of-page markers and the two-dimensional mode codes.
#pragma once

#include <string>

#include "qeldnt4c_tables.h"

namespace hcvtest {

// A code's bits, first bit first.
inline std::string B(hcv::Code c) {
  std::string s;
  for (int i = c.len - 1; i >= 0; --i) s += (c.value >> i) & 1 ? '1' : '0';
  return s;
}

// All codes of one run: 2560 makeups, one makeup, the terminating code.
inline std::string Codes(uint32_t run, bool black) {
  const hcv::Code *mk = black ? hcv::kBlackMakeup : hcv::kWhiteMakeup;
  const hcv::Code *tm = black ? hcv::kBlackTerm : hcv::kWhiteTerm;
  std::string s;
  while (run > 2559) s += B(mk[40]), run -= 2560;
  if (run > 63) s += B(mk[run / 64]), run %= 64;
  return s + B(tm[run]);
}
inline std::string W(uint32_t run) { return Codes(run, false); }
inline std::string K(uint32_t run) { return Codes(run, true); }

inline std::string Mode(hcv::Mode m) { return B(hcv::kModeCode[m]); }

const std::string kEol = "000000000001";

inline std::string Pad32(std::string s) {
  while (s.size() % 32) s += '0';
  return s;
}

// RTC of MH (six EOLs).
inline std::string Rtc() {
  std::string s;
  for (int i = 0; i < 6; ++i) s += kEol;
  return s;
}

// RTC of MR (six EOL + 1).
inline std::string RtcMr() {
  std::string s;
  for (int i = 0; i < 6; ++i) s += kEol + "1";
  return s;
}

}  // namespace hcvtest
