// hoecnv's command line (see options.h).
#include "options.h"

#include <CLI/CLI.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <map>

namespace hoecnv {
namespace {

// Reads an optionally signed decimal number starting at `pos`; advances `pos`.
bool ReadInt(const std::string& s, size_t& pos, bool allowSign, long& value) {
  // On failure `pos` may already have moved, so callers give up at once instead of trying another
  // reading from there.
  size_t start = pos;
  if (allowSign && pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  size_t digits = pos;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
  // A lone sign has no digits and fails. The limit of six digits, leading zeros included, keeps
  // std::stol from overflowing; the largest value, 999999, is left for the callers' own range
  // checks to refuse.
  if (pos == digits || pos - digits > 6) return false;
  value = std::stol(s.substr(start, pos - start));
  return true;
}

// Serves both the --from/--to names and file extensions, so an entry added here also becomes a
// recognised extension. Keys must be lower case, because the lookups fold their text first.
const std::map<std::string, Format> kFormats = {
    {"raw", Format::kRaw}, {"mh", Format::kMh},   {"mr", Format::kMr},     {"mmr", Format::kMmr},
    {"rle", Format::kRle}, {"pbm", Format::kPbm}, {"tiff", Format::kTiff}, {"tif", Format::kTiff},
    {"g3", Format::kMh},   {"g4", Format::kMmr}};
// ParseCommandLine() tells this table from kFormats by its size, 8 entries against 10, when it
// words an error. The two sizes must stay different for the message to say "coding" here.
const std::map<std::string, Format> kTiffCodings = {
    {"none", Format::kRaw}, {"raw", Format::kRaw}, {"mh", Format::kMh},
    {"g3", Format::kMh},    {"mr", Format::kMr},   {"g3-2d", Format::kMr},
    {"mmr", Format::kMmr},  {"g4", Format::kMmr}};

constexpr const char* kFooter = R"(
Formats: raw (uncompressed rows, 1 = white, 32-bit aligned unless --src-byte-aligned),
  mh, mr, mmr (bare coded streams; g3 = mh, g4 = mmr), rle (byte run-length rows),
  pbm (P4 or plain P1 read, P4 written; a file may hold several images), tiff (written
  uncompressed, group 3 1-D/2-D or group 4; read in any coding libtiff knows, grey and
  colour pages made black and white; multi-page). Without --from/--to the format comes from
  the file's contents or extension (.raw .mh .g3 .mr .mmr .g4 .rle .pbm .tif .tiff).
Files: '-' is standard input or output. A regular output file is replaced only when the
  whole conversion succeeded, keeping its mode (a link stays a link, its target replaced);
  devices, FIFOs and terminals are written in place. Pages are read, converted and written
  one at a time.
Bare sources need --width; --height is optional for coded streams (the end-of-page code
  or the end of the data ends them).
Exit codes: 0 done; 1 the conversion failed (the library code is printed with its number
  and name); 2 bad command line; 3 input missing or malformed, or output not writable.)";

}  // namespace

// "1728x2200+10-5" gives width 1728, height 2200, x 10 and y -5. The offsets may be left out
// together, which makes both 0, but "1728x2200+10" is refused because y is missing. `out` is
// written only on success.
bool ParsePlacement(const std::string& text, Placement& out) {
  size_t pos = 0;
  long w = 0, h = 0, x = 0, y = 0;
  if (!ReadInt(text, pos, false, w) || pos >= text.size() || (text[pos] != 'x' && text[pos] != 'X'))
    return false;
  ++pos;
  if (!ReadInt(text, pos, false, h)) return false;
  if (pos < text.size()) {
    if (text[pos] != '+' && text[pos] != '-') return false;
    if (!ReadInt(text, pos, true, x)) return false;
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return false;
    if (!ReadInt(text, pos, true, y)) return false;
  }
  // The bounds are those of the Placement fields, so the casts below lose nothing. One of width
  // and height may be 0 to leave that direction alone, but both 0 would place nothing and is
  // refused.
  if (pos != text.size() || w > 65535 || h > 65535 || x < -32768 || x > 32767 || y < -32768 ||
      y > 32767 || (w == 0 && h == 0))
    return false;
  out = {static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<int16_t>(x),
         static_cast<int16_t>(y)};
  return true;
}

// "3:2" gives target 3 and source 2. Zero is refused on either side, so a parsed ratio can be
// divided by either term. `out` keeps its old value on failure.
bool ParseRatio(const std::string& text, Ratio& out) {
  size_t pos = 0;
  long t = 0, s = 0;
  if (!ReadInt(text, pos, false, t) || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!ReadInt(text, pos, false, s) || pos != text.size()) return false;
  if (t < 1 || s < 1 || t > 65535 || s > 65535) return false;
  out = {static_cast<uint16_t>(t), static_cast<uint16_t>(s)};
  return true;
}

// A single number stands for both directions: "300" gives 300 by 300, while "204x196" sets them
// apart. x and y are assigned only after every check, so the caller may pass its option fields
// directly.
bool ParseResolution(const std::string& text, uint16_t& x, uint16_t& y) {
  size_t pos = 0;
  long a = 0, b = 0;
  if (!ReadInt(text, pos, false, a)) return false;
  if (pos == text.size()) {
    b = a;
  } else {
    if (text[pos] != 'x' && text[pos] != 'X') return false;
    ++pos;
    if (!ReadInt(text, pos, false, b) || pos != text.size()) return false;
  }
  if (a < 1 || b < 1 || a > 65535 || b > 65535) return false;
  x = static_cast<uint16_t>(a);
  y = static_cast<uint16_t>(b);
  return true;
}

std::string VersionText() {
  // libtiff's version text starts "LIBTIFF, Version 4.5.0" and goes on with its copyright.
  std::string tiff = TIFFGetVersion();
  const size_t at = tiff.find("Version ");
  // For the text quoted above, "Version " is found at 9, so the number starts at 17. A text
  // without that word is kept from its beginning, up to the first line break.
  tiff = at == std::string::npos ? tiff : tiff.substr(at + 8);
  tiff = tiff.substr(0, tiff.find('\n'));
  return std::string("hoecnv ") + QEL_VERSION + "\nlibqeldnhcv " + QEL_VERSION + "\nlibtiff " + tiff;
}

Format FormatFromExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: "scans.v2/page" has no extension and gives
  // kAuto. A name ending in a dot yields an empty extension, which the table does not hold, so it
  // gives kAuto too.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::kAuto;
  std::string ext = path.substr(dot + 1);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can have for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = kFormats.find(ext);
  return it == kFormats.end() ? Format::kAuto : it->second;
}

