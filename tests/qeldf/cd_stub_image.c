/* cd_stub_image.c - stand-ins of the image modules for the tests of the rich-text rendering.
 * A test data file is text: "PAGES <n> [BAD <k>] ...". qelDnMMR writes "TIFF:" and the data
 * (fails for data holding "NOMMR"); qelDnX2P counts n images (fails without "PAGES") or
 * writes image number k as the text "PCX page <k>" (fails for the BAD page). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int read_text(const char *path, char *buf, size_t size) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) return 0;
  size_t n = fread(buf, 1, size - 1, f);
  fclose(f);
  buf[n] = '\0';
  return 1;
}

int32_t qelDnMMR(const char *source, const char *destination, uint16_t *value, const void *ddd) {
  (void)ddd;
  char data[512];
  if (!read_text(source, data, sizeof data)) return 1;
  FILE *out = fopen(destination, "wb");
  if (out == NULL) return 2;
  if (strstr(data, "NOMMR") != NULL) {
    fputs("broken", out);
    fclose(out);
    return 3;
  }
  fprintf(out, "TIFF:%s", data);
  fclose(out);
  if (value) *value = 7;
  return 0;
}

int32_t qelDnX2P(const char *source, const char *destination, uint16_t *image, int32_t a,
                 int32_t b, int32_t c, int32_t d, const void *ddd) {
  (void)ddd;
  if (a || b || c || d) return 9;
  char data[512];
  if (!read_text(source, data, sizeof data)) return 1;
  const char *pages = strstr(data, "PAGES ");
  if (pages == NULL) return 2;
  const char *bad = strstr(data, "BAD ");
  const int badPage = bad ? atoi(bad + 4) : 0;
  if (destination == NULL) {
    *image = (uint16_t)atoi(pages + 6);
    return 0;
  }
  if (*image == badPage) return 3;
  FILE *out = fopen(destination, "wb");
  if (out == NULL) return 4;
  fprintf(out, "PCX page %u\n", (unsigned)*image);
  fclose(out);
  return 0;
}
