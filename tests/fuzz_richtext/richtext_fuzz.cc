// richtext_fuzz.cc - fuzz target of the rich-text walk of a stored body: any records, taken as
// the composite-data file of a document, are cut into blocks or refused. The block count, each
// block's name and each block's extraction must agree with one another, a failure must leave
// neither an output file nor a temporary file behind, and the stand-in's own enumeration of
// the same file must hand over only whole records.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "inotes.h"
#include "qeldf.h"
#include "retrieve/qeldngd0.h"
#include "qeltest_env.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "rich-text fuzz check failed: %s\n", what);
        std::abort();
    }
}

// One started library in a throw-away environment, with an open note (no attachments) for
// the walk's file blocks.
struct Library {
    Library() {
        env = std::make_unique<qeltest::Environment>();
        {
            qeltest::StdoutCapture quiet;
            Check(qelDfInitFIO() == 0, "library start");
        }
        const std::string db = env->dataDir() + "/fuzz.nsf";
        Check(NSFDbCreate(db.c_str(), NOTES_DBCLASS_NOTEFILE) == NOTES_OK, "database");
        Check(NSFDbOpen(db.c_str(), &dbHandle) == NOTES_OK, "database open");
        Check(NSFNoteCreate(dbHandle, &note) == NOTES_OK, "note");
        // The export filter of picture blocks is loaded and freed by every extraction; held
        // here for the life of the process, it stays mapped, as the fuzzer's coverage of it
        // must (an unmapped module's counters cannot be read).
        keepFilter = dlopen(QEL_FUZZ_LIB_DIR "/IXTIFF.so", RTLD_NOW | RTLD_NODELETE);
        body = env->root() + "/body.cd";
        out = env->root() + "/block.out";
    }
    ~Library() {
        NSFNoteClose(note);
        NSFDbClose(dbHandle);
        qelDfTermFIO();
    }
    bool RetrieveDirEmpty() const {
        DIR* d = opendir(env->retrieveDir().c_str());
        if (d == nullptr) return false;
        bool empty = true;
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                empty = false;
        closedir(d);
        return empty;
    }
    std::unique_ptr<qeltest::Environment> env;
    NotesDbHandle dbHandle = 0;
    NotesNoteHandle note = 0;
    void* keepFilter = nullptr;
    std::string body, out;
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Touches every byte the enumeration hands over, so that a record reaching past its buffer
// is caught, and checks the record's own length field.
NotesStatus Touch(const char* record, uint16_t type, uint32_t length, void* context) {
    const auto* r = reinterpret_cast<const uint8_t*>(record);
    Check(length >= 2, "a record holds its header");
    Check((r[0] | ((r[1] == 0x00 || r[1] == 0xFF) ? r[1] << 8 : 0)) == type, "record type");
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += r[i];
    *static_cast<uint32_t*>(context) += sum;
    return NOTES_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Library lib;
    if (std::FILE* f = std::fopen(lib.body.c_str(), "wb")) {
        const uint8_t word[2] = {1, 0};
        std::fwrite(word, 1, 2, f);
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    uint32_t sum = 0;
    const NotesStatus listed = EnumCompositeFile(lib.body.c_str(), Touch, &sum);
    (void)listed;

    char* bodyName = lib.body.data();
    const int32_t count = qeldf::getData(lib.note, bodyName, 0, nullptr, qeldf::kWalkExtract);
    Check(count >= -1, "block count or -1");
    Check(lib.RetrieveDirEmpty(), "counting leaves no file");
    if (count < 0) return 0;
    // Bodies of many blocks are walked as a whole; only the first blocks are taken one by one.
    const int32_t asked = count < 8 ? count : 8;
    for (int32_t b = 1; b <= asked + 1; ++b) {
        char name[qeldf::kBlockNameSize + 8];
        std::memset(name, 0x7F, sizeof name);
        const int32_t q = qeldf::getData(lib.note, bodyName, b, name, qeldf::kWalkNameQuery);
        if (b > count) {
            Check(q == -1, "no block after the last one");
            break;
        }
        Check(q == 0, "every counted block has a name");
        Check(std::memchr(name, 0, qeldf::kBlockNameSize) != nullptr, "name inside its room");
        for (size_t i = qeldf::kBlockNameSize; i < sizeof name; ++i)
            Check(name[i] == 0x7F, "nothing written past the name's room");

        std::remove(lib.out.c_str());
        std::string out = lib.out;
        const int32_t after =
            qeldf::getData(lib.note, bodyName, b, out.data(), qeldf::kWalkExtract);
        Check(after == -1 || after == count - b, "blocks after the extracted one");
        Check(lib.RetrieveDirEmpty(), "an extraction leaves no temporary file");
        if (after < 0) {
            Check(!Exists(lib.out), "a failed extraction leaves no output");
        } else {
            Check(Exists(lib.out), "an extracted block has its file");
        }
        // The note holds no attachment: a block that is neither text nor picture is a file
        // block, and its extraction must fail.
        if (std::strcmp(name, "QELDxxx.TXT") != 0 && std::strcmp(name, "QELDxxx.TIF") != 0)
            Check(after == -1, "a file block without its attachment fails");
    }
    std::remove(lib.out.c_str());
    return 0;
}
