/* qelhost_fault.h - test-only switch that makes a chosen call of a host operation fail.
 *
 * For tests of callers' failure paths: the n-th call (counting from 1, from the moment the
 * rule is set) of the named operation fails at once with the given status and does nothing
 * else. Operation names are the function names of qelhost_dos.h, qelhost_prf.h and
 * qelhost_win.h ("DosWrite", "PrfWriteProfileData", "WinInitialize", ...), or "*" for a
 * rule that counts the calls of every operation (so that a sweep can fail the 1st, 2nd, ...
 * host call of whatever name; a named rule and a "*" rule count independently). A failing call
 * that returns a handle or a length returns 0 (profile calls also set PrfLastStatus; a
 * failing PrfQueryProfileInt returns its default).
 *
 *     QelHostFaultSet("DosWrite", 3, QEL_HOST_ERROR_WRITE_FAULT);
 *     ... the third DosWrite from now returns 29 ...
 *     if (QelHostFaultFired() == 0) { ... the operation did not reach the third write ... }
 *
 * Child processes are driven through the environment variable QEL_HOST_FAULT, read once when
 * the first host call of the process is made: a comma-separated list of "Operation:n:status"
 * rules, e.g. QEL_HOST_FAULT=DosWrite:3:110,PrfOpenProfile:1:5. Malformed rules are ignored.
 */
#ifndef QELHOST_FAULT_H
#define QELHOST_FAULT_H

#include <stdint.h>

#include "qelhost_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets (replaces) the rule for operation: its n-th call from now fails with status.
 * n == 0 or status == 0 removes the rule for that operation. */
QELHOST_API void QelHostFaultSet(const char *operation, uint32_t n, uint32_t status);

/* Removes every rule and resets the fired count. */
QELHOST_API void QelHostFaultClear(void);

/* How many calls have been made to fail since the last QelHostFaultClear. */
QELHOST_API uint32_t QelHostFaultFired(void);

/* Writes the name of the operation whose call was made to fail last (since the last
 * QelHostFaultClear; "" when none) into buffer, cut to size - 1 bytes and terminated, so that
 * a sweep can say which call it failed. Returns the bytes written without the terminator. */
QELHOST_API uint32_t QelHostFaultLastOperation(char *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* QELHOST_FAULT_H */
