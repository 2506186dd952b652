// qeldnint_settings.cc - reading the library's settings from the settings profile, with the
// defaults and checks of each. A value too long for its buffer is refused rather than cut:
// a cut directory would name another directory (and the start-up purge would clear it).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qeldf.h"
#include "frame/qeldndhb.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldntrc.h"
#include "qelhost_prf.h"

namespace qeldf {

// The one process-wide state; never destroyed, so that it outlives every static owner that
// still reads it at exit.
FioState& Fio() {
    static FioState* state = new FioState;
    return *state;
}

namespace {

constexpr const char* kSource = "qeldnint.cc";
constexpr const char* kQeldoc = "QELDOC";
constexpr const char* kQeldnotes = "QELDNOTES";

// Reads one string setting (empty default) into out (size bytes with its zero).
int32_t ReadString(const char* app, const char* key, char* out, size_t size) {
    std::vector<char> buffer(size + 1, '\0');
    uint32_t count = PrfQueryProfileString(QEL_HINI_USERPROFILE, app, key, "", buffer.data(),
                                           static_cast<uint32_t>(buffer.size()));
    char text[160];
    if (count == 0) {
        std::snprintf(text, sizeof text, "qelDfInitFIO(): setting %s %s cannot be read.", app,
                      key);
        FIO_TRACE(kTraceError, "qelDfInitFIO", text);
        return DF_PROFILE_ERROR;
    }
    if (std::strlen(buffer.data()) >= size) {
        std::snprintf(text, sizeof text, "qelDfInitFIO(): setting %s %s is too long.", app, key);
        FIO_TRACE(kTraceError, "qelDfInitFIO", text);
        return DF_PROFILE_ERROR;
    }
    std::memcpy(out, buffer.data(), std::strlen(buffer.data()) + 1);
    return DF_SUCCESS;
}

int32_t ReadNumber(const char* app, const char* key, size_t size, int32_t* value) {
    std::vector<char> text(size, '\0');
    int32_t result = ReadString(app, key, text.data(), size);
    if (result == DF_SUCCESS) *value = LeadingNumber(text.data());
    return result;
}

// A text setting whose empty value takes a default name.
int32_t ReadName(const char* key, char* out, size_t size, const char* fallback) {
    int32_t result = ReadString(kQeldnotes, key, out, size);
    if (result == DF_SUCCESS && out[0] == '\0') {
        std::snprintf(out, size, "%s", fallback);
    }
    return result;
}

int32_t ZeroOrOne(int32_t value) { return value == 1 ? 1 : 0; }

}  // namespace

int32_t ReadQeldocSettings(Settings& s) {
    int32_t result = ReadString(kQeldoc, "ExportHandleDir", s.exportHandleDir,
                                sizeof s.exportHandleDir);
    if (result == DF_SUCCESS) result = ReadNumber(kQeldoc, "NumOfExHandle", 10, &s.numOfExHandle);
    if (result == DF_SUCCESS) result = ReadNumber(kQeldoc, "ExportMaxAge", 12, &s.exportMaxAge);
    return result;
}

int32_t ReadQeldnotesSettings(Settings& s) {
    int32_t r = ReadNumber(kQeldnotes, "MaxDocInFolder", 11, &s.maxDocInFolder);
    if (r == DF_SUCCESS && s.maxDocInFolder == 0) s.maxDocInFolder = 1024;
    if (r == DF_SUCCESS) r = ReadNumber(kQeldnotes, "ImageMode", 11, &s.imageMode);
    if (r == DF_SUCCESS) s.imageMode = ZeroOrOne(s.imageMode);
    if (r == DF_SUCCESS) r = ReadNumber(kQeldnotes, "DataCompress", 11, &s.dataCompress);
    if (r == DF_SUCCESS) s.dataCompress = ZeroOrOne(s.dataCompress);
    if (r == DF_SUCCESS) r = ReadString(kQeldnotes, "ICONFile", s.iconFile, sizeof s.iconFile);
    if (r == DF_SUCCESS) {
        r = ReadString(kQeldnotes, "DirForStoreDoc", s.dirForStoreDoc, sizeof s.dirForStoreDoc);
    }
    if (r == DF_SUCCESS) {
        r = ReadString(kQeldnotes, "DirForRetrieveDoc", s.dirForRetrieveDoc,
                       sizeof s.dirForRetrieveDoc);
    }
    if (r == DF_SUCCESS) {
        r = ReadNumber(kQeldnotes, "CreateFolderLocation", 11, &s.createFolderLocation);
    }
    if (r == DF_SUCCESS) s.createFolderLocation = ZeroOrOne(s.createFolderLocation);
    if (r == DF_SUCCESS) {
        r = ReadName("FolderIDTable", s.folderIdTable, sizeof s.folderIdTable, "QELDFLD.NSF");
    }
    if (r == DF_SUCCESS) r = ReadNumber(kQeldnotes, "MaxAttached", 11, &s.maxAttached);
    if (r == DF_SUCCESS && (s.maxAttached <= 0 || s.maxAttached >= 200)) s.maxAttached = 199;
    if (r == DF_SUCCESS) {
        r = ReadName("FolderTemplate", s.folderTemplate, sizeof s.folderTemplate,
                     "QELDNORG.NSF");
    }
    if (r == DF_SUCCESS) {
        r = ReadName("NumImageField", s.numImageField, sizeof s.numImageField,
                     "qelNumOfImages");
    }
    return r;
}

}  // namespace qeldf
