/* c_api_test.c - the public headers used from plain C: they must compile as C and work. */
#include <string.h>

#include "qelhost_dos.h"
#include "qelhost_fault.h"
#include "qelhost_prf.h"
#include "qelhost_win.h"

/* Runs a short road through every header; returns 0 or the number of the failed step. */
int qelhost_c_road(const char *dir) {
  char path[1024];
  char buf[64];
  QelHab hab = WinInitialize(0);
  QelHIni ini;
  QelHFile f;
  uint32_t n = 0;
  void *block = 0;
  if (hab == 0) return 1;
  if (strlen(dir) + 16 > sizeof path) return 2;
  strcpy(path, dir);
  strcat(path, "/c.ini");
  ini = PrfOpenProfile(hab, path);
  if (ini == 0) return 3;
  if (PrfWriteProfileString(ini, "C", "key", "value") != QEL_HOST_OK) return 4;
  if (PrfQueryProfileString(ini, "C", "key", "", buf, sizeof buf) != 6) return 5;
  if (strcmp(buf, "value") != 0) return 6;
  if (PrfCloseProfile(ini) != QEL_HOST_OK) return 7;
  strcpy(path, dir);
  strcat(path, "/c.dat");
  if (DosOpen(path, &f, &n, QEL_FILE_NORMAL,
              QEL_OPEN_ACTION_FAIL_IF_EXISTS | QEL_OPEN_ACTION_CREATE_IF_NEW,
              QEL_OPEN_ACCESS_READWRITE) != QEL_HOST_OK)
    return 8;
  if (DosWrite(f, "abc", 3, &n) != QEL_HOST_OK || n != 3) return 9;
  if (DosClose(f) != QEL_HOST_OK) return 10;
  if (DosAllocMem(&block, 16, QEL_PAG_COMMIT | QEL_PAG_READ | QEL_PAG_WRITE) != QEL_HOST_OK)
    return 11;
  if (DosFreeMem(block) != QEL_HOST_OK) return 12;
  if (QelHostFaultFired() != 0) return 13;
  if (WinTerminate(hab) != QEL_HOST_OK) return 14;
  return 0;
}
