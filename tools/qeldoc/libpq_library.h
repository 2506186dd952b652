// libpq loaded when `setup --folder-server` first checks a connection string, not at every
// start of the tool (cmd_setup.cc is its only user in the program; the archive library loads
// its own when it connects). libpq with its TLS, Kerberos and LDAP libraries costs about ten
// million instructions of relocations and initialisers. Each libpq function used there is a
// macro naming its entry in the table; one missing from QEL_QELDOC_LIBPQ_FUNCTIONS shows up
// as an undefined reference when qeldoc is linked.
#pragma once

#include <libpq-fe.h>

#include <string>

#include "loaded_library.h"

#define QEL_QELDOC_LIBPQ_FUNCTIONS(X) X(PQconninfoFree) X(PQconninfoParse) X(PQfreemem)

namespace qeldoc {

struct LibpqFunctions {
  QEL_QELDOC_LIBPQ_FUNCTIONS(QEL_TABLE_MEMBER)
};

// Filled by the first successful LoadLibpqLibrary and never changed after.
extern LibpqFunctions gLibpq;

// Loads libpq and fills gLibpq, once per run (later calls give the first outcome). False,
// with the loader's message in *why, when there is no libpq or it lacks a function.
bool LoadLibpqLibrary(std::string* why);

}  // namespace qeldoc

#ifndef QEL_LIBPQ_LIBRARY_ITSELF
#define PQconninfoFree (::qeldoc::gLibpq.PQconninfoFree)
#define PQconninfoParse (::qeldoc::gLibpq.PQconninfoParse)
#define PQfreemem (::qeldoc::gLibpq.PQfreemem)
#endif
