// EnumCompositeFile: the composite-file enumeration, one callback per record of a
// composite-data file, read one record at a time.
#include <new>

#include "composite_file.h"
#include "inotes.h"
#include "notes_fault.h"
#include "richtext_status.h"

extern "C" STATUS EnumCompositeFile(const char* compositeFile, CDRECORDPROC proc,
                                    void* context) {
  NOTES_FAULT_POINT("EnumCompositeFile");
  if (compositeFile == nullptr || proc == nullptr) return ERR_INVALID_ARGUMENT;
  try {
    STATUS stopped_with = NOERROR;
    inotes::cd::FileOutcome outcome =
        inotes::cd::WalkCompositeFile(compositeFile, [&](const inotes::cd::RecordView& r) {
          stopped_with = proc(reinterpret_cast<const char*>(r.bytes.data()), r.header.signature,
                              r.header.length, context);
          return stopped_with == NOERROR;
        });
    if (outcome.result == inotes::cd::FileResult::kStopped) return stopped_with;
    return inotes::richtext::StatusOf(outcome.result);
  } catch (const std::bad_alloc&) {
    return ERR_MEMORY;
  } catch (...) {
    return ERR_INTERNAL;
  }
}
