// notes_fault_probe.cc - names the Notes call a sweep run failed. The test program puts itself
// in front of the stand-in's fault check: every call is passed on to the stand-in's own check
// unchanged, and the name of a call it fails is kept, so that a run's report can say which
// operation failed (and the sweep can tell a failed close, which leaves its handle open in the
// stand-in, from a handle the library forgot).
#include "notes_fault_probe.h"

#include <dlfcn.h>

#include <string>

namespace {

std::string& LastFailed() {
    static std::string* name = new std::string;  // used until the very end of the process
    return *name;
}

}  // namespace

extern "C" uint16_t NotesFaultCheck(const char* operation) {
    using Check = uint16_t (*)(const char*);
    static const Check real = reinterpret_cast<Check>(dlsym(RTLD_NEXT, "NotesFaultCheck"));
    const uint16_t status = real ? real(operation) : 0;
    if (status != 0) LastFailed() = operation ? operation : "";
    return status;
}

namespace sweep {

std::string NotesFaultLastOperation() { return LastFailed(); }
void NotesFaultForgetOperation() { LastFailed().clear(); }

}  // namespace sweep
