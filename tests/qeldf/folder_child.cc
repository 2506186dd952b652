// folder_child.cc - a process of the concurrent folder-creation tests: starts the library,
// waits until its standard input closes (so that all processes start together), creates the
// number of folder entries given as its first argument and prints each new folder ID on a line.
// With "folders" as its second argument it creates whole folders (database and entry) through
// qelDfCreateFolder instead of bare entries. With "build" it plays a creation that takes its
// time: under the folder creation lock it makes the database of the first candidate name,
// prints "BUILDING" on standard output, and once its standard input closes enters it in the
// table; exit 0 when the database was still there and the entry got folder ID 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qeldf.h"
#include "folders/qeldnfld.h"
#include "folders/qeldnfth.h"
#include "inotes.h"

namespace {

int Build() {
    qeldf::FolderCreationLock lock;
    std::vector<std::string> names;
    if (qeldf::qelDnftLockAndListFileNames(&lock, &names) != 0) return 4;
    char path[256] = "";
    if (qeldf::CandidateDbNameForCreate(0, path) != 0) return 5;
    if (NSFDbCreate(path, NOTES_DBCLASS_NOTEFILE) != NOTES_OK) return 6;
    std::printf("BUILDING\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    NotesDbHandle db = 0;
    if (NSFDbOpen(path, &db) != NOTES_OK) return 7;  // removed while it was being built
    NSFDbClose(db);
    int32_t id = -1;
    if (qeldf::qelDnftCreateTable(path, "Builder", &id) != 0 || id != 0) return 8;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 1;
    bool folders = argc > 2 && std::strcmp(argv[2], "folders") == 0;
    if (qelDfInitFIO() != 0) return 2;
    if (argc > 2 && std::strcmp(argv[2], "build") == 0) {
        const int code = Build();
        qelDfTermFIO();
        return code;
    }
    char c;
    while (read(0, &c, 1) > 0) {
    }
    int failures = 0;
    for (int i = 0; i < n; ++i) {
        int32_t id = -1;
        int32_t result = folders ? qelDfCreateFolder(0, 0, "Child", 5, "T", 1, &id, 0)
                                 : qeldf::qelDnftCreateTable("qel00000.nsf", "Child", &id);
        if (result != 0) ++failures;
        std::fprintf(stderr, "ID %d\n", id);
    }
    qelDfTermFIO();
    return failures == 0 ? 0 : 3;
}
