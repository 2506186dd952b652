// qeldnint_settings.h - the settings of the archive library and the process-wide state that
// start-up fills and termination clears: read from the settings profile (profile handle 0),
// applications "QELDOC" and "QELDNOTES". Every capability reads them; start-up (qeldnint)
// alone sets them.
#pragma once

#include <cstdint>

#include "qelhost_types.h"

namespace qeldf {

// Settings, each with its documented buffer size (terminating zero included). Read once per
// qelDfInitFIO; defaults and checks applied as they are read.
struct Settings {
    char exportHandleDir[512] = "";  // QELDOC; after start-up the exported-handle profile path
    int32_t numOfExHandle = 0;       // QELDOC (10); limit of exported handles, 0: none
    int32_t exportMaxAge = 0;        // QELDOC (12); seconds after which start-up drops an
                                     // exported retrieve nobody continued, 0 or less: never
    int32_t maxDocInFolder = 1024;   // QELDNOTES (11); 0 becomes 1024
    int32_t imageMode = 0;           // QELDNOTES (11); other than 1 becomes 0
    int32_t dataCompress = 0;        // QELDNOTES (11); other than 1 becomes 0
    char iconFile[525] = "";         // QELDNOTES "ICONFile"
    char dirForStoreDoc[512] = "";   // QELDNOTES; temporary files of storing
    char dirForRetrieveDoc[512] = "";  // QELDNOTES; temporary files of retrieving
    int32_t createFolderLocation = 0;  // QELDNOTES (11); other than 1 becomes 0
    char folderIdTable[525] = "QELDFLD.NSF";   // QELDNOTES "FolderIDTable"
    int32_t maxAttached = 199;                 // QELDNOTES (11); 0, <0 or >=200 become 199
    char folderTemplate[525] = "QELDNORG.NSF";  // QELDNOTES "FolderTemplate"
    char numImageField[255] = "qelNumOfImages";  // QELDNOTES "NumImageField"
};

// Process-wide state of the library.
struct FioState {
    bool initialised = false;  // set by a successful qelDfInitFIO, cleared by qelDfTermFIO
    QelHab anchor = 0;         // window-system anchor, 0 when none
    QelHIni exportProfile = 0; // the open exported-handle profile, 0 when none
    Settings settings;
    char mailServer[256] = "";  // NOTES.INI "MAILSERVER"; empty means none
    char userName[256] = "";    // the current Notes user
};

FioState& Fio();

// Reads "ExportHandleDir" and "NumOfExHandle" of "QELDOC". Returns 0 or 101 (the profile
// could not be read, or a value does not fit its buffer).
int32_t ReadQeldocSettings(Settings& settings);
// Reads the "QELDNOTES" settings in their documented order. Returns 0 or 101.
int32_t ReadQeldnotesSettings(Settings& settings);

}  // namespace qeldf
