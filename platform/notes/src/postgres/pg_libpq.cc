// libpq loaded on first use (see pg_libpq.h). This file sees libpq's own declarations: it
// does not define QEL_LIBPQ_DEFERRED's macros.
#undef QEL_LIBPQ_DEFERRED
#include "postgres/pg_libpq.h"

#include <dlfcn.h>

#include <mutex>

#ifndef QEL_LIBPQ_SONAME
#define QEL_LIBPQ_SONAME "libpq.so.5"
#endif

namespace notes {

LibpqFunctions gLibpq;

namespace {

bool Fill(std::string* why) {
    // Kept loaded for the life of the process: connections and their results may live until
    // the last NotesTerm, and libpq's own exit handlers must find their code.
    void* lib = dlopen(QEL_LIBPQ_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* err = dlerror();
        *why = err ? err : "cannot load " QEL_LIBPQ_SONAME;
        return false;
    }
    LibpqFunctions table;
    bool complete = true;
#define QEL_LIBPQ_FIND(name)                                                              \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name));               \
    if (table.name == nullptr && complete) {                                              \
        complete = false;                                                                 \
        *why = std::string(QEL_LIBPQ_SONAME " has no " #name);                            \
    }
    QEL_LIBPQ_FUNCTIONS(QEL_LIBPQ_FIND)
#undef QEL_LIBPQ_FIND
    if (complete) gLibpq = table;
    return complete;
}

}  // namespace

bool LoadLibpq(std::string* why) {
    static std::once_flag once;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] { loaded = Fill(&failure); });
    if (!loaded && why) *why = failure;
    return loaded;
}

}  // namespace notes
