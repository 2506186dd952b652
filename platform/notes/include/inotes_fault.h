/* inotes_fault.h - test-only fault injection of the Notes stand-in.
 *
 * Makes the N-th call of a named operation fail with a given status, so that callers' failure
 * paths can be driven one by one.  Every exported operation asks the switch before it does
 * anything (see NOTES_FAULT_POINT in src/notes_fault.h).
 *
 *     NotesFaultSet("NSFNoteUpdate", 2, NOTES_ERR_DB_IO);  // the 2nd NSFNoteUpdate from now fails
 *     NotesFaultSet("*", 5, NOTES_ERR_DB_IO);              // the 5th Notes call of any name fails
 *     ...
 *     if (NotesFaultFired() == 0) { ... no call was failed: the sweep is done ... }
 *     NotesFaultReset();
 *
 * Child processes: the environment variable QEL_NOTES_FAULT, read at the first Notes call of
 * the process, holds rules "Name:N:Status" separated by ';' (N decimal, Status decimal or
 * 0x-hex), e.g. QEL_NOTES_FAULT="NSFDbOpen:2:0x0124;NSFNoteUpdate:1:292".
 *
 * Counting starts when a rule is set.  A rule fires once, at its N-th matching call.  Rules for
 * one name are independent of "*" rules.  Not thread-safe (like the rest of the library).
 */
#ifndef INOTES_FAULT_H
#define INOTES_FAULT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Everything declared here is exported (the library hides all else). */
#pragma GCC visibility push(default)

/* Add a rule: the nth (1 = next) call of `operation` ("*": of any operation) returns status.
 * nth 0 or status 0 removes the rules of that name.  At most 64 rules. */
void NotesFaultSet(const char *operation, uint32_t nth, uint16_t status);

/* Add the rules of a text in the QEL_NOTES_FAULT form ("Name:N:Status;..."); malformed rules
 * are skipped.  Returns the number of rules added. */
uint32_t NotesFaultLoad(const char *rules);

/* Remove every rule (also those of QEL_NOTES_FAULT) and clear the fired count. */
void NotesFaultReset(void);

/* Number of calls failed by the switch since the last reset. */
uint32_t NotesFaultFired(void);

/* Whether any rule is set.  While one is, databases give no change stamps (NSFDbChangeStamp
 * answers with zeros), so that a caller which skips work on an unchanged stamp still makes the
 * calls a rule is aimed at. */
int NotesFaultArmed(void);

/* The check itself: returns the status to fail with, or 0 to go on.  Every exported operation
 * calls it first with its own name (inside the library through NOTES_FAULT_POINT). */
uint16_t NotesFaultCheck(const char *operation);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* INOTES_FAULT_H */
