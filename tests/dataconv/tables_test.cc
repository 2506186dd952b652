// tables_test.cc - the facsimile code tables: known code words against the standard's table,
// the code sets are prefix-free, and every run length of both colours codes and decodes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcv_internal.h"
#include "line_codec.h"
#include "qeldnt4c_dec.h"
#include "qeldnt4c_enc.h"
#include "qeldnt4c_tables.h"

using namespace hcv;

namespace {

std::string Bits(Code c) {
  std::string s;
  for (int i = c.len - 1; i >= 0; --i) s += (c.value >> i) & 1 ? '1' : '0';
  return s;
}

TEST(CodeTables, KnownCodeWords) {
  struct Case {
    const char *what;
    Code code;
    const char *bits;
  };
  const Case cases[] = {
      {"white 0", kWhiteTerm[0], "00110101"},
      {"white 1", kWhiteTerm[1], "000111"},
      {"white 63", kWhiteTerm[63], "00110100"},
      {"black 0", kBlackTerm[0], "0000110111"},
      {"black 2", kBlackTerm[2], "11"},
      {"black 63", kBlackTerm[63], "000001100111"},
      {"white makeup 64", kWhiteMakeup[1], "11011"},
      {"white makeup 1728", kWhiteMakeup[27], "010011011"},
      {"black makeup 64", kBlackMakeup[1], "0000001111"},
      {"black makeup 1728", kBlackMakeup[27], "0000001100101"},
      {"makeup 1792 (white)", kWhiteMakeup[28], "00000001000"},
      {"makeup 1792 (black)", kBlackMakeup[28], "00000001000"},
      {"makeup 2560", kWhiteMakeup[40], "000000011111"},
      {"pass", kModeCode[kModePass], "0001"},
      {"horizontal", kModeCode[kModeHoriz], "001"},
      {"V0", kModeCode[kModeV0], "1"},
      {"VR1", kModeCode[kModeVR1], "011"},
      {"VR3", kModeCode[kModeVR3], "0000011"},
      {"VL2", kModeCode[kModeVL2], "000010"},
      {"EOL", kEol, "000000000001"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Bits(c.code), c.bits);
  }
}

// No code of a colour (terminating, makeup, extended, and EOL) is a prefix of another.
TEST(CodeTables, PrefixFree) {
  for (int colour = 0; colour < 2; ++colour) {
    std::vector<std::string> all;
    for (int i = 0; i < 64; ++i) all.push_back(Bits(colour ? kBlackTerm[i] : kWhiteTerm[i]));
    for (int i = 1; i <= 40; ++i) all.push_back(Bits(colour ? kBlackMakeup[i] : kWhiteMakeup[i]));
    all.push_back(Bits(kEol));
    for (size_t a = 0; a < all.size(); ++a)
      for (size_t b = 0; b < all.size(); ++b)
        if (a != b) {
          ASSERT_FALSE(all[b].compare(0, all[a].size(), all[a]) == 0)
              << "colour " << colour << ": " << all[a] << " prefixes " << all[b];
        }
  }
}

// A line of one run of `run` pixels of a colour followed by one pixel of the other colour
// is coded (MH) and decoded again; covers every terminating and makeup code and the
// extended codes, up to runs past 2560.
TEST(CodeTables, EveryRunLengthRoundTrips) {
  std::vector<uint8_t> buf;
  std::vector<uint32_t> lineC(6000), refC(6000), outC(6000);
  for (int black = 0; black < 2; ++black) {
    for (uint32_t run = 1; run <= 2700; ++run) {
      const uint32_t width = run + 1;
      Changes line{lineC.data(), 0}, ref{refC.data(), 0}, out{outC.data(), 0};
      if (black) {
        line.c[line.n++] = 0;  // the line starts black: white run 0
        line.c[line.n++] = run;
      } else {
        line.c[line.n++] = run;
      }
      CloseChanges(line, width);
      CloseChanges(ref, width);
      ASSERT_EQ(hcvtest::CodeLine(line, ref, ENC_MH, width, buf), CNV_OK);
      ImageDesc d;
      d.encoding = ENC_MH;
      d.width = width;
      BitReader r;
      r.p = buf.data();
      r.nbytes = buf.size();
      DecodeCtl ctl;
      ASSERT_EQ(FaxDecodeLine(r, ref, out, d, ctl), CNV_OK)
          << "black " << black << " run " << run;
      ASSERT_EQ(out.n, line.n) << "black " << black << " run " << run;
      for (uint32_t i = 0; i < line.n; ++i) ASSERT_EQ(out.c[i], line.c[i]) << "run " << run;
    }
  }
}

TEST(CodeTables, LongRunsUseTheLargestMakeupFirst) {
  // White 3000: makeup 2560, makeup 384, terminating 56.
  std::vector<uint8_t> buf(64), pend(64);
  BitWriter w;
  w.buf = buf.data();
  w.cap = buf.size();
  w.ovf = pend.data();
  w.ovfCap = pend.size();
  FaxEncodeRun(w, 3000, false);
  const uint64_t bits = w.BitPos();
  w.Put(0, 32);
  std::string s;
  for (size_t i = 0; i < w.n; ++i)
    for (int b = 7; b >= 0; --b) s += (buf[i] >> b) & 1 ? '1' : '0';
  EXPECT_EQ(s.substr(0, bits), Bits(kWhiteMakeup[40]) + Bits(kWhiteMakeup[6]) + Bits(kWhiteTerm[56]));
  EXPECT_EQ(Bits(kWhiteMakeup[6]), "00110111");  // 384
  EXPECT_EQ(Bits(kWhiteTerm[56]), "01011001");
}

}  // namespace
