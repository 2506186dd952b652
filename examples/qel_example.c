/*
 * qel_example.c - a first program over the two libraries, in plain C11.
 *
 *   qel_example            converts a small generated bilevel image raw -> MMR -> raw with
 *                          libqeldnhcv and checks that every pixel came back.
 *   qel_example FILE       does that, then stores FILE as a document in a new folder of the
 *                          archive (libqeldf), lists the folder's documents and reads the
 *                          document back, checking it against FILE.
 *
 * The archive half runs against an environment: NOTES.INI found along PATH, the settings
 * profile named by QEL_USER_PROFILE, the filter modules' folder named by LIBPATH (what
 * `qeldoc env DIR` prints for an environment made by `qeldoc setup DIR`).
 *
 * Exit codes: 0 done; 1 the conversion failed; 2 the archive failed; 3 bad command line or
 * FILE unreadable. Every failure names the call and its code.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qeldf.h"
#include "qeldnhcv.h"

enum { EXIT_CONVERSION = 1, EXIT_ARCHIVE = 2, EXIT_USAGE = 3 };

/* ---- Conversion half ------------------------------------------------------------------ */

/* The test picture: an odd width, so the rows end in padding bits that must not matter. */
enum { IMAGE_WIDTH = 203, IMAGE_HEIGHT = 64 };

/* Raw rows as the converter takes and gives them by default: 32-bit aligned, first pixel in
 * the most significant bit, 1 = white. */
static size_t raw_row_bytes(unsigned width) { return ((width + 31u) / 32u) * 4u; }

static int pixel_is_black(const uint8_t *row, unsigned x)
{
    return (row[x / 8] & (0x80u >> (x % 8))) == 0;
}

/* A frame, a diagonal band and a chequered block: long runs and short ones. */
static void draw_image(uint8_t *image)
{
    const size_t stride = raw_row_bytes(IMAGE_WIDTH);
    memset(image, 0xFF, stride * IMAGE_HEIGHT);
    for (unsigned y = 0; y < IMAGE_HEIGHT; ++y) {
        uint8_t *row = image + y * stride;
        for (unsigned x = 0; x < IMAGE_WIDTH; ++x) {
            int frame = x < 2 || y < 2 || x >= IMAGE_WIDTH - 2 || y >= IMAGE_HEIGHT - 2;
            int band = x >= 2 * y && x < 2 * y + 12;
            int chequer = x >= 150 && x < 190 && y >= 10 && y < 50 && ((x / 4 + y / 4) % 2);
            if (frame || band || chequer) row[x / 8] &= (uint8_t)~(0x80u >> (x % 8));
        }
    }
}

/* Output gathered from the converter's target buffers. */
typedef struct Output {
    uint8_t *data;
    size_t length;
    size_t capacity;
} Output;

static int output_append(Output *out, const uint8_t *bytes, size_t n)
{
    if (out->length + n > out->capacity) {
        size_t capacity = out->capacity ? out->capacity * 2 : 4096;
        while (capacity < out->length + n) capacity *= 2;
        uint8_t *grown = realloc(out->data, capacity);
        if (!grown) return -1;
        out->data = grown;
        out->capacity = capacity;
    }
    memcpy(out->data + out->length, bytes, n);
    out->length += n;
    return 0;
}

static const char *hoecnv_code_text(int32_t code)
{
    switch (code) {
    case HOECNV_OK: return "HOECNV_OK";
    case HOECNV_NO_FREE_HANDLE: return "HOECNV_NO_FREE_HANDLE";
    case HOECNV_BAD_HANDLE: return "HOECNV_BAD_HANDLE";
    case HOECNV_WRONG_STATE: return "HOECNV_WRONG_STATE";
    case HOECNV_NO_MEMORY: return "HOECNV_NO_MEMORY";
    case HOECNV_BAD_SOURCE_LENGTH: return "HOECNV_BAD_SOURCE_LENGTH";
    case HOECNV_BAD_TARGET_LENGTH: return "HOECNV_BAD_TARGET_LENGTH";
    case HOECNV_UNSUPPORTED_ENCODING: return "HOECNV_UNSUPPORTED_ENCODING";
    case HOECNV_BAD_PARAMETER: return "HOECNV_BAD_PARAMETER";
    case HOECNV_BAD_GEOMETRY: return "HOECNV_BAD_GEOMETRY";
    case HOECNV_BAD_DATA: return "HOECNV_BAD_DATA";
    case HOECNV_CARRY_TOO_SMALL: return "HOECNV_CARRY_TOO_SMALL";
    case HOECNV_FAILURE: return "HOECNV_FAILURE";
    default: return "unknown code";
    }
}

