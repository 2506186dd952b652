// exports_test.cc - the built libraries load by name as the archive library loads them, and
// export exactly their one documented function.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "qeldnmmr.h"
#include "qeldnx2p.h"

extern "C" int imaging_header_c_check(void);

namespace {

struct DlCloser {
  void operator()(void* h) const { dlclose(h); }
};

// Dynamic symbols a library defines, as nm lists them.
std::string DefinedSymbols(const char* lib) {
  std::string out;
  const std::string cmd = std::string("nm -D --defined-only ") + lib + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p.get())) {
    std::string s(line);
    const size_t sp = s.rfind(' ');
    out += s.substr(sp + 1);
  }
  return out;
}

TEST(Exports, EachLibraryExportsItsFunctionOnly) {
  struct Case {
    const char* lib;
    const char* symbol;
  };
  const Case cases[] = {{QELDNMMR_SO, "qelDnMMR"}, {QELDNX2P_SO, "qelDnX2P"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lib);
    std::unique_ptr<void, DlCloser> h(dlopen(c.lib, RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h.get(), c.symbol), nullptr);
    EXPECT_EQ(DefinedSymbols(c.lib), std::string(c.symbol) + "\n");
  }
}

TEST(Exports, HeadersCompileAsPlainC) { EXPECT_EQ(imaging_header_c_check(), 0); }

}  // namespace
