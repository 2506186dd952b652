// hoecnv: converts bilevel images between raw rows, MH, MR, MMR and run-length coding, as
// bare streams, PBM files or TIFF files, through the converter library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "options.h"
#include "pbm_file.h"
#include "pipeline.h"
#include "tiff_file.h"

namespace hoecnv {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw ToolError(kExitFile, "cannot read input file " + path + ": it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(kExitFile, "cannot open input file " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError(kExitFile, "cannot read input file " + path);
  return bytes;
}

// Output goes to a temporary name beside the target and replaces it only when complete, so
// a failed conversion never leaves a half-written or clobbered target.
class PendingOutput {
 public:
  explicit PendingOutput(std::string path) : path_(std::move(path)), temp_(path_ + ".hoecnv-tmp") {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() {
    if (!committed_) std::remove(temp_.c_str());
  }
  const std::string& temp() const { return temp_; }
  void WriteAll(const std::vector<uint8_t>& bytes) {
    std::ofstream out(temp_, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError(kExitFile, "cannot create " + temp_ + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw ToolError(kExitFile, "cannot write " + temp_);
  }
  void Commit() {
    if (std::rename(temp_.c_str(), path_.c_str()) != 0)
      throw ToolError(kExitFile, "cannot move the output to " + path_ + ": " + std::strerror(errno));
    committed_ = true;
  }

 private:
  std::string path_, temp_;
  bool committed_ = false;
};

Format DetectFormat(const std::vector<uint8_t>& bytes, const std::string& path) {
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '4') return Format::kPbm;
  if (bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                            (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42)))
    return Format::kTiff;
  return FormatFromExtension(path);
}

void Report(const Options& o, size_t pageNo, const SourceImage& src, uint32_t w, uint32_t h,
            const PageStats& st, size_t bytes) {
  if (o.quiet) return;
  std::cout << "page " << pageNo << ": " << src.width << "x" << src.height << " -> ";
  if (w) std::cout << w << "x" << h << " ";
  std::cout << FormatName(o.to == Format::kTiff ? o.tiffCoding : o.to) << ", " << st.producedLines
            << " lines produced, " << st.badLines << " bad lines, " << bytes << " bytes\n";
  if (st.badLines)
    std::cerr << "hoecnv: warning: page " << pageNo << ": " << st.badLines
              << " source lines did not decode to the full width (kept as far as decoded)\n";
}

int Run(Options& o) {
  std::vector<uint8_t> input = ReadFile(o.input);
  if (o.from == Format::kAuto) o.from = DetectFormat(input, o.input);
  if (o.from == Format::kAuto)
    throw ToolError(kExitUsage, "cannot tell the source format of " + o.input + "; use --from");
  if (o.to == Format::kTiff && o.tiffCoding == Format::kRle)
    throw ToolError(kExitUsage, "a TIFF target cannot hold run-length coding");

  // Gather the source pages; a PBM or TIFF may hold several.
  std::vector<SourceImage> sources;
  std::vector<PageStats> stats;
  std::vector<PbmImage> pbms;
  std::vector<TiffPage> tiffs;
  std::string error;
  size_t pageCount = 1;
  if (o.from == Format::kPbm) {
    if (!ParsePbm(input, pbms, error)) throw ToolError(kExitFile, o.input + ": " + error);
    pageCount = pbms.size();
  } else if (o.from == Format::kTiff) {
    if (!ReadTiffPages(o.input, tiffs, error)) throw ToolError(kExitFile, o.input + ": " + error);
    pageCount = tiffs.size();
  }
  if (o.page > pageCount)
    throw ToolError(kExitUsage, o.input + " has " + std::to_string(pageCount) + " page(s); --page " +
                                    std::to_string(o.page) + " does not exist");
  const bool toStream = o.to != Format::kPbm && o.to != Format::kTiff;
  const size_t first = o.page ? o.page - 1 : 0;
  const size_t last = o.page ? o.page : pageCount;
  if (toStream && last - first > 1)
    throw ToolError(kExitUsage, o.input + " has " + std::to_string(pageCount) +
                                    " pages; a bare stream holds one, choose it with --page");

  std::vector<uint8_t> streamOut;
  std::vector<PbmImage> pbmOut;
  std::vector<TiffPage> tiffOut;
  for (size_t i = first; i < last; ++i) {
    const size_t pageNo = i + 1;
    PageStats st;
    try {
      SourceImage src = o.from == Format::kPbm    ? SourceFromPbm(pbms[i], o)
                        : o.from == Format::kTiff ? SourceFromTiff(tiffs[i], o, st)
                                                  : SourceFromBare(input, o);
      if (toStream) {
        streamOut = ConvertToStream(src, o.to, o, st);
        Report(o, pageNo, src, 0, 0, st, streamOut.size());
        continue;
      }
      Bitmap bm = ConvertToBitmap(src, o, st);
      if (bm.height == 0) throw ToolError(kExitConversion, "the conversion produced no lines");
      size_t bytes = 0;
      if (o.to == Format::kPbm) {
        pbmOut.push_back(BitmapToPbm(bm));
        bytes = pbmOut.back().rows.size();
      } else {
        tiffOut.push_back(BitmapToTiff(bm, o));
        bytes = tiffOut.back().strips[0].size();
      }
      Report(o, pageNo, src, bm.width, bm.height, st, bytes);
    } catch (const ToolError& e) {
      const bool paged = o.from == Format::kPbm || o.from == Format::kTiff;
      throw ToolError(e.exitCode(), paged ? "page " + std::to_string(pageNo) + ": " + e.what() : e.what());
    }
  }

  PendingOutput out(o.output);
  if (o.to == Format::kTiff) {
    if (!WriteTiffPages(out.temp(), tiffOut, error)) throw ToolError(kExitFile, error);
  } else if (o.to == Format::kPbm) {
    std::vector<uint8_t> all;
    for (const auto& p : pbmOut) {
      std::vector<uint8_t> one = FormatPbm(p);
      all.insert(all.end(), one.begin(), one.end());
    }
    out.WriteAll(all);
  } else {
    out.WriteAll(streamOut);
  }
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
