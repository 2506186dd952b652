// folder_child.cc - a process of the concurrent folder-creation test: starts the library,
// waits until its standard input closes (so that all processes start together), creates the
// number of folder entries given as its first argument and prints each new folder ID on a line.
// With "folders" as its second argument it creates whole folders (database and entry) through
// qelDfCreateFolder instead of bare entries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qeldf.h"
#include "folders/qeldnfth.h"

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 1;
    bool folders = argc > 2 && std::strcmp(argv[2], "folders") == 0;
    if (qelDfInitFIO() != 0) return 2;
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
