// search_notes.h - what a search needs to know of its notes, read for many notes at once:
// per note its class, whether it is deleted, and the values of the few items the selection
// formula reads, from two queries per run of notes (the notes, then the items that matter)
// instead of one load of each whole note.
// A note the reader cannot vouch for (damaged or unusual rows, a failed query) is left to the
// ordinary per-note path, which then reports exactly what it always did.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "database.h"
#include "note_tables.h"

namespace notes {

class SearchNotes {
public:
    // At most this many item names per search (more: not served).
    static constexpr size_t kMaxNames = 4;

    // names: the items to read (ASCII case aside); each 1..NOTES_MAX_ITEM_NAME bytes without
    // NUL, at most kMaxNames (see Serves).
    SearchNotes(Database& db, std::vector<std::string> names);
    static bool Serves(const std::vector<std::string>& names);

    struct Note {
        NotesNoteId id = 0;
        uint16_t noteClass = 0;
        bool deleted = false;
        bool plain = false;  // every row as a load takes it
        // Per name: whether the note has an item of that name, and where the value (type word
        // first) of its first one lies among the values of the run (see value()).
        std::array<bool, kMaxNames> present{};
        std::array<size_t, kMaxNames> offset{};
        std::array<size_t, kMaxNames> size{};
    };

    enum class Answer {
        kNote,     // *note is what loading the note now would give
        kMissing,  // no note of that ID exists now
        kUnknown,  // the reader cannot tell: load the note the ordinary way
    };
    // What the database holds for id now. IDs are asked in ascending order. Call only inside
    // the search's read transaction.
    Answer find(NotesNoteId id, const Note** note);

    // The notes of the search's table as its query read them (in ID order), taken as the
    // notes of the runs in place of a query of their own for as long as the search's read
    // transaction in which the query ran (read) lasts and the connection writes nothing;
    // call right after the query. A note asked for that is not among them is then left to
    // the ordinary path. read must outlive the reader's use.
    void useListed(std::vector<ListedNote> listed, const SearchRead& read);

    // After anything that may have written on the connection (a callback): notes read before
    // are read again if the database changed since.
    void checkUnchanged();

    const std::vector<std::string>& names() const { return names_; }
    // The value of name i of a note that find gave (valid until the next find).
    std::span<const unsigned char> value(const Note& n, size_t i) const {
        return {values_.data() + n.offset[i], n.size[i]};
    }

private:
    bool fetch(NotesNoteId from);
    // The notes of a run: from the listed notes while they hold, else read.
    bool fetchNotes(NotesNoteId from, bool* complete);
    bool listedHold() const;
    // The items of the run's notes: by scanning every row of the run (any file), or from the
    // item indexes of new files where they answer for the run (kNo: they do not).
    enum class Indexed { kYes, kNo, kFailed };
    bool fetchScanned(NotesNoteId from);
    Indexed fetchIndexed(NotesNoteId from);
    // Takes the row's value as the note's item `name` when its name is that name (ASCII case
    // aside) and the note has none of that name yet.
    void take(Note& n, size_t name, const Stmt& q, int nameCol, int valueCol);
    // Keeps the row's value as the note's item `name`.
    void keep(Note& n, size_t name, const Stmt& q, int valueCol);
    bool unchanged() const;

    Database& db_;
    std::vector<std::string> names_;
    std::vector<Note> notes_;
    std::vector<unsigned char> values_;  // the values of notes_, one after another
    size_t next_ = 0;            // first note of notes_ not passed yet
    NotesNoteId from_ = 0;       // notes_ holds every note with an ID in [from_, to_]
    NotesNoteId to_ = 0;
    bool valid_ = false;         // notes_ and the range may be used
    bool fromListed_ = false;    // notes_ holds only the listed notes of the range
    std::vector<ListedNote> listed_;
    uint64_t listedChanges_ = 0;  // the connection's change count when listed_ was read
    const SearchRead* read_ = nullptr;  // the search's reads, and how many had begun then
    uint64_t listedReads_ = 0;
    uint64_t changes_ = 0;        // the connection's change count when notes_ was read
    int64_t run_;                // notes per query
};

}  // namespace notes
