// hoecnv: converts bilevel images between raw rows, MH, MR, MMR and run-length coding, as
// bare streams, PBM files or TIFF files, through the converter library. Pages go through one
// at a time: read, converted and written before the next is read, so that memory does not
// grow with the document.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "pbm_file.h"
#include "pipeline.h"
#include "tiff_file.h"

namespace hoecnv {
namespace {

// Looks at up to four bytes without consuming them, so the reader that follows still starts at the
// first byte. Contents win over the name: a TIFF file called scan.pbm is read as TIFF. kAuto comes
// back when neither tells, and Run() then asks for --from.
Format DetectFormat(InputFile& in) {
  const uint8_t* b = nullptr;
  const size_t n = in.Peek(4, b);
  // The magic counts only with whitespace or a comment after it, as in a real header, so a bare
  // stream whose data happens to begin with "P4" is less likely to be taken for PBM.
  if (n >= 3 && b[0] == 'P' && (b[1] == '4' || b[1] == '1') &&
      (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r' || b[2] == '#'))
    return Format::kPbm;
  // TIFF states its byte order first, "II" for little-endian and "MM" for big-endian. The 16-bit
  // version that follows, 42 for classic TIFF or 43 for BigTIFF, therefore has its low byte third
  // or fourth.
  if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                 (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
    return Format::kTiff;
  return in.isStandardInput() ? Format::kAuto : FormatFromExtension(in.name());
}

// The pages of the input, one at a time.
class PageSource {
 public:
  PageSource(InputFile& in, const Options& o) : in_(in), o_(o) {
    if (o.from == Format::kPbm) {
      pbm_.emplace(in);
      count_ = pbm_->CountImages();
      // AtEnd() passes over whitespace and comments only, so this check also works on a pipe,
      // where CountImages() gives no count, and takes nothing from the first image.
      if (pbm_->AtEnd()) throw ToolError(kExitFile, in.name() + ": empty PBM file");
    } else if (o.from == Format::kTiff) {
      tiff_.emplace(in.SeekableDescriptor(), in.name());
      count_ = tiff_->PageCount();
    } else {
      count_ = 1;
    }
  }
  // The number of pages, when the input could be looked through first.
  std::optional<size_t> count() const { return count_; }
  bool paged() const { return o_.from == Format::kPbm || o_.from == Format::kTiff; }

  bool AtEnd() {
    if (pbm_) return pbm_->AtEnd();
    // Only a PBM source can leave count_ empty, and it has returned above, so count_ holds a value
    // here.
    return next_ >= *count_;
  }
  void Skip() {
    if (pbm_) pbm_->SkipNext();
    ++next_;
  }
  SourceImage Next(PageStats& stats) {
    const size_t index = next_++;
    if (pbm_) return SourceFromPbm(pbm_->Next(), o_);
    if (tiff_) return SourceFromTiff(tiff_->ReadPage(index), o_, stats);
    return SourceFromBare(in_.ReadAll(), o_);
  }

 private:
  InputFile& in_;
  const Options& o_;
  std::optional<PbmReader> pbm_;
  std::optional<TiffReader> tiff_;
  std::optional<size_t> count_;
  size_t next_ = 0;
};

// Where converted pages go: a bare stream, PBM images one after another, or TIFF pages.
class PageSink {
 public:
  PageSink(OutputFile& out, const Options& o, std::optional<size_t> pageCount)
      : out_(out), o_(o), pageCount_(pageCount) {
    if (o.to == Format::kTiff) tiff_.emplace(out.SeekableDescriptor(), out.name());
  }
  bool toStream() const { return o_.to != Format::kPbm && o_.to != Format::kTiff; }

  // Converts and writes one page; returns the size of its data in the target.
  size_t Put(const SourceImage& src, size_t index, bool morePages, PageStats& st, uint32_t& w, uint32_t& h) {
    if (toStream()) {
      const std::vector<uint8_t> bytes = ConvertToStream(src, o_.to, o_, st);
      out_.Write(bytes);
      return bytes.size();
    }
    Bitmap bm = ConvertToBitmap(src, o_, st);
    // Without this check a source that yields no lines would become an image of height 0, which
    // PbmReader itself refuses to read back.
    if (bm.height == 0) throw ToolError(kExitConversion, "the conversion produced no lines");
    // Set for PBM and TIFF targets only. For a bare stream both stay 0, by which Report() knows to
    // leave the target size out.
    w = bm.width;
    h = bm.height;
    if (o_.to == Format::kPbm) {
      const PbmImage p = BitmapToPbm(bm);
      const std::string header = PbmHeader(p.width, p.height);
      out_.Write({reinterpret_cast<const uint8_t*>(header.data()), header.size()});
      out_.Write(p.rows);
      return p.rows.size();
    }
    const TiffPage page = BitmapToTiff(bm, o_);
    const bool multi = index > 0 || morePages || pageCount_.value_or(1) > 1;
    // written_ numbers the pages of the target, not of the source: with --page 3, index is 2 while
    // written_ is still 0. An unknown total, as for PBM from a pipe, is passed as 0.
    tiff_->WritePage(page, written_++, pageCount_.value_or(0), multi);
    return page.strips[0].size();
  }
  void Finish() {
    if (tiff_) tiff_->Finish();
  }

 private:
  OutputFile& out_;
  const Options& o_;
  std::optional<size_t> pageCount_;  // pages the target will hold, when known
  std::optional<TiffWriter> tiff_;
  size_t written_ = 0;
};

void Report(const Options& o, size_t pageNo, const SourceImage& src, uint32_t w, uint32_t h,
            const PageStats& st, size_t bytes) {
  if (st.badLines && !o.quiet)
    std::cerr << "hoecnv: warning: page " << pageNo << ": " << st.badLines
              << " source lines did not decode to the full width (kept as far as decoded)\n";
  if (!o.verbose) return;
  std::cerr << "page " << pageNo << ": " << src.width << "x" << src.height << " -> ";
  if (w) std::cerr << w << "x" << h << " ";
  std::cerr << FormatName(o.to == Format::kTiff ? o.tiffCoding : o.to) << ", " << st.producedLines
            << " lines produced, " << st.badLines << " bad lines, " << bytes << " bytes\n";
}

int Run(Options& o) {
  InputFile in(o.input);
  if (o.from == Format::kAuto) o.from = DetectFormat(in);
  if (o.from == Format::kAuto)
    throw ToolError(kExitUsage, "cannot tell the source format of " + in.name() + "; use --from");
  if (o.to == Format::kAuto) throw ToolError(kExitUsage, "the target format of standard output needs --to");
  if (o.to == Format::kTiff && o.tiffCoding == Format::kRle)
    throw ToolError(kExitUsage, "a TIFF target cannot hold run-length coding");
  const bool toStream = o.to != Format::kPbm && o.to != Format::kTiff;

  // The output is opened first: one that cannot be written stops the tool before any work.
  OutputFile out(o.output);
  PageSource source(in, o);
  const std::optional<size_t> count = source.count();
  auto noSuchPage = [&](size_t pages) {
    return ToolError(kExitUsage, in.name() + " has " + std::to_string(pages) + " page(s); --page " +
                                     std::to_string(o.page) + " does not exist");
  };
  auto oneOnly = [&](const std::string& pages) {
    return ToolError(kExitUsage, in.name() + " has " + pages + " pages; a bare stream holds one, choose it with --page");
  };
  if (count && o.page > *count) throw noSuchPage(*count);
  // Catches the conflict before any page is converted. When the pages could not be counted, the
  // same error is raised in the loop below, as soon as a second page shows up.
  if (count && toStream && !o.page && *count > 1) throw oneOnly(std::to_string(*count));

  std::optional<size_t> targetPages = o.page ? std::optional<size_t>(1) : count;
  PageSink sink(out, o, targetPages);
  size_t index = 0;
  if (o.page) {
    for (; index + 1 < o.page; ++index) {
      // Needed for sources without a count. With three images on a pipe and --page 5, index stops
      // at 3 and the message gives 3 pages.
      if (source.AtEnd()) throw noSuchPage(index);
      source.Skip();
    }
  }
  do {
    // A paged source ends the loop here, one round after its last page. With --page 4 and three
    // piped images the skipping loop finishes normally, and it is this test that finds the page
    // missing.
    if (source.AtEnd()) {
      if (o.page) throw noSuchPage(index);
      break;
    }
    const size_t pageNo = index + 1;
    PageStats st;
    try {
      const SourceImage src = source.Next(st);
      // Asked after Next() has consumed the current page, so it tells whether another one follows.
      // It has to come before Put(): a bare-stream target must be refused before any of its bytes
      // are written.
      const bool more = !o.page && source.paged() && !source.AtEnd();
      if (more && toStream) throw oneOnly("several");
      uint32_t w = 0, h = 0;
      const size_t bytes = sink.Put(src, index, more, st, w, h);
      Report(o, pageNo, src, w, h, st, bytes);
    } catch (const ToolError& e) {
      // The exit code is kept and only the text gains the page number. Usage errors concern the
      // command line and not a page, so they pass unchanged, as do errors from bare sources.
      throw ToolError(e.exitCode(), source.paged() && e.exitCode() != kExitUsage
                                        ? "page " + std::to_string(pageNo) + ": " + e.what()
                                        : e.what());
    }
    ++index;
  } while (!o.page && source.paged());
  // Finish() completes the TIFF in the descriptor that Commit() then puts in place, so the order
  // matters. An exception before Commit() leaves a regular target file as it was.
  sink.Finish();
  out.Commit();
  return kExitOk;
}

}  // namespace
}  // namespace hoecnv

int main(int argc, char** argv) {
  hoecnv::Options options;
  const int parsed = hoecnv::ParseCommandLine(argc, argv, options);
  if (parsed >= 0) return parsed;
  try {
    return hoecnv::Run(options);
  } catch (const hoecnv::ToolError& e) {
    std::cerr << "hoecnv: error: " << e.what() << "\n";
    return e.exitCode();
  } catch (const std::exception& e) {
    std::cerr << "hoecnv: error: " << e.what() << "\n";
    return hoecnv::kExitFile;
  }
}
