/*
 * qeldnhcv.h - public interface of libqeldnhcv.so, the bilevel image converter.
 *
 * Converts one bilevel (1 bit per pixel) image per handle between uncompressed rows
 * (ENC_RAW), one-dimensional facsimile coding (ENC_MH), two-dimensional facsimile coding
 * with a K factor (ENC_MR), two-dimensional coding without EOLs (ENC_MMR) and a byte
 * run-length row coding (ENC_RLE); optionally places the image on a page of another size
 * and scales it by integer ratios.
 *
 * Usage (error handling left out):
 *
 *     HoeCnvStatus st = {0};  HoeCnvParam p = {0};  int32_t h;
 *     p.srcWidth = 1728; p.srcEncoding = ENC_MMR; p.trgEncoding = ENC_RAW;
 *     HoeCnvOpen(&h, &st, &p, 0);                   // st.state == 1
 *     HoeCnvPutSrc(h, piece, pieceLen);             // first piece: st.state == 2
 *     for (;;) {
 *         HoeCnvPrepTrg(h, buf, sizeof buf);        // converts
 *         while (st.state == HOECNV_STATE_NEED_SOURCE) {
 *             // buf keeps filling: hand over the next piece (length 0 = no more)
 *             HoeCnvPutSrc(h, next, nextLen);
 *         }
 *         consume(buf, st.targetBytes);             // state 2 (buffer full) or 3 (done)
 *         if (st.state == HOECNV_STATE_COMPLETE) break;
 *     }
 *     HoeCnvClose(h);
 *
 * Exported entry points (original ordinals): HoeCnvOpen 1, HoeCnvPutSrc 2, HoeCnvPrepTrg 3,
 * HoeCnvClose 4.
 *
 * Threading: the library takes no locks and keeps one process-wide table of 16 handle slots;
 * callers must serialise all calls into the library.
 *
 * Ownership: the caller owns every record and buffer it passes. The HoeCnvStatus record must
 * stay valid from HoeCnvOpen to HoeCnvClose (the library writes it on every call). A source
 * piece must stay valid and unchanged while the library reports state 2 for it.
 */
#ifndef QELDNHCV_H
#define QELDNHCV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define QELDNHCV_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define QELDNHCV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* ---- Encoding codes (HoeCnvParam.srcEncoding / trgEncoding) ------------------------- */
enum {
    ENC_RAW = 0,    /* uncompressed rows, first pixel in the MSB, 1 = white, 0 = black    */
    ENC_RAW_ALT = 3,/* accepted and treated exactly as ENC_RAW                           */
    ENC_MH = 128,   /* one-dimensional coding, EOL before every line, page ended by RTC  */
    ENC_MR = 129,   /* two-dimensional coding with K, EOL + tag bit, RTC of EOL+1 codes  */
    ENC_MMR = 130,  /* two-dimensional coding without EOLs, page ended by EOFB           */
    ENC_RLE = 133   /* byte run-length rows: 0xC0+n v = n copies of v, bytes < 0xC0 as is */
};

/* ---- Flag bits (HoeCnvParam.srcFlags / trgFlags) ------------------------------------ */
enum {
    HOECNV_FLAG_BYTE_ALIGNED = 0x40, /* source only: rows of (width+7)/8 bytes instead of
                                        32-bit aligned rows of ((width+31)/32)*4 bytes    */
    HOECNV_FLAG_INVERTED = 0x20,     /* 0 = white; source: applied to ENC_RLE sources;
                                        target: applied to ENC_RAW and ENC_RLE targets     */
    HOECNV_FLAG_LSB_FIRST = 0x10     /* coded (MH/MR/MMR) bytes run least significant bit
                                        first (default: most significant bit first)       */
};

/* ---- HoeCnvStatus.state values -------------------------------------------------------- */
enum {
    HOECNV_STATE_NEED_SOURCE = 1, /* next call: HoeCnvPutSrc                              */
    HOECNV_STATE_NEED_TARGET = 2, /* next call: HoeCnvPrepTrg (take targetBytes first)    */
    HOECNV_STATE_COMPLETE = 3     /* image complete; only HoeCnvClose is useful           */
};

