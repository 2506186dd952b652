// qeldnscd_tmp.h - temporary files of the rich-text rendering: the filter outputs, picture
// files and compressed copies made while a finished data file becomes an attachment. Each is
// created locked (so a start-up purge in another process leaves it alone) under the first free
// name "QELT0000.TMP" ... "QELT9999.TMP" of the store directory (qelCreateTempFile, kind 1).
#pragma once

#include "tempfiles/qeldnsd0_tmp.h"

namespace qeldf {

// Creates a new empty temporary file; its full name goes into name (room for 260 characters)
// and *lock holds it. False when no name is free or the directory cannot be used.
bool CdCreateTempFile(char* name, TempFileLock* lock);

// importCD, also handing back the lock of the output file so that the caller keeps it for as
// long as it uses the file.
int32_t ImportCDLocked(const char* module, const char* inputFile, char* outputName,
                       int32_t option, TempFileLock* outputLock);

}  // namespace qeldf
