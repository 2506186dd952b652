// pg_libpq.h - libpq loaded when the first server connection is made, not at process start.
//
// Linking libpq into the stand-in made every process that uses it, also one that never opens
// a server database, load libpq with its TLS, Kerberos and LDAP libraries at start-up: about
// ten million instructions of relocations and initialisers, most of a short tool's life. The
// engine's calls go through a table instead, filled from the libpq of the machine when the
// first connection is made (LoadLibpq). Inside the stand-in (QEL_LIBPQ_DEFERRED) each libpq
// function the engine calls is a macro naming its entry in the table; a libpq function not in
// kLibpqFunctions shows up as an undefined reference when a program is linked: add it there.
#pragma once

#include <libpq-fe.h>

#include <string>

#define QEL_LIBPQ_FUNCTIONS(X)                                                                  \
    X(PQclear) X(PQcmdStatus) X(PQcmdTuples) X(PQconnectdb) X(PQenterPipelineMode)             \
    X(PQerrorMessage) X(PQescapeIdentifier) X(PQexec) X(PQexitPipelineMode) X(PQfinish)         \
    X(PQflush) X(PQfreemem) X(PQftype) X(PQgetResult) X(PQgetisnull) X(PQgetlength)             \
    X(PQgetvalue) X(PQnfields) X(PQntuples) X(PQpipelineSync) X(PQresultErrorField)             \
    X(PQresultStatus) X(PQsendPrepare) X(PQsendQueryParams) X(PQsendQueryPrepared)              \
    X(PQsetNoticeProcessor) X(PQstatus)

namespace notes {

struct LibpqFunctions {
#define QEL_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    QEL_LIBPQ_FUNCTIONS(QEL_LIBPQ_MEMBER)
#undef QEL_LIBPQ_MEMBER
};

// Filled by the first successful LoadLibpq and never changed after.
extern LibpqFunctions gLibpq;

// Loads libpq and fills gLibpq, once per process (later calls return the first outcome).
// False, with the loader's message in *why, when there is no libpq or it lacks a function.
bool LoadLibpq(std::string* why);

}  // namespace notes

#ifdef QEL_LIBPQ_DEFERRED
#define PQclear (::notes::gLibpq.PQclear)
#define PQcmdStatus (::notes::gLibpq.PQcmdStatus)
#define PQcmdTuples (::notes::gLibpq.PQcmdTuples)
#define PQconnectdb (::notes::gLibpq.PQconnectdb)
#define PQenterPipelineMode (::notes::gLibpq.PQenterPipelineMode)
#define PQerrorMessage (::notes::gLibpq.PQerrorMessage)
#define PQescapeIdentifier (::notes::gLibpq.PQescapeIdentifier)
#define PQexec (::notes::gLibpq.PQexec)
#define PQexitPipelineMode (::notes::gLibpq.PQexitPipelineMode)
#define PQfinish (::notes::gLibpq.PQfinish)
#define PQflush (::notes::gLibpq.PQflush)
#define PQfreemem (::notes::gLibpq.PQfreemem)
#define PQftype (::notes::gLibpq.PQftype)
#define PQgetResult (::notes::gLibpq.PQgetResult)
#define PQgetisnull (::notes::gLibpq.PQgetisnull)
#define PQgetlength (::notes::gLibpq.PQgetlength)
#define PQgetvalue (::notes::gLibpq.PQgetvalue)
#define PQnfields (::notes::gLibpq.PQnfields)
#define PQntuples (::notes::gLibpq.PQntuples)
#define PQpipelineSync (::notes::gLibpq.PQpipelineSync)
#define PQresultErrorField (::notes::gLibpq.PQresultErrorField)
#define PQresultStatus (::notes::gLibpq.PQresultStatus)
#define PQsendPrepare (::notes::gLibpq.PQsendPrepare)
#define PQsendQueryParams (::notes::gLibpq.PQsendQueryParams)
#define PQsendQueryPrepared (::notes::gLibpq.PQsendQueryPrepared)
#define PQsetNoticeProcessor (::notes::gLibpq.PQsetNoticeProcessor)
#define PQstatus (::notes::gLibpq.PQstatus)
#endif
