// trace_child.cc - a small program the trace tests start in a process of its own, so that the
// trace library reads the environment the test gives it: it writes one trace of each kind,
// then starts and ends the archive library (whose routines trace their entries).
#include <cstdio>

#include "inotes.h"
#include "qeldf.h"
#include "qeldntrc.h"

int main() {
    using namespace qeldf;
    TraceFIO(2, "CreateFolder", "qeldnfld.cc", 118, "CreateFolder() fails to open the template DB.");
    TraceFIO(3, "CreateFolder", "qeldnfld.cc", 119, "CreateFolder()");
    TraceFIO(4, "CreateFolder", "qeldnfld.cc", 120, "detail line");
    TraceNotesError(static_cast<STATUS>(0x8000 | ERR_DB_NOT_FOUND), "CreateFolder() at NSFDbOpen().",
                    "qeldnfld.cc", 121);
    TraceNotesError(ERR_DB_NOT_FOUND, "bare status", "qeldnfld.cc", 122);
    ErrorMessage(static_cast<STATUS>(0x4000 | ERR_DB_NOT_FOUND), "qeldnfld.cc", 123);
    int32_t init = qelDfInitFIO();
    int32_t term = qelDfTermFIO();
    std::fflush(stdout);
    return init == 0 && term == 0 ? 0 : 1;
}
