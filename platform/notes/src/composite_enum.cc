// EnumCompositeFile: the composite-file enumeration, one callback per record of a
// composite-data file, read one record at a time.
#include <new>

#include "composite_file.h"
#include "inotes.h"
#include "notes_fault.h"
#include "richtext_status.h"

// Hands each record of the file to the callback through WalkCompositeFile, then returns either the
// callback's own status or the walk's result as mapped by StatusOf. Exceptions are turned into
// statuses here so that none crosses the C interface.
extern "C" NotesStatus EnumCompositeFile(const char* compositeFile, NotesCdRecordProc proc,
                                    void* context) {
  NOTES_FAULT_POINT("EnumCompositeFile");
  if (compositeFile == nullptr || proc == nullptr) return NOTES_ERR_INVALID_ARGUMENT;
  try {
    NotesStatus stopped_with = NOTES_OK;
    inotes::cd::FileOutcome outcome =
        inotes::cd::WalkCompositeFile(compositeFile, [&](const inotes::cd::RecordView& r) {
          // The bytes lie in the reader's reused buffer, so the callback must copy whatever it
          // wants to keep.
          stopped_with = proc(reinterpret_cast<const char*>(r.bytes.data()), r.header.signature,
                              r.header.length, context);
          return stopped_with == NOTES_OK;
        });
    if (outcome.result == inotes::cd::FileResult::kStopped) return stopped_with;
    return inotes::richtext::StatusOf(outcome.result);
  } catch (const std::bad_alloc&) {
    return NOTES_ERR_MEMORY;
  } catch (...) {
    return NOTES_ERR_INTERNAL;
  }
}
