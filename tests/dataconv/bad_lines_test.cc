// bad_lines_test.cc - damaged MH, MR and MMR lines decode to the rows of bad_line_cases.h,
// are counted, and the following lines (and two-dimensional references) see them as output.
#include <gtest/gtest.h>

#include "bad_line_cases.h"
#include "hcv_pages.h"

using namespace hcvtest;

namespace {

TEST(BadLines, KeptAsDecodedTheRestWhite) {
  for (const BadLineCase &c : BadLineCases()) {
    SCOPED_TRACE(c.what);
    const Result r = Convert(FromBits(c.bits), Param(c.width, 0, c.encoding, ENC_RAW));
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.status.badLines, c.badLines);
    EXPECT_EQ(r.out, RawRows(c.width, c.rows));
    // The same through an MMR target and back: the damaged line is the reference line of the
    // coded output as it is the output row.
    if (c.rc != 0) continue;
    const Result mmr = Convert(FromBits(c.bits), Param(c.width, 0, c.encoding, ENC_MMR));
    ASSERT_EQ(mmr.rc, 0);
    const Result back = Convert(mmr.out, Param(c.width, 0, ENC_MMR, ENC_RAW));
    EXPECT_EQ(back.out, RawRows(c.width, c.rows));
  }
}

}  // namespace
