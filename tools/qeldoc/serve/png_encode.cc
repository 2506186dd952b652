// PNG encoding through libpng into memory (see png.h). libpng reports failures by longjmp;
// nothing with a destructor lives between setjmp and the calls that may jump.
#include "png_encode.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <string>

namespace qeldoc::serve {
namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void Flush(png_structp) {}

struct WriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The calls that may jump, apart from any object with a destructor.
bool Write(png_structp png, png_infop info, const Raster& r, std::vector<png_bytep>& rowPointers) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int depth = r.kind == Raster::Kind::kBilevel ? 1 : 8;
  const int colour = r.kind == Raster::Kind::kRgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, r.width, r.height, depth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Bilevel pages compress best unfiltered and at a fast level; pages are served often.
  if (depth == 1) png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, rowPointers.data());
  png_write_end(png, info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Raster& r) {
  if (r.width == 0 || r.height == 0) throw std::runtime_error("an empty picture has no PNG");
  std::vector<uint8_t> out;
  std::vector<png_bytep> rowPointers(r.height);
  for (uint32_t y = 0; y < r.height; ++y)
    rowPointers[y] = const_cast<png_bytep>(r.rows.data() + size_t{y} * r.stride);
  WriteStruct w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!w.png) throw std::runtime_error("libpng could not start");
  w.info = png_create_info_struct(w.png);
  if (!w.info) throw std::runtime_error("libpng could not start");
  png_set_write_fn(w.png, &out, Append, Flush);
  if (!Write(w.png, w.info, r, rowPointers)) throw std::runtime_error("libpng failed to write the picture");
  return out;
}

}  // namespace qeldoc::serve
