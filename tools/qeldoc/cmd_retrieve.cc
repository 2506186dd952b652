// qeldoc doc get: a document's blocks retrieved into files of a folder, one file per block,
// named as the blocks are named in the document (QELDnnn.<extension of its format>).
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "formats.h"
#include "parts.h"
#include "tiff_pages.h"
#include "library.h"
#include "listings.h"
#include "progress.h"
#include "run.h"
#include "store_command.h"

namespace qeldoc {
namespace fs = std::filesystem;
namespace {

// A retrieve that has not reached its end is aborted, so its temporary files go.
class RetrieveHandle {
 public:
  // Runs on every way out of RunRetrieve, exceptions included, and aborts only while open says the
  // library still holds the retrieve.
  ~RetrieveHandle() {
    if (open) qelDfAbortHandle(handle);
  }
  int32_t handle = 0;
  bool open = false;
};

// One block's file, written under a temporary name and renamed when complete: a failed
// retrieve leaves no half-written block behind. The temporary file is always a new file
// (O_EXCL, O_NOFOLLOW): a "NAME.part" left by an earlier run is removed first, and one planted
// as a link is removed as a link, so nothing is ever written through an existing name. Block
// files are the user's own output: their mode follows the umask.
class BlockFile {
 public:
  BlockFile(std::string path) : path_(std::move(path)), temp_(path_ + ".part") {
    for (int attempt = 0; fd_ < 0 && attempt < 2; ++attempt) {
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0 && (errno != EEXIST || ::unlink(temp_.c_str()) != 0)) break;
    }
    if (fd_ < 0) Fail("cannot create " + temp_ + ": " + std::strerror(errno));
  }
  ~BlockFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(temp_.c_str());
  }
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;
  void Write(const char* data, size_t n) {
    for (size_t done = 0; done < n;) {
      ssize_t w = ::write(fd_, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) Fail("cannot write " + temp_ + ": " + std::strerror(errno));
      done += static_cast<size_t>(w);
    }
    bytes_ += n;
  }
  void Finish() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write " + temp_ + ": " + std::strerror(errno));
    if (std::rename(temp_.c_str(), path_.c_str()) != 0)
      Fail("cannot move " + temp_ + " to " + path_ + ": " + std::strerror(errno));
    done_ = true;
  }
  uint64_t bytes() const { return bytes_; }

 private:
  std::string path_, temp_;
  int fd_ = -1;
  uint64_t bytes_ = 0;
  bool done_ = false;
};

// What the report needs about one block. It is added when the descriptor arrives, and bytes stays
// 0 until the block ends.
struct Delivered {
  int32_t block;
  QelDfDdd ddd;
  std::string file;
  uint64_t bytes;
};

}  // namespace

