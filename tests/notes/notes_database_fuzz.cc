// notes_database_fuzz.cc - fuzz target: the bytes of a database file, damaged in any way,
// opened and walked (modified-note table, every note, every item, every attachment, a search
// by form). A damaged file must give statuses, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "inotes.h"

namespace {

std::string* g_dir = nullptr;

void removeDir() {
    if (g_dir) {
        NotesTerm();
        std::error_code ec;
        std::filesystem::remove_all(*g_dir, ec);
    }
}

const std::string& fuzzDir() {
    if (!g_dir) {
        char tmpl[] = "/tmp/qel-notes-dbfuzz-XXXXXX";
        g_dir = new std::string(::mkdtemp(tmpl));
        NotesInit();
        std::atexit(removeDir);
    }
    return *g_dir;
}

void walk(NotesDbHandle db, const std::string& out) {
    NotesMemHandle table = 0;
    if (NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, nullptr, nullptr, &table) != NOTES_OK) {
        return;
    }
    NotesNoteId id;
    int notes = 0;
    for (int first = 1; IDScan(table, first, &id) && notes < 50; first = 0, ++notes) {
        NotesNoteHandle note;
        if (NSFNoteOpen(db, id, 0, &note) != NOTES_OK) {
            continue;
        }
        NotesBlockRef item;
        uint16_t type = 0;
        NotesStatus s = NSFItemInfo(note, nullptr, 0, &item, &type, nullptr, nullptr);
        while (s == NOTES_OK) {
            char name[300];
            char buf[64];
            NSFItemQuery(note, item, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
            NSFItemGetText(note, name, buf, sizeof buf);
            if (type == NOTES_TYPE_OBJECT) {
                NSFNoteExtractFile(note, item, out.c_str(), nullptr);
            }
            s = NSFItemInfoNext(note, item, nullptr, 0, &item, &type, nullptr, nullptr);
        }
        NSFNoteUpdate(note, 0);
        NSFNoteClose(note);
    }
    IDDestroyTable(table);
    // A search of the documents of a form, read through the item indexes where the file has
    // them and the damage allows it, by scanning the items otherwise.
    static const char kSelect[] = "FORM = \"Memo\"";
    NotesMemHandle formula = 0;
    if (NSFFormulaCompile(kSelect, sizeof kSelect - 1, &formula, nullptr, nullptr, nullptr) == NOTES_OK) {
        int selected = 0;
        NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                  [](void* context, NotesDbHandle, NotesNoteId, uint16_t) -> NotesStatus {
                      ++*static_cast<int*>(context);
                      return NOTES_OK;
                  },
                  &selected, nullptr);
        NotesMemFree(formula);
    }
    char info[NOTES_DBINFO_SIZE];
    NSFDbInfoGet(db, info);
    uint16_t level, flags;
    NSFDbAccessGet(db, &level, &flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = fuzzDir();
    std::string file = dir + "/input.nsf";
    for (const char* side : {"", "-wal", "-shm"}) {
        ::unlink((file + side).c_str());
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    NotesDbHandle db = 0;
    if (NSFDbOpen(file.c_str(), &db) == NOTES_OK) {
        walk(db, dir + "/out.bin");
        NSFDbClose(db);
    }
    return 0;
}
