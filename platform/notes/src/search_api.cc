// search_api.cc - NSFSearch (notes selected by a formula) and NIFFindDesignNote (a design
// note by class and "$TITLE"), both over the notes-modified-since table of the database.
#include <cstring>
#include <new>
#include <optional>
#include <strings.h>

#include "formula_note.h"
#include "inotes.h"
#include "notes_fault.h"
#include "qelformula/formula.h"

namespace {

// Owns an ID table for the length of a search.
class TableGuard {
public:
    explicit TableGuard(MEMHANDLE table) : table_(table) {}
    ~TableGuard() {
        if (table_ != NULLHANDLE) IDDestroyTable(table_);
    }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;

private:
    MEMHANDLE table_;
};

class NoteGuard {
public:
    explicit NoteGuard(NOTEHANDLE note) : note_(note) {}
    ~NoteGuard() { close(); }
    void close() {
        if (note_ != NULLHANDLE) NSFNoteClose(note_);
        note_ = NULLHANDLE;
    }
    NoteGuard(const NoteGuard&) = delete;
    NoteGuard& operator=(const NoteGuard&) = delete;

private:
    NOTEHANDLE note_;
};

// Decodes the compiled formula held in a memory block.
STATUS loadFormula(MEMHANDLE formula, std::optional<qel::formula::Program>* program) {
    uint32_t size = 0;
    if (OSMemGetSize(formula, &size) != NOERROR) return ERR_INVALID_HANDLE;
    const void* bytes = NotesMemLock(formula);
    if (bytes == nullptr) return ERR_INVALID_HANDLE;
    std::string why;
    *program = qel::formula::Program::decode(
        std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size), &why);
    NotesMemUnlock(formula);
    if (!*program) {
        notes::SetFormulaError(why);
        return ERR_FORMULA_DAMAGED;
    }
    return NOERROR;
}

bool singleClass(uint16_t mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

// A note that vanished between taking the table and opening it is passed over.
bool vanished(STATUS st) {
    STATUS code = st & ERR_MASK;
    return code == ERR_NOTE_NOT_FOUND || code == ERR_NOTE_DELETED;
}

// The notes of the classes, modified after since (null: any time); *table 0 when none.
STATUS notesOf(DBHANDLE db, uint16_t classMask, const TIMEDATE* since, TIMEDATE* until,
               MEMHANDLE* table) {
    TIMEDATE anyTime{};
    STATUS st = NSFDbGetModifiedNoteTable(db, classMask, since ? since : &anyTime, until, table);
    if ((st & ERR_MASK) == ERR_NO_MODIFIED_NOTES) {
        *table = NULLHANDLE;
        if (until) TimeNow(until);
        return NOERROR;
    }
    return st;
}

}  // namespace

extern "C" {

STATUS NSFSearch(DBHANDLE db, MEMHANDLE formula, const char* view, uint16_t flags,
                 uint16_t classMask, const TIMEDATE* since, NSFSEARCHPROC proc, void* context,
                 TIMEDATE* until) {
    NOTES_FAULT_POINT("NSFSearch");
    (void)flags;
    if (proc == nullptr || (view != nullptr && view[0] != '\0')) return ERR_INVALID_ARGUMENT;
    try {
        std::optional<qel::formula::Program> program;
        if (formula != NULLHANDLE) {
            if (STATUS st = loadFormula(formula, &program); st != NOERROR) return st;
        }
        MEMHANDLE table = NULLHANDLE;
        if (STATUS st = notesOf(db, classMask, since, until, &table); st != NOERROR) return st;
        if (table == NULLHANDLE) return NOERROR;
        TableGuard tableGuard(table);
        NOTEID id = 0;
        for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
            uint16_t noteClass = classMask;
            if (program || !singleClass(classMask)) {
                NOTEHANDLE note = NULLHANDLE;
                STATUS st = NSFNoteOpen(db, id, 0, &note);
                if (vanished(st)) continue;
                if (st != NOERROR) return st;
                NoteGuard noteGuard(note);
                NOTEINFO info{};
                if ((st = NSFNoteGetInfo(note, &info)) != NOERROR) return st;
                noteClass = info.noteClass;
                if (program) {
                    // The note is closed unsaved afterwards, so assignments in a selection
                    // formula never reach the database. A note on which the formula fails is
                    // not selected.
                    notes::NoteHandleContext note_context(note);
                    qel::formula::EvalResult r = qel::formula::evaluate(*program, note_context);
                    if (!r.ok || !r.selected) continue;
                }
                noteGuard.close();  // the callback may open the note itself
            }
            if (STATUS st = proc(context, db, id, noteClass); st != NOERROR) return st;
        }
        return NOERROR;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_INTERNAL;
    }
}

STATUS NIFFindDesignNote(DBHANDLE db, const char* name, uint16_t noteClass, NOTEID* noteId) {
    NOTES_FAULT_POINT("NIFFindDesignNote");
    if (noteId) *noteId = 0;
    if (name == nullptr || noteId == nullptr || noteClass == 0) return ERR_INVALID_ARGUMENT;
    try {
        std::string_view wanted(name);
        MEMHANDLE table = NULLHANDLE;
        if (STATUS st = notesOf(db, noteClass, nullptr, nullptr, &table); st != NOERROR) {
            return st;
        }
        if (table == NULLHANDLE) return ERR_DESIGN_NOT_FOUND;
        TableGuard tableGuard(table);
        NOTEID id = 0;
        for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
            NOTEHANDLE note = NULLHANDLE;
            STATUS st = NSFNoteOpen(db, id, 0, &note);
            if (vanished(st)) continue;
            if (st != NOERROR) return st;
            NoteGuard noteGuard(note);
            notes::NoteHandleContext view(note);
            std::optional<qel::formula::Value> title = view.item("$TITLE");
            if (!title || !title->isText()) continue;
            for (const std::string& t : title->textList()) {
                if (t.size() == wanted.size() &&
                    strncasecmp(t.data(), wanted.data(), wanted.size()) == 0) {
                    *noteId = id;
                    return NOERROR;
                }
            }
        }
        return ERR_DESIGN_NOT_FOUND;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_INTERNAL;
    }
}

}  // extern "C"
