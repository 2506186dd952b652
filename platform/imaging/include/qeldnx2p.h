/*
 * qeldnx2p.h - qelDnX2P, exported by libqelDnX2P.so: counts the images of a data file, or
 * writes one of them as a 1-bit PCX picture.
 *
 *     uint16_t n = 0;
 *     qelDnX2P("/tmp/scan.tif", NULL, &n, 0, 0, 0, 0, &ddd);        // n: number of pages
 *     uint16_t page = 2;
 *     qelDnX2P("/tmp/scan.tif", "/tmp/page.pcx", &page, 0, 0, 0, 0, &ddd);
 *
 * Formats, raw-rows layout, limits and result codes: qelimg.h.
 */
#ifndef QELDNX2P_H
#define QELDNX2P_H

#include "qelimg.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * dataFile         in      path of the data file, read as the descriptor's format names.
 * destinationFile  in      NULL (or an empty string): counting form. Otherwise the path of
 *                          the PCX file to write, created or replaced: version 5, RLE, 1 bit
 *                          per pixel, 1 plane, header palette entry 0 black and entry 1
 *                          white, even bytes per line, the source resolution (200 dpi when
 *                          the source has none). On failure it is left empty or not created.
 * image            in/out  counting form: set to the number of images (TIFF: its pages, at
 *                          most 65535; BMP, PCX, raw rows: 1); 0 on failure.
 *                          Conversion form: the number of the image to write, from 1; not
 *                          changed.
 * reserved1..4     in      unused; callers pass 0.
 * ddd              in      the 32-byte data descriptor.
 *
 * Returns QELIMG_OK (0), or QELIMG_BAD_ARGUMENT, QELIMG_READ_ERROR, QELIMG_UNSUPPORTED,
 * QELIMG_DAMAGED, QELIMG_TOO_LARGE, QELIMG_WRITE_ERROR, QELIMG_NO_SUCH_IMAGE (image 0 or
 * beyond the count), QELIMG_NO_MEMORY.
 */
QELIMG_API int32_t qelDnX2P(const char *dataFile, const char *destinationFile, uint16_t *image,
                            int32_t reserved1, int32_t reserved2, int32_t reserved3,
                            int32_t reserved4, const struct QelDfDdd *ddd);

#ifdef __cplusplus
}
#endif

#endif
