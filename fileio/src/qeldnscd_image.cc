// qeldnscd_image.cc - finding and calling the image modules qelDnMMR and qelDnX2P.
#include "qeldnscd_image.h"

#include <dlfcn.h>

#include "qelhost_dos.h"

namespace qeldf {
namespace {

// The function `symbol`: linked into the process, or from the module loaded by one of the
// names (freed by the owner).
class ImageFunction {
public:
    ImageFunction(const char* symbol, const char* const* modules) {
        proc_ = dlsym(RTLD_DEFAULT, symbol);
        for (const char* const* m = modules; proc_ == nullptr && *m != nullptr; ++m) {
            char failName[80] = "";
            if (DosLoadModule(failName, sizeof failName, *m, &module_) != QEL_HOST_OK) continue;
            loaded_ = true;
            QelProc proc = nullptr;
            if (DosQueryProcAddr(module_, 0, symbol, &proc) == QEL_HOST_OK) {
                proc_ = reinterpret_cast<void*>(proc);
            } else {
                DosFreeModule(module_);
                loaded_ = false;
            }
        }
    }
    ~ImageFunction() {
        if (loaded_) DosFreeModule(module_);
    }
    ImageFunction(const ImageFunction&) = delete;
    ImageFunction& operator=(const ImageFunction&) = delete;
    void* get() const { return proc_; }

private:
    void* proc_ = nullptr;
    QelHModule module_ = 0;
    bool loaded_ = false;
};

constexpr const char* kMmrModules[] = {"QELDNMMR", "libQELDNMMR", nullptr};
constexpr const char* kX2pModules[] = {"qelDnX2P", "libqelDnX2P", nullptr};

}  // namespace

int32_t CallDnMMR(const char* source, const char* destination, uint16_t* value,
                  const void* ddd) {
    ImageFunction f("qelDnMMR", kMmrModules);
    if (f.get() == nullptr) return kImageModuleMissing;
    return reinterpret_cast<QelDnMMRFunction>(f.get())(source, destination, value, ddd);
}

int32_t CallDnX2P(const char* source, const char* destination, uint16_t* image,
                  const void* ddd) {
    ImageFunction f("qelDnX2P", kX2pModules);
    if (f.get() == nullptr) return kImageModuleMissing;
    return reinterpret_cast<QelDnX2PFunction>(f.get())(source, destination, image, 0, 0, 0, 0,
                                                       ddd);
}

}  // namespace qeldf
