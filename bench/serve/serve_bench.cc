// serve_bench: what `qeldoc serve` costs as a browser sees it.
//   1. A fax page (1728 x 2200, text-like lines, group 4 TIFF) served as PNG: the first time
//      (retrieve, decode through the converter, PNG) and cached, each over HTTP; beside the
//      peer pipeline `tifftopnm page.tif | pnmtopng` on the same file. Target: the first PNG
//      at most half the peer's time.
//   2. A folder of 1,000 such documents: its listing and all 1,000 thumbnails fetched over six
//      connections (as a browser does), first and cached.
// Medians of several runs; the peers are measured in the same run.
//
// Usage: serve_bench [--pages N] [--documents N]
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's samples in run order. For an even
// count it returns the upper of the two middle values: 15 samples give index 7, 4 samples give
// index 2. An empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// std::system returns a wait status, so the exit code has to be unpacked from it. A shell that did
// not exit normally, killed by a signal for instance, gives -1, which callers comparing with 0
// treat as failure.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fax-like page as PBM: a frame and lines of word-like runs of black, as a letter has.
void WriteFaxPbm(const fs::path& path) {
  // The width must stay a multiple of 8, because PBM rows are whole bytes: 1728 / 8 = 216 bytes
  // with no padding bits.
  const int w = 1728, h = 2200, stride = w / 8;
  std::vector<unsigned char> rows(static_cast<size_t>(stride) * h, 0);
  // PBM keeps the leftmost pixel in the highest bit, and a set bit is black. For x = 10 this is
  // byte 1 of the row, mask 0x80 >> 2 = 0x20.
  auto set = [&](int x, int y) { rows[static_cast<size_t>(y) * stride + x / 8] |= 0x80 >> (x % 8); };
  // A fixed seed draws the same page in every run, so TIFF sizes and timings stay comparable
  // between runs.
  unsigned seed = 12345;
  // Linear congruential generator: unsigned overflow wraps by definition, and the result uses bits
  // 16 to 30 because the low bits of such a generator repeat quickly.
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (int x = 0; x < w; ++x) set(x, 40), set(x, h - 40);
  for (int line = 0; line < 60; ++line) {
    // The last line starts at 120 + 59 * 34 = 2126 and ends at row 2143, above the lower rule at
    // row 2160.
    const int top = 120 + line * 34;
    for (int x = 150; x < 1550;) {
      const int word = 20 + static_cast<int>(next() % 90);
      // Strokes are 3 pixels wide in every 7, and each is broken one row in six. The i / 7 term
      // shifts that break from stroke to stroke, so the gaps do not line up across a word.
      for (int y = top; y < top + 18; ++y)
        for (int i = 0; i < word && x + i < 1550; ++i)
          if (i % 7 < 3 && (y - top + i / 7) % 6 != 5) set(x + i, y);  // letter-like strokes
      x += word + 12;
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << w << " " << h << "\n";
  out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
}

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string token;
};

// Forks the server with its standard output on a pipe, then blocks until the URL with the token
// has been printed. The caller must end and reap the returned pid.
Server Start(const fs::path& home) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::freopen("/dev/null", "w", stderr);
    // Port 0 lets the system choose a free port, so the real one has to be read from the printed
    // URL.
    execl(QELDOC_EXE, QELDOC_EXE, "--home", home.c_str(), "serve", "--listen", "127.0.0.1:0", nullptr);
    // Reached when execl fails. _exit skips the stdio buffers inherited from the parent, which
    // would otherwise be written twice.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never report end of file if the child
  // dies before printing the URL.
  close(out[1]);
  std::string printed;
  char buf[512];
  // A read may return part of a line, so the loop also waits for the newline; otherwise the token
  // could be cut short. back() is reached once the token mark is found, so the string is not empty
  // there.
  while (printed.find("?token=") == std::string::npos || printed.back() != '\n') {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) {
      std::fprintf(stderr, "qeldoc serve did not start\n");
      std::exit(1);
    }
    printed.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  const std::string url = printed.substr(printed.find("http://"));
  s.token = url.substr(url.find("?token=") + 7);
  // Removes the newline that the loop above waited for.
  s.token.pop_back();
  // stoi stops at the first character that is not a digit, so "40123/?token=..." gives 40123.
  // Searching from the right skips the colon of "http:".
  s.port = std::stoi(url.substr(url.rfind(':') + 1));
  return s;
}

httplib::Client Client(const Server& s) {
  httplib::Client c("127.0.0.1", s.port);
  c.set_read_timeout(120, 0);
  c.set_default_headers({{"Authorization", "Bearer " + s.token}});
  return c;
}

