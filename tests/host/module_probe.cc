// module_probe.cc - helper program for tests that need a fresh process: loads the module
// named by argv[1] with DosLoadModule, calls its ordinal 1 and prints "mark N", or prints the
// failing status as "status N". The environment it is started with (LIBPATH,
// LD_LIBRARY_PATH, QEL_HOST_FAULT) is what the test examines.
#include <cstdio>

#include "qelhost_dos.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char failName[80] = {0};
  QelHModule module = 0;
  QelHostStatus st = DosLoadModule(failName, sizeof failName, argv[1], &module);
  if (st != QEL_HOST_OK) {
    std::printf("status %u name %s\n", st, failName);
    return 1;
  }
  QelProc proc = nullptr;
  st = DosQueryProcAddr(module, 1, nullptr, &proc);
  if (st != QEL_HOST_OK) {
    std::printf("status %u\n", st);
    DosFreeModule(module);
    return 1;
  }
  std::printf("mark %d\n", reinterpret_cast<int (*)(void)>(proc)());
  DosFreeModule(module);
  return 0;
}