/*
 * One conversion over one handle: the source goes in in pieces of `piece` bytes, the output
 * comes out through a 1024-byte target buffer and is appended to *out. Returns 0, or the
 * failing call's code with its name in *failed.
 */
static int32_t convert(const HoeCnvParam *param, const uint8_t *source, size_t sourceLength,
                       size_t piece, Output *out, const char **failed)
{
    HoeCnvStatus status;
    memset(&status, 0, sizeof status);
    status.srcXRes = status.trgXRes = 200;
    status.srcYRes = status.trgYRes = 200;

    int32_t handle = 0;
    int32_t rc = HoeCnvOpen(&handle, &status, param, 0);
    if (rc != HOECNV_OK) {
        *failed = "HoeCnvOpen";
        return rc;
    }

    size_t position = 0;
    int endSignals = 0;
    uint8_t target[1024];

    /* The first piece is only taken; converting starts with the first target buffer. */
    size_t n = sourceLength < piece ? sourceLength : piece;
    rc = HoeCnvPutSrc(handle, source, (int32_t)n);
    position += n;
    *failed = "HoeCnvPutSrc";

    while (rc == HOECNV_OK) {
        rc = HoeCnvPrepTrg(handle, target, (int32_t)sizeof target);
        *failed = "HoeCnvPrepTrg";
        /* State 1: this buffer is still being filled and wants the next source piece;
         * length 0 says there is no more. */
        while (rc == HOECNV_OK && status.state == HOECNV_STATE_NEED_SOURCE) {
            if (position == sourceLength && ++endSignals > 1) {
                rc = HOECNV_FAILURE; /* asked again after the end: the source is short */
                break;
            }
            n = sourceLength - position < piece ? sourceLength - position : piece;
            rc = HoeCnvPutSrc(handle, n ? source + position : NULL, (int32_t)n);
            position += n;
            *failed = "HoeCnvPutSrc";
        }
        if (rc != HOECNV_OK) break;
        /* State 2 (buffer full) or 3 (complete): status.targetBytes bytes hold output. */
        if (output_append(out, target, status.targetBytes) != 0) {
            rc = HOECNV_NO_MEMORY;
            *failed = "output buffer";
            break;
        }
        if (status.state == HOECNV_STATE_COMPLETE) break;
    }
    HoeCnvClose(handle);
    return rc;
}

static int conversion_half(void)
{
    const size_t stride = raw_row_bytes(IMAGE_WIDTH);
    uint8_t *image = malloc(stride * IMAGE_HEIGHT);
    Output coded = {0}, decoded = {0};
    int result = EXIT_CONVERSION;
    const char *failed = "";
    int32_t rc;
    if (!image) {
        fprintf(stderr, "qel_example: out of memory\n");
        return EXIT_CONVERSION;
    }
    draw_image(image);

    HoeCnvParam toMmr;
    memset(&toMmr, 0, sizeof toMmr);
    toMmr.srcWidth = IMAGE_WIDTH;
    toMmr.srcHeight = IMAGE_HEIGHT;
    toMmr.srcEncoding = ENC_RAW;
    toMmr.trgEncoding = ENC_MMR;
    rc = convert(&toMmr, image, stride * IMAGE_HEIGHT, 300, &coded, &failed);
    if (rc != HOECNV_OK) {
        fprintf(stderr, "qel_example: raw -> MMR: %s failed: %d %s\n", failed, (int)rc,
                hoecnv_code_text(rc));
        goto done;
    }

    HoeCnvParam toRaw = toMmr;
    toRaw.srcEncoding = ENC_MMR;
    toRaw.trgEncoding = ENC_RAW;
    rc = convert(&toRaw, coded.data, coded.length, 100, &decoded, &failed);
    if (rc != HOECNV_OK) {
        fprintf(stderr, "qel_example: MMR -> raw: %s failed: %d %s\n", failed, (int)rc,
                hoecnv_code_text(rc));
        goto done;
    }

    if (decoded.length != stride * IMAGE_HEIGHT) {
        fprintf(stderr, "qel_example: MMR -> raw gave %zu bytes, expected %zu\n",
                decoded.length, stride * IMAGE_HEIGHT);
        goto done;
    }
    for (unsigned y = 0; y < IMAGE_HEIGHT; ++y) {
        for (unsigned x = 0; x < IMAGE_WIDTH; ++x) {
            if (pixel_is_black(image + y * stride, x) !=
                pixel_is_black(decoded.data + y * stride, x)) {
                fprintf(stderr, "qel_example: pixel %u,%u differs after the round trip\n", x,
                        y);
                goto done;
            }
        }
    }
    printf("converted %ux%u: raw %zu bytes -> MMR %zu bytes -> raw %zu bytes, identical\n",
           IMAGE_WIDTH, IMAGE_HEIGHT, stride * IMAGE_HEIGHT, coded.length, decoded.length);
    result = 0;
done:
    free(image);
    free(coded.data);
    free(decoded.data);
    return result;
}

