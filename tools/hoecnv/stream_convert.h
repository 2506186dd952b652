// Runs one image through the converter library's four calls, handing the source over in
// pieces of a chosen size and taking the output through target buffers of a chosen size, so
// the library's streaming is exercised exactly as a caller of its interface would.
#pragma once

#include <qeldnhcv.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hoecnv {

struct StreamRequest {
  HoeCnvParam param{};
  uint16_t srcXRes = 0, srcYRes = 0, trgXRes = 0, trgYRes = 0;
  size_t pieceSize = 0;        // bytes per HoeCnvPutSrc; 0 = the whole source at once
  int32_t bufferSize = 65536;  // bytes per HoeCnvPrepTrg buffer
};

struct StreamResult {
  int32_t code = HOECNV_OK;    // first non-zero library result, or 0
  std::string failedCall;      // the call that returned `code` ("HoeCnvPrepTrg", ...)
  std::string problem;         // a misbehaviour of the call sequence itself (empty if none)
  std::vector<uint8_t> output; // all target bytes delivered, in order
  uint64_t badLines = 0;       // undecodable source lines (counted without 16-bit wrap)
  uint64_t targetLines = 0;    // target lines made from source lines (without wrap)
  uint64_t calls = 0;          // converting calls made

  bool ok() const { return code == HOECNV_OK && problem.empty(); }
};

StreamResult RunStream(const StreamRequest& request, std::span<const uint8_t> source);

}  // namespace hoecnv
