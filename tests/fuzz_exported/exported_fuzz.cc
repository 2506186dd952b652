// exported_fuzz.cc - fuzz target of what a later process reads back of an exported retrieve:
// the stored handle entry (application "DOVRA" of the exported-handle profile) and the
// data-file-name profile QELDDDDD.INI of the export directory, both planted from the input.
//
// Input: one flag byte, a 16-bit little-endian length L, L bytes of the stored entry, then the
// text of QELDDDDD.INI. Flags: bit 0 writes the profile key's number into the entry's header,
// bit 1 marks it as an exported retrieve entry, bits 2-3 pick the block count of the range the
// names are loaded for when the entry is refused. "@EXPORT@" in the text stands for the
// export directory (a new folder each run), so that inputs can name files inside it.
//
// An entry is imported only when it is one this library could have written, and then gives the
// same record back; names are loaded only when every one is a temporary file of the export
// directory and their count is the range's, and a refused load changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qeldf.h"
#include "startup/qeldnint.h"
#include "frame/qeldnscb.h"
#include "retrieve/qeldnsd2.h"
#include "qelhost_prf.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "exported-handle fuzz check failed: %s\n", what);
        std::abort();
    }
}

constexpr int32_t kKey = 5000;

struct Library {
    Library() {
        env = std::make_unique<qeltest::Environment>();
        qeltest::StdoutCapture quiet;
        Check(qelDfInitFIO() == 0, "library start");
        Check(Fio().exportProfile != 0, "exported-handle profile open");
        names = env->exportDir() + "/QELDDDDD.INI";
    }
    ~Library() { qelDfTermFIO(); }
    std::unique_ptr<qeltest::Environment> env;
    std::string names;
};

void PutI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Every name of a loaded table is empty or a temporary file of the prefix in the export
// directory, and the tables cover the range.
void CheckLoaded(const RetrieveState& s) {
    Check(s.tablesLoaded, "loaded tables are marked");
    Check(s.dddFileNames.size() == static_cast<size_t>(s.blockCount()) &&
              s.dataFileNames.size() == static_cast<size_t>(s.blockCount()),
          "one name of each kind per block");
    for (const auto* table : {&s.dddFileNames, &s.dataFileNames}) {
        const char* prefix = table == &s.dddFileNames ? "QELD" : "QELC";
        for (const RetrieveName& n : *table) {
            Check(std::memchr(n.data(), 0, n.size()) != nullptr, "name terminated");
            if (n[0] != '\0') Check(IsExportedTempName(n.data(), prefix), "name checked");
        }
    }
}

void LoadNames(RetrieveState& s) {
    const int32_t r = LoadDataFileName(s);
    Check(r == DF_SUCCESS || r == DF_PROFILE_ERROR || r == DF_MEMORY_ERROR, "load result");
    if (r == DF_SUCCESS) {
        CheckLoaded(s);
    } else {
        Check(!s.tablesLoaded && s.dddFileNames.empty() && s.dataFileNames.empty(),
              "a refused load reads nothing");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Library lib;
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    size_t length = data[1] | (data[2] << 8);
    if (length > size - 3) length = size - 3;
    std::string entry(reinterpret_cast<const char*>(data + 3), length);
    std::string ini(reinterpret_cast<const char*>(data + 3 + length), size - 3 - length);
    for (size_t at = ini.find("@EXPORT@"); at != std::string::npos; at = ini.find("@EXPORT@", at)) {
        ini.replace(at, 8, lib.env->exportDir());
        at += lib.env->exportDir().size();
    }
    auto* e = reinterpret_cast<uint8_t*>(entry.data());
    if ((flags & 1) && length >= 8) PutI32(e + 4, kKey);
    if ((flags & 2) && length >= 13) {
        PutI32(e + 8, QELDF_HANDLE_RETRIEVE);
        e[12] = 1;
    }

    const std::string key = std::to_string(kKey);
    const QelHIni profile = Fio().exportProfile;
    if (PrfWriteProfileData(profile, "DOVRA", key.c_str(), entry.data(),
                            static_cast<uint32_t>(entry.size())) != QEL_HOST_OK) {
        return 0;
    }
    if (std::FILE* f = std::fopen(lib.names.c_str(), "wb")) {
        std::fwrite(ini.data(), 1, ini.size(), f);
        std::fclose(f);
    }

    Scb* imported = nullptr;
    const int32_t r = ImportSCB(kKey, &imported);
    Check(r == DF_SUCCESS || r == DF_INVALID_HANDLE || r == DF_PROFILE_ERROR ||
              r == DF_MEMORY_ERROR,
          "import result");
    if (r == DF_SUCCESS) {
        Check(imported != nullptr && imported->handle == kKey &&
                  imported->type == QELDF_HANDLE_RETRIEVE && imported->exported == 1,
              "imported entry");
        Check(entry.size() == static_cast<size_t>(kRetrieveEntrySize), "whole entry");
        auto* s = dynamic_cast<RetrieveState*>(imported->state.get());
        Check(s != nullptr, "a retrieve state");
        Check(s->firstBlock >= 1 && s->lastBlock >= s->firstBlock &&
                  s->blockCount() <= kRetrieveMaxBlocks && s->currentBlock == s->firstBlock &&
                  s->status == kRetrievePrepared && s->exportFlag != 0 && !s->tablesLoaded,
              "a state a writer could have made");
        // The entry's header, not the state's copy of it, says whose and what it is.
        Check(s->handle == kKey && s->exported == 1, "state carries the header's number and mark");
        // Stored again, it is the record read, but for the fields only a process can own.
        RetrieveRecord again{};
        EncodeRetrieveState(*s, &again);
        const auto* a = reinterpret_cast<const uint8_t*>(&again);
        const uint8_t* stored = e + kScbHeaderSize;
        Check(std::memcmp(a + 7, stored + 7, 16) == 0, "range and export flag kept");
        Check(std::memcmp(a + 43, stored + 43, kRetrieveRecordSize - 43) == 0,
              "status and folder kept");
        // Only small ranges have their names loaded (a planted count of a million blocks is
        // the stored form's limit, not a document worth a run of the fuzzer).
        if (s->blockCount() <= 64) LoadNames(*s);
        s->exported = 1;  // whatever was loaded names no file of this process to delete
    } else {
        Check(imported == nullptr, "no entry on a refusal");
        RetrieveState s;
        s.exported = 1;
        s.handle = kKey;
        s.firstBlock = s.currentBlock = 1;
        s.lastBlock = 1 + ((flags >> 2) & 3);
        s.status = kRetrievePrepared;
        LoadNames(s);
    }
    CleanUpSCB();
    return 0;
}
