// qeldnint.cc - qelDfInitFIO and qelDfTermFIO: the window-system anchor, the settings, the
// exported-handle list, Notes for the process, the user check and the purge of leftover
// temporary files; and their undoing.
#include "startup/qeldnint.h"

#include <cstdio>
#include <cstring>

#include "inotes.h"
#include "qeldf.h"
#include "store/qeldnadb.h"
#include "frame/qeldndhb.h"
#include "folders/qeldnfld.h"
#include "frame/qeldnscb.h"
#include "store/qeldnscd_image.h"
#include "tempfiles/qeldnsd0_tmp.h"
#include "retrieve/qeldnsd2.h"
#include "frame/qeldntrc.h"
#include "qelhost_win.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnint.cc";

// State sizes of the four handle types: store, folder listing, retrieve, document listing.
constexpr int32_t kStoreStateSize = 997;
constexpr int32_t kFolderListStateSize = 17;
constexpr int32_t kRetrieveStateSize = 703;
constexpr int32_t kDocListStateSize = 19;

void PurgeTemporaryFiles(const Settings& s) {
    // Files of exported retrieves wait for the process that continues them, also when the
    // export directory is one of the purged ones and their maker has ended.
    const std::vector<FileIdentity> spared = ExportedRetrieveFiles();
    qelDeleteTempFiles(s.dirForStoreDoc, "QEL", "TMP", &spared);
    if (std::strcmp(s.dirForStoreDoc, s.dirForRetrieveDoc) != 0) {
        qelDeleteTempFiles(s.dirForRetrieveDoc, "QEL", "TMP", &spared);
    }
}

}  // namespace

int32_t InitFIO() {
    FIO_TRACE(kTraceEntry, "InitFIO", "InitFIO()");
    FioState& fio = Fio();
    RegisterSCBTable(kStoreStateSize, kFolderListStateSize, kRetrieveStateSize,
                     kDocListStateSize);
    InstallThreadInit(&InitNotesThread);
    InstallFolderListOps();
    int32_t result = ReadQeldnotesSettings(fio.settings);
    if (result != DF_SUCCESS) return result;

    NotesStatus status = NotesInit();
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "Init_FIO()");
        return DF_NOTES_INIT_ERROR;
    }
    status = NotesUserNameGet(fio.userName, sizeof fio.userName);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "Init_FIO()");
        NotesTerm();
        return DF_NOTES_INIT_ERROR;
    }
    status = NotesIniGet("MAILSERVER", fio.mailServer, sizeof fio.mailServer);
    if (status != NOTES_OK) {
        fio.mailServer[0] = '\0';
        std::printf("MAILSERVER is not found in NOTES.INI. \n");
        std::fflush(stdout);
        NotesTerm();
        return DF_NOTES_INIT_ERROR;
    }
    std::printf("Notes user name of this machine is : %s\n", fio.userName);
    std::fflush(stdout);
    if (ValidateUser(fio.userName, static_cast<int32_t>(std::strlen(fio.userName))) ==
        kUserLookupFailed) {
        NotesTerm();
        return DF_NOTES_INIT_ERROR;
    }
    FIO_TRACE(kTraceEntry, "InitFIO", "Erasing temporary files: InitFIO()");
    PurgeTemporaryFiles(fio.settings);
    return DF_SUCCESS;
}

// Returns everything start-up may have taken: the anchor, the exported-handle profile, the
// handle table, the thread routine and the image modules.
static void UndoStart(FioState& fio) {
    CloseExportedProfile();
    if (fio.anchor != 0) WinTerminate(fio.anchor);
    fio.anchor = 0;
    CleanUpSCB();
    ReleaseImageModules();
    InstallThreadInit(nullptr);
    RegisterSCBTable(0, 0, 0, 0);
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfInitFIO(void) {
    static constexpr const char* kSource = "qeldnint.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfInitFIO", "qelDfInitFIO():");
        FioState& fio = Fio();
        if (fio.initialised) return DF_SUCCESS;
        fio.settings = Settings{};
        fio.mailServer[0] = '\0';
        fio.userName[0] = '\0';
        fio.anchor = WinInitialize(0);
        if (fio.anchor == 0) return DF_PROFILE_ERROR;

        int32_t result = ReadQeldocSettings(fio.settings);
        if (result == DF_SUCCESS) {
            // A number of the exported-handle list may be continued by whichever call names
            // it first, so the retrieve's state and the importer of stored entries are in
            // place before the list is read.
            InstallRetrieveOps();
            SetScbImporter(&ImportSCB);
            result = RestoreExportedSCB();
            if (result == DF_SUCCESS) DropExportsOlderThan(fio.settings.exportMaxAge);
        }
        if (result == DF_SUCCESS) result = InitFIO();
        fio.initialised = (result == DF_SUCCESS);
        if (result != DF_SUCCESS) UndoStart(fio);
        return result;
    } catch (...) {
        UndoStart(Fio());
        Fio().initialised = false;
        return DF_MEMORY_ERROR;
    }
}

QELDF_API int32_t qelDfTermFIO(void) {
    static constexpr const char* kSource = "qeldnint.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfTermFIO", "qelDfTermFIO():");
    } catch (...) {
    }
    FioState& fio = Fio();
    if (fio.initialised) {
        NotesTerm();
        fio.initialised = false;
    }
    UndoStart(fio);
    return DF_SUCCESS;
}

}  // extern "C"
