// stats_api.cc - the counts of include/inotes_stats.h.
#include "inotes_stats.h"

#include "postgres/pg_connection.h"

extern "C" uint64_t NotesServerRoundTrips(void) { return notes::PgRoundTrips(); }
