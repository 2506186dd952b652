// archive_child.cc - the process of the archive benchmark that stores, retrieves, creates or
// lists through the library: an executable of its own that links the library and nothing
// else of the benchmark's, so that its start costs what a library user's does (the
// benchmark's own test environment links the server client library and its 30 libraries).
#include <cstring>

#include "archive_children.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return qelbench::childMain(argc, argv);
    return 2;
}
