// Command-line options of hoecnv and their parsing (CLI11), plus the parsers of the
// placement ("WxH+X+Y") and scale ("T:S") arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tool_error.h"

namespace hoecnv {

enum class Format { kAuto, kRaw, kMh, kMr, kMmr, kRle, kPbm, kTiff };

struct Placement {
  uint16_t width = 0, height = 0;  // 0: no placement in that direction
  int16_t x = 0, y = 0;
};

struct Ratio {
  uint16_t target = 0, source = 0;
};

struct Options {
  std::string input, output;
  Format from = Format::kAuto;
  Format to = Format::kAuto;
  Format tiffCoding = Format::kMmr;  // coding inside a TIFF target: raw, mh, mr, mmr
  uint32_t width = 0, height = 0;    // geometry of a bare source
  uint16_t xres = 0, yres = 0;       // resolution of a bare or PBM source
  bool srcLsbFirst = false, srcByteAligned = false, srcInverted = false;
  bool lsbFirst = false, invert = false;
  uint16_t kFactor = 4;
  uint16_t minLineBits = 0;
  std::optional<Placement> place;
  std::optional<Ratio> xscale, yscale;
  bool stopOnBadLine = false;
  size_t pieceSize = 0;              // 0: whole source in one piece
  int32_t bufferSize = 65536;
  uint32_t page = 0;                 // 1-based page of a multi-page source; 0: all
  bool quiet = false;                // no warnings either
  bool verbose = false;              // a report per page on standard error
};

// Parses argv into `options`. Returns -1 to go on, else the exit code to end with (help or
// version printed: 0; bad usage: kExitUsage, the message already on stderr).
int ParseCommandLine(int argc, char** argv, Options& options);

bool ParsePlacement(const std::string& text, Placement& out);
bool ParseRatio(const std::string& text, Ratio& out);
bool ParseResolution(const std::string& text, uint16_t& x, uint16_t& y);

// The format a file name suggests by its extension (kAuto when it suggests none).
Format FormatFromExtension(const std::string& path);
const char* FormatName(Format f);

// What --version prints: the tool's version and those of the libraries it runs on.
std::string VersionText();

}  // namespace hoecnv
