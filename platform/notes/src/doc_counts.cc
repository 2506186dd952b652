// doc_counts.cc - the counts of documents a database keeps (see doc_counts.h) and the
// exported call that reads them.
#include "doc_counts.h"

#include <algorithm>
#include <limits>
#include <map>

#include "formula_note.h"
#include "notes_fault.h"
#include "text_util.h"

namespace notes {

namespace {

constexpr char kAllKey[] = "*";
// The change rows are folded once the count read has more than this many of them.
constexpr int64_t kFoldAfter = 16;

// Forms of more bytes than this have no count of their own (an index holds keys of bounded
// size): a count for such a name reads the notes.
constexpr size_t kLongestCountedForm = 255;

std::string FormKey(std::string_view form) { return "=" + ToLowerAscii(form); }

// Whether a note that is not deleted is one the count of the form (empty: all documents)
// takes in.
bool Selected(uint16_t noteClass, const unsigned char* formValue, size_t formSize,
              std::string_view form) {
    if ((noteClass & NOTES_CLASS_DOCUMENT) == 0) return false;
    if (form.empty()) return true;
    if (formValue == nullptr) return false;
    qel::formula::Value value = DecodeItemValue("Form", formValue, formSize);
    if (!value.isText()) return false;
    const std::vector<std::string>& entries = value.textList();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& e) { return EqualsNoCase(e, form); });
}

// Counts the long way, reading every note that is not deleted with its first "Form" item:
// in databases made before counts, and for forms too long to have a count.
int CountByReading(Database& db, std::string_view form, int64_t* count) {
    *count = 0;
    ScopedStmt q(db, "SELECT class, " NOTES_FORM_VALUE_SQL " FROM notes WHERE deleted = 0");
    int rc;
    while ((rc = q->step()) == kRow) {
        const auto* value = static_cast<const unsigned char*>(q->blob(1));
        *count += Selected(static_cast<uint16_t>(q->int64(0)), value, value ? q->blobSize(1) : 0, form) ? 1 : 0;
    }
    return rc == kDone ? NOTES_OK : rc;
}

// Folds the change rows of every count into one row each (none for a count of 0), in a
// transaction of its own: the rows taken away are exactly those summed into the new rows,
// whoever adds rows meanwhile. Every key is folded, also those nobody reads. A failure changes
// nothing and is no failure of the count.
void Fold(Database& db) {
    Transaction tx(db.conn(), true);
    if (tx.beginRc() != NOTES_OK) return;
    std::map<std::string, int64_t> sums;
    {
        ScopedStmt del(db, "DELETE FROM doc_counts RETURNING form, n");
        int rc;
        while ((rc = del->step()) == kRow) sums[del->text(0)] += del->int64(1);
        if (rc != kDone) return;
    }
    ScopedStmt ins(db, "INSERT INTO doc_counts(form, n) VALUES (?, ?)");
    for (const auto& [key, n] : sums) {
        if (n == 0) continue;
        int rc = ins->bind(1, key).bind(2, n).run();
        ins->reset();
        if (rc != kDone) return;
    }
    (void)tx.commit();
}

}  // namespace

std::vector<std::string> CountKeys(uint16_t noteClass, bool deleted, const unsigned char* formValue,
                                   size_t formSize) {
    std::vector<std::string> keys;
    if (deleted || (noteClass & NOTES_CLASS_DOCUMENT) == 0) return keys;
    keys.emplace_back(kAllKey);
    if (formValue == nullptr) return keys;
    qel::formula::Value form = DecodeItemValue("Form", formValue, formSize);
    if (!form.isText()) return keys;
    for (const std::string& entry : form.textList()) {
        if (entry.size() > kLongestCountedForm) continue;
        std::string key = FormKey(entry);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    return keys;
}

int AddCountChanges(Database& db, const std::vector<std::string>& before,
                    const std::vector<std::string>& after) {
    if (before == after) return NOTES_OK;
    if (int kept = db.keepsCounts(); kept != 1) return kept == 0 ? NOTES_OK : kept;
    ScopedStmt ins(db, db.conn().countChangeSql());
    auto add = [&](const std::vector<std::string>& keys, const std::vector<std::string>& other,
                   int64_t n) {
        for (const std::string& key : keys) {
            if (std::find(other.begin(), other.end(), key) != other.end()) continue;
            int rc = ins->bind(1, key).bind(2, n).run();
            ins->reset();
            if (rc != kDone) return rc;
        }
        return static_cast<int>(NOTES_OK);
    };
    if (int rc = add(before, after, -1); rc != NOTES_OK) return rc;
    return add(after, before, 1);
}

}  // namespace notes

using namespace notes;

extern "C" {

NotesStatus NSFDbDocumentCount(NotesDbHandle db, const char* formName, uint32_t* count) {
    NOTES_FAULT_POINT("NSFDbDocumentCount");
    if (count) *count = 0;
    if (!count) return NOTES_ERR_INVALID_ARGUMENT;
    Database* d = DbFromHandle(db);
    if (!d) return NOTES_ERR_INVALID_HANDLE;
    try {
        const std::string_view form = formName ? formName : "";
        const std::string key = form.empty() ? std::string(kAllKey) : FormKey(form);
        int64_t n = 0;
        int kept = d->keepsCounts();
        if (kept != 0 && kept != 1) return StatusOf(kept);
        if (kept == 0 || form.size() > kLongestCountedForm) {
            if (int rc = CountByReading(*d, form, &n); rc != NOTES_OK) return StatusOf(rc);
        } else {
            int64_t rows = 0;
            {
                ScopedStmt q(*d, "SELECT coalesce(sum(n), 0), count(*) FROM doc_counts WHERE form = ?");
                int rc = q->bind(1, key).step();
                if (rc != kRow) return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
                n = q->int64(0);
                rows = q->int64(1);
            }
            if (rows > kFoldAfter) Fold(*d);
        }
        if (n < 0) return NOTES_ERR_DB_DAMAGED;
        *count = static_cast<uint32_t>(std::min<int64_t>(n, std::numeric_limits<uint32_t>::max()));
        return NOTES_OK;
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
}

}  // extern "C"