const char* FormatName(Format f) {
  switch (f) {
    case Format::kRaw: return "raw";
    case Format::kMh: return "mh";
    case Format::kMr: return "mr";
    case Format::kMmr: return "mmr";
    case Format::kRle: return "rle";
    case Format::kPbm: return "pbm";
    case Format::kTiff: return "tiff";
    case Format::kAuto: break;
  }
  return "auto";
}

// Names, ratios and sizes are first taken as plain text and interpreted after app.parse(), inside
// the same try block. Their errors thus leave by the same route as CLI11's own, with one message
// and kExitUsage.
int ParseCommandLine(int argc, char** argv, Options& o) {
  CLI::App app{"Converts bilevel images between raw rows, MH, MR, MMR and run-length coding,\n"
               "as bare streams, PBM or TIFF files, with optional placement and scaling.",
               "hoecnv"};
  app.footer(kFooter);
  std::string place, scale, xscale, yscale, resolution;

  app.set_version_flag("-V,--version", VersionText(), "Print the versions of the tool and its libraries and exit");
  app.add_option("input", o.input, "Source file ('-': standard input)")->required();
  app.add_option("output", o.output,
                 "Target file ('-': standard output; a file is replaced only when the conversion succeeds)")
      ->required();
  std::string from, to, tiffCoding;
  app.add_option("-f,--from", from, "Source format: raw, mh, mr, mmr, rle, pbm, tiff")
      ->type_name("FORMAT");
  app.add_option("-t,--to", to, "Target format: raw, mh, mr, mmr, rle, pbm, tiff")
      ->type_name("FORMAT");
  // default_str() only changes what --help shows. The value really used is the initialiser in
  // Options, so the two must be changed together; the same goes for --k-factor and --buffer-size.
  app.add_option("-c,--tiff-coding", tiffCoding,
                 "Coding inside a TIFF target: none, mh (g3), mr (g3-2d), mmr (g4)")
      ->type_name("CODING")
      ->default_str("mmr");
  // The empty description keeps CLI11 from adding its own range text to the help, where the
  // option's description already states the limits.
  app.add_option("-w,--width", o.width, "Width in pixels of a bare source (1 to 65535)")
      ->check(CLI::Range(1u, 65535u).description(""))->type_name("N");
  app.add_option("-H,--height", o.height, "Height in lines of a bare source (0 = unknown)")
      ->check(CLI::Range(0u, 65535u).description(""))->type_name("N");
  app.add_option("--resolution", resolution, "Resolution of a bare or PBM source in dpi")
      ->type_name("XxY");
  app.add_flag("--src-lsb-first", o.srcLsbFirst, "Coded bare source bytes run LSB first");
  app.add_flag("--src-byte-aligned", o.srcByteAligned, "Raw bare source rows are byte-aligned");
  app.add_flag("--src-inverted", o.srcInverted, "Raw or rle bare source uses 0 = white");
  app.add_flag("--lsb-first", o.lsbFirst, "Write coded target bytes LSB first");
  app.add_flag("--invert", o.invert,
               "Invert the target (raw/rle streams: 0 = white; other targets: swap colours)");
  app.add_option("-k,--k-factor", o.kFactor, "K of an MR target (lines per 1-D line)")
      ->check(CLI::Range(1, 65535).description(""))->type_name("N")
      ->default_str("4");
  app.add_option("--min-line-bits", o.minLineBits,
                 "Minimum bits per coded MH/MR line, EOL included (0 = none)")
      ->check(CLI::Range(0, 65535).description(""))->type_name("N");
  app.add_option("--place", place,
                 "Place on a target page of W x H at offset X, Y (W or H 0: not in that direction)")
      ->type_name("WxH+X+Y");
  app.add_option("--scale", scale, "Scale both directions by T:S (target:source units)")
      ->type_name("T:S");
  app.add_option("--xscale", xscale, "Scale horizontally by T:S")
      ->type_name("T:S");
  app.add_option("--yscale", yscale, "Scale vertically by T:S")
      ->type_name("T:S");
  app.add_flag("--stop-on-bad-line", o.stopOnBadLine, "Fail at the first undecodable line");
  app.add_option("--piece-size", o.pieceSize, "Bytes per source piece handed over (0 = all)")
      ->check(CLI::Range(size_t{0}, size_t{1} << 30).description(""))->type_name("N");
  app.add_option("--buffer-size", o.bufferSize, "Bytes per target buffer (at least 1024)")
      ->check(CLI::Range(1024, 1 << 30).description(""))->type_name("N")
      ->default_str("65536");
  // The range starts at 1 so that 0, the initial value, can mean that no page was chosen. Run()
  // tests o.page on that understanding.
  app.add_option("--page", o.page, "Convert only this page (1-based) of a multi-page source")
      ->check(CLI::Range(1u, 65535u).description(""))->type_name("N");
  app.add_flag("-v,--verbose", o.verbose, "Report every page on standard error");
  app.add_flag("-q,--quiet", o.quiet, "Print no warnings (bad lines kept), only errors");

  try {
    app.parse(argc, argv);
    // ValidationError derives from CLI::ParseError, so throwing it here reaches the last handler
    // below and ends in kExitUsage.
    auto fail = [](const std::string& what) {
      throw CLI::ValidationError(what);
    };
    auto lookup = [&](const std::map<std::string, Format>& names, std::string text,
                      const char* option, const char* known, Format& out) {
      // An option not given leaves `out` at its initial value: kAuto for the two formats, kMmr for
      // the TIFF coding.
      if (text.empty()) return;
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      auto it = names.find(text);
      // The text was lower-cased in place, so the message shows "JPG" as 'jpg'. The list of known
      // names is passed in by hand and has to follow changes to the table.
      if (it == names.end())
        fail(std::string(option) + ": unknown " + (names.size() == kFormats.size() ? "format" : "coding") +
             " '" + text + "' (known: " + known + ")");
      out = it->second;
    };
    lookup(kFormats, from, "--from", "raw, mh, mr, mmr, rle, pbm, tiff, g3, g4", o.from);
    lookup(kFormats, to, "--to", "raw, mh, mr, mmr, rle, pbm, tiff, g3, g4", o.to);
    lookup(kTiffCodings, tiffCoding, "--tiff-coding", "none, mh, g3, mr, g3-2d, mmr, g4", o.tiffCoding);
    Ratio r;
    if (!place.empty()) {
      Placement p;
      if (!ParsePlacement(place, p)) fail("--place: expected WxH+X+Y, got '" + place + "'");
      o.place = p;
    }
    if (!scale.empty()) {
      if (!ParseRatio(scale, r)) fail("--scale: expected T:S with both at least 1, got '" + scale + "'");
      // Set before --xscale and --yscale are looked at, so these override one direction wherever
      // they stand on the command line. "--yscale 1:1 --scale 2:1" ends with 2:1 horizontally and
      // 1:1 vertically.
      o.xscale = o.yscale = r;
    }
    if (!xscale.empty()) {
      if (!ParseRatio(xscale, r)) fail("--xscale: expected T:S with both at least 1, got '" + xscale + "'");
      o.xscale = r;
    }
    if (!yscale.empty()) {
      if (!ParseRatio(yscale, r)) fail("--yscale: expected T:S with both at least 1, got '" + yscale + "'");
      o.yscale = r;
    }
    if (!resolution.empty() && !ParseResolution(resolution, o.xres, o.yres))
      fail("--resolution: expected X or XxY, got '" + resolution + "'");
    if (o.quiet && o.verbose) fail("--quiet and --verbose exclude each other");
    // An explicit --to wins over the extension; without it "out.g4" selects kMmr. Standard output
    // has no extension to go by, so it needs --to and otherwise fails just below.
    if (o.to == Format::kAuto && o.output != "-") o.to = FormatFromExtension(o.output);
    if (o.to == Format::kAuto)
      fail("cannot tell the target format from '" + o.output + "'; use --to");
  } catch (const CLI::CallForHelp& e) {
    // The help and version requests are CLI::ParseError types as well, so their handlers must
    // stand before the general one. Otherwise asking for help would be reported as bad usage.
    // app.exit() prints the text and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "hoecnv: " << e.what() << "\nRun 'hoecnv --help' for the options.\n";
    return kExitUsage;
  }
  // Negative, so that main() can tell it from an exit code, 0 included.
  return -1;
}

}  // namespace hoecnv
