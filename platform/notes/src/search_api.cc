// search_api.cc - NSFSearch (notes selected by a formula) and NIFFindDesignNote (a design
// note by class and "$TITLE"), both over the notes-modified-since table of the database,
// reading the notes inside one read transaction (SearchRead) rather than one per note, and
// for formulas that only read items, many notes per query (SearchNotes).
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <strings.h>

#include "database.h"
#include "formula_note.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "note_tables.h"
#include "notes_fault.h"
#include "qelformula/formula.h"
#include "search_notes.h"

namespace {

// Owns an ID table for the length of a search.
class TableGuard {
public:
    explicit TableGuard(NotesMemHandle table) : table_(table) {}
    ~TableGuard() {
        if (table_ != NOTES_NULL_HANDLE) IDDestroyTable(table_);
    }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;

private:
    NotesMemHandle table_;
};

class NoteGuard {
public:
    explicit NoteGuard(NotesNoteHandle note) : note_(note) {}
    ~NoteGuard() { close(); }
    void close() {
        if (note_ != NOTES_NULL_HANDLE) NSFNoteClose(note_);
        note_ = NOTES_NULL_HANDLE;
    }
    NoteGuard(const NoteGuard&) = delete;
    NoteGuard& operator=(const NoteGuard&) = delete;

private:
    NotesNoteHandle note_;
};

// Decodes the compiled formula held in a memory block.
NotesStatus loadFormula(NotesMemHandle formula, std::optional<qel::formula::Program>* program) {
    uint32_t size = 0;
    if (OSMemGetSize(formula, &size) != NOTES_OK) return NOTES_ERR_INVALID_HANDLE;
    const void* bytes = NotesMemLock(formula);
    if (bytes == nullptr) return NOTES_ERR_INVALID_HANDLE;
    std::string why;
    *program = qel::formula::Program::decode(
        std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size), &why);
    NotesMemUnlock(formula);
    if (!*program) {
        notes::SetFormulaError(why);
        return NOTES_ERR_FORMULA_DAMAGED;
    }
    return NOTES_OK;
}

