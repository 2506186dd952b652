// search_notes.cc - the notes of a search read in runs (see search_notes.h).
#include "search_notes.h"

#include "search_notes_sql.h"
#include "text_util.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace notes {
namespace {

// Notes per query (fewer after the database changed under a search, since a callback that
// writes at every note makes every run but its first note useless), and the value bytes
// after which a run ends early (large items).
constexpr int64_t kRun = 256;
constexpr int64_t kRunAfterChange = 8;
constexpr size_t kRunBytes = 4u << 20;

// A run of notes in ID order: ID, class, OID, deleted.
constexpr const char* kNotesQuery =
    "SELECT id, class, oid, deleted FROM notes WHERE id >= ?1 ORDER BY id LIMIT ?2";

// The items of the notes of a run that a search must look at, in the order a load reads
// them, with the columns a load reads (note ID, name, value), for n item names: the items of
// those names (ASCII case aside) and every item a load might refuse or read unusually (a name
// that is not text (NULL, a number, a blob), empty or longer than 255 bytes; a value shorter
// than a type word). The conditions only look at the values' sizes, so that the values of
// other items (a body that overflows its page, say) are never read. Rows without a value are
// no items to a load; the few of them that come back are passed over like the load does.
// Where names are always text (a server's typed columns), only their length can be odd.
const char* itemsQuery(size_t names, bool typed) {
    static const auto texts = [](bool typedNames) {
        std::vector<std::string> t;
        for (size_t n = 0; n <= SearchNotes::kMaxNames; ++n) {
            // Only the lower bound seeks: an upper bound on the key would make SQLite compare
            // the whole row (an overflowing body included) at every row; instead the first
            // row past the run comes back too and ends the reading.
            std::string sql =
                typedNames ? "SELECT note_id, name, value FROM items WHERE note_id >= ?1 AND (+note_id > ?2"
                             " OR length(value) < 2 OR octet_length(name) NOT BETWEEN 1 AND 255"
                           : "SELECT note_id, name, value FROM items WHERE note_id >= ?1 AND (+note_id > ?2"
                             " OR name IS NULL OR name < '' OR name >= x'' OR length(value) < 2"
                             " OR length(CAST(name AS BLOB)) NOT BETWEEN 1 AND 255";
            for (size_t i = 0; i < n; ++i) {
                sql += " OR name = ?" + std::to_string(3 + i) + " COLLATE NOCASE";
            }
            sql += ") ORDER BY note_id, position";
            t.push_back(std::move(sql));
        }
        return t;
    };
    static const std::vector<std::string> untypedTexts = texts(false);
    static const std::vector<std::string> typedTexts = texts(true);
    return (typed ? typedTexts : untypedTexts)[names].c_str();
}

}  // namespace

