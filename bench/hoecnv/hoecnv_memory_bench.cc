// hoecnv_memory_bench - the memory a long multi-page conversion takes. Makes a 400-page PBM
// of text-like 1728 x 2376 pages (about 205 MB) and the same pages as an uncompressed
// multi-page TIFF, then runs, each as a child process measured by wait4:
//   hoecnv pages.pbm out.tif        (PBM to group 4 TIFF)
//   tiffcp -c g4 pages.tif peer.tif (libtiff's own copy of the same pages to group 4)
// and prints wall time and peak resident size of each, and their ratios.
//   hoecnv_memory_bench [--pages N] [--runs R] [--hoecnv PATH] [--dir DIR]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_io.h"
#include "test_pages.h"

namespace {

// The input files are written once into a fresh temporary directory, and each round then runs both
// converters on them in turn. RunChild measures one process, and main folds the results into one
// record per converter, keeping the shortest time and the largest peak. The ratios are printed
// only if both converters succeeded at least once, while the exit code depends on the hoecnv job
// alone.
constexpr uint32_t kWidth = 1728, kHeight = 2376;

// The numbers count only when ok is true; a child that exits with an error still has them filled
// in.
struct Measure {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;
};

Measure RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // These pointers borrow the strings in args, which must stay alive and unchanged until the spawn
  // call returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output is dropped so that it cannot mix with the result table; its
  // standard error still shows.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Measure m;
  ::sync();
  // The clock starts after the sync, so that flushing data left by the input writing or the
  // previous run is not charged to this child.
  const auto start = qelbench::Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return m;
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // of all children so far and hide a smaller one.
  if (::wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = qelbench::secondsSince(start);
  m.peakKb = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The pages: every tenth one a different seed, the rest repeating, so making 400 stays quick.
std::vector<testpages::Page> MakePages() {
  std::vector<testpages::Page> pages;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    testpages::Page p = testpages::Text(kWidth, kHeight, 2, seed);
    testpages::AddNoise(p, 400, seed + 100);
    pages.push_back(std::move(p));
  }
  return pages;
}

bool WritePbm(const std::string& path, const std::vector<testpages::Page>& pages, int count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i) {
    // Both writers pick pages by the same modulo, so the two inputs hold the same sequence: with
    // 10 pages, page 10 is page 0 again.
    const auto& p = pages[static_cast<size_t>(i) % pages.size()];
    out << "P4\n" << p.width << " " << p.height << "\n";
    out.write(reinterpret_cast<const char*>(p.rows.data()), static_cast<std::streamsize>(p.rows.size()));
  }
  return static_cast<bool>(out);
}

bool WriteRawTiff(const std::string& path, const std::vector<testpages::Page>& pages, int count) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const auto& p = pages[static_cast<size_t>(i) % pages.size()];
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), static_cast<uint16_t>(count));
    // Rows are padded to whole bytes: (1728 + 7) / 8 = 216.
    const size_t stride = (p.width + 7) / 8;
    for (uint32_t y = 0; y < p.height && ok; ++y)
      ok = TIFFWriteScanline(t, const_cast<uint8_t*>(p.rows.data() + y * stride), y, 0) >= 0;
    // This closes the current page and starts an empty directory, which is why every tag is set
    // again for each page.
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int pageCount = 400, runs = 3;
  std::string hoecnv = HOECNV_PATH, dir;
  // Options are read in pairs, so a last option without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--pages") pageCount = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--hoecnv") hoecnv = argv[i + 1];
    else if (a == "--dir") dir = argv[i + 1];
  }
  std::string tmpl = dir.empty() ? (std::filesystem::temp_directory_path() / "hoecnv-bench-XXXXXX").string()
                                 : dir + "/hoecnv-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so the path may be copied only after this call.
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = tmpl;
  const std::string pbm = work + "/pages.pbm", rawTiff = work + "/pages.tif";
  const auto pages = MakePages();
  if (!WritePbm(pbm, pages, pageCount) || !WriteRawTiff(rawTiff, pages, pageCount)) {
    std::fprintf(stderr, "cannot write the input files under %s\n", work.c_str());
    return 1;
  }
  std::printf("hoecnv memory benchmark: %d pages of %ux%u, PBM %.1f MB, %s\n", pageCount, kWidth,
              kHeight, static_cast<double>(std::filesystem::file_size(pbm)) / 1e6,
              qelbench::machineLoad().c_str());

  struct Job {
    const char* name;
    std::vector<std::string> args;
    Measure best;
  };
  std::vector<Job> jobs = {
      {"hoecnv pages.pbm out.tif", {hoecnv, pbm, work + "/out.tif"}, {}},
      {"tiffcp -c g4 pages.tif peer.tif", {"tiffcp", "-c", "g4", rawTiff, work + "/peer.tif"}, {}},
  };
  for (int r = 0; r < runs; ++r)
    for (auto& job : jobs) {
      Measure m = RunChild(job.args);
      if (!m.ok) {
        std::fprintf(stderr, "%s failed\n", job.name);
        continue;
      }
      // The first success must be taken unconditionally, since best.seconds starts at 0 and no run
      // could beat it. Runs of 2.1, 1.9 and 2.0 s leave 1.9, while the peak may come from another
      // run.
      if (!job.best.ok || m.seconds < job.best.seconds) job.best.seconds = m.seconds;
      job.best.peakKb = std::max(job.best.peakKb, m.peakKb);
      job.best.ok = true;
    }
  std::printf("%-34s %10s %12s\n", "job (best of runs, peak of runs)", "seconds", "peak MB");
  for (const auto& job : jobs)
    std::printf("%-34s %10.2f %12.1f\n", job.name, job.best.seconds, job.best.peakKb / 1024.0);
  if (jobs[0].best.ok && jobs[1].best.ok)
    std::printf("hoecnv / tiffcp: time %.2f, peak memory %.2f; hoecnv peak %s 32 MB\n",
                jobs[0].best.seconds / jobs[1].best.seconds,
                static_cast<double>(jobs[0].best.peakKb) / static_cast<double>(jobs[1].best.peakKb),
                jobs[0].best.peakKb < 32 * 1024 ? "under" : "NOT under");
  std::filesystem::remove_all(work);
  return jobs[0].best.ok ? 0 : 1;
}
