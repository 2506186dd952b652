// Blocks of a document shown as pictures: fax and other bilevel TIFF pages decoded through
// the converter library, BMP and PCX pictures decoded here, each made into PNG, full size or
// as a thumbnail. Converter calls are serialised (the library takes no locks).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster.h"

namespace qeldoc::serve {

// A block that cannot be shown as a picture; what() says why, for the user.
struct NotAPicture : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether blocks of this descriptor code are shown as pictures (TIF, BMP, PCX).
bool IsPictureFormat(int32_t format);

// The pages of a picture block (TIFF: its directories; BMP, PCX: 1). Throws NotAPicture.
uint32_t PageCount(int32_t format, std::span<const uint8_t> bytes);

// Page `page` (from 1) of a picture block decoded into a raster. Throws NotAPicture.
Raster DecodePage(int32_t format, std::span<const uint8_t> bytes, uint32_t page);

// Thumbnail size of the folder view.
inline constexpr uint32_t kThumbnailWidth = 160, kThumbnailHeight = 220;

}  // namespace qeldoc::serve