/* ---- Return codes ---------------------------------------------------------------------- */
enum {
    HOECNV_OK = 0,                      /* success; read status.state for the next step  */
    HOECNV_NO_FREE_HANDLE = 513,        /* HoeCnvOpen: 16 handles already open           */
    HOECNV_BAD_HANDLE = 514,            /* handle outside 1..16 or not open              */
    HOECNV_WRONG_STATE = 515,           /* call does not fit status.state                */
    HOECNV_NO_MEMORY = 516,             /* carry area or work areas not obtained         */
    HOECNV_BAD_SOURCE_LENGTH = 517,     /* HoeCnvPutSrc: negative length (or null data
                                           with a positive length)                       */
    HOECNV_BAD_TARGET_LENGTH = 518,     /* HoeCnvPrepTrg: length <= 0 (or null buffer)   */
    HOECNV_UNSUPPORTED_ENCODING = 519,  /* encoding code not in the table above          */
    HOECNV_BAD_PARAMETER = 520,         /* ENC_MR target with kFactor 0; null record
                                           address at HoeCnvOpen                         */
    HOECNV_BAD_GEOMETRY = 521,          /* widths/heights invalid, rows too wide, scale
                                           ratio out of range (see HoeCnvPrepTrg)        */
    HOECNV_BAD_DATA = 522,              /* too many undecodable source lines             */
    HOECNV_CARRY_TOO_SMALL = 523,       /* state to keep between calls does not fit (not
                                           returned here: the carry area is sized for the
                                           image at its first converting call)           */
    HOECNV_FAILURE = 524                /* other failure: incomplete end-of-page marker,
                                           unconsumed source that cannot be kept         */
};

#pragma pack(push, 1)

/* Caller-owned status record, 20 bytes, packed. Address handed to HoeCnvOpen and kept. */
typedef struct HoeCnvStatus {
    uint16_t state;       /* 0: set by library: 1 need source, 2 need target, 3 complete   */
    uint32_t targetBytes; /* 2: set by library: bytes of the current target buffer that hold
                                output (meaningful in state 2 and 3)                       */
    uint16_t badLines;    /* 6: set by library: running count (wraps) of coded source lines
                                that did not decode to the full width                      */
    uint16_t srcXRes;     /* 8: caller: horizontal resolution of the source                */
    uint16_t srcYRes;     /* 10: caller: vertical resolution of the source                 */
    uint16_t reserved;    /* 12: not used                                                  */
    uint16_t trgXRes;     /* 14: caller: horizontal resolution of the target (0 with ENC_RLE
                                 target: the source's)                                    */
    uint16_t trgYRes;     /* 16: caller: vertical resolution of the target                 */
    uint16_t targetLines; /* 18: set by library: running count (wraps) of target lines made
                                 from source lines (blank lines of a positive yOffset are
                                 not counted)                                              */
} HoeCnvStatus;

/* Caller-owned parameter record, 32 bytes, packed. Read only during HoeCnvOpen. */
typedef struct HoeCnvParam {
    uint16_t srcWidth;      /* 0: source width in pixels (at least 1)                      */
    uint16_t srcHeight;     /* 2: source height in lines; 0 = unknown (ends at the source's
                                  end-of-page marker or the end of the source data)         */
    uint8_t srcEncoding;    /* 4: ENC_* code of the source                                  */
    uint8_t srcFlags;       /* 5: HOECNV_FLAG_BYTE_ALIGNED | _INVERTED | _LSB_FIRST         */
    uint8_t trgEncoding;    /* 6: ENC_* code of the target                                  */
    uint8_t trgFlags;       /* 7: HOECNV_FLAG_INVERTED | _LSB_FIRST (target rows are always
                                  32-bit aligned)                                           */
    uint16_t minLineBits;   /* 8: minimum bits per coded MH/MR target line, EOL included,
                                  rounded up to a multiple of 32; 0 = none                  */
    uint16_t kFactor;       /* 10: K of an ENC_MR target (required nonzero)                 */
    uint32_t stopOnBadLine; /* 12: nonzero: first undecodable line ends with 522; zero: bad
                                   lines are kept and counted (limit 32767 per call)        */
    uint16_t xTargetUnits;  /* 16: horizontal scale numerator                               */
    uint16_t xSourceUnits;  /* 18: horizontal scale denominator (scaling on when both != 0) */
    uint16_t yTargetUnits;  /* 20: vertical scale numerator                                 */
    uint16_t ySourceUnits;  /* 22: vertical scale denominator                               */
    int16_t xOffset;        /* 24: source's left edge on the target, target pixels (with
                                   trgWidth != 0); negative cuts the source's left part     */
    int16_t yOffset;        /* 26: source's top line on the target, target lines (with
                                   trgHeight != 0); positive adds blank lines above,
                                   negative drops the source's first lines                  */
    uint16_t trgWidth;      /* 28: nonzero: target width in pixels (placement on)           */
    uint16_t trgHeight;     /* 30: nonzero: upper limit of target lines (placement on)      */
} HoeCnvParam;

#pragma pack(pop)

QELDNHCV_STATIC_ASSERT(sizeof(HoeCnvStatus) == 20, "HoeCnvStatus is 20 bytes");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, state) == 0, "state at 0");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, targetBytes) == 2, "targetBytes at 2");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, badLines) == 6, "badLines at 6");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, srcXRes) == 8, "srcXRes at 8");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, srcYRes) == 10, "srcYRes at 10");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, reserved) == 12, "reserved at 12");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, trgXRes) == 14, "trgXRes at 14");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, trgYRes) == 16, "trgYRes at 16");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvStatus, targetLines) == 18, "targetLines at 18");

