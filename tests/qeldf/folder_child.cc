// folder_child.cc - a process of the concurrent folder-creation test: starts the library,
// waits until its standard input closes (so that all processes start together), creates the
// number of folder entries given as its argument and prints each new folder ID on a line.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "qeldf.h"
#include "qeldnfth.h"

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 1;
    if (qelDfInitFIO() != 0) return 2;
    char c;
    while (read(0, &c, 1) > 0) {
    }
    int failures = 0;
    for (int i = 0; i < n; ++i) {
        int32_t id = -1;
        if (qeldf::qelDnftCreateTable("qel00000.nsf", "Child", &id) != 0) ++failures;
        std::fprintf(stderr, "ID %d\n", id);
    }
    qelDfTermFIO();
    return failures == 0 ? 0 : 3;
}
