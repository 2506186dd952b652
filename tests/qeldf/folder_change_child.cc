// folder_change_child.cc - the other process of the kept-folder tests: starts the library and
// changes the folder ID table the way another workstation would, then ends.
//   point ID OTHER  the entry of folder ID names the database of folder OTHER (moved there)
//   delete ID       deletes folder ID (database and entry)
//   recreate ID     deletes folder ID and creates a new folder; prints "ID <new id>"
// Exit 0 when the change was made.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "folders/qeldnfth.h"
#include "frame/qeldnint_settings.h"
#include "inotes.h"
#include "qeldf.h"

namespace {

using namespace qeldf;

// The entry of folder moves to the database that the entry of folder other names.
int Point(int32_t folder, int32_t other) {
    NotesDbHandle db = 0;
    if (NSFDbOpen(Fio().settings.folderIdTable, &db) != NOTES_OK) return 10;
    int code = 0;
    NotesNoteHandle from = 0, to = 0;
    if (OpenNoteByFolderId(other, db, &from, nullptr) != 0 ||
        OpenNoteByFolderId(folder, db, &to, nullptr) != 0) {
        code = 11;
    } else {
        char file[260] = "", location[8] = "";
        NSFItemGetText(from, "DbFileName", file, sizeof file);
        NSFItemGetText(from, "DbLocation", location, sizeof location);
        if (NSFItemSetText(to, "DbFileName", file, NOTES_NUL_TERMINATED) != NOTES_OK ||
            NSFItemSetText(to, "DbLocation", location, NOTES_NUL_TERMINATED) != NOTES_OK ||
            NSFNoteUpdate(to, 0) != NOTES_OK) {
            code = 12;
        }
    }
    if (from) NSFNoteClose(from);
    if (to) NSFNoteClose(to);
    NSFDbClose(db);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int32_t folder = std::atoi(argv[2]);
    if (qelDfInitFIO() != 0) return 3;
    int code = 4;
    if (std::strcmp(argv[1], "point") == 0 && argc > 3) {
        code = Point(folder, std::atoi(argv[3]));
    } else if (std::strcmp(argv[1], "delete") == 0) {
        int32_t id = folder;
        code = qelDfDeleteFolder(&id) == DF_SUCCESS ? 0 : 20;
    } else if (std::strcmp(argv[1], "recreate") == 0) {
        int32_t id = folder, created = -1;
        if (qelDfDeleteFolder(&id) != DF_SUCCESS) {
            code = 30;
        } else if (qelDfCreateFolder(0, 0, "Other", 5, "Again", 5, &created, 0) != DF_SUCCESS) {
            code = 31;
        } else {
            std::printf("ID %d\n", created);
            std::fflush(stdout);
            code = 0;
        }
    }
    qelDfTermFIO();
    return code;
}
