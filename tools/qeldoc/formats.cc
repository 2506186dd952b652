// The format table of the descriptors and the detection of a file's format.
#include "formats.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "qeldf.h"
#include "failure.h"

namespace qeldoc {
namespace {

// The name serves three purposes: it is printed, accepted as a --format argument, and matched as a
// file extension. The extensions field therefore holds only further spellings.
struct Format {
  int32_t code;
  const char* name;
  const char* extensions;  // other extensions that mean this format, space-separated
};

// KnownFormats lists the rows in this order, and the searches take the first match, so a name or
// extension should appear in one row only.
constexpr Format kFormats[] = {
    {QELDF_FORMAT_NOT, "NOT", ""},   {QELDF_FORMAT_IMG, "IMG", ""},
    {QELDF_FORMAT_BLA, "BLA", ""},   {QELDF_FORMAT_BLT, "BLT", ""},
    {QELDF_FORMAT_BLP, "BLP", ""},   {QELDF_FORMAT_MS, "MS", ""},
    {QELDF_FORMAT_TIF, "TIF", "tiff"}, {QELDF_FORMAT_BMP, "BMP", "dib"},
    {QELDF_FORMAT_PCX, "PCX", ""},   {QELDF_FORMAT_DCX, "DCX", ""},
    {QELDF_FORMAT_WMF, "WMF", ""},   {QELDF_FORMAT_MET, "MET", ""},
    {QELDF_FORMAT_PCL, "PCL", ""},   {QELDF_FORMAT_201, "201", ""},
    {QELDF_FORMAT_PJL, "PJL", ""},   {QELDF_FORMAT_PS, "PS", "eps"},
    {QELDF_FORMAT_ESC, "ESC", ""},   {QELDF_FORMAT_LPS, "LPS", ""},
    {QELDF_FORMAT_IPD, "IPD", ""},   {QELDF_FORMAT_PGS, "PGS", ""},
    {QELDF_FORMAT_MOD, "MOD", ""},   {QELDF_FORMAT_RPD, "RPD", ""},
    {QELDF_FORMAT_ART, "ART", ""},   {QELDF_FORMAT_TXT, "TXT", "text"},
};

// Raw image formats need a descriptor made for the image; a file name cannot give one.
bool IsRawImage(int32_t code) { return code >= QELDF_FORMAT_IMG && code <= QELDF_FORMAT_BLP; }

// The length is passed separately because the TIFF signatures contain a NUL byte, at which an
// ordinary C string comparison would stop.
bool StartsWith(const std::string& s, const char* prefix, size_t n) {
  return s.size() >= n && s.compare(0, n, prefix, n) == 0;
}

}  // namespace

std::vector<std::pair<int32_t, std::string>> KnownFormats() {
  std::vector<std::pair<int32_t, std::string>> list;
  for (const Format& f : kFormats) list.emplace_back(f.code, f.name);
  return list;
}

// The fallback also covers kPdfFormat, which has no row in the table.
std::string FormatName(int32_t code) {
  for (const Format& f : kFormats)
    if (f.code == code) return f.name;
  return "DAT";
}

// Names are tried before numbers, and the order matters: "201" is a name in the table, so it
// yields QELDF_FORMAT_201 and is not read as the number 201.
int32_t ParseFormat(const std::string& text) {
  for (const Format& f : kFormats)
    if (strcasecmp(text.c_str(), f.name) == 0) return f.code;
  // Nine digits at most keep std::stoi within range, since 999999999 fits in an int32_t. Zero
  // passes this test but not the next, and ends in the usage error.
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) &&
      text.size() <= 9) {
    int32_t code = std::stoi(text);
    if (code > 0) return code;
  }
  Usage("unknown descriptor code '" + text +
        "': give a positive number or a name (TIF, BMP, PCX, TXT, ...; `qeldoc doc formats` lists them)");
}

// Content outranks the name, so a TIFF file called page.bmp is stored as TIFF. The extension is
// looked at only when no signature matches.
std::optional<int32_t> DetectFormat(const std::string& path, const std::string& b) {
  if (StartsWith(b, "II*\0", 4) || StartsWith(b, "MM\0*", 4)) return QELDF_FORMAT_TIF;
  // Two letters alone are a weak sign that ordinary text could give, so the file must also be long
  // enough for the 14-byte BMP file header.
  if (StartsWith(b, "BM", 2) && b.size() >= 14) return QELDF_FORMAT_BMP;
  if (StartsWith(b, "\xB1\x68\xDE\x3A", 4)) return QELDF_FORMAT_DCX;
  if (StartsWith(b, "\xD7\xCD\xC6\x9A", 4)) return QELDF_FORMAT_WMF;
  if (StartsWith(b, "%!", 2)) return QELDF_FORMAT_PS;
  if (StartsWith(b, "%PDF-", 5)) return kPdfFormat;
  std::string ext = std::filesystem::path(path).extension().string();
  // extension() includes the dot, so a length below 2 means no extension or a bare trailing dot.
  if (ext.size() < 2) return std::nullopt;
  ext = ext.substr(1);
  if (strcasecmp(ext.c_str(), "pdf") == 0) return kPdfFormat;
  for (const Format& f : kFormats) {
    // Without this skip, a file named scan.img would get a raw image code with no description to
    // go with it.
    if (IsRawImage(f.code)) continue;
    if (strcasecmp(ext.c_str(), f.name) == 0) return f.code;
    std::string others = f.extensions;
    // Walks the space-separated list; an empty list never enters the loop. For "tiff" the end is
    // 4, at becomes 5 and the loop stops.
    for (size_t at = 0; at < others.size();) {
      size_t end = others.find(' ', at);
      if (end == std::string::npos) end = others.size();
      if (strcasecmp(ext.c_str(), others.substr(at, end - at).c_str()) == 0) return f.code;
      at = end + 1;
    }
  }
  return std::nullopt;
}

QelDfDdd MakeDdd(int32_t format, const std::string& descriptionHex) {
  QelDfDdd d{};
  d.dataFormat = format;
  std::memset(d.description, 0, sizeof d.description);
  std::memset(d.description, 0xFF, 4);
  if (descriptionHex.empty()) return d;
  if (descriptionHex.size() % 2 != 0 || descriptionHex.size() > 2 * sizeof d.description)
    Usage("--description takes up to 28 bytes as hexadecimal digit pairs");
  // Clears the default FF bytes, so a short description is padded with zeros: "0A10" gives 0A, 10
  // and then zeros.
  std::memset(d.description, 0, sizeof d.description);
  for (size_t i = 0; i < descriptionHex.size(); i += 2) {
    const std::string pair = descriptionHex.substr(i, 2);
    char* end = nullptr;
    const long v = std::strtol(pair.c_str(), &end, 16);
    // strtol would accept a sign or leading blank, as in "+5", so the first character is checked
    // as well; the end test catches a bad second one, as in "5g".
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0])))
      Usage("--description takes hexadecimal digit pairs, not '" + pair + "'");
    d.description[i / 2] = static_cast<uint8_t>(v);
  }
  return d;
}

}  // namespace qeldoc

