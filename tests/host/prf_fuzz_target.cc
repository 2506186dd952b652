// prf_fuzz_target.cc - fuzz target for profile files: any file content must either be read
// as a whole profile or be refused as damaged, and a write must keep every value (readable
// file) or change nothing (damaged file).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qelhost_prf.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "profile fuzz check failed: %s\n", what);
    abort();
  }
}

struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/qelhost-fuzz-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir = tmpl;
    path = dir + "/fuzz.ini";
  }
  ~Scratch() {
    unlink(path.c_str());
    unlink((path + ".lock").c_str());
    unlink((path + ".new").c_str());
    rmdir(dir.c_str());
  }
  std::string dir, path;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits a list of zero-terminated names ended by an empty name.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < list.size() && list[p] != '\0') {
    size_t end = list.find('\0', p);
    out.push_back(list.substr(p, end - p));
    p = end + 1;
  }
  return out;
}

std::string Data(QelHIni ini, const char* app, const char* key) {
  uint32_t size = 0;
  Check(PrfQueryProfileSize(ini, app, key, &size) == QEL_HOST_OK, "size of a listed item");
  if (size == 0) return std::string();  // an empty list, or an empty binary value
  std::string buf(size, '\0');
  uint32_t got = size;
  Check(PrfQueryProfileData(ini, app, key, buf.data(), &got) == QEL_HOST_OK,
        "data of a listed item");
  Check(got == size, "data size equals the queried size");
  return buf;
}

// Every application / key / value of the profile.
std::map<std::pair<std::string, std::string>, std::string> Snapshot(QelHIni ini) {
  std::map<std::pair<std::string, std::string>, std::string> all;
  for (const auto& app : Names(Data(ini, nullptr, nullptr)))
    for (const auto& key : Names(Data(ini, app.c_str(), nullptr)))
      all[{app, key}] = Data(ini, app.c_str(), key.c_str());
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  {
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  QelHIni ini = PrfOpenProfile(1, scratch.path.c_str());
  Check(ini != 0, "open");
  uint32_t listSize = 0;
  QelHostStatus st = PrfQueryProfileSize(ini, nullptr, nullptr, &listSize);
  Check(st == QEL_HOST_OK || st == QEL_HOST_ERROR_PROFILE_DAMAGED, "status of a read");
  if (st == QEL_HOST_ERROR_PROFILE_DAMAGED) {
    Check(PrfWriteProfileString(ini, "__fuzz", "k", "v") == QEL_HOST_ERROR_PROFILE_DAMAGED,
          "write to a damaged file fails");
    Check(ReadAll(scratch.path) == std::string(reinterpret_cast<const char*>(data), size),
          "damaged file left as it was");
  } else {
    auto before = Snapshot(ini);
    Check(PrfWriteProfileString(ini, "__fuzz", "k", "v") == QEL_HOST_OK, "write");
    auto after = Snapshot(ini);
    before[{"__fuzz", "k"}] = std::string("v\0", 2);
    Check(before == after, "a write keeps every other value");
  }
  PrfCloseProfile(ini);
  return 0;
}
