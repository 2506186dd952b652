// Data format codes of the descriptors: their names (the file extensions the library gives
// them), and the choice of a code for a file from its name and first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qeldf.h"

namespace qeldoc {

// The code of TIFF files, the format of fax pages.
inline constexpr int32_t kTiffFormat = 1011;
// The code PDF files are stored under. The archive has no name for PDF, so such a block is
// kept as data ("DAT") and comes back with code 0.
inline constexpr int32_t kPdfFormat = 1300;

// Every named code with its name, in code order.
std::vector<std::pair<int32_t, std::string>> KnownFormats();

// "TIF" for 1011; "DAT" for any code without a name of its own.
std::string FormatName(int32_t code);

// A --format argument: a name from the table (any case) or a positive number. Throws a usage
// error for anything else: 0 ("DAT") cannot be stored and negative codes mean nothing.
int32_t ParseFormat(const std::string& text);

// The code for a file: from its first bytes where they are unmistakable (TIFF, BMP, DCX,
// WMF, PostScript), else from its extension; nothing when neither tells.
std::optional<int32_t> DetectFormat(const std::string& path, const std::string& firstBytes);

// A descriptor as the library makes one itself: the code, then -1 in the first four bytes of
// the description. descriptionHex (up to 28 bytes as hex pairs) replaces the description
// bytes, which raw images need; a bad one is a usage error.
QelDfDdd MakeDdd(int32_t format, const std::string& descriptionHex);

}  // namespace qeldoc
