/* picture_stub.c - a stand-in of the "IXTIFF" export filter for the walk tests: its entry
 * point (ordinal 1) writes "PIC" and the size of the composite-data file it is handed, then
 * the file's bytes, so a test can compare exactly what each walk handed over. */
#include <stdint.h>
#include <stdio.h>

uint16_t ordinal_1(void *block, int32_t mode, int32_t zero, int32_t option,
                   const char *destination) {
  if (block == NULL || destination == NULL || mode != 2 || zero != 0 || option != 0) return 2;
  FILE *in = fopen((const char *)block, "rb");
  if (in == NULL) return 3;
  unsigned char bytes[4096];
  size_t n = fread(bytes, 1, sizeof bytes, in);
  fclose(in);
  FILE *out = fopen(destination, "wb");
  if (out == NULL) return 4;
  fprintf(out, "PIC%zu:", n);
  fwrite(bytes, 1, n, out);
  return fclose(out) == 0 ? 0 : 5;
}
