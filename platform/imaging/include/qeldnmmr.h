/*
 * qeldnmmr.h - qelDnMMR, exported by libQELDNMMR.so: compresses the image data of a file
 * into a TIFF file with CCITT group 4 (T.6) coding.
 *
 *     QelDfDdd ddd = {0};  ddd.dataFormat = QELDF_FORMAT_BMP;
 *     uint16_t pages = 0;
 *     if (qelDnMMR("/tmp/scan.bmp", "/tmp/QELT0001.TMP", &pages, &ddd) == 0) { ... }
 *
 * Formats, raw-rows layout, limits and result codes: qelimg.h.
 */
#ifndef QELDNMMR_H
#define QELDNMMR_H

#include "qelimg.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * sourceFile       in   path of the data file, read as the descriptor's format names.
 * destinationFile  in   path of the TIFF file to write; created or replaced. Every image of
 *                       the source (each page of a multi-page TIFF, in order) becomes one
 *                       page: 1 bit per sample, min-is-white, CCITT group 4, one strip, the
 *                       source resolution (200 dpi when the source has none). On failure it
 *                       is left empty (or not created) and is of no use.
 * pageCount        out  optional (may be NULL): set to the number of pages written (0 on
 *                       failure).
 * ddd              in   the 32-byte data descriptor.
 *
 * Returns QELIMG_OK (0), or QELIMG_BAD_ARGUMENT, QELIMG_READ_ERROR, QELIMG_UNSUPPORTED,
 * QELIMG_DAMAGED (also when any one page cannot be read), QELIMG_TOO_LARGE (also for a TIFF
 * of more than 65535 pages), QELIMG_WRITE_ERROR, QELIMG_NO_MEMORY.
 */
QELIMG_API int32_t qelDnMMR(const char *sourceFile, const char *destinationFile,
                            uint16_t *pageCount, const struct QelDfDdd *ddd);

#ifdef __cplusplus
}
#endif

#endif
