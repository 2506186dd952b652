/* qelhost_win.h - the window-system anchor that a process obtains before it opens profiles.
 *
 *     QelHab hab = WinInitialize(0);   // nonzero
 *     ...
 *     WinTerminate(hab);
 */
#ifndef QELHOST_WIN_H
#define QELHOST_WIN_H

#include <stdint.h>

#include "qelhost_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hands out a new anchor for the calling process; flags are reserved (pass 0). Every call
 * gives a different nonzero anchor. Returns 0 only when the call fails (fault injection). */
QELHOST_API QelHab WinInitialize(uint32_t flags);

/* Releases an anchor. Returns OK or INVALID_HANDLE (0, unknown or already released). */
QELHOST_API QelHostStatus WinTerminate(QelHab anchor);

#ifdef __cplusplus
}
#endif

#endif /* QELHOST_WIN_H */
