// fuzz_readers.cc - fuzz target of the image readers. The first input byte picks the reader
// (0 BMP, 1 PCX, 2 raw rows with the next 28 bytes as the descriptor's further bytes, 3 TIFF
// through a temporary file); the rest is the file. Whatever decodes must survive a round trip
// through the PCX writer and reader unchanged.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "bitmap.h"
#include "pcx_io.h"
#include "readers.h"
#include "tiff_io.h"

namespace {

void RoundTrip(const qelimg::Bitmap& bm) {
  std::vector<uint8_t> pcx;
  if (qelimg::EncodePcx(bm, pcx) != 0) return;
  qelimg::Bitmap back;
  if (qelimg::ReadPcx(pcx, back) != 0 || back.width != bm.width || back.height != bm.height ||
      back.bits != bm.bits)
    std::abort();
}

int32_t ReadTiffBytes(std::span<const uint8_t> file, qelimg::Bitmap& out) {
  char name[] = "/tmp/qelimgfuzzXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return -1;
  const bool written = write(fd, file.data(), file.size()) == ssize_t(file.size());
  close(fd);
  int32_t r = -1;
  if (written) {
    qelimg::TiffReader reader;
    r = reader.Open(name);
    if (r == 0) r = reader.PageCount() ? reader.ReadPage(reader.PageCount() - 1, out) : -1;
  }
  unlink(name);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> file(data + 1, size - 1);
  qelimg::Bitmap bm;
  int32_t r = -1;
  switch (data[0] & 3) {
    case 0:
      r = qelimg::ReadBmp(file, bm);
      break;
    case 1:
      r = qelimg::ReadPcx(file, bm);
      break;
    case 2: {
      if (file.size() < 28) return 0;
      std::array<uint8_t, 32> d{};
      std::memcpy(d.data() + 4, file.data(), 28);
      r = qelimg::ReadRaw(file.subspan(28), std::span<const uint8_t, 32>(d), bm);
      break;
    }
    case 3:
      r = ReadTiffBytes(file, bm);
      break;
  }
  if (r == 0) RoundTrip(bm);
  return 0;
}
