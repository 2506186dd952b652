// qeldnsdd.cc - data descriptors of a store: qelDfStoreDDD, the extension table, the import
// filters of an extension found in the "EDITIMP" lines of NOTES.INI, and the "DDD" item that
// keeps the descriptor of a raw image file in the note.
#include "store/qeldnsdd.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "inotes.h"
#include "frame/qeldndhb_frame.h"
#include "store/qeldnsd0.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsdd.cc";
// Longest NOTES.INI line read, in characters.
constexpr size_t kIniLineLength = 255;

struct FormatExtension {
    int32_t format;
    const char* extension;
};

constexpr FormatExtension kExtensions[] = {
    {127, "NOT"},  {1000, "IMG"}, {1001, "BLA"}, {1002, "BLT"}, {1003, "BLP"}, {1010, "MS"},
    {1011, "TIF"}, {1012, "BMP"}, {1013, "PCX"}, {1014, "DCX"}, {1015, "WMF"}, {1016, "MET"},
    {1203, "PCL"}, {1204, "201"}, {1205, "PJL"}, {1206, "PS"},  {1209, "ESC"}, {1239, "LPS"},
    {1250, "IPD"}, {1251, "PGS"}, {1252, "MOD"}, {1260, "RPD"}, {1270, "ART"}, {1400, "TXT"},
};

// The comma-separated fields of a line, empty ones skipped.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start <= line.size()) {
        size_t comma = line.find(',', start);
        size_t end = comma == std::string_view::npos ? line.size() : comma;
        if (end > start) fields.push_back(line.substr(start, end - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

// The loadable module of a filter: the NOTES.INI name with its first character made "I", in
// a field of kFilterFieldSize bytes; empty when there is no filter or the name is longer than
// a host module name may be.
void SetFilterField(const char* extension, char* field) {
    field[0] = '\0';
    char name[kIniModuleNameSize] = "";
    if (setImportDllName(extension, name, sizeof name) != 0) return;
    size_t length = std::strlen(name);
    if (length == 0) return;
    if (length >= kFilterFieldSize) {
        FIO_TRACE(kTraceError, "StoreDDD", "StoreDDD(): import filter module name too long.");
        return;
    }
    std::memcpy(field, name, length + 1);
    field[0] = 'I';
}

}  // namespace

const char* ExtensionOfFormat(int32_t format) {
    for (const auto& e : kExtensions) {
        if (e.format == format) return e.extension;
    }
    return "DAT";
}

bool FormatHasDddItem(int32_t format) { return format >= 1000 && format <= 1003; }

int32_t setImportDllName(const char* extension, char* moduleName, size_t size) {
    FIO_TRACE(kTraceEntry, "setImportDllName", "setImportDllName():");
    if (!extension || !moduleName || size == 0) return -1;
    moduleName[0] = '\0';
    char path[NOTES_MAXPATH] = "";
    if (NotesIniPath(path, sizeof path) != NOTES_OK) {
        FIO_TRACE(kTraceError, "setImportDllName", "setImportDllName(): NOTES.INI");
        return -1;
    }
    std::ifstream ini(path);
    if (!ini) {
        FIO_TRACE(kTraceError, "setImportDllName", "setImportDllName(): NOTES.INI");
        return -1;
    }
    std::string line;
    while (std::getline(ini, line)) {
        if (line.size() > kIniLineLength) line.resize(kIniLineLength);
        // The line end is no part of the last field: without this the last extension of a
        // line written with CR LF would never match.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.compare(0, 7, "EDITIMP") != 0) continue;
        std::vector<std::string_view> fields = Fields(line);
        if (fields.size() < 3) continue;
        std::string_view module = fields[2];
        size_t first = module == "_W4W" ? 4 : 3;
        for (size_t i = first; i < fields.size(); ++i) {
            if (fields[i].substr(1) != extension) continue;
            if (module.size() >= size) {
                FIO_TRACE(kTraceError, "setImportDllName",
                          "setImportDllName(): DLL module name too long.");
                return -2;
            }
            std::memcpy(moduleName, module.data(), module.size());
            moduleName[module.size()] = '\0';
            return 0;
        }
    }
    FIO_TRACE(kTraceDetail, "setImportDllName",
              "setImportDllName(): cannot find DLL module name.");
    return -2;
}

int32_t StoreDDD(StoreState& s, const QelDfDdd* descriptor) {
    FIO_TRACE(kTraceEntry, "StoreDDD", "StoreDDD():");
    if (!descriptor) {
        FIO_TRACE(kTraceError, "StoreDDD", "StoreDDD(): DDD ptr is NULL.");
        return DF_DOCUMENT_NOT_FOUND;
    }
    static_assert(sizeof s.cd.ddd == sizeof *descriptor);
    std::memcpy(s.cd.ddd, descriptor, sizeof s.cd.ddd);
    std::snprintf(s.cd.extension, sizeof s.cd.extension, "%s",
                  ExtensionOfFormat(descriptor->dataFormat));
    SetFilterField(s.cd.extension, s.cd.importFilter);
    SetFilterField("PCX", s.cd.pcxImportFilter);
    return DF_SUCCESS;
}

int32_t qelPutDDD(StoreState& s) {
    FIO_TRACE(kTraceEntry, "qelPutDDD", "qelPutDDD():");
    int32_t format = 0;
    std::memcpy(&format, s.cd.ddd, sizeof format);
    if (format == 0) {
        FIO_TRACE(kTraceError, "qelPutDDD", "qelPutDDD(): invalid data format");
        return DF_INVALID_STATUS;
    }
    if (!FormatHasDddItem(format)) return DF_SUCCESS;
    char index[16];
    int n = std::snprintf(index, sizeof index, "%03d", s.cd.attachCount);
    uint8_t value[1 + sizeof index + sizeof s.cd.ddd];
    value[0] = static_cast<uint8_t>(n);
    std::memcpy(value + 1, index, static_cast<size_t>(n));
    std::memcpy(value + 1 + n, s.cd.ddd, sizeof s.cd.ddd);
    NotesStatus status = NSFItemAppend(s.note.get(), NOTES_ITEM_SUMMARY, "DDD", 3,
                                       NOTES_TYPE_USERDATA, value,
                                       static_cast<uint32_t>(n) + 1 + sizeof s.cd.ddd);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "qelPutDDD", "qelPutDDD(): NSFItemAppend");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    return DF_SUCCESS;
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfStoreDDD(int32_t handle, int32_t /*reserved2*/, int32_t /*reserved3*/,
                                const QelDfDdd* descriptor) {
    static constexpr const char* kSource = "qeldnsdd.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfStoreDDD", "qelDfStoreDDD():");
        return StepSequence(QELDF_HANDLE_STORE, handle, [&](ScbState& state) {
            auto* s = dynamic_cast<StoreState*>(&state);
            if (!s) return DF_INVALID_STATUS;
            int32_t result = StoreDDD(*s, descriptor);
            // A refused descriptor ends the store: give back its note, database and temporary
            // file before the handle goes, as every failed data segment does.
            if (result != DF_SUCCESS) dnAbortStoreDoc(*s);
            return result;
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
