// qeldoc doc store: one or more files stored as one document, segment by segment, each file
// with the descriptor of its format.
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <vector>

#include "codes.h"
#include "formats.h"
#include "tiff_pages.h"
#include "library.h"
#include "progress.h"
#include "run.h"
#include "store_command.h"

namespace qeldoc {
namespace fs = std::filesystem;
namespace {

struct Input {
  std::string path;         // "-": standard input
  std::string shown;        // how reports name it: the path, or the file a page came from
  size_t page = 0;          // --pages: the page of `shown` this block is (from 1)
  uint64_t size = 0;        // for standard input: counted as it is stored
  QelDfDdd ddd{};
};

// Yields up to 16 bytes. A shorter file gives a shorter string and an unreadable one an empty
// string, so DetectFormat has to check the length itself.
std::string FirstBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char buf[16];
  in.read(buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(in.gcount()));
}

std::vector<Input> CheckInputs(const StoreArgs& a) {
  if (a.files.empty()) Usage("name at least one file to store");
  if (a.type != QELDF_DOCTYPE_BLOCKS && a.type != QELDF_DOCTYPE_SINGLE)
    Usage("--type is 1 (one block per file) or 2 (the document is one file)");
  if (a.type == QELDF_DOCTYPE_SINGLE && a.files.size() != 1)
    Usage("a document of type 2 is one file; store several files with --type 1");
  if (!a.formats.empty() && a.formats.size() != 1 && a.formats.size() != a.files.size())
    Usage("give --format once (for every file) or once per file");
  if (a.owner.size() > 32767 || a.comment.size() > 32767)
    Usage("owner and comment have at most 32767 bytes");
  if (std::count(a.files.begin(), a.files.end(), "-") > 1) Usage("standard input ('-') can be stored once");
  std::vector<Input> inputs;
  for (size_t i = 0; i < a.files.size(); ++i) {
    Input in;
    in.path = a.files[i];
    if (in.path == "-") {
      if (a.formats.empty()) Usage("standard input ('-') needs --format: its format cannot be told from a name");
      in.ddd = MakeDdd(ParseFormat(a.formats.size() == 1 ? a.formats[0] : a.formats[i]), a.description);
      inputs.push_back(in);
      continue;
    }
    std::error_code ec;
    if (!fs::exists(in.path, ec)) Fail("cannot store " + in.path + ": no such file");
    if (!fs::is_regular_file(in.path, ec)) Fail("cannot store " + in.path + ": not a regular file");
    std::ifstream probe(in.path, std::ios::binary);
    if (!probe) Fail("cannot store " + in.path + ": " + std::strerror(errno));
    in.size = fs::file_size(in.path, ec);
    int32_t format = 0;
    if (!a.formats.empty()) {
      format = ParseFormat(a.formats.size() == 1 ? a.formats[0] : a.formats[i]);
    } else if (auto found = DetectFormat(in.path, FirstBytes(in.path))) {
      format = *found;
    } else {
      Usage("cannot tell the format of " + in.path + "; give it with --format (e.g. --format TIF)");
    }
    in.ddd = MakeDdd(format, a.description);
    inputs.push_back(in);
  }
  return inputs;
}

// Ends an open store on an early exit so that nothing is saved.
class StoreHandle {
 public:
  // Runs also when an exception leaves RunStore, for instance from Check.
  ~StoreHandle() {
    if (open) qelDfAbortHandle(handle);
  }
  int32_t handle = 0;
  bool open = false;
};

// Stores the checked inputs as one document, within a session; returns its note ID and counts
// each input's bytes into its size.
int32_t StoreDocument(const StoreArgs& a, int32_t folder, std::vector<Input>& inputs) {
  uint64_t total = 0;
  for (const Input& in : inputs) total += in.size;
  StoreHandle h;
  Check(qelDfStoreDoc(&folder, &h.handle, a.type, 0, 0, a.owner.data(), static_cast<int32_t>(a.owner.size()),
                      a.comment.data(), static_cast<int32_t>(a.comment.size())),
        fmt::format("opening a store in folder {}", folder));
  h.open = true;

  int32_t noteId = 0;
  std::vector<char> current(static_cast<size_t>(a.segment)), next(static_cast<size_t>(a.segment));
  Progress progress("storing", total);
  for (size_t f = 0; f < inputs.size(); ++f) {
    const Input& in = inputs[f];
    if (f == 0 || std::memcmp(&in.ddd, &inputs[f - 1].ddd, sizeof in.ddd) != 0) {
      h.open = false;  // a failed call releases the handle itself
      Check(qelDfStoreDDD(h.handle, 0, 0, &in.ddd), "handing over the descriptor of " + in.path);
      h.open = true;
    }
    std::ifstream file(in.path == "-" ? "/dev/stdin" : in.path, std::ios::binary);
    if (!file) Fail("cannot read " + in.path + ": " + std::strerror(errno));
    uint64_t counted = 0;
    // One segment is read ahead, so that the last one of a file is known when it is sent.
    file.read(current.data(), a.segment);
    std::streamsize have = file.gcount();
    bool first = true;
    for (;;) {
      std::streamsize ahead = 0;
      if (have == a.segment) {
        file.read(next.data(), a.segment);
        ahead = file.gcount();
      }
      if (file.bad()) Fail("cannot read " + in.path);
      const bool endOfBlock = ahead == 0;
      const bool endOfDocument = endOfBlock && f + 1 == inputs.size();
      const bool firstSegment = first && (a.type == QELDF_DOCTYPE_BLOCKS || f == 0);
      h.open = false;
      Check(qelDfStoreData(h.handle, firstSegment, endOfBlock, endOfDocument, current.data(),
                           static_cast<int32_t>(have), &noteId),
            "storing " + in.path);
      h.open = !endOfDocument;
      progress.Add(static_cast<uint64_t>(have));
      counted += static_cast<uint64_t>(have);
      if (endOfBlock) break;
      std::swap(current, next);
      have = ahead;
      first = false;
    }
    inputs[f].size = counted;
  }
  progress.Finish();
  return noteId;
}

nlohmann::json BlocksJson(const std::vector<Input>& inputs) {
  nlohmann::json blocks = nlohmann::json::array();
  for (size_t i = 0; i < inputs.size(); ++i) {
    nlohmann::json b = {{"block", i + 1},
                        {"file", inputs[i].shown.empty() ? inputs[i].path : inputs[i].shown},
                        {"format", int32_t{inputs[i].ddd.dataFormat}},
                        {"formatName", FormatName(inputs[i].ddd.dataFormat)},
                        {"bytes", inputs[i].size}};
    if (inputs[i].page) b["page"] = inputs[i].page;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// --pages: every TIFF input becomes one block per page, each page copied as it is stored into
// a single-page file of `scratch`.
void ExpandPages(std::vector<Input>& inputs, const ScratchFolder& scratch) {
  std::vector<Input> expanded;
  size_t files = 0;
  for (const Input& in : inputs) {
    if (in.ddd.dataFormat != kTiffFormat || in.path == "-") {
      expanded.push_back(in);
      continue;
    }
    const std::string folder = scratch.path() + "/" + std::to_string(++files);
    fs::create_directory(folder);
    const std::vector<std::string> pages = SplitTiffPages(in.path, folder);
    for (size_t p = 0; p < pages.size(); ++p) {
      Input page = in;
      page.path = pages[p];
      page.shown = in.path;
      page.page = p + 1;
      std::error_code ec;
      page.size = fs::file_size(pages[p], ec);
      expanded.push_back(std::move(page));
    }
  }
  inputs = std::move(expanded);
}

// The message a failure of one file of a batch is reported with (as main() would print it).
std::string FailureText(const std::exception& e) {
  if (const auto* lib = dynamic_cast<const LibraryError*>(&e)) {
    const CodeInfo* info = FindCode(lib->code);
    return std::string(lib->what()) + " failed: " + CodeLabel(lib->code) + (info ? std::string("; ") + info->hint : "");
  }
  return e.what();
}

// --each DIR: every regular file of DIR (by name; hidden ones left out) a document of its own,
// in one session. A file that fails is reported and the others go on; the run then ends with
// status 1.
void RunStoreEach(StoreArgs a, int32_t folder) {
  if (!a.files.empty()) Usage("give either files or --each DIR, not both");
  std::error_code ec;
  if (!fs::is_directory(a.eachDir, ec)) Fail("cannot store the files of " + a.eachDir + ": not a folder");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(a.eachDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.' && entry.is_regular_file(ec)) files.push_back(entry.path().string());
  }
  if (ec) Fail("cannot list " + a.eachDir + ": " + ec.message());
  std::sort(files.begin(), files.end());
  Session session;
  if (!a.ownerGiven) a.owner = EnvironmentUser();
  nlohmann::json stored = nlohmann::json::array(), failed = nlohmann::json::array();
  size_t failures = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    StoreArgs one = a;
    one.files = {files[i]};
    const std::string counter = fmt::format("{}/{}", i + 1, files.size());
    try {
      std::vector<Input> inputs = CheckInputs(one);
      std::optional<ScratchFolder> scratch;
      if (a.pages) ExpandPages(inputs, scratch.emplace());
      const int32_t noteId = StoreDocument(one, folder, inputs);
      stored.push_back({{"file", files[i]}, {"noteId", noteId}, {"blocks", BlocksJson(inputs)}});
      if (!Options().json && !Options().quiet)
        fmt::print(Out(), "{:>9}  stored {} as document {} ({} bytes, {})\n", counter, files[i], noteId,
                   inputs[0].size, FormatName(inputs[0].ddd.dataFormat));
    } catch (const std::exception& e) {
      ++failures;
      failed.push_back({{"file", files[i]}, {"error", FailureText(e)}});
      if (!Options().json) fmt::print(stderr, "qeldoc: {}  {}: {}\n", counter, files[i], FailureText(e));
    }
    std::fflush(Out());
  }
  if (Options().json)
    fmt::print(Out(), "{}\n", nlohmann::json({{"folderId", folder}, {"stored", stored}, {"failed", failed}}).dump(2));
  else if (!Options().quiet)
    fmt::print(Out(), "stored {} of {} file(s) of {} in folder {}\n", files.size() - failures, files.size(),
               a.eachDir, folder);
  if (failures) throw ToolError(kExitFailure, fmt::format("{} of {} file(s) could not be stored", failures, files.size()));
}

}  // namespace

void RunStore(StoreArgs a) {
  const int32_t folder = ParseFolderId(a.folder);
  if (a.segment < 1 || a.segment > (1 << 30)) Usage("--segment is 1 to 1073741824 bytes");
  if (!a.eachDir.empty()) return RunStoreEach(a, folder);
  std::vector<Input> inputs = CheckInputs(a);
  std::optional<ScratchFolder> scratch;
  if (a.pages) ExpandPages(inputs, scratch.emplace());
  if (a.type == QELDF_DOCTYPE_SINGLE && inputs.size() != 1)
    Usage("a document of type 2 is one file; --pages made several blocks, store them with --type 1");
  Session session;
  if (!a.ownerGiven) a.owner = EnvironmentUser();
  const int32_t noteId = StoreDocument(a, folder, inputs);
  uint64_t total = 0;
  for (const Input& in : inputs) total += in.size;
  if (Options().json) {
    fmt::print(Out(), "{}\n",
               nlohmann::json({{"folderId", folder}, {"noteId", noteId}, {"type", a.type}, {"blocks", BlocksJson(inputs)}})
                   .dump(2));
    return;
  }
  if (Options().quiet) return;
  fmt::print(Out(), "stored document {} in folder {}: {} file(s), {} bytes\n", noteId, folder,
             inputs.size(), total);
  for (size_t i = 0; i < inputs.size(); ++i)
    fmt::print(Out(), "  {:>3}  {:<4} {:>10}  {}\n", i + 1, FormatName(inputs[i].ddd.dataFormat), inputs[i].size,
               inputs[i].page ? fmt::format("{} page {}", inputs[i].shown, inputs[i].page) : inputs[i].path);
}

namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void StopWatching(int) { g_stop = 1; }

// A free name in `folder` for `name`: the name itself, else name.1, name.2, ...
fs::path FreeName(const fs::path& folder, const std::string& name) {
  fs::path p = folder / name;
  std::error_code ec;
  for (int n = 1; fs::exists(p, ec); ++n) p = folder / (name + "." + std::to_string(n));
  return p;
}

}  // namespace