bool SearchNotes::Serves(const std::vector<std::string>& names) {
    if (names.size() > kMaxNames) return false;
    for (const std::string& n : names) {
        if (n.empty() || n.size() > NOTES_MAX_ITEM_NAME || n.find('\0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

SearchNotes::SearchNotes(Database& db, std::vector<std::string> names)
    : db_(db), names_(std::move(names)), run_(kRun) {}

bool SearchNotes::unchanged() const {
    return db_.conn().changeCounter() == changes_ && db_.conn().inTransaction();
}

void SearchNotes::checkUnchanged() {
    if (valid_ && !unchanged()) {
        valid_ = false;
        run_ = kRunAfterChange;
    }
}

bool SearchNotes::fetch(NotesNoteId from) {
    valid_ = false;
    notes_.clear();
    values_.clear();
    next_ = 0;
    constexpr NotesNoteId kLast = std::numeric_limits<NotesNoteId>::max();
    bool complete = false;
    if (!fetchNotes(from, &complete)) {
        notes_.clear();
        return false;
    }
    to_ = complete || notes_.empty() ? kLast : notes_.back().id;
    if (!notes_.empty()) {
        Indexed indexed = Indexed::kNo;
        if (db_.hasItemIndexes() && (indexed = fetchIndexed(from)) == Indexed::kFailed) {
            notes_.clear();
            return false;
        }
        if (indexed == Indexed::kNo && !fetchScanned(from)) {
            notes_.clear();
            return false;
        }
    }
    from_ = from;
    changes_ = db_.conn().changeCounter();
    valid_ = true;
    return true;
}

bool SearchNotes::listedHold() const {
    // Still the same read transaction (a callback that writes or opens one of its own ends
    // it, and the search begins another, which may see what other connections wrote).
    return !listed_.empty() && db_.conn().changeCounter() == listedChanges_ &&
           db_.conn().inTransaction() && read_->readsBegun() == listedReads_;
}

void SearchNotes::useListed(std::vector<ListedNote> listed, const SearchRead& read) {
    listed_ = std::move(listed);
    listedChanges_ = db_.conn().changeCounter();
    read_ = &read;
    listedReads_ = read.readsBegun();
    if (!db_.conn().inTransaction()) listed_.clear();  // read outside a transaction
}

bool SearchNotes::fetchNotes(NotesNoteId from, bool* complete) {
    fromListed_ = false;
    if (listedHold()) {
        // The table's query read these rows in this transaction: the notes of the run as the
        // query below would give them, but for notes outside the table (deleted, of other
        // classes, older), which the table never asks for.
        auto it = std::lower_bound(listed_.begin(), listed_.end(), from,
                                   [](const ListedNote& l, NotesNoteId id) { return l.id < id; });
        auto end = it + std::min<int64_t>(run_, listed_.end() - it);
        *complete = end == listed_.end();
        notes_.reserve(static_cast<size_t>(end - it));
        for (; it != end; ++it) {
            Note n;
            n.id = it->id;
            n.noteClass = it->noteClass;
            n.plain = it->plainOid;
            notes_.push_back(n);
        }
        fromListed_ = true;
        return true;
    }
    listed_.clear();  // the database changed since: never again
    constexpr NotesNoteId kLast = std::numeric_limits<NotesNoteId>::max();
    // The notes: read as a load reads the note's own row.
    notes_.reserve(static_cast<size_t>(run_));
    ScopedStmt q(db_, kNotesQuery);
    q->bind(1, static_cast<int64_t>(from)).bind(2, run_);
    int rc;
    while ((rc = q->step()) == kRow) {
        Note n;
        int64_t id = q->int64(0);
        if (id <= 0 || id > static_cast<int64_t>(kLast)) return false;
        n.id = static_cast<NotesNoteId>(id);
        n.noteClass = static_cast<uint16_t>(q->int64(1));
        n.plain = PlainOid(*q, 2);
        n.deleted = q->int64(3) != 0;
        notes_.push_back(std::move(n));
    }
    *complete = static_cast<int64_t>(notes_.size()) < run_;
    return rc == kDone;
}

void SearchNotes::take(Note& n, size_t name, const Stmt& q, int nameCol, int valueCol) {
    // The name's bytes as the load reads them, without a copy: the blob reading gives a
    // text's or a blob's bytes and turns a number into its text, as the text reading does.
    const auto* text = static_cast<const char*>(q.blob(nameCol));
    size_t nameSize = q.blobSize(nameCol);
    if (n.present[name] || names_[name].size() != nameSize || text == nullptr) return;
    if (!EqualsNoCase(std::string_view(text, nameSize), names_[name])) return;
    keep(n, name, q, valueCol);
}

void SearchNotes::keep(Note& n, size_t name, const Stmt& q, int valueCol) {
    const auto* v = static_cast<const unsigned char*>(q.blob(valueCol));
    size_t valueSize = q.blobSize(valueCol);
    n.offset[name] = values_.size();
    n.size[name] = valueSize;
    values_.insert(values_.end(), v, v + valueSize);
    n.present[name] = true;
}

bool SearchNotes::fetchScanned(NotesNoteId from) {
    // Their items: a note with an item a load refuses, or one whose rows are not of the usual
    // kinds, is left to the load.
    ScopedStmt q(db_, itemsQuery(names_.size(), db_.conn().typedColumns()));
    q->bind(1, static_cast<int64_t>(from)).bind(2, static_cast<int64_t>(to_));
    for (size_t i = 0; i < names_.size(); ++i) q->bind(static_cast<int>(3 + i), names_[i]);
    size_t at = 0;
    int rc;
    while ((rc = q->step()) == kRow) {
        int64_t noteId = q->int64(0);
        if (noteId > static_cast<int64_t>(to_)) break;
        while (at < notes_.size() && notes_[at].id < noteId) ++at;
        if (at == notes_.size()) break;
        if (notes_[at].id != noteId) continue;  // items of no note
        if (values_.size() > kRunBytes && at > 0) {
            // Enough values held: the run ends before this note.
            notes_.resize(at);
            to_ = notes_.back().id;
            break;
        }
        Note& n = notes_[at];
        // The checks of a load, on the same column readings: a row without a value is no
        // item; a value shorter than its type word or a name that is empty or too long makes
        // the note damaged (which the load then reports).
        if (q->isNull(2)) continue;
        size_t nameSize = q->blobSize(1);
        size_t valueSize = q->blobSize(2);
        if (valueSize < 2 || nameSize == 0 || nameSize > NOTES_MAX_ITEM_NAME) {
            n.plain = false;
            continue;
        }
        for (size_t i = 0; i < names_.size(); ++i) take(n, i, *q, 1, 2);
    }
    return rc == kRow || rc == kDone;
}

SearchNotes::Indexed SearchNotes::fetchIndexed(NotesNoteId from) {
    const auto first = static_cast<int64_t>(from);
    const auto last = static_cast<int64_t>(to_);
    // Is any row of the run one the scan would look at for its own sake (an odd row), or a
    // large value of a wanted name (which the small values' index does not hold, so the
    // first item of that name might be missing from it)? Then the run is scanned.
    {
        ScopedStmt odd(db_, item_sql::kOddQuery);
        odd->bind(1, first).bind(2, last);
        int rc = odd->step();
        if (rc == kRow) return Indexed::kNo;
        if (rc != kDone) return Indexed::kFailed;
    }
    for (const std::string& name : names_) {
        ScopedStmt large(db_, item_sql::kLargeQuery);
        large->bind(1, name).bind(2, first).bind(3, last);
        int rc = large->step();
        if (rc == kRow) return Indexed::kNo;
        if (rc != kDone) return Indexed::kFailed;
    }
    // Without those, the scan would see exactly the rows of the wanted names, every one of
    // them with a small value: the same rows in the same order, name by name, from the index.
    // (Values of at most 256 bytes for at most kMaxNames names of at most kRun notes never
    // reach kRunBytes, so the run is not cut short as a scan may cut it. Only a value stored
    // as text, which SQLite measures in characters up to its first NUL, can be longer; such a
    // run holds more bytes than a scan would, with the same outcome.)
    for (size_t i = 0; i < names_.size(); ++i) {
        ScopedStmt q(db_, item_sql::kSmallQuery);
        q->bind(1, names_[i]).bind(2, first).bind(3, last);
        size_t at = 0;
        int rc;
        while ((rc = q->step()) == kRow) {
            int64_t noteId = q->int64(0);
            while (at < notes_.size() && notes_[at].id < noteId) ++at;
            if (at == notes_.size()) break;
            Note& n = notes_[at];
            if (n.id != noteId || n.present[i] || q->isNull(1)) continue;  // items of no note
            keep(n, i, *q, 1);
        }
        if (rc != kRow && rc != kDone) return Indexed::kFailed;
    }
    return Indexed::kYes;
}

SearchNotes::Answer SearchNotes::find(NotesNoteId id, const Note** note) {
    *note = nullptr;
    // Outside a transaction every load sees the database as it is at that moment, which
    // notes read earlier would not show.
    if (!db_.conn().inTransaction()) return Answer::kUnknown;
    checkUnchanged();
    if (valid_ && id > to_) run_ = std::min(kRun, 2 * run_);  // the last run served whole
    if (!valid_ || id < from_ || id > to_) {
        if (!fetch(id)) return Answer::kUnknown;
    }
    while (next_ < notes_.size() && notes_[next_].id < id) ++next_;
    if (next_ == notes_.size() || notes_[next_].id != id) {
        return fromListed_ ? Answer::kUnknown : Answer::kMissing;
    }
    const Note& n = notes_[next_];
    if (n.deleted) return Answer::kMissing;
    if (!n.plain) return Answer::kUnknown;
    *note = &n;
    return Answer::kNote;
}

}  // namespace notes