void RunRetrieve(const RetrieveArgs& a) {
  const int32_t folder = ParseFolderId(a.folder);
  const int32_t note = ParseNoteId(a.note);
  if (a.first < 1) Usage("--first counts blocks from 1");
  if (a.last != 0 && a.last < a.first) Usage("--last must not lie before --first (0: the last block)");
  if (a.segment < 32 || a.segment > (1 << 30)) Usage("--segment is 32 to 1073741824 bytes");
  // --out -: one block's data on standard output, nothing else there.
  const bool toStdout = a.outDir == "-";
  if (toStdout && a.first != a.last)
    Usage("--out - writes one block to standard output; choose it with --block N");
  if (toStdout && (Options().json || a.descriptors))
    Usage("--out - carries only the block's data; it goes with neither --json nor --descriptors");
  // --tiff: the blocks go to a folder of the tool's own, and the fax blocks on into one file.
  const bool joined = !a.tiff.empty() || !a.pdf.empty();
  if (!a.tiff.empty() && !a.pdf.empty()) Usage("give --tiff or --pdf, not both");
  if (joined && (toStdout || a.descriptors || a.outDir != "."))
    Usage("--tiff and --pdf write one file; they go with neither --out nor --descriptors");
  std::optional<ScratchFolder> scratch;
  if (joined) scratch.emplace();
  const std::string outDir = joined ? scratch->path() : a.outDir;
  std::error_code ec;
  if (!toStdout) {
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir, ec)) Fail("cannot use " + outDir + " as the output folder");
  }

  Session session;
  RetrieveHandle h;
  Check(qelDfRetrieveDoc(&folder, note, a.first, a.last, &h.handle, 0),
        fmt::format("retrieving document {} of folder {}", note, folder));
  h.open = true;

  std::vector<char> buffer(static_cast<size_t>(a.segment));
  std::vector<Delivered> delivered;
  std::optional<BlockFile> file;
  Progress progress("retrieving", 0);
  for (;;) {
    int32_t kind = -1, size = a.segment;
    QelDfSegmentFlags flags{};
    h.open = false;  // a failed call ends the retrieve itself
    Check(qelDfRetrieveNext(h.handle, &kind, &flags, buffer.data(), &size),
          fmt::format("reading document {} of folder {}", note, folder));
    h.open = !flags.endOfRange;
    if (kind == QELDF_KIND_DDD) {
      if (file) Fail("the library started a block before the previous one ended");
      Delivered d{a.first + static_cast<int32_t>(delivered.size()), {}, {}, 0};
      std::memcpy(&d.ddd, buffer.data(), std::min<size_t>(sizeof d.ddd, static_cast<size_t>(size)));
      if (toStdout) {
        d.file = "-";
        delivered.push_back(d);
        continue;
      }
      d.file = (fs::path(outDir) / fmt::format("QELD{:03}.{}", d.block, FormatName(d.ddd.dataFormat))).string();
      if (!a.overwrite && fs::exists(d.file, ec)) Fail(d.file + " exists already; use --overwrite or another --out");
      if (a.descriptors) {
        BlockFile dd(d.file + ".ddd");
        dd.Write(reinterpret_cast<const char*>(&d.ddd), sizeof d.ddd);
        dd.Finish();
      }
      delivered.push_back(d);
      file.emplace(d.file);
    } else if (kind == QELDF_KIND_DATA && toStdout) {
      if (delivered.empty()) Fail("the library sent data before a block's descriptor");
      if (std::fwrite(buffer.data(), 1, static_cast<size_t>(size), Out()) != static_cast<size_t>(size))
        Fail(std::string("cannot write the block to standard output: ") + std::strerror(errno));
      delivered.back().bytes += static_cast<uint64_t>(size);
    } else if (kind == QELDF_KIND_DATA) {
      if (!file) Fail("the library sent data before a block's descriptor");
      file->Write(buffer.data(), static_cast<size_t>(size));
      progress.Add(static_cast<uint64_t>(size));
    } else {
      Fail(fmt::format("the library delivered a piece of unknown kind {}", kind));
    }
    if (file && (flags.endOfBlock || flags.endOfRange)) {
      delivered.back().bytes = file->bytes();
      file->Finish();
      file.reset();
    }
    if (flags.endOfRange) break;
  }

  progress.Finish();
  if (joined) {
    std::vector<std::string> fax;
    for (const Delivered& d : delivered)
      if (d.ddd.dataFormat == kTiffFormat) fax.push_back(d.file);
    const std::string target = a.pdf.empty() ? a.tiff : a.pdf;
    if (fax.empty()) Fail(fmt::format("document {} of folder {} has no TIFF block to write as {}", note, folder, target));
    const size_t pages = a.pdf.empty() ? JoinTiffPages(fax, a.tiff) : WriteFaxPdfFromParts(fax, a.pdf);
    if (Options().json) {
      fmt::print(Out(), "{}\n", nlohmann::json({{"folderId", folder}, {"noteId", note}, {"file", target},
                                                {"pages", pages}, {"tiffBlocks", fax.size()},
                                                {"otherBlocks", delivered.size() - fax.size()}})
                                    .dump(2));
    } else if (!Options().quiet) {
      fmt::print(Out(), "wrote {} page(s) of {} TIFF block(s) of document {} in folder {} to {}\n", pages, fax.size(),
                 note, folder, target);
      if (fax.size() < delivered.size())
        fmt::print(Out(), "  {} block(s) of other formats left out\n", delivered.size() - fax.size());
    }
    return;
  }
  if (toStdout) {
    if (std::fflush(Out()) != 0) Fail(std::string("cannot write the block to standard output: ") + std::strerror(errno));
    return;
  }
  if (Options().json) {
    nlohmann::json blocks = nlohmann::json::array();
    for (const Delivered& d : delivered) {
      nlohmann::json block = BlockJson(d.block, d.ddd, d.bytes);
      block["file"] = d.file;
      blocks.push_back(block);
    }
    fmt::print(Out(), "{}\n",
               nlohmann::json({{"folderId", folder}, {"noteId", note}, {"blocks", blocks}}).dump(2));
    return;
  }
  if (Options().quiet) return;
  fmt::print(Out(), "retrieved {} block(s) of document {} in folder {}\n", delivered.size(), note, folder);
  for (const Delivered& d : delivered)
    fmt::print(Out(), "  {:>3}  {:<4} {:>10}  {}\n", d.block, FormatName(d.ddd.dataFormat), d.bytes, d.file);
}

}  // namespace qeldoc
