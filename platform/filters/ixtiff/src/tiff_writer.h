// Writes a picture of colour indices as a TIFF file: a picture of black and white only as
// 1 bit per pixel in group 4 fax coding, any other as 8-bit palette colour (LZW coded).
#pragma once

#include <cstdint>
#include <string>

#include "picture_reader.h"

namespace qelixtiff {

// True when the colour table is two entries, one black and one white (in either order).
bool IsBilevel(const Picture& picture);

// Writes the picture to path (created or truncated). QEL_EXPORT_OK, QEL_EXPORT_WRITE_ERROR
// or QEL_EXPORT_NO_MEMORY; on failure the file may be left incomplete (the caller removes it).
uint16_t WriteTiff(const Picture& picture, const std::string& path);

}  // namespace qelixtiff
