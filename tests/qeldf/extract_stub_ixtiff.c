/* extract_stub_ixtiff.c - a stand-in export filter for the tests of block extraction: its
 * entry point (ordinal 1) checks its arguments and writes "TIF:" followed by the bytes of the
 * composite-data file it is given, so a test sees exactly which records it received. With the
 * variable QELDF_IXTIFF_FAIL set it writes half a file and fails (status 1). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

uint16_t ordinal_1(void *block, int32_t mode, int32_t zero, int32_t option,
                   const char *destination) {
  if (block == NULL || destination == NULL || mode != 2 || zero != 0 || option != 0) return 2;
  FILE *in = fopen((const char *)block, "rb");
  if (in == NULL) return 3;
  FILE *out = fopen(destination, "wb");
  if (out == NULL) {
    fclose(in);
    return 4;
  }
  fputs("TIF:", out);
  if (getenv("QELDF_IXTIFF_FAIL") != NULL) {
    fclose(in);
    fclose(out);
    return 1;
  }
  int c;
  while ((c = fgetc(in)) != EOF) fputc(c, out);
  fclose(in);
  fclose(out);
  return 0;
}