QELDNHCV_STATIC_ASSERT(sizeof(HoeCnvParam) == 32, "HoeCnvParam is 32 bytes");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, srcWidth) == 0, "srcWidth at 0");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, srcHeight) == 2, "srcHeight at 2");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, srcEncoding) == 4, "srcEncoding at 4");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, srcFlags) == 5, "srcFlags at 5");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, trgEncoding) == 6, "trgEncoding at 6");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, trgFlags) == 7, "trgFlags at 7");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, minLineBits) == 8, "minLineBits at 8");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, kFactor) == 10, "kFactor at 10");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, stopOnBadLine) == 12, "stopOnBadLine at 12");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, xTargetUnits) == 16, "xTargetUnits at 16");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, xSourceUnits) == 18, "xSourceUnits at 18");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, yTargetUnits) == 20, "yTargetUnits at 20");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, ySourceUnits) == 22, "ySourceUnits at 22");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, xOffset) == 24, "xOffset at 24");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, yOffset) == 26, "yOffset at 26");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, trgWidth) == 28, "trgWidth at 28");
QELDNHCV_STATIC_ASSERT(offsetof(HoeCnvParam, trgHeight) == 30, "trgHeight at 30");

/*
 * HoeCnvOpen - take a conversion handle (the lowest free of 16 slots).
 *   handle_out (out) receives the handle number 1..16.
 *   status     (in/out) the caller's status record; kept until HoeCnvClose. Set to state 1,
 *              targetBytes 0, badLines 0, targetLines 0. The resolutions are read from it.
 *   param      (in) the conversion parameters; read only here.
 *   userValue  (in) kept with the handle and otherwise unused.
 * Nothing is validated beyond the addresses: encodings and geometry are checked at the
 * first converting call.
 * Returns 0; 513 when 16 handles are open; 516 when the carry area cannot be obtained;
 * 520 when handle_out, status or param is a null address.
 */
int32_t HoeCnvOpen(int32_t *handle_out, HoeCnvStatus *status, const HoeCnvParam *param,
                   uint32_t userValue);

/*
 * HoeCnvPutSrc - hand over the next source piece (allowed while state is 1).
 *   handle (in) from HoeCnvOpen.
 *   data   (in) the piece; read in place, must stay valid and unchanged while the library
 *          reports state 2 for it.
 *   length (in) bytes in the piece, any size from 1 up; 0 = no more source data.
 * The first call after open only takes the piece and sets state 2. Later calls convert:
 * the target buffer of the last HoeCnvPrepTrg goes on filling; status is updated as for
 * HoeCnvPrepTrg.
 * Returns 0 (read status.state); 514 bad handle; 515 state is not 1; 517 negative length
 * or null data with positive length; and, from converting calls, every conversion code
 * listed under HoeCnvPrepTrg.
 */
int32_t HoeCnvPutSrc(int32_t handle, const void *data, int32_t length);

/*
 * HoeCnvPrepTrg - hand over a target buffer and convert (allowed while state is 2).
 *   handle (in) from HoeCnvOpen.
 *   buffer (out) receives output; at least 1024 bytes are needed, because output of a line
 *          that did not fit into the previous buffer opens the next one. (A smaller buffer
 *          is accepted; pending output larger than it is delivered over several buffers.)
 *   length (in) size of the buffer in bytes.
 * After the call, status.targetBytes bytes of the buffer hold output when state is 2
 * (buffer full: take them and call again) or 3 (image complete); with state 1 the buffer
 * is still being filled and the next source piece is wanted.
 * Returns 0 (read status.state); 514 bad handle; 515 state is not 2 (also after
 * completion); 518 length <= 0, null buffer, or (MH/MR/MMR target) fewer than 4 bytes, not
 * one whole output word; conversion codes: 516 work areas not obtained; 519 source or
 * target encoding unsupported; 520 ENC_MR target with kFactor 0; 521 bad geometry (checked
 * when source data are at hand): source width 0, source height 0 with placement or scaling
 * on, placed width or height 0 with placement and scaling, rows wider than 8192 pixels
 * (1024 bytes) on any side (source, placed, scaled, target), a scaled width or height of 0,
 * a scale ratio above 255:1 or 1:255; 522 too many bad source lines (see stopOnBadLine), or
 * undecodable MMR data that cannot be resynchronised; 524 other failure (incomplete
 * end-of-page marker in coded source, a source line longer than any valid line).
 * After an error the state is unchanged and the handle must be closed.
 */
int32_t HoeCnvPrepTrg(int32_t handle, void *buffer, int32_t length);

/*
 * HoeCnvClose - end a conversion in any state and free its handle (nothing is flushed).
 *   handle (in) from HoeCnvOpen.
 * Returns 0; 514 when the handle is outside 1..16 or not open.
 */
int32_t HoeCnvClose(int32_t handle);

#ifdef __cplusplus
}
#endif

#endif /* QELDNHCV_H */
