/* header_c_check.c - the public header compiled as plain C: records, codes and one
   open/close through the C calling convention. */
#include <stddef.h>

#include "qeldnhcv.h"

int hcv_c_header_check(void) {
  HoeCnvStatus st = {0};
  HoeCnvParam p = {0};
  int32_t h = 0;
  int rc;
  if (sizeof(HoeCnvStatus) != 20 || sizeof(HoeCnvParam) != 32) return 1;
  if (offsetof(HoeCnvParam, trgHeight) != 30 || offsetof(HoeCnvStatus, targetLines) != 18)
    return 2;
  p.srcWidth = 8;
  p.srcEncoding = ENC_RAW;
  p.trgEncoding = ENC_MMR;
  rc = HoeCnvOpen(&h, &st, &p, 7u);
  if (rc != HOECNV_OK || st.state != HOECNV_STATE_NEED_SOURCE) return 3;
  if (HoeCnvClose(h) != HOECNV_OK) return 4;
  if (HoeCnvClose(h) != HOECNV_BAD_HANDLE) return 5;
  return 0;
}
