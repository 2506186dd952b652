// qeldnscd_image.cc - finding and calling the image modules qelDnMMR and qelDnX2P. A module is
// loaded on its first use after start-up and kept until ReleaseImageModules (termination), so
// a store does not load and free the module and its picture libraries for every data file.
// Each start, and any change of LIBPATH, finds the modules again along the LIBPATH of that
// moment.
#include "store/qeldnscd_image.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "qelhost_dos.h"

namespace qeldf {
namespace {

// One image function: linked into the process, or from the module loaded by one of the names
// and kept loaded until release() or until LIBPATH no longer is what it was when the module
// was loaded. A failed look-up is not remembered, so a module that appears later is found.
class ImageFunction {
public:
    ImageFunction(const char* symbol, const char* const* modules)
        : symbol_(symbol), modules_(modules) {}
    ImageFunction(const ImageFunction&) = delete;
    ImageFunction& operator=(const ImageFunction&) = delete;

    void* get() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (loaded_ && LibPath() != libPath_) releaseLocked();
        if (proc_ == nullptr) resolve();
        return proc_;
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        releaseLocked();
    }
    bool loaded() {
        std::lock_guard<std::mutex> guard(mutex_);
        return loaded_;
    }

private:
    static std::string LibPath() {
        const char* value = std::getenv("LIBPATH");
        return value != nullptr ? value : "";
    }
    void releaseLocked() {
        if (loaded_) DosFreeModule(module_);
        loaded_ = false;
        module_ = 0;
        proc_ = nullptr;
    }
    void resolve() {
        proc_ = dlsym(RTLD_DEFAULT, symbol_);
        for (const char* const* m = modules_; proc_ == nullptr && *m != nullptr; ++m) {
            char failName[80] = "";
            QelHModule module = 0;
            if (DosLoadModule(failName, sizeof failName, *m, &module) != QEL_HOST_OK) continue;
            QelProc proc = nullptr;
            if (DosQueryProcAddr(module, 0, symbol_, &proc) == QEL_HOST_OK && proc != nullptr) {
                proc_ = reinterpret_cast<void*>(proc);
                module_ = module;
                loaded_ = true;
                libPath_ = LibPath();
            } else {
                DosFreeModule(module);
            }
        }
    }

    const char* symbol_;
    const char* const* modules_;
    std::mutex mutex_;
    void* proc_ = nullptr;
    QelHModule module_ = 0;
    bool loaded_ = false;
    std::string libPath_;  // LIBPATH when the module was loaded
};

constexpr const char* kMmrModules[] = {"QELDNMMR", "libQELDNMMR", nullptr};
constexpr const char* kX2pModules[] = {"qelDnX2P", "libqelDnX2P", nullptr};

// Never destroyed: the library's unload routine may still release them at process exit.
ImageFunction& Mmr() {
    static ImageFunction* f = new ImageFunction("qelDnMMR", kMmrModules);
    return *f;
}
ImageFunction& X2p() {
    static ImageFunction* f = new ImageFunction("qelDnX2P", kX2pModules);
    return *f;
}

}  // namespace

int32_t CallDnMMR(const char* source, const char* destination, uint16_t* value,
                  const void* ddd) {
    void* f = Mmr().get();
    if (f == nullptr) return kImageModuleMissing;
    return reinterpret_cast<QelDnMMRFunction>(f)(source, destination, value, ddd);
}

int32_t CallDnX2P(const char* source, const char* destination, uint16_t* image,
                  const void* ddd) {
    void* f = X2p().get();
    if (f == nullptr) return kImageModuleMissing;
    return reinterpret_cast<QelDnX2PFunction>(f)(source, destination, image, 0, 0, 0, 0, ddd);
}

void ReleaseImageModules() {
    Mmr().release();
    X2p().release();
}

int32_t LoadedImageModules() {
    return (Mmr().loaded() ? 1 : 0) + (X2p().loaded() ? 1 : 0);
}

}  // namespace qeldf
