/* qelfilter.h - the call of an import filter module: the block the caller hands over and the
 * entry point (ordinal 1) every import filter of this platform exports.
 *
 * A caller loads the module by name (DosLoadModule), finds ordinal 1 (DosQueryProcAddr) and
 * calls it with the import block, 3, 0, an option and the input file's name. The filter reads
 * the input file and writes a composite-data file under the name at offset 0 of the block:
 * the 16-bit data-type word 1 (little-endian), then rich-text records laid end to end, each
 * record of odd length followed by one zero pad byte. On any failure it returns nonzero and
 * leaves no file under that name. */
#ifndef QELFILTER_H
#define QELFILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the output name field of the import block, terminator included. */
#define QEL_IMPORT_NAME_SIZE 100

/* The 104-byte import block. */
typedef struct QelImportBlock {
  char outputFile[QEL_IMPORT_NAME_SIZE]; /* in: file to write, NUL-terminated */
  uint8_t font[4]; /* in: face, attributes, colour, point size of the text records written */
} QelImportBlock;

/* The entry point at ordinal 1 (exported as "ordinal_1"):
 *   block      in   the import block
 *   mode       in   3 as passed by the archive library (not interpreted)
 *   reserved   in   0 (not interpreted)
 *   option     in   0 on the store path (not interpreted)
 *   inputFile  in   NUL-terminated path of the file to import
 * Returns a 16-bit status: QEL_IMPORT_OK or one of the failures below. */
typedef uint16_t (*QelImportProc)(QelImportBlock *block, int32_t mode, int32_t reserved,
                                  int32_t option, const char *inputFile);

#define QEL_IMPORT_OK            0u
#define QEL_IMPORT_BAD_ARGUMENT  1u /* no block, no input name, output name not terminated */
#define QEL_IMPORT_READ_ERROR    2u /* the input file cannot be opened or read */
#define QEL_IMPORT_BAD_INPUT     3u /* damaged input, or a kind or depth the filter refuses */
#define QEL_IMPORT_WRITE_ERROR   4u /* the output file cannot be written */
#define QEL_IMPORT_NO_MEMORY     5u
#define QEL_IMPORT_TOO_LARGE     6u /* dimensions beyond the 16-bit fields of the records */

#ifdef __cplusplus
}
#endif

#endif /* QELFILTER_H */
