// pg_libpq.h - libpq loaded when the first server connection is made, not at process start.
//
// Linking libpq into the stand-in made every process that uses it, also one that never opens
// a server database, load libpq with its TLS, Kerberos and LDAP libraries at start-up: about
// ten million instructions of relocations and initialisers, most of a short tool's life. The
// engine's calls go through a table instead, filled from the libpq of the machine when the
// first connection is made (LoadLibpq). Inside the stand-in (QEL_LIBPQ_DEFERRED) each libpq
// function the engine calls is a macro naming its entry in the table; a libpq function not in
// QEL_LIBPQ_FUNCTIONS (and the list of macros below it) shows up as an undefined reference when
// a program is linked: add it to both.
#pragma once

#include <libpq-fe.h>

#include <string>

#define QEL_LIBPQ_FUNCTIONS(X)                                                                \
    X(PQbackendPID) X(PQcancel) X(PQclear) X(PQcmdStatus) X(PQcmdTuples) X(PQconnectdb)       \
    X(PQconnectdbParams) X(PQconsumeInput) X(PQdescribePrepared) X(PQenterPipelineMode)       \
    X(PQerrorMessage) X(PQescapeByteaConn) X(PQescapeIdentifier) X(PQescapeLiteral)           \
    X(PQescapeStringConn) X(PQexec) X(PQexecParams) X(PQexecPrepared) X(PQexitPipelineMode)   \
    X(PQfformat) X(PQfinish) X(PQflush) X(PQfname) X(PQfnumber) X(PQfreeCancel) X(PQfreemem)  \
    X(PQftype) X(PQgetCancel) X(PQgetisnull) X(PQgetlength) X(PQgetResult) X(PQgetvalue)      \
    X(PQisBusy) X(PQisnonblocking) X(PQnfields) X(PQnotifies) X(PQnparams) X(PQntuples)       \
    X(PQparameterStatus) X(PQparamtype) X(PQpipelineStatus) X(PQpipelineSync) X(PQprepare)    \
    X(PQresStatus) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus)            \
    X(PQsendFlushRequest) X(PQsendPrepare) X(PQsendQuery) X(PQsendQueryParams)                \
    X(PQsendQueryPrepared) X(PQserverVersion) X(PQsetnonblocking) X(PQsetNoticeProcessor)     \
    X(PQsetSingleRowMode) X(PQsocket) X(PQstatus) X(PQtransactionStatus) X(PQunescapeBytea)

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
#define PQbackendPID (::notes::gLibpq.PQbackendPID)
#define PQcancel (::notes::gLibpq.PQcancel)
#define PQclear (::notes::gLibpq.PQclear)
#define PQcmdStatus (::notes::gLibpq.PQcmdStatus)
#define PQcmdTuples (::notes::gLibpq.PQcmdTuples)
#define PQconnectdb (::notes::gLibpq.PQconnectdb)
#define PQconnectdbParams (::notes::gLibpq.PQconnectdbParams)
#define PQconsumeInput (::notes::gLibpq.PQconsumeInput)
#define PQdescribePrepared (::notes::gLibpq.PQdescribePrepared)
#define PQenterPipelineMode (::notes::gLibpq.PQenterPipelineMode)
#define PQerrorMessage (::notes::gLibpq.PQerrorMessage)
#define PQescapeByteaConn (::notes::gLibpq.PQescapeByteaConn)
#define PQescapeIdentifier (::notes::gLibpq.PQescapeIdentifier)
#define PQescapeLiteral (::notes::gLibpq.PQescapeLiteral)
#define PQescapeStringConn (::notes::gLibpq.PQescapeStringConn)
#define PQexec (::notes::gLibpq.PQexec)
#define PQexecParams (::notes::gLibpq.PQexecParams)
#define PQexecPrepared (::notes::gLibpq.PQexecPrepared)
#define PQexitPipelineMode (::notes::gLibpq.PQexitPipelineMode)
#define PQfformat (::notes::gLibpq.PQfformat)
#define PQfinish (::notes::gLibpq.PQfinish)
#define PQflush (::notes::gLibpq.PQflush)
#define PQfname (::notes::gLibpq.PQfname)
#define PQfnumber (::notes::gLibpq.PQfnumber)
#define PQfreeCancel (::notes::gLibpq.PQfreeCancel)
#define PQfreemem (::notes::gLibpq.PQfreemem)
#define PQftype (::notes::gLibpq.PQftype)
#define PQgetCancel (::notes::gLibpq.PQgetCancel)
#define PQgetisnull (::notes::gLibpq.PQgetisnull)
#define PQgetlength (::notes::gLibpq.PQgetlength)
#define PQgetResult (::notes::gLibpq.PQgetResult)
#define PQgetvalue (::notes::gLibpq.PQgetvalue)
#define PQisBusy (::notes::gLibpq.PQisBusy)
#define PQisnonblocking (::notes::gLibpq.PQisnonblocking)
#define PQnfields (::notes::gLibpq.PQnfields)
#define PQnotifies (::notes::gLibpq.PQnotifies)
#define PQnparams (::notes::gLibpq.PQnparams)
#define PQntuples (::notes::gLibpq.PQntuples)
#define PQparameterStatus (::notes::gLibpq.PQparameterStatus)
#define PQparamtype (::notes::gLibpq.PQparamtype)
#define PQpipelineStatus (::notes::gLibpq.PQpipelineStatus)
#define PQpipelineSync (::notes::gLibpq.PQpipelineSync)
#define PQprepare (::notes::gLibpq.PQprepare)
#define PQresStatus (::notes::gLibpq.PQresStatus)
#define PQresultErrorField (::notes::gLibpq.PQresultErrorField)
#define PQresultErrorMessage (::notes::gLibpq.PQresultErrorMessage)
#define PQresultStatus (::notes::gLibpq.PQresultStatus)
#define PQsendFlushRequest (::notes::gLibpq.PQsendFlushRequest)
#define PQsendPrepare (::notes::gLibpq.PQsendPrepare)
#define PQsendQuery (::notes::gLibpq.PQsendQuery)
#define PQsendQueryParams (::notes::gLibpq.PQsendQueryParams)
#define PQsendQueryPrepared (::notes::gLibpq.PQsendQueryPrepared)
#define PQserverVersion (::notes::gLibpq.PQserverVersion)
#define PQsetnonblocking (::notes::gLibpq.PQsetnonblocking)
#define PQsetNoticeProcessor (::notes::gLibpq.PQsetNoticeProcessor)
#define PQsetSingleRowMode (::notes::gLibpq.PQsetSingleRowMode)
#define PQsocket (::notes::gLibpq.PQsocket)
#define PQstatus (::notes::gLibpq.PQstatus)
#define PQtransactionStatus (::notes::gLibpq.PQtransactionStatus)
#define PQunescapeBytea (::notes::gLibpq.PQunescapeBytea)
#endif
