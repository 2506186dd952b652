/*
 * qelf4log.h - the trace library: answers which trace levels are wanted and writes trace
 * records, one line each, to a file or to standard error.
 *
 * Set-up is by environment, read once per process on the first call:
 *   QELF4LOG_LEVELS  comma-separated level numbers to record, e.g. "2,3,4" (2 errors,
 *                    3 function entries, 4 details). Spaces around numbers are ignored, as
 *                    are items that are not a plain decimal number from 0 to 31. Unset or
 *                    empty: nothing is recorded.
 *   QELF4LOG_FILE    file that records are appended to (created when missing, mode 0644
 *                    before the umask). Unset or empty: standard error. When the file cannot
 *                    be opened, records go to standard error, after one line saying why.
 *
 * Record line, fields separated by '|':
 *   2026-05-16 14:03:07.123456+0200|pid 4242|2|FIO|CreateFolder|qeldnfld.cc|118|text
 *   time (local, microseconds, UTC offset) | process id | level | component | function |
 *   source | line | text
 * Control characters in the text are made visible (newline as \n, carriage return as \r,
 * others as '?'), so a record is always exactly one line; '|' and control characters in the
 * other fields become '_'. A null string is written as "-" (the text as empty).
 *
 * Several processes may append to one file: each record is written with a single write()
 * on a descriptor opened with O_APPEND, so records never interleave.
 *
 * Usage:
 *     if (qelf_isTraceEnabledFor(3))
 *         qelf_trace(3, "FIO", 0, "StoreDoc", __FILE__, __LINE__, 256, "StoreDoc()");
 *
 * Threading: both functions may be called from any thread.
 */
#ifndef QELF4LOG_H
#define QELF4LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the exported functions (the library is built with hidden visibility). */
#if defined(__GNUC__)
#define QELF4LOG_API __attribute__((visibility("default")))
#else
#define QELF4LOG_API
#endif

/* Longest text taken from one record, whatever textLimit says. */
#define QELF4LOG_TEXT_CAP 4096

/*
 * qelf_isTraceEnabledFor - is trace output of this level wanted?
 *   level (in) trace level.
 * Returns 1 when QELF4LOG_LEVELS names the level, else 0. Cheap: meant to be asked before
 * every record is formed.
 */
QELF4LOG_API int32_t qelf_isTraceEnabledFor(uint32_t level);

/*
 * qelf_trace - write one trace record, if its level is enabled.
 *   level     (in) trace level.
 *   component (in) name of the reporting component, e.g. "FIO".
 *   flags     (in) reserved; pass 0 (other values are ignored).
 *   function  (in) name of the reporting function.
 *   source    (in) name of the source file.
 *   line      (in) line number in the source file.
 *   textLimit (in) most bytes read from text (it need not be terminated within them);
 *             0 or less: up to its terminating zero. Never more than QELF4LOG_TEXT_CAP. A
 *             cut never splits a UTF-8 character.
 *   text      (in) the message.
 * Returns 0 when the record was written, 1 when the level is not enabled (nothing written),
 * -1 when writing failed.
 */
QELF4LOG_API int32_t qelf_trace(uint32_t level, const char *component, int32_t flags,
                                const char *function, const char *source, int32_t line,
                                int32_t textLimit, const char *text);

#ifdef __cplusplus
}
#endif

#endif /* QELF4LOG_H */
