// qeldndll.cc - the load and unload routine of the archive library, run from the shared
// library's constructor and destructor: loading sets every process-wide state to its start,
// unloading an initialised library terminates it first.
#include "qeldf.h"
#include "frame/qeldndhb.h"
#include "startup/qeldnint.h"
#include "frame/qeldnscb.h"
#include "folders/qeldnfth_cache.h"

namespace qeldf {

uint32_t qeldndll(uint32_t flag) {
    FioState& fio = Fio();
    if (flag == 0) {
        fio.initialised = false;
        fio.anchor = 0;
        fio.exportProfile = 0;
        ResetScbForLoad();
        ForgetKeptFolders();
        InstallThreadInit(nullptr);
        return 1;
    }
    if (flag == 1) {
        if (fio.initialised) qelDfTermFIO();
        return 1;
    }
    return 1;
}

namespace {

__attribute__((constructor)) void LoadLibrary() { qeldndll(0); }
__attribute__((destructor)) void UnloadLibrary() { qeldndll(1); }

}  // namespace
}  // namespace qeldf
