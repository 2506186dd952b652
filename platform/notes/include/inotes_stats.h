/* inotes_stats.h - counts of the Notes stand-in's work, for benchmarks and tests only.
 *
 * Not part of the interface callers program against (inotes.h): the figures say how the
 * stand-in did something, not what it did.
 */
#ifndef INOTES_STATS_H
#define INOTES_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* How many times this process has waited for the answers of a database server (databases on
 * a PostgreSQL server): once per exchange, in which the server answers everything sent to it
 * since the last one, and once per connection made. Never goes down; take the difference
 * around the calls of interest. Local database files count nothing. */
uint64_t NotesServerRoundTrips(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* INOTES_STATS_H */
