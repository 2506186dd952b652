// prf_bench.cc - the cost of walking a whole profile one query per key.
//
//   prf_bench [work-directory]
//
// For profiles of 500 to 8,000 applications (one key each, as the data-file-name profile
// grows) and of one application with as many keys (as the exported-handle profile grows),
// lists the applications or keys and then reads each value with a size query and a data
// query, as start-up does. Prints the time per walk and per key: a constant time per key
// means the walk is linear in the size of the profile.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qelhost_prf.h"
#include "qelhost_win.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (size_t p = 0; p < list.size() && list[p] != '\0'; p = list.find('\0', p) + 1)
    names.emplace_back(list.c_str() + p);
  return names;
}

std::string List(QelHIni ini, const char* app) {
  uint32_t size = 0;
  if (PrfQueryProfileSize(ini, app, nullptr, &size) != QEL_HOST_OK || size == 0) return {};
  std::string list(size, '\0');
  PrfQueryProfileString(ini, app, nullptr, "", list.data(), size);
  return list;
}

void ReadValue(QelHIni ini, const std::string& app, const std::string& key) {
  uint32_t size = 0;
  PrfQueryProfileSize(ini, app.c_str(), key.c_str(), &size);
  std::string value(size, '\0');
  PrfQueryProfileData(ini, app.c_str(), key.c_str(), value.data(), &size);
}

// Writes the profile text directly: building it through the service would take longer than
// the walk being measured.
void Make(const std::string& path, int count, bool manyApps) {
  std::ofstream out(path, std::ios::trunc);
  out << "#QELPROFILE 1\n";
  if (!manyApps) out << "[\"DOVRA\"]\n";
  for (int i = 0; i < count; ++i) {
    if (manyApps) out << "[\"" << 1025 + i << "\"]\n\"BLOCKNUM\"=\"1\"\n";
    else out << "\"" << 1025 + i << "\"=hex:" << std::string(1440, '0') << "\n";
  }
  out << "#END\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  std::string path = dir + "/prf_bench.ini";
  QelHab hab = WinInitialize(0);
  std::printf("%-22s %8s %10s %12s\n", "profile", "count", "walk s", "us per key");
  for (bool manyApps : {true, false}) {
    for (int count : {500, 1000, 2000, 4000, 8000}) {
      Make(path, count, manyApps);
      QelHIni ini = PrfOpenProfile(hab, path.c_str());
      auto start = Clock::now();
      size_t keys = 0;
      if (manyApps) {
        for (const std::string& app : Names(List(ini, nullptr))) {
          for (const std::string& key : Names(List(ini, app.c_str()))) {
            ReadValue(ini, app, key);
            ++keys;
          }
        }
      } else {
        for (const std::string& key : Names(List(ini, "DOVRA"))) {
          ReadValue(ini, "DOVRA", key);
          ++keys;
        }
      }
      double s = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("%-22s %8d %10.3f %12.1f\n", manyApps ? "applications, 1 key" : "1 application, keys",
                  count, s, keys ? s * 1e6 / static_cast<double>(keys) : 0.0);
      PrfCloseProfile(ini);
    }
  }
  std::remove(path.c_str());
  WinTerminate(hab);
  return 0;
}
