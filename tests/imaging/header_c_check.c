/* header_c_check.c - the helpers' public headers used from plain C, with the descriptor of
   qeldf.h: both calls link and a missing argument is refused. */
#include <stddef.h>

#include "qeldf.h"
#include "qeldnmmr.h"
#include "qeldnx2p.h"

int imaging_header_c_check(void) {
    QelDfDdd ddd = {0};
    uint16_t n = 1;
    ddd.dataFormat = QELDF_FORMAT_TIF;
    if (qelDnMMR(NULL, "x", &n, &ddd) != QELIMG_BAD_ARGUMENT) return 1;
    if (qelDnX2P(NULL, NULL, &n, 0, 0, 0, 0, &ddd) != QELIMG_BAD_ARGUMENT) return 2;
    return n == 0 ? 0 : 3;
}
