/* qelexport.h - the call of the picture export filter module IXTIFF: the block the caller
 * hands over and the entry point (ordinal 1) it exports.
 *
 * A caller loads "IXTIFF" by name (DosLoadModule), finds ordinal 1 (DosQueryProcAddr) and
 * calls it with the export block, 2 (export), 0, 0 and the name of the TIFF file to write.
 * The file named at offset 0 of the block is a composite-data file: the 16-bit data-type
 * word 1 (little-endian), then the rich-text records of one picture (graphic record, bitmap
 * header, bitmap segments, colour table), each record of odd length followed by a pad byte.
 * The filter writes the picture as a TIFF file. On any failure it returns nonzero and leaves
 * no file under the output name. */
#ifndef QELEXPORT_H
#define QELEXPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the source name field of the export block, terminator included: the platform's
 * longest path (NOTES_MAXPATH). */
#define QEL_EXPORT_NAME_SIZE 1024

/* The export block: the source name at its start. The filter reads the name up to its
 * terminator and nothing behind it, so a caller may hand over a shorter block as long as the
 * name is terminated within it. */
typedef struct QelExportBlock {
  char sourceFile[QEL_EXPORT_NAME_SIZE]; /* in: composite-data file, NUL-terminated */
} QelExportBlock;

/* The entry point at ordinal 1 (exported as "ordinal_1"):
 *   block       in   the export block
 *   mode        in   QEL_EXPORT_MODE (2); any other mode is refused as a bad argument
 *   reserved    in   0 (not interpreted)
 *   option      in   0 (not interpreted)
 *   outputFile  in   NUL-terminated path of the TIFF file to write (replaced if it exists)
 * Returns a 16-bit status: QEL_EXPORT_OK or one of the failures below. */
typedef uint16_t (*QelExportProc)(QelExportBlock *block, int32_t mode, int32_t reserved,
                                  int32_t option, const char *outputFile);

#define QEL_EXPORT_MODE 2

#define QEL_EXPORT_OK            0u
#define QEL_EXPORT_BAD_ARGUMENT  1u /* no block, no output name, source name not terminated,
                                       output equal to source, mode not 2 */
#define QEL_EXPORT_READ_ERROR    2u /* the source file cannot be opened or read */
#define QEL_EXPORT_BAD_INPUT     3u /* damaged records, no picture, or a form not supported */
#define QEL_EXPORT_WRITE_ERROR   4u /* the TIFF file cannot be written */
#define QEL_EXPORT_NO_MEMORY     5u
#define QEL_EXPORT_TOO_LARGE     6u /* a picture of more pixels than the filter takes */

#ifdef __cplusplus
}
#endif

#endif /* QELEXPORT_H */
