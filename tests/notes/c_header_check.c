/* c_header_check.c - inotes.h and inotes_fault.h must be usable from plain C. */
#include "inotes.h"
#include "inotes_fault.h"

int notesHeaderCheck(void);
int notesHeaderCheck(void) {
    STATUS s = OSPathNetParse("a!!b", 0, 0, 0, 0, 0, 0);
    return (int)(s & ERR_MASK) + (int)sizeof(ORIGINATORID);
}
