/* image_swap_stub.c - a second stand-in of the image module qelDnX2P, so that a test can tell
 * which of two modules a start of the library bound: it counts QELDF_SWAP_BONUS images more
 * than the "PAGES <n>" its data file names (built once per bonus into its own folder). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int32_t qelDnX2P(const char *source, const char *destination, uint16_t *image, int32_t a,
                 int32_t b, int32_t c, int32_t d, const void *ddd) {
  (void)destination;
  (void)a;
  (void)b;
  (void)c;
  (void)d;
  (void)ddd;
  char data[128] = "";
  FILE *f = fopen(source, "rb");
  if (f == NULL) return 1;
  size_t n = fread(data, 1, sizeof data - 1, f);
  fclose(f);
  data[n] = '\0';
  const char *pages = strstr(data, "PAGES ");
  if (pages == NULL) return 2;
  *image = (uint16_t)(atoi(pages + 6) + QELDF_SWAP_BONUS);
  return 0;
}
