// Compiling, decompiling and printing for the notesdb formula and agent commands.
#include "formula_support.h"

#include <cstdio>
#include <cstring>

#include "notesdb.h"

namespace notesdb {
namespace {

// Low byte first, so the bytes 02 01 give 0x0102, or 258.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Returns the shortest decimal text that reads back as the same double: 0.1 takes one digit, one
// third takes sixteen. A NaN never compares equal, so its loop runs to the end and the last text
// is returned.
std::string Number(double d) {
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    double back = 0;
    std::sscanf(buf, "%lf", &back);
    if (back == d) break;
  }
  return buf;
}

// Copies the two words because p points into a value, past its type word, and may not be aligned
// for 32-bit reads.
NotesTime Time(const unsigned char* p) {
  NotesTime t;
  std::memcpy(&t.word[0], p, 4);
  std::memcpy(&t.word[1], p + 4, 4);
  return t;
}

}  // namespace

// The library keeps only its last message, so call this right after the formula call that failed.
std::string FormulaErrorText() {
  char buffer[1024];
  NSFFormulaErrorText(buffer, sizeof buffer);
  return buffer;
}

std::vector<unsigned char> CompileFormula(const std::string& text) {
  // The length is passed to the compiler as 16 bits, and a longer text would be cut to a wrong
  // length by the cast.
  if (text.size() >= 0xFFFF) throw Failure("the formula is longer than 65534 bytes");
  NotesMemHandle handle = NOTES_NULL_HANDLE;
  uint16_t length = 0, offset = 0, extent = 0;
  NotesStatus st = NSFFormulaCompile(text.data(), static_cast<uint16_t>(text.size()), &handle,
                                &length, &offset, &extent);
  if ((st & NOTES_ERR_MASK) == NOTES_ERR_FORMULA_COMPILE) {
    // Show the line of the error with a caret under it.
    size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    // Offset 0 is handled apart: a line break at position 0 would otherwise put lineStart at 1,
    // past the error, and the subtraction for the caret would wrap.
    lineStart = (lineStart == std::string::npos || offset == 0) ? 0 : lineStart + 1;
    size_t lineEnd = text.find('\n', offset);
    std::string line = text.substr(lineStart, lineEnd == std::string::npos ? std::string::npos
                                                                          : lineEnd - lineStart);
    std::string caret(offset - lineStart, ' ');
    // An extent of 0 still gets one caret, so the place is always marked.
    caret += std::string(extent > 1 ? extent : 1, '^');
    throw Failure("formula syntax error: " + FormulaErrorText() + "\n  " + line + "\n  " +
                  caret);
  }
  Check(st, "cannot compile the formula");
  const auto* bytes = static_cast<const unsigned char*>(NotesMemLock(handle));
  // The bytes are copied out before the library's memory is unlocked and freed, so callers own a
  // plain vector and have no handle to release.
  std::vector<unsigned char> out(bytes, bytes + length);
  NotesMemUnlock(handle);
  NotesMemFree(handle);
  return out;
}

// Damage is returned as text and not thrown, so a caller that prints the result carries on.
// Callers that need to tell the two apart have only the wording to go by.
std::string DecompileFormula(const unsigned char* bytes, uint32_t length) {
  std::vector<char> text(4096);
  uint32_t full = 0;
  NotesStatus st = NSFFormulaDecompile(bytes, length, text.data(), static_cast<uint32_t>(text.size()),
                                  &full);
  if ((st & NOTES_ERR_MASK) == NOTES_ERR_BUFFER_TOO_SMALL) {
    // After a first try that was too small, full holds the length needed; one more byte makes room
    // for the NUL.
    text.resize(full + 1);
    st = NSFFormulaDecompile(bytes, length, text.data(), static_cast<uint32_t>(text.size()),
                             &full);
  }
  if (st != NOTES_OK) return "(damaged formula: " + FormulaErrorText() + ")";
  // The string is built up to the NUL, so the unused rest of the buffer is left out.
  return text.data();
}

// Each length is tested before it is used, and a failed test replaces the whole result with
// "(damaged value)", dropping any elements already formatted.
std::string FormatValue(const unsigned char* v, uint32_t n) {
  if (n < 2) return "(damaged value)";
  const uint16_t type = U16(v);
  const unsigned char* p = v + 2;
  // Sizes and offsets from here on leave out the type word, so they are two less than those
  // counted from v.
  const uint32_t size = n - 2;
  std::string out;
  // Puts the separator before every element but the first, so two texts read "a" : "b" with none
  // at either end.
  auto sep = [&out](size_t i) {
    if (i) out += " : ";
  };
  switch (type) {
    case NOTES_TYPE_TEXT: return "\"" + std::string(reinterpret_cast<const char*>(p), size) + "\"";
    case NOTES_TYPE_TEXT_LIST: {
      if (size < 2) return "(damaged value)";
      const uint16_t count = U16(p);
      // Skips the count and the length words to reach the first text: with three entries that is 2
      // + 3 * 2 = 8 bytes past p.
      uint64_t pos = 2 + uint64_t{count} * 2;
      if (pos > size) return "(damaged value)";
      for (uint16_t i = 0; i < count; ++i) {
        const uint16_t len = U16(p + 2 + 2 * i);
        if (pos + len > size) return "(damaged value)";
        sep(i);
        out += "\"" + std::string(reinterpret_cast<const char*>(p + pos), len) + "\"";
        pos += len;
      }
      return out;
    }
    case NOTES_TYPE_NUMBER: {
      if (size < 8) return "(damaged value)";
      double d;
      std::memcpy(&d, p, 8);
      return Number(d);
    }
    case NOTES_TYPE_NUMBER_RANGE:
    case NOTES_TYPE_TIME_RANGE: {
      if (size < 2) return "(damaged value)";
      const uint16_t count = U16(p);
      if (size < 2 + 8u * count) return "(damaged value)";
      for (uint16_t i = 0; i < count; ++i) {
        sep(i);
        if (type == NOTES_TYPE_NUMBER_RANGE) {
          double d;
          std::memcpy(&d, p + 2 + 8 * i, 8);
          out += Number(d);
        } else {
          out += "[" + FormatTime(Time(p + 2 + 8 * i)) + "]";
        }
      }
      return out;
    }
    case NOTES_TYPE_TIME:
      if (size < 8) return "(damaged value)";
      return "[" + FormatTime(Time(p)) + "]";
    case NOTES_TYPE_ERROR:
      return "(error: " + std::string(reinterpret_cast<const char*>(p), size) + ")";
    default: {
      char buf[48];
      // The longest result, with a ten-digit size, is 40 characters and fits the buffer with its
      // NUL.
      std::snprintf(buf, sizeof buf, "(value of type 0x%04X, %u bytes)", type, size);
      return buf;
    }
  }
}

}  // namespace notesdb
