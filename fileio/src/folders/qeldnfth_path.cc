// qeldnfth_path.cc - network names of folder databases: a database on the mail server is
// opened as "server!!file", a local one by its file name.
#include <cstdio>
#include <cstring>

#include "inotes.h"
#include "folders/qeldnfth.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnfth.cc";
constexpr size_t kPathSize = 256;

void CopyCut(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

void qelDnftConstructNetDbName(const char* fileName, int32_t location, char* path) {
    FIO_TRACE(kTraceEntry, "qelDnftConstructNetDbName", "qelDnftConstructNetDbName():");
    const char* server = Fio().mailServer;
    if (server[0] != '\0' && location == 1) {
        NotesStatus status = OSPathNetConstruct(nullptr, server, fileName ? fileName : "", path,
                                           kPathSize);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "qelDnftConstructNetDbName(): at OSPathNetConstruct().");
            CopyCut(path, kPathSize, fileName);
        }
    } else {
        CopyCut(path, kPathSize, fileName);
    }
    FIO_TRACE(kTraceDetail, "qelDnftConstructNetDbName",
              "qelDnftConstructNetDbName(): DB name is as follow:");
    FIO_TRACE(kTraceDetail, "qelDnftConstructNetDbName", path);
}

void qelDnftParseNetDbName(const char* path, char* fileName, size_t fileNameSize,
                           int32_t* location) {
    FIO_TRACE(kTraceEntry, "qelDnftParseNetDbName", "qelDnftParseNetDbName():");
    char server[kPathSize] = "";
    char file[NOTES_MAXPATH] = "";
    NotesStatus status = OSPathNetParse(path ? path : "", nullptr, 0, server, sizeof server, file,
                                   sizeof file);
    if ((status & NOTES_ERR_MASK) == NOTES_ERR_NETPATH_SPLIT || status != NOTES_OK) {
        // Not a network path: the whole path is the file name, kept locally.
        if ((status & NOTES_ERR_MASK) != NOTES_ERR_NETPATH_SPLIT) {
            FIO_TRACE_NOTES_ERROR(status, "qelDnftParseNetDbName(): at OSPathNetParse().");
        }
        CopyCut(fileName, fileNameSize, path);
        *location = 0;
        return;
    }
    CopyCut(fileName, fileNameSize, file);
    *location = server[0] != '\0' ? 1 : 0;
}

void qelDnftGetMailBoxName(char* path) {
    FIO_TRACE(kTraceEntry, "qelDnftGetMailBoxName", "qelDnftGetMailBoxName():");
    qelDnftConstructNetDbName("mail.box", 1, path);
}

}  // namespace qeldf
