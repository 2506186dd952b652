// line_codec.h - single lines through the converter's own line coder, for tests of the codec
// core: change lists of a line's size, and one line coded into bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hcv_internal.h"
#include "qeldnt4c_enc.h"

namespace hcvtest {

// A change list with the room a line of `width` pixels has in the converter, holding `c`
// and closed.
struct ChangeList {
  std::vector<uint32_t> store;
  hcv::Changes ch;
  ChangeList(const std::vector<uint32_t> &c, uint32_t width)
      : store(hcv::ChangesCapacity(width) + 3) {
    std::copy(c.begin(), c.end(), store.begin());
    ch = hcv::Changes{store.data(), static_cast<uint32_t>(c.size())};
    hcv::CloseChanges(ch, width);
  }
  std::vector<uint32_t> Elements() const {
    return std::vector<uint32_t>(store.begin(), store.begin() + ch.n);
  }
};

// `line` coded with `enc` against `ref` (line number `lineNo` for the K cycle of MR), most
// significant bit first, followed by at least 32 zero bits. The result is CNV_OK or the
// coder's failure.
inline int32_t CodeLine(const hcv::Changes &line, const hcv::Changes &ref, uint8_t enc,
                        uint32_t width, std::vector<uint8_t> &out, uint32_t lineNo = 0) {
  out.assign(size_t(width) * 16 + 64, 0);
  std::vector<uint8_t> pend(1024);
  hcv::BitWriter w;
  w.buf = out.data();
  w.cap = out.size();
  w.ovf = pend.data();
  w.ovfCap = pend.size();
  hcv::ImageDesc d;
  d.encoding = enc;
  d.width = width;
  const int32_t res = hcv::FaxEncodeLine(w, line, ref, d, lineNo);
  w.Put(0, 32);  // the last bits, and a word of zeros after them
  out.resize(w.n);
  return res;
}

}  // namespace hcvtest