bool singleClass(uint16_t mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

// A note that vanished between taking the table and opening it is passed over.
bool vanished(NotesStatus st) {
    NotesStatus code = st & NOTES_ERR_MASK;
    return code == NOTES_ERR_NOTE_NOT_FOUND || code == NOTES_ERR_NOTE_DELETED;
}

// The notes of the classes, modified after since (null: any time); *table 0 when none.
// listed (may be null): what the table's query read of each note.
NotesStatus notesOf(NotesDbHandle db, uint16_t classMask, const NotesTime* since, NotesTime* until,
               NotesMemHandle* table, std::vector<notes::ListedNote>* listed = nullptr) {
    NotesTime anyTime{};
    NotesStatus st =
        notes::ModifiedNotes(db, classMask, since ? since : &anyTime, until, table, listed);
    if ((st & NOTES_ERR_MASK) == NOTES_ERR_NO_MODIFIED_NOTES) {
        // until holds the time the (empty) table stands for.
        *table = NOTES_NULL_HANDLE;
        return NOTES_OK;
    }
    return st;
}

// What a search makes of one note.
enum class Judged { kSkip, kSelected, kRejected };

// The ordinary way: open the note, evaluate the formula on it, close it.
NotesStatus judgeOpened(NotesDbHandle db, NotesNoteId id,
                        const std::optional<qel::formula::Program>& program, uint16_t* noteClass,
                        Judged* judged) {
    *judged = Judged::kSkip;
    NotesNoteHandle note = NOTES_NULL_HANDLE;
    NotesStatus st = NSFNoteOpen(db, id, 0, &note);
    if (vanished(st)) return NOTES_OK;
    if (st != NOTES_OK) return st;
    NoteGuard noteGuard(note);
    NotesNoteInfo info{};
    if ((st = NSFNoteGetInfo(note, &info)) != NOTES_OK) return st;
    *noteClass = info.noteClass;
    *judged = Judged::kSelected;
    if (program) {
        // The note is closed unsaved afterwards, so assignments in a selection formula never
        // reach the database. A note on which the formula fails is not selected.
        notes::NoteHandleContext note_context(note);
        qel::formula::EvalResult r = qel::formula::evaluate(*program, note_context);
        if (!r.ok || !r.selected) *judged = Judged::kRejected;
    }
    return NOTES_OK;  // closed here: the callback may open the note itself
}

// The value an item call gave, handed to the evaluator without asking the note a second time
// (which would repeat the call's fault-switch checks); every other call goes to the note.
class FetchedItemContext : public qel::formula::NoteContext {
public:
    FetchedItemContext(qel::formula::NoteContext& note, std::string_view name,
                       std::optional<qel::formula::Value> value)
        : note_(note), name_(name), value_(std::move(value)) {}
    std::optional<qel::formula::Value> item(std::string_view name) override {
        if (!used_ && name.size() == name_.size() && strncasecmp(name.data(), name_.data(), name.size()) == 0) {
            used_ = true;
            return std::move(value_);
        }
        return note_.item(name);
    }
    bool setItem(std::string_view name, const qel::formula::Value& value, std::string* why) override {
        return note_.setItem(name, value, why);
    }
    bool deleteItem(std::string_view name, std::string* why) override {
        return note_.deleteItem(name, why);
    }

private:
    qel::formula::NoteContext& note_;
    std::string_view name_;
    std::optional<qel::formula::Value> value_;
    bool used_ = false;
};

// The same judgement from a note's rows read with many others: the outcome, and the checks of
// the fault switch, are those of judgeOpened (the open, the information, the item calls of the
// evaluation, the close).
NotesStatus judgeStored(NotesDbHandle db, NotesNoteId id, const notes::SearchNotes& reader,
                        const notes::SearchNotes::Note* n,
                        const std::optional<qel::formula::Program>& program,
                        const std::optional<qel::formula::TextEquality>& equality,
                        uint16_t* noteClass, Judged* judged) {
    *judged = Judged::kSkip;
    if (NotesStatus st = NotesFaultCheck("NSFNoteOpen")) return vanished(st) ? NOTES_OK : st;
    if (n == nullptr) return NOTES_OK;  // no such note (any more)
    if (NotesStatus st = NotesFaultCheck("NSFNoteGetInfo")) {
        NotesFaultCheck("NSFNoteClose");
        return st;
    }
    *noteClass = n->noteClass;
    *judged = Judged::kSelected;
    if (program) {
        std::array<notes::StoredItemsContext::Stored, notes::SearchNotes::kMaxNames> items{};
        size_t count = reader.names().size();
        for (size_t i = 0; i < count; ++i) {
            items[i] = {reader.names()[i], n->present[i], reader.value(*n, i)};
        }
        notes::StoredItemsContext note_context(std::span(items.data(), count));
        if (equality) {
            // `name = "text"`: judged from the item's value with the evaluator's own rules,
            // the evaluator asked only when the value is not a plain text or text list.
            // A value stored as one text is judged from its bytes; any other is decoded.
            std::optional<std::span<const unsigned char>> stored;
            std::optional<qel::formula::Value> value =
                note_context.itemStored(equality->name, &stored);
            if (note_context.missed()) return judgeOpened(db, id, program, noteClass, judged);
            std::optional<bool> selected;
            if (stored && stored->size() >= 2 &&
                ((*stored)[0] | (*stored)[1] << 8) == NOTES_TYPE_TEXT) {
                std::string_view text(reinterpret_cast<const char*>(stored->data()) + 2,
                                      stored->size() - 2);
                selected = qel::formula::judgeOneTextEquality(text, equality->text);
            }
            if (!selected && stored) {
                value = notes::DecodeItemValue(equality->name, stored->data(), stored->size());
            }
            if (!selected) selected = qel::formula::judgeTextEquality(value, equality->text);
            if (!selected) {
                FetchedItemContext fetched(note_context, equality->name, std::move(value));
                qel::formula::EvalResult r = qel::formula::evaluate(*program, fetched);
                if (note_context.missed()) return judgeOpened(db, id, program, noteClass, judged);
                selected = r.ok && r.selected;
            }
            if (!*selected) *judged = Judged::kRejected;
            NotesFaultCheck("NSFNoteClose");
            return NOTES_OK;
        }
        qel::formula::EvalResult r = qel::formula::evaluate(*program, note_context);
        if (note_context.missed()) {
            // Cannot happen for a program whose reads were listed; answer the ordinary way.
            return judgeOpened(db, id, program, noteClass, judged);
        }
        if (!r.ok || !r.selected) *judged = Judged::kRejected;
    }
    NotesFaultCheck("NSFNoteClose");
    return NOTES_OK;
}

}  // namespace

