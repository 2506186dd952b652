// win.cc - the window-system anchor: a nonzero token per WinInitialize, released by
// WinTerminate. Nothing else of a window system is needed by the callers.
#include <memory>

#include "fault.h"
#include "handle_table.h"
#include "qelhost_win.h"

namespace {

struct Anchor {};

qelhost::HandleTable<Anchor>& Anchors() {
  static qelhost::HandleTable<Anchor>* table = new qelhost::HandleTable<Anchor>;
  return *table;
}

}  // namespace

extern "C" QelHab WinInitialize(uint32_t flags) {
  (void)flags;
  if (qelhost::FaultCheck("WinInitialize") != 0) return 0;
  try {
    return Anchors().Add(std::make_unique<Anchor>());
  } catch (...) {
    return 0;
  }
}

extern "C" QelHostStatus WinTerminate(QelHab anchor) {
  if (uint32_t st = qelhost::FaultCheck("WinTerminate")) return st;
  return Anchors().Remove(anchor) ? QEL_HOST_OK : QEL_HOST_ERROR_INVALID_HANDLE;
}