/* ---- Archive half --------------------------------------------------------------------- */

static int report(const char *call, int32_t code)
{
    const char *name = qelDfCodeName(code);
    fprintf(stderr, "qel_example: %s failed: %d %s\n", call, (int)code,
            name ? name : "(unknown code)");
    return EXIT_ARCHIVE;
}

/* The data format of a file, from its extension; anything unknown is stored as text. */
static int32_t format_of(const char *path)
{
    static const struct { const char *extension; int32_t format; } formats[] = {
        {".tif", QELDF_FORMAT_TIF}, {".tiff", QELDF_FORMAT_TIF}, {".bmp", QELDF_FORMAT_BMP},
        {".pcx", QELDF_FORMAT_PCX}, {".txt", QELDF_FORMAT_TXT},
    };
    const char *dot = strrchr(path, '.');
    if (dot && !strchr(dot, '/')) {
        for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
            const char *a = dot, *b = formats[i].extension;
            while (*a && *b && (*a | 0x20) == *b) ++a, ++b;
            if (!*a && !*b) return formats[i].format;
        }
    }
    return QELDF_FORMAT_TXT;
}

/* Stores the open file as a one-block document in the folder; writes its note ID. */
static int store_file(int32_t folderId, FILE *file, long size, const char *path,
                      int32_t *noteId)
{
    static const char owner[] = "qel_example";
    int32_t handle = 0;
    int32_t rc = qelDfStoreDoc(&folderId, &handle, QELDF_DOCTYPE_BLOCKS, 0, 0, owner,
                               (int32_t)strlen(owner), path, (int32_t)strlen(path));
    if (rc != DF_SUCCESS) return report("qelDfStoreDoc", rc);

    QelDfDdd ddd;
    memset(&ddd, 0, sizeof ddd);
    ddd.dataFormat = format_of(path);
    rc = qelDfStoreDDD(handle, 0, 0, &ddd);
    if (rc != DF_SUCCESS) return report("qelDfStoreDDD", rc);

    /* The file goes over in segments; the last one ends the block and the document. An empty
     * file is one empty segment. A failed call has already ended the store. */
    static uint8_t segment[16384];
    long left = size;
    int first = 1;
    do {
        size_t n = left < (long)sizeof segment ? (size_t)left : sizeof segment;
        if (fread(segment, 1, n, file) != n) {
            fprintf(stderr, "qel_example: reading %s failed\n", path);
            qelDfAbortHandle(handle);
            return EXIT_ARCHIVE;
        }
        left -= (long)n;
        int last = left == 0;
        rc = qelDfStoreData(handle, first, last, last, segment, (int32_t)n, noteId);
        if (rc != DF_SUCCESS) return report("qelDfStoreData", rc);
        first = 0;
    } while (left > 0);
    return 0;
}

/* Prints every document of the folder, a few descriptions per call. */
static int list_folder(int32_t folderId)
{
    enum { PORTION = 4 };
    QelDfDocDesc *portion = malloc(PORTION * sizeof *portion);
    if (!portion) {
        fprintf(stderr, "qel_example: out of memory\n");
        return EXIT_ARCHIVE;
    }
    int32_t handle = QELDF_LIST_START;
    int result = 0;
    printf("documents of folder %d:\n", (int)folderId);
    do {
        int32_t count = PORTION;
        int32_t rc = qelDfGetDocDescription(&folderId, &handle, &count, portion);
        if (rc != DF_SUCCESS) {
            result = report("qelDfGetDocDescription", rc);
            break;
        }
        for (int32_t i = 0; i < count; ++i) {
            const QelDfDocDesc *d = &portion[i];
            printf("  note %u: %u block(s), %u bytes, created %.14s, owner \"%.*s\", "
                   "comment \"%.*s\"\n",
                   (unsigned)d->noteId, (unsigned)d->blocks, (unsigned)d->size, d->created,
                   (int)d->ownerLength, d->owner, (int)d->commentLength, d->comment);
        }
    } while (handle != QELDF_LIST_DONE);
    free(portion);
    return result;
}