void RunWatch(StoreArgs a, const std::string& dir, bool once, int interval) {
  const int32_t folder = ParseFolderId(a.folder);
  if (interval < 1 || interval > 3600) Usage("--interval is 1 to 3600 seconds");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) Fail("cannot watch " + dir + ": not a folder");
  const fs::path stored = fs::path(dir) / "stored", failed = fs::path(dir) / "failed";
  fs::create_directories(stored, ec);
  fs::create_directories(failed, ec);
  if (!fs::is_directory(stored, ec) || !fs::is_directory(failed, ec))
    Fail("cannot make " + stored.string() + " and " + failed.string());
  std::signal(SIGINT, StopWatching);
  std::signal(SIGTERM, StopWatching);
  Session session;
  if (!a.ownerGiven) a.owner = EnvironmentUser();
  // A file is taken once it has kept its size and time from one look to the next, so that a
  // file still being written is not stored half. A file leaves the folder only after its
  // document is saved: a run that is killed loses nothing (at worst a file is stored again).
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> lastSeen;
  while (!g_stop) {
    std::vector<std::string> ready;
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> seen;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.' || !entry.is_regular_file(ec)) continue;
      const auto state = std::make_pair(entry.file_size(ec), entry.last_write_time(ec));
      seen[entry.path().string()] = state;
      auto before = lastSeen.find(entry.path().string());
      if (once || (before != lastSeen.end() && before->second == state)) ready.push_back(entry.path().string());
    }
    lastSeen = std::move(seen);
    std::sort(ready.begin(), ready.end());
    for (const std::string& path : ready) {
      if (g_stop) break;
      const std::string name = fs::path(path).filename().string();
      StoreArgs one = a;
      one.files = {path};
      try {
        std::vector<Input> inputs = CheckInputs(one);
        std::optional<ScratchFolder> scratch;
        if (a.pages) ExpandPages(inputs, scratch.emplace());
        const int32_t noteId = StoreDocument(one, folder, inputs);
        fs::rename(path, FreeName(stored, name));
        if (!Options().quiet)
          fmt::print(Out(), "stored {} as document {} in folder {}\n", name, noteId, folder);
      } catch (const std::exception& e) {
        const fs::path to = FreeName(failed, name);
        std::error_code moved;
        fs::rename(path, to, moved);
        std::ofstream(to.string() + ".reason") << FailureText(e) << "\n";
        fmt::print(stderr, "qeldoc: {} not stored, moved to {}: {}\n", name, to.string(), FailureText(e));
      }
      std::fflush(Out());
    }
    if (once) break;
    for (int waited = 0; waited < interval * 10 && !g_stop; ++waited) ::usleep(100000);
  }
}

}  // namespace qeldoc
