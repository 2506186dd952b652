// Notes statuses of the rich-text layer: what each outcome of the composite-data file layer
// is reported as.
#pragma once

#include "composite_file.h"
#include "inotes.h"

namespace inotes::richtext {

inline NotesStatus StatusOf(cd::FileResult result) {
  switch (result) {
    case cd::FileResult::kOk: return NOTES_OK;
    case cd::FileResult::kStopped: return NOTES_ERR_CD_STOPPED;
    case cd::FileResult::kOpenFailed: return NOTES_ERR_CD_FILE_OPEN;
    case cd::FileResult::kIoFailed: return NOTES_ERR_CD_FILE_IO;
    case cd::FileResult::kNotComposite: return NOTES_ERR_CD_FILE_FORMAT;
    case cd::FileResult::kDamaged: return NOTES_ERR_CD_RECORD;
  }
  return NOTES_ERR_INTERNAL;
}

}  // namespace inotes::richtext