/* Reads the document's blocks back (each: its descriptor, then its data in segments) and
 * checks the data against the file, which is read again from its start. */
static int retrieve_and_compare(int32_t folderId, int32_t noteId, FILE *file, long size,
                                const char *path)
{
    int32_t handle = 0;
    int32_t rc = qelDfRetrieveDoc(&folderId, noteId, 1, 0, &handle, 0); /* blocks 1 .. last */
    if (rc != DF_SUCCESS) return report("qelDfRetrieveDoc", rc);
    rewind(file);

    static uint8_t piece[8192], original[8192];
    long delivered = 0;
    int blocks = 0, same = 1;
    QelDfSegmentFlags flags;
    do {
        int32_t kind = 0, length = (int32_t)sizeof piece;
        rc = qelDfRetrieveNext(handle, &kind, &flags, piece, &length);
        if (rc != DF_SUCCESS) return report("qelDfRetrieveNext", rc); /* sequence ended */
        if (kind == QELDF_KIND_DDD) {
            QelDfDdd ddd;
            memcpy(&ddd, piece, sizeof ddd);
            printf("retrieving block %d: data format %d\n", ++blocks, (int)ddd.dataFormat);
        } else if (kind == QELDF_KIND_DATA) {
            size_t n = (size_t)length;
            if (fread(original, 1, n, file) != n || memcmp(original, piece, n) != 0) same = 0;
            delivered += length;
        }
    } while (!flags.endOfRange);

    if (!same || delivered != size || blocks != 1) {
        fprintf(stderr, "qel_example: the retrieved data (%ld bytes, %d block(s)) differ from "
                        "%s\n", delivered, blocks, path);
        return EXIT_ARCHIVE;
    }
    printf("retrieved %ld bytes, the same as %s\n", delivered, path);
    return 0;
}

static int archive_half(const char *path)
{
    FILE *file = fopen(path, "rb");
    long size = -1;
    if (file && fseek(file, 0, SEEK_END) == 0) {
        size = ftell(file);
        rewind(file);
    }
    if (!file || size < 0 || size > INT32_MAX) {
        fprintf(stderr, "qel_example: cannot read %s\n", path);
        if (file) fclose(file);
        return EXIT_USAGE;
    }

    int32_t rc = qelDfInitFIO();
    if (rc != DF_SUCCESS) {
        fclose(file);
        return report("qelDfInitFIO (is the environment set up?)", rc);
    }

    static const char owner[] = "qel_example";
    static const char title[] = "First folder";
    int32_t folderId = 0, noteId = 0;
    int result = 0;
    rc = qelDfCreateFolder(0, 0, owner, (int32_t)strlen(owner), title, (int32_t)strlen(title),
                           &folderId, 0);
    if (rc != DF_SUCCESS) {
        result = report("qelDfCreateFolder", rc);
    } else {
        printf("created folder %d \"%s\"\n", (int)folderId, title);
        result = store_file(folderId, file, size, path, &noteId);
        if (result == 0) {
            printf("stored %s (%ld bytes) as note %d\n", path, size, (int)noteId);
            result = list_folder(folderId);
        }
        if (result == 0) {
            result = retrieve_and_compare(folderId, noteId, file, size, path);
        }
    }
    qelDfTermFIO();
    fclose(file);
    return result;
}

int main(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && (argv[1][0] == '-' || argv[1][0] == '\0'))) {
        fprintf(stderr, "usage: qel_example [FILE]\n"
                        "  converts a generated image raw -> MMR -> raw; with FILE also stores\n"
                        "  it as a document in a new archive folder, lists the folder and\n"
                        "  reads the document back\n");
        return EXIT_USAGE;
    }
    int result = conversion_half();
    if (result == 0 && argc == 2) result = archive_half(argv[1]);
    return result;
}
