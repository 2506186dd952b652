// Decoding of rich-text records and hex dumps for notesdb (see rich_text_dump.h).
#include "rich_text_dump.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inotes.h"
#include "notesdb.h"

namespace notesdb {
namespace {

// Decodes rich-text records into one line each and prints raw bytes as a hex dump. DumpRichText
// puts the value into a temporary file, because the library's enumeration takes a path, and the
// enumeration calls DumpOne for each record. DumpOne prints the running offset kept in DumpState
// and leaves the rest to DescribeRecord, which joins the record's name, length and decoded fields.
// Multi-byte fields are put together byte by byte as little-endian, so neither alignment nor the
// host's byte order matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; p[3] << 24 as a plain int could run into the sign bit.
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Quoted text with anything unprintable written as \xNN (UTF-8 bytes pass through).
std::string Quote(const uint8_t* p, size_t n) {
  std::string out = "\"";
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    // The backslash is escaped too, so a literal \x41 in the text cannot be mistaken for an
    // escaped byte.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The attribute lets the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 255 characters, so text of open length is appended by the callers instead
// of being formatted here.
std::string Fmt(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// A NUL-terminated name within [p, end), as far as it goes.
std::string NameAt(const uint8_t* p, const uint8_t* end, const uint8_t** next) {
  // Stops at end even without a NUL. Callers pass the same cursor as p and as *next, which works
  // because p is a copy.
  const uint8_t* q = p;
  while (q < end && *q != 0) ++q;
  std::string name = Quote(p, static_cast<size_t>(q - p));
  *next = q < end ? q + 1 : end;
  return name;
}

// n counts the whole record, header included. Each decoded kind first checks that n covers the
// highest offset it reads; a shorter record breaks out to the note at the bottom.
std::string Fields(uint16_t type, const uint8_t* r, uint32_t n) {
  switch (type) {
    case 0xFF85:  // text run
      if (n < 8) break;
      return Fmt("font face %u attr 0x%02X colour %u size %u text ", r[4], r[5], r[6], r[7]) +
             Quote(r + 8, n - 8);
    case 0x83:
      if (n < 4) break;
      return Fmt("ref %u", U16(r + 2));
    case 0xFFA9: {
      if (n < 12) break;
      const uint16_t hs = U16(r + 4);
      std::string s = Fmt("hotspot type %u%s flags 0x%08X data %u", hs,
                          hs == 4 ? " (file)" : "", U32(r + 6), U16(r + 10));
      const uint8_t* end = r + n;
      // Two NUL-terminated names may follow the 12 fixed bytes. Bytes "a", 0, "b", 0 give file "a"
      // shown "b"; the second is left out when the first uses up the record.
      const uint8_t* next = r + 12;
      if (next < end) s += " file " + NameAt(next, end, &next);
      if (next < end) s += " shown " + NameAt(next, end, &next);
      return s;
    }
    case 0x0099:
      if (n < 28) break;
      return Fmt("display %ux%u resize %u version %u", U16(r + 6), U16(r + 8), U16(r + 22), r[24]);
    case 0x0095:
      if (n < 38) break;
      return Fmt("flags 0x%04X %ux%u bpp %u samples %u bits/sample %u segments %u colours %u "
                 "patterns %u",
                 U16(r + 14), U16(r + 22), U16(r + 24), U16(r + 26), U16(r + 28), U16(r + 30),
                 U16(r + 32), U16(r + 34), U16(r + 36));
    case 0x0096:
      if (n < 18) break;
      return Fmt("scan lines %u bytes %u", U16(r + 14), U16(r + 16));
    case 0x0097:
      if (n < 6) break;
      // After 6 bytes come triples of one byte per colour part: n = 12 means 2 colours, and the
      // first is shown only if its three bytes are present.
      return Fmt("colours %u", (n - 6) / 3) +
             (n >= 9 ? Fmt(" first (%u,%u,%u)", r[6], r[7], r[8]) : std::string());
    case 0x81:
    case 0xAA:
      // An empty result makes DescribeRecord end the line after the length.
      return "";
    default: {
      std::string s = "bytes";
      for (uint32_t i = 0; i < n && i < 16; ++i) s += Fmt(" %02X", r[i]);
      if (n > 16) s += " ...";
      return s;
    }
  }
  return "(shorter than its fields)";
}

struct DumpState {
  std::ostream* out;
  uint64_t offset;
};

// Callback of the enumeration. context is the DumpState that DumpRichText passed in, and NOTES_OK
// lets the walk go on.
NotesStatus DumpOne(const char* record, uint16_t type, uint32_t length, void* context) {
  auto* st = static_cast<DumpState*>(context);
  *st->out << Fmt("  %6llu  ", static_cast<unsigned long long>(st->offset))
           << DescribeRecord(type, reinterpret_cast<const uint8_t*>(record), length) << "\n";
  // Records start at even offsets, so an odd length is rounded up: 9 advances by 10, 8 by 8.
  // Widening first keeps the addition from wrapping.
  st->offset += (uint64_t{length} + 1) & ~uint64_t{1};
  return NOTES_OK;
}

// A temporary file that removes itself.
class TempFile {
 public:
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/notesdb-XXXXXX";
    // mkstemp overwrites the X characters in place, so path_ holds the real name afterwards. On
    // failure fd_ is -1, which Write reports as false.
    fd_ = mkstemp(path_.data());
  }
  ~TempFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(path_.c_str());
    }
  }
  // write may take fewer bytes than asked, so the loop goes on with the rest. Zero bytes succeed
  // as long as the file is open.
  bool Write(const uint8_t* p, size_t n) {
    while (fd_ >= 0 && n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return fd_ >= 0;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

// Knows the same signatures as the switch in Fields; a kind added to only one of them shows either
// without its name or as plain bytes.
const char* RecordName(uint16_t recordType) {
  switch (recordType) {
    case 0x81: return "CDPARAGRAPH";
    case 0x83: return "CDPABREFERENCE";
    case 0xAA: return "CDHOTSPOTEND";
    case 0xFF85: return "CDTEXT";
    case 0xFFA9: return "CDHOTSPOTBEGIN";
    case 0x0099: return "CDGRAPHIC";
    case 0x0095: return "CDBITMAPHEADER";
    case 0x0096: return "CDBITMAPSEGMENT";
    case 0x0097: return "CDCOLORTABLE";
    default: return "";
  }
}

std::string DescribeRecord(uint16_t recordType, const uint8_t* record, uint32_t length) {
  std::string name = RecordName(recordType);
  if (name.empty()) name = Fmt("record 0x%04X", recordType);
  // The name is padded to 16 columns, so the lengths of successive records line up.
  std::string line = Fmt("%-16s len %u", name.c_str(), length);
  std::string fields = Fields(recordType, record, length);
  return fields.empty() ? line : line + "  " + fields;
}

bool DumpRichText(const uint8_t* value, uint32_t length, std::ostream& out) {
  TempFile file;
  if (!file.Write(value, length)) {
    out << "  (cannot write a temporary file to walk the records)\n";
    return false;
  }
  // The offset starts at 2, past the 16-bit type word that leads the value.
  DumpState st{&out, 2};
  // The bytes went out through write without a buffer in this process, so opening the file again
  // by its path sees all of them.
  NotesStatus s = EnumCompositeFile(file.path().c_str(), DumpOne, &st);
  // Lines of records walked before the failure are already in out; this one adds the offset
  // reached.
  if (s != NOTES_OK) {
    out << Fmt("  %6llu  ", static_cast<unsigned long long>(st.offset))
        << "walk ended: " << StatusText(s) << "\n";
    return false;
  }
  return true;
}

void DumpHex(const uint8_t* bytes, uint32_t length, std::ostream& out) {
  for (uint32_t row = 0; row < length; row += 16) {
    std::string line = Fmt("  %08X ", row);
    std::string chars;
    for (uint32_t i = row; i < row + 16; ++i) {
      if (i < length) {
        line += Fmt(" %02X", bytes[i]);
        chars += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
      } else {
        // Blanks stand in for missing bytes, so the text column of a short last row stays aligned:
        // 20 bytes give a second row of 4 values and 12 gaps.
        line += "   ";
      }
    }
    out << line << "  |" << chars << "|\n";
  }
}

}  // namespace notesdb
