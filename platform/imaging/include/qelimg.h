/*
 * qelimg.h - result codes and the raw-rows descriptor layout shared by the two image helpers
 * (qelDnMMR in libQELDNMMR.so, qelDnX2P in libqelDnX2P.so).
 *
 * Both helpers take the 32-byte document data descriptor (struct QelDfDdd of qeldf.h): its
 * first 4 bytes are the data format code, the other 28 bytes belong to the helpers. Formats
 * read by the helpers:
 *
 *   1011 TIF   every page (image file directory); bilevel pages in strips (min-is-white,
 *              min-is-black or a 2-colour palette) are taken bit for bit; grey, colour,
 *              larger-palette and tiled pages are thresholded at half brightness (luminance
 *              < 128 is black). Any compression libtiff decodes.
 *   1012 BMP   1 bit per pixel, uncompressed, with the 12-byte core header or a 40-byte (or
 *              longer) information header; bottom-up (positive height) or top-down (negative
 *              height). The darker palette entry is black; with two equally bright entries a
 *              pixel is black when its entry's luminance is below 128. The resolution comes
 *              from the pixels-per-metre fields of the 40-byte header.
 *   1013 PCX   1 bit per pixel, 1 plane, RLE. The darker of the header palette's entries 0 and
 *              1 is black; when they are equal (many writers leave the palette empty) index 0
 *              is black and 1 white.
 *   1000..1003 (IMG, BLA, BLT, BLP) raw rows, laid out by the descriptor bytes below.
 *
 * Any other format code is refused with QELIMG_UNSUPPORTED; the caller then keeps the data
 * as received.
 *
 * Raw rows: descriptor layout (offsets in the 32-byte descriptor, little-endian):
 *
 *   0   int32   format code 1000..1003
 *   4   uint32  width in pixels, 1..65535
 *   8   uint32  height in rows, 0..65535; 0: as many whole rows as the file holds (at least 1)
 *  12   uint32  bytes per row in the file; 0: (width + 7) / 8. Must hold at least width bits.
 *  16   uint32  offset of the first row in the file (bytes of a header to skip)
 *  20   uint8   flags: bit 0 set = a 1 bit is white (clear: a 1 bit is black, as in fax
 *               rows); bit 1 set = the first pixel is the least significant bit of a byte
 *               (clear: the most significant bit). Other bits must be 0.
 *  21   uint8   reserved, 0
 *  22   uint16  horizontal resolution in dots per inch; 0: 200
 *  24   uint16  vertical resolution in dots per inch; 0: the horizontal one
 *  26   6 bytes reserved, ignored
 *
 * The rows follow one another top to bottom; the file must hold every row the descriptor
 * names (a longer file is fine, the rest is ignored).
 *
 * Limits, for every format: width and height at most 65535 and at most 2^28 pixels in one
 * image (2^25 for a thresholded TIFF page); input files at most 512 MiB. Larger or damaged
 * input is refused with a nonzero code and never read out of bounds.
 */
#ifndef QELIMG_H
#define QELIMG_H

#include <stdint.h>

/* Result codes of qelDnMMR and qelDnX2P. */
enum {
    QELIMG_OK = 0,          /* done                                                       */
    QELIMG_BAD_ARGUMENT = 1, /* a required pointer or file name is missing, or the
                               destination is the data file itself                         */
    QELIMG_READ_ERROR = 2,  /* the data file cannot be opened or read                      */
    QELIMG_UNSUPPORTED = 3, /* format code or image kind not handled (e.g. 8-bit BMP, RLE BMP,
                               a 4-plane PCX, raw flags with unknown bits)                   */
    QELIMG_DAMAGED = 4,     /* the data do not form a valid image of the named format
                               (truncated header or rows, bad RLE, bad raw layout)           */
    QELIMG_TOO_LARGE = 5,   /* width, height, pixel count or file size beyond the limits    */
    QELIMG_WRITE_ERROR = 6, /* the destination file cannot be written                      */
    QELIMG_NO_SUCH_IMAGE = 7, /* image number 0 or beyond the number of images            */
    QELIMG_NO_MEMORY = 8    /* memory could not be allocated                               */
};

/* Raw-rows descriptor: flag bits of the byte at offset 20. */
#define QELIMG_RAW_ONE_IS_WHITE 0x01u
#define QELIMG_RAW_LSB_FIRST 0x02u

/* Marks the exported functions (the libraries are built with hidden visibility). */
#if defined(__GNUC__)
#define QELIMG_API __attribute__((visibility("default")))
#else
#define QELIMG_API
#endif

struct QelDfDdd; /* the 32-byte data descriptor, defined in qeldf.h */

#endif
