// qeldnhost.h - owners of host resources for the archive library's modules: a loaded module
// and a C stream, each given back when it goes out of scope.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "qelhost_dos.h"

namespace qeldf {

// A module loaded through the host's module service, freed on every path.
class Module {
public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module() {
        if (loaded_) DosFreeModule(handle_);
    }
    bool load(const char* name) {
        char failName[80] = "";
        loaded_ = DosLoadModule(failName, sizeof failName, name, &handle_) == QEL_HOST_OK;
        return loaded_;
    }
    QelProc ordinal(uint32_t n) const {
        QelProc proc = nullptr;
        return DosQueryProcAddr(handle_, n, nullptr, &proc) == QEL_HOST_OK ? proc : nullptr;
    }

private:
    QelHModule handle_ = 0;
    bool loaded_ = false;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace qeldf