// The listing and every thumbnail over `connections` clients at once; milliseconds.
double FolderPage(const Server& s, int folder, int connections) {
  // The clock covers connecting, listing, parsing the JSON and starting the threads as well as the
  // thumbnails.
  const auto start = Clock::now();
  httplib::Client c = Client(s);
  auto list = c.Get("/api/folders/" + std::to_string(folder) + "/documents");
  if (!list || list->status != 200) {
    std::fprintf(stderr, "listing failed\n");
    std::exit(1);
  }
  std::vector<int> notes;
  for (const auto& d : nlohmann::json::parse(list->body)) notes.push_back(d["noteId"]);
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < connections; ++i)
    workers.emplace_back([&] {
      httplib::Client w = Client(s);
      // The atomic increment hands each index to one worker, so a slow thumbnail holds up one
      // connection while the others go on.
      for (size_t k; (k = next++) < notes.size();) {
        auto r = w.Get("/api/folders/" + std::to_string(folder) + "/documents/" + std::to_string(notes[k]) + "/thumbnail");
        if (!r || r->status != 200) ++failures;
      }
    });
  for (auto& t : workers) t.join();
  if (failures) std::fprintf(stderr, "%d thumbnails failed\n", failures.load());
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 15, documents = 1000;
  // Options are read in name and value pairs; a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--pages") pages = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--documents") documents = std::atoi(argv[i + 1]);
  }
  const fs::path root = fs::temp_directory_path() / ("serve_bench_" + std::to_string(getpid()));
  fs::create_directories(root);
  const fs::path home = root / "env", pbm = root / "page.pbm", tif = root / "page.tif";
  WriteFaxPbm(pbm);
  // The order matters: the environment must exist before folders are created in it, and the
  // requests below address Pages as folder 1 and Thousand as folder 2.
  if (Shell(std::string(HOECNV_EXE) + " -q " + pbm.string() + " " + tif.string()) != 0 ||
      Shell(std::string(QELDOC_EXE) + " setup " + home.string() + " >/dev/null 2>&1") != 0 ||
      Shell(std::string(QELDOC_EXE) + " --home " + home.string() + " folder create --title Pages >/dev/null 2>&1") != 0 ||
      Shell(std::string(QELDOC_EXE) + " --home " + home.string() + " folder create --title Thousand >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }
  std::ifstream in(tif, std::ios::binary);
  const std::string tiff((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  Server server = Start(home);
  httplib::Client c = Client(server);
  auto store = [&](int folder) {
    httplib::MultipartFormDataItems form = {{"file", tiff, "page.tif", "image/tiff"}};
    auto r = c.Post("/api/folders/" + std::to_string(folder) + "/documents", form);
    if (!r || r->status != 201) {
      std::fprintf(stderr, "store failed: %s\n", r ? r->body.c_str() : "no answer");
      std::exit(1);
    }
    return nlohmann::json::parse(r->body)["noteId"].get<int>();
  };

  // 1. One page, each document served first once, then from the cache.
  std::vector<int> pageNotes;
  // Every page is a document of its own, so each has a first, uncached request to time.
  for (int i = 0; i < pages; ++i) pageNotes.push_back(store(1));
  std::vector<double> first, cached, peer;
  size_t pngBytes = 0;
  for (int note : pageNotes) {
    const std::string path = "/api/folders/1/documents/" + std::to_string(note) + "/blocks/1/image";
    auto t = Clock::now();
    auto r = c.Get(path);
    first.push_back(Ms(Clock::now() - t));
    // The cache header proves that the sample just taken was a real first serving; a hit here
    // would spoil the comparison with the peer.
    if (!r || r->status != 200 || r->get_header_value("X-Qeldoc-Cache") != "miss") {
      std::fprintf(stderr, "page image failed\n");
      return 1;
    }
    pngBytes = r->body.size();
    t = Clock::now();
    r = c.Get(path);
    cached.push_back(Ms(Clock::now() - t));
    if (!r || r->get_header_value("X-Qeldoc-Cache") != "hit") std::fprintf(stderr, "the page was not cached\n");
  }
  const std::string peerCommand = "tifftopnm " + tif.string() + " 2>/dev/null | pnmtopng > " + (root / "peer.png").string() + " 2>/dev/null";
  for (int i = 0; i < pages; ++i) {
    // The peer's time includes starting the shell and both programs.
    const auto t = Clock::now();
    if (Shell(peerCommand) != 0) {
      std::fprintf(stderr, "the peer pipeline failed (libtiff-tools, netpbm installed?)\n");
      return 1;
    }
    peer.push_back(Ms(Clock::now() - t));
  }
  const size_t peerBytes = fs::file_size(root / "peer.png");

  // 2. A folder of `documents` documents with thumbnails.
  const auto fill = Clock::now();
  for (int i = 0; i < documents; ++i) store(2);
  const double fillMs = Ms(Clock::now() - fill);
  // This must be the first request for these thumbnails; the three passes after it measure the
  // cache it filled.
  const double folderFirst = FolderPage(server, 2, 6);
  std::vector<double> folderCached;
  for (int i = 0; i < 3; ++i) folderCached.push_back(FolderPage(server, 2, 6));

  kill(server.pid, SIGTERM);
  // The server is reaped before its home directory is deleted, so it cannot still be writing
  // there.
  waitpid(server.pid, nullptr, 0);
  fs::remove_all(root);

  std::printf("qeldoc serve, a 1728 x 2200 fax page (group 4, %zu bytes), medians of %d\n", tiff.size(), pages);
  std::printf("  %-44s %9.2f ms  (%zu bytes of PNG)\n", "page PNG over HTTP, first", Median(first), pngBytes);
  std::printf("  %-44s %9.2f ms\n", "page PNG over HTTP, cached", Median(cached));
  std::printf("  %-44s %9.2f ms  (%zu bytes of PNG)\n", "peer: tifftopnm | pnmtopng", Median(peer), peerBytes);
  // A ratio of two medians, not a median of ratios: 30 ms against 75 ms prints 0.40.
  std::printf("  %-44s %9.2f     (target 0.50 or less)\n", "first / peer", Median(first) / Median(peer));
  std::printf("a folder of %d such documents (stored over HTTP in %.0f ms)\n", documents, fillMs);
  std::printf("  %-44s %9.1f ms\n", "listing + every thumbnail, first", folderFirst);
  std::printf("  %-44s %9.1f ms\n", "listing + every thumbnail, cached", Median(folderCached));
  return 0;
}
