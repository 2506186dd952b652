// The text import filter: a text file becomes one paragraph per line, each paragraph a
// paragraph record followed by the line's text in text records.
//
// Line ends: LF, CR LF and a lone CR each end a line; the line end itself is not part of the
// text. A last line without line end is a line too; a file that ends with a line end has no
// empty paragraph after it, and an empty file gives no records. The bytes are taken as they
// stand (no translation). A line longer than one text record holds is continued in further
// text records of the same paragraph, cut so that no UTF-8 sequence is split.
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cd_writer.h"
#include "filter_call.h"

namespace qelfilter {
namespace {

class TextImporter {
 public:
  TextImporter(CdFile* out, const uint8_t font[4]) : out_(out) {
    for (int i = 0; i < 4; ++i) font_[i] = font[i];
  }

  bool Byte(uint8_t c) {
    if (pendingCr_ && c == '\n') {
      pendingCr_ = false;
      return true;
    }
    pendingCr_ = false;
    if (c == '\r' || c == '\n') {
      pendingCr_ = c == '\r';
      return EndLine();
    }
    if (!StartLine()) return false;
    // A full run is written only when the line goes on, so that a line that just fills one
    // record gets no empty record after it.
    if (run_.size() == kMaxTextBytes && !FlushPart()) return false;
    run_.push_back(c);
    return true;
  }

  // At the end of the input: a last line without a line end.
  bool Finish() { return !lineOpen_ || EndLine(); }

 private:
  bool StartLine() {
    if (lineOpen_) return true;
    lineOpen_ = true;
    return out_->Record(ParagraphRecord());
  }

  bool EndLine() {
    if (!StartLine()) return false;
    const bool ok = out_->Record(TextRecord(font_, run_));
    run_.clear();
    lineOpen_ = false;
    return ok;
  }

  // A full run: write as much as ends on a character boundary, keep the rest.
  bool FlushPart() {
    const size_t size = run_.size();
    size_t j = size;
    while (j > 0 && size - j < 3 && (run_[j - 1] & 0xC0) == 0x80) --j;
    size_t cut = size;
    if (j > 0 && run_[j - 1] >= 0xC0) {
      const uint8_t lead = run_[j - 1];
      const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (size - (j - 1) < need) cut = j - 1;  // the sequence goes on in the next record
    }
    if (cut == 0) cut = size;
    const bool ok = out_->Record(TextRecord(font_, std::span(run_.data(), cut)));
    run_.erase(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(cut));
    return ok;
  }

  CdFile* out_;
  uint8_t font_[4];
  std::vector<uint8_t> run_;
  bool lineOpen_ = false;
  bool pendingCr_ = false;
};

struct InputFile {
  std::FILE* f = nullptr;
  ~InputFile() {
    if (f != nullptr) std::fclose(f);
  }
};

uint16_t ImportText(const QelImportBlock* block, const char* inputFile) {
  std::string outName;
  if (const uint16_t rc = CheckCall(block, inputFile, &outName); rc != QEL_IMPORT_OK) return rc;
  CdFile out(outName);
  InputFile in;
  in.f = std::fopen(inputFile, "rb");
  if (in.f == nullptr) return QEL_IMPORT_READ_ERROR;
  if (!out.Open()) return QEL_IMPORT_WRITE_ERROR;
  TextImporter importer(&out, block->font);
  std::vector<uint8_t> buf(64000);
  for (;;) {
    const size_t got = std::fread(buf.data(), 1, buf.size(), in.f);
    for (size_t i = 0; i < got; ++i)
      if (!importer.Byte(buf[i])) return QEL_IMPORT_WRITE_ERROR;
    if (got < buf.size()) break;
  }
  if (std::ferror(in.f)) return QEL_IMPORT_READ_ERROR;
  if (!importer.Finish() || !out.Commit()) return QEL_IMPORT_WRITE_ERROR;
  return QEL_IMPORT_OK;
}

}  // namespace
}  // namespace qelfilter

extern "C" __attribute__((visibility("default"))) uint16_t ordinal_1(
    QelImportBlock* block, int32_t /*mode*/, int32_t /*reserved*/, int32_t /*option*/,
    const char* inputFile) {
  try {
    return qelfilter::ImportText(block, inputFile);
  } catch (const std::bad_alloc&) {
    return QEL_IMPORT_NO_MEMORY;
  } catch (...) {
    return QEL_IMPORT_WRITE_ERROR;
  }
}
