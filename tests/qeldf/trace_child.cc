// trace_child.cc - a small program the trace tests start in a process of its own, so that the
// trace library reads the environment the test gives it: it writes one trace of each kind,
// then starts and ends the archive library (whose routines trace their entries). With the
// argument "entry" it instead reads a folder entry whose "ImageMode" is 5.
#include <cstdio>
#include <cstring>

#include "inotes.h"
#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "frame/qeldntrc.h"

namespace {

// Adds folder 1 with an image mode of 5 and reads it back.
int ReadOddEntry() {
    if (qelDfInitFIO() != 0) return 1;
    NotesDbHandle db = 0;
    NotesNoteHandle note = 0;
    if (NSFDbOpen("QELDFLD.NSF", &db) != NOTES_OK || NSFNoteCreate(db, &note) != NOTES_OK) return 2;
    double id = 1;
    NSFItemSetNumber(note, "FolderId", &id);
    NSFItemSetText(note, "ImageMode", "5", NOTES_NUL_TERMINATED);
    if (NSFNoteUpdate(note, 0) != NOTES_OK) return 3;
    NSFNoteClose(note);
    NSFDbClose(db);
    qeldf::FolderRecord record{};
    int32_t found = qeldf::qelDnftGetTableByFolderId(1, &record);
    qelDfTermFIO();
    return found == 0 && record.imageMode == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qeldf;
    if (argc > 1 && std::strcmp(argv[1], "entry") == 0) return ReadOddEntry();
    TraceFIO(2, "CreateFolder", "qeldnfld.cc", 118, "CreateFolder() fails to open the template DB.");
    TraceFIO(3, "CreateFolder", "qeldnfld.cc", 119, "CreateFolder()");
    TraceFIO(4, "CreateFolder", "qeldnfld.cc", 120, "detail line");
    TraceNotesError(static_cast<NotesStatus>(0x8000 | NOTES_ERR_DB_NOT_FOUND), "CreateFolder() at NSFDbOpen().",
                    "qeldnfld.cc", 121);
    TraceNotesError(NOTES_ERR_DB_NOT_FOUND, "bare status", "qeldnfld.cc", 122);
    ErrorMessage(static_cast<NotesStatus>(0x4000 | NOTES_ERR_DB_NOT_FOUND), "qeldnfld.cc", 123);
    int32_t init = qelDfInitFIO();
    int32_t term = qelDfTermFIO();
    std::fflush(stdout);
    return init == 0 && term == 0 ? 0 : 1;
}