extern "C" {

NotesStatus NSFSearch(NotesDbHandle db, NotesMemHandle formula, const char* view, uint16_t flags,
                 uint16_t classMask, const NotesTime* since, NotesSearchProc proc, void* context,
                 NotesTime* until) {
    NOTES_FAULT_POINT("NSFSearch");
    (void)flags;
    if (proc == nullptr || (view != nullptr && view[0] != '\0')) return NOTES_ERR_INVALID_ARGUMENT;
    try {
        std::optional<qel::formula::Program> program;
        if (formula != NOTES_NULL_HANDLE) {
            if (NotesStatus st = loadFormula(formula, &program); st != NOTES_OK) return st;
        }
        // The database stays alive (and its connection valid) even if the callback closes
        // the handle; the table of notes and the notes come from one snapshot until the
        // callback writes.
        std::shared_ptr<notes::Database> database = notes::SharedDbFromHandle(db);
        if (!database) return NOTES_ERR_INVALID_HANDLE;
        notes::SearchRead read(database->conn());
        // Notes are judged from their rows read many at a time wherever the formula only
        // reads items (the common selections such as FORM="x"); the rest are opened.
        const bool opens = program || !singleClass(classMask);
        std::optional<notes::SearchNotes> reader;
        std::optional<qel::formula::TextEquality> equality;
        if (opens) {
            std::optional<std::vector<std::string>> names =
                program ? qel::formula::itemsRead(*program) : std::vector<std::string>{};
            if (names && notes::SearchNotes::Serves(*names)) {
                reader.emplace(*database, std::move(*names));
                if (program) equality = qel::formula::textEquality(*program);
            }
        }
        read.ensure();
        NotesMemHandle table = NOTES_NULL_HANDLE;
        // The reader takes the notes' rows from the table's own read while nothing changes.
        std::vector<notes::ListedNote> listed;
        if (NotesStatus st = notesOf(db, classMask, since, until, &table, reader ? &listed : nullptr);
            st != NOTES_OK) {
            return st;
        }
        if (table == NOTES_NULL_HANDLE) return NOTES_OK;
        TableGuard tableGuard(table);
        if (reader) reader->useListed(std::move(listed), read);
        NotesNoteId id = 0;
        for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
            uint16_t noteClass = classMask;
            if (opens) {
                read.ensure();
                auto answer = notes::SearchNotes::Answer::kUnknown;
                const notes::SearchNotes::Note* stored = nullptr;
                // A handle the callback closed (or that now names another database) is left
                // to the open, which reports it.
                if (reader && notes::DbFromHandle(db) == database.get()) {
                    answer = reader->find(id, &stored);
                }
                Judged judged = Judged::kSkip;
                NotesStatus st = answer == notes::SearchNotes::Answer::kUnknown
                                     ? judgeOpened(db, id, program, &noteClass, &judged)
                                     : judgeStored(db, id, *reader, stored, program, equality,
                                                   &noteClass, &judged);
                if (st != NOTES_OK) return st;
                if (judged != Judged::kSelected) continue;
            }
            if (NotesStatus st = proc(context, db, id, noteClass); st != NOTES_OK) return st;
        }
        return NOTES_OK;
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    } catch (...) {
        return NOTES_ERR_INTERNAL;
    }
}

NotesStatus NIFFindDesignNote(NotesDbHandle db, const char* name, uint16_t noteClass, NotesNoteId* noteId) {
    NOTES_FAULT_POINT("NIFFindDesignNote");
    if (noteId) *noteId = 0;
    if (name == nullptr || noteId == nullptr || noteClass == 0) return NOTES_ERR_INVALID_ARGUMENT;
    try {
        std::string_view wanted(name);
        NotesMemHandle table = NOTES_NULL_HANDLE;
        if (NotesStatus st = notesOf(db, noteClass, nullptr, nullptr, &table); st != NOTES_OK) {
            return st;
        }
        if (table == NOTES_NULL_HANDLE) return NOTES_ERR_DESIGN_NOT_FOUND;
        TableGuard tableGuard(table);
        std::shared_ptr<notes::Database> database = notes::SharedDbFromHandle(db);
        if (!database) return NOTES_ERR_INVALID_HANDLE;
        notes::SearchRead read(database->conn());
        NotesNoteId id = 0;
        for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
            read.ensure();
            NotesNoteHandle note = NOTES_NULL_HANDLE;
            NotesStatus st = NSFNoteOpen(db, id, 0, &note);
            if (vanished(st)) continue;
            if (st != NOTES_OK) return st;
            NoteGuard noteGuard(note);
            notes::NoteHandleContext view(note);
            std::optional<qel::formula::Value> title = view.item("$TITLE");
            if (!title || !title->isText()) continue;
            for (const std::string& t : title->textList()) {
                if (t.size() == wanted.size() &&
                    strncasecmp(t.data(), wanted.data(), wanted.size()) == 0) {
                    *noteId = id;
                    return NOTES_OK;
                }
            }
        }
        return NOTES_ERR_DESIGN_NOT_FOUND;
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    } catch (...) {
        return NOTES_ERR_INTERNAL;
    }
}

}  // extern "C"
