/* cd_stub_filter.c - a stand-in Notes import filter for the tests of the rich-text rendering:
 * its entry point (ordinal 1) checks the import block it is given and writes a composite
 * file holding one text record "IMP:<first line of the input>". An input starting with
 * "FAIL" makes it fail (status 1) after writing half a file. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

uint16_t ordinal_1(void *importBlock, int32_t three, int32_t zero, int32_t option,
                   const char *inputFile) {
  const unsigned char *block = (const unsigned char *)importBlock;
  if (three != 3 || zero != 0 || option != 0) return 2;
  if (block[100] != 1 || block[101] != 0 || block[102] != 0 || block[103] != 10) return 3;
  char line[200] = "";
  FILE *in = fopen(inputFile, "rb");
  if (in == NULL) return 4;
  size_t n = fread(line, 1, sizeof line - 1, in);
  fclose(in);
  line[n] = '\0';
  line[strcspn(line, "\n")] = '\0';
  FILE *out = fopen((const char *)block, "wb");
  if (out == NULL) return 5;
  unsigned char rec[8 + 4 + sizeof line];
  size_t text = strlen(line) + 4;
  size_t len = 8 + text;
  rec[0] = 0x85; rec[1] = 0xFF; rec[2] = (unsigned char)len; rec[3] = (unsigned char)(len >> 8);
  rec[4] = 1; rec[5] = 0; rec[6] = 0; rec[7] = 12;
  memcpy(rec + 8, "IMP:", 4);
  memcpy(rec + 12, line, text - 4);
  const unsigned char type[2] = {1, 0};
  fwrite(type, 1, 2, out);
  if (strncmp(line, "FAIL", 4) == 0) {
    fclose(out);
    return 1;
  }
  fwrite(rec, 1, len, out);
  if (len % 2) fputc(0, out);
  fclose(out);
  return 0;
}
