// qeldnadb.cc - the address-book check of a user or owner name.
#include "store/qeldnadb.h"

#include <cstring>

#include "inotes.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnadb.cc";

// Frees a lookup result on every path.
class LookupResult {
public:
    ~LookupResult() {
        if (handle_ != NOTES_NULL_HANDLE) NotesMemFree(handle_);
    }
    NotesMemHandle* out() { return &handle_; }
    NotesMemHandle get() const { return handle_; }

private:
    NotesMemHandle handle_ = NOTES_NULL_HANDLE;
};

}  // namespace

int32_t ValidateUser(const char* name, int32_t length) {
    FIO_TRACE(kTraceEntry, "ValidateUser", "ValidateUser()");
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    char copy[256] = "";
    if (name && length > 0) std::memcpy(copy, name, static_cast<size_t>(length));
    copy[length] = '\0';
    // The name is compared with its full clamped length, so a 0 byte inside it never matches.
    size_t wanted = static_cast<size_t>(length);

    LookupResult result;
    NotesStatus status = NAMELookup(Fio().mailServer, "$Users", copy, "FullName", result.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "ValidateUser()");
        return kUserLookupFailed;
    }
    if (NAMELookupMatches(result.get()) == 0) return kUserNotFound;
    uint16_t values = NAMELookupValueCount(result.get());
    for (uint16_t i = 0; i < values; ++i) {
        char value[256] = "";
        if (NAMELookupValue(result.get(), i, value, sizeof value, nullptr) != NOTES_OK) continue;
        if (std::strlen(value) == wanted && std::memcmp(value, copy, wanted) == 0) {
            return kUserFound;
        }
    }
    return kUserNotFound;
}

}  // namespace qeldf
