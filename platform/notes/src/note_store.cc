// note_store.cc - loading a note into memory and saving it whole in one transaction.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>

#include "doc_counts.h"
#include "note.h"
#include "text_util.h"

namespace notes {

// Moves notes between memory and SQLite rows, and edits the item list a note holds in memory.
// LoadNote fills a Note from one joined query. SaveNote first has prepareObjects settle which
// attachment objects the note may own, then writes the note row, its items and the object
// ownership in one transaction, and changes the Note itself only after the commit. Attachments tie
// the two halves together: their object IDs sit inside item values and count only within objectDb,
// which can differ from db when a note is being moved.
Item* Note::findItem(uint32_t serial) {
    for (Item& it : items) {
        if (it.serial == serial) {
            return &it;
        }
    }
    return nullptr;
}

// Returns the first match at or after from, so passing the last hit plus one finds the next item
// of the same name. A start past the end gives -1.
int Note::findByName(std::string_view name, size_t from) const {
    for (size_t i = from; i < items.size(); ++i) {
        if (EqualsNoCase(items[i].name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Names are not checked for duplicates, so a name can occur more than once; the serial tells such
// items apart. The returned reference, like a pointer from findItem, is good only until the item
// list next changes.
Item& Note::appendItem(std::string name, uint16_t flags, std::vector<unsigned char> value) {
    items.push_back(Item{nextSerial++, std::move(name), flags, std::move(value)});
    return items.back();
}

// Drops every item of that name, ignoring case, and returns how many went; 0 means none matched.
size_t Note::removeByName(std::string_view name) {
    size_t before = items.size();
    std::erase_if(items, [&](const Item& it) { return EqualsNoCase(it.name, name); });
    return before - items.size();
}

Note* NoteFromHandle(NotesNoteHandle h) { return Find<Note>(h); }

// A fixed header, then per item a small header, its name and its value.
uint32_t Note::memorySize() const {
    // Summed in 64 bits and capped at the end, so a huge note reports the largest 32-bit size
    // instead of wrapping. One item with a 5-byte name and a 10-byte value gives 64 + 8 + 15 = 87.
    uint64_t size = 64;
    for (const Item& it : items) {
        size += 8 + it.name.size() + it.value.size();
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

// 0 means the value refers to no object. The size test comes first so that a short value is not
// read past its end.
int64_t FileObjectId(const std::vector<unsigned char>& value) {
    if (value.size() < NOTES_FILEOBJECT_SIZE || GetU16(value.data()) != NOTES_TYPE_OBJECT) {
        return 0;
    }
    return GetU32(value.data() + NOTES_FILEOBJECT_OFFSET_OBJECT_ID);
}

// Does no size check: the value must be one for which FileObjectId gave a nonzero ID, as the
// entries in rewrites are.
void SetFileObjectId(std::vector<unsigned char>* value, int64_t id) {
    PutU32(value->data() + NOTES_FILEOBJECT_OFFSET_OBJECT_ID, static_cast<uint32_t>(id));
}

// Seven 32-bit words at fixed offsets, 28 bytes in all. DecodeOid reads the same offsets, so the
// two must change together, as must the length test in PlainOid.
std::vector<unsigned char> EncodeOid(const NotesOriginatorId& oid) {
    std::vector<unsigned char> b(28);
    PutU32(&b[0], oid.unique.word[0]);
    PutU32(&b[4], oid.unique.word[1]);
    PutU32(&b[8], oid.created.word[0]);
    PutU32(&b[12], oid.created.word[1]);
    PutU32(&b[16], oid.sequence);
    PutU32(&b[20], oid.sequenceTime.word[0]);
    PutU32(&b[24], oid.sequenceTime.word[1]);
    return b;
}

// Any length but 28 is refused before oid is touched.
bool DecodeOid(const void* data, size_t size, NotesOriginatorId* oid) {
    if (!data || size != 28) {
        return false;
    }
    const auto* b = static_cast<const unsigned char*>(data);
    oid->unique.word[0] = GetU32(b);
    oid->unique.word[1] = GetU32(b + 4);
    oid->created.word[0] = GetU32(b + 8);
    oid->created.word[1] = GetU32(b + 12);
    oid->sequence = GetU32(b + 16);
    oid->sequenceTime.word[0] = GetU32(b + 20);
    oid->sequenceTime.word[1] = GetU32(b + 24);
    return true;
}

// The sequence stays 0 here; SaveNote adds one, so a new note is first stored with sequence 1.
NotesOriginatorId NewOid() {
    static std::mt19937_64 rng{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    static pid_t seededFor = ::getpid();
    if (seededFor != ::getpid()) {  // a forked child must not repeat its parent's IDs
        rng.seed(std::random_device{}() ^ static_cast<uint64_t>(::getpid()));
        seededFor = ::getpid();
    }
    NotesOriginatorId oid{};
    uint64_t r = rng();
    oid.unique.word[0] = static_cast<uint32_t>(r);
    oid.unique.word[1] = static_cast<uint32_t>(r >> 32);
    oid.created = TimeFromMicros(NowMicros());
    return oid;
}

NotesStatus LoadNote(std::shared_ptr<Database> dbp, NotesNoteId id, Note* note) {
    Database& db = *dbp;
    if (id == 0) {
        return NOTES_ERR_NOTE_NOT_FOUND;
    }
    // One statement reads the note and its items, so they come from one snapshot even while
    // other processes write.
    ScopedStmt q(db,
                 "SELECT n.class, n.oid, n.modified, n.revision, n.deleted, i.name, i.flags, i.value"
                 " FROM notes n LEFT JOIN items i ON i.note_id = n.id WHERE n.id = ?"
                 " ORDER BY i.position");
    q->bind(1, id);
    int rc = q->step();
    if (rc == kDone) {
        return NOTES_ERR_NOTE_NOT_FOUND;
    }
    if (rc != kRow) {
        return StatusOf(rc);
    }
    if (q->int64(4) != 0) {
        return NOTES_ERR_NOTE_DELETED;
    }
    note->noteClass = static_cast<uint16_t>(q->int64(0));
    if (!DecodeOid(q->blob(1), q->blobSize(1), &note->oid)) {
        return NOTES_ERR_NOTE_DAMAGED;
    }
    note->modified = TimeFromMicros(q->int64(2));
    note->revision = q->int64(3);
    for (; rc == kRow; rc = q->step()) {
        if (q->isNull(7)) {
            continue;  // a note without items
        }
        std::string name = q->text(5);
        size_t n = q->blobSize(7);
        if (n < 2 || name.empty() || name.size() > NOTES_MAX_ITEM_NAME) {
            return NOTES_ERR_NOTE_DAMAGED;
        }
        const auto* v = static_cast<const unsigned char*>(q->blob(7));
        note->appendItem(std::move(name), static_cast<uint16_t>(q->int64(6)),
                         std::vector<unsigned char>(v, v + n));
    }
    if (rc != kDone) {
        return StatusOf(rc);
    }
    note->id = id;
    note->db = dbp;
    note->objectDb = dbp;
    note->saved = true;
    return NOTES_OK;
}

namespace {

NotesStatus fromRc(int rc) {
    return (rc == kDone || rc == NOTES_OK) ? NOTES_OK : StatusOf(rc);
}

// Makes every attachment object the note refers to one that the note may own in its target
// database: objects it attached itself stay; others (in another database, or belonging to
// another note) are copied as new pending objects.
NotesStatus prepareObjects(Note* note, std::vector<std::pair<size_t, int64_t>>* rewrites,
                      std::vector<std::shared_ptr<PendingObject>>* copies,
                      std::set<int64_t>* referenced) {
    Database& db = *note->db;
    Database* source = note->objectDb ? note->objectDb.get() : &db;
    // Source object ID to the ID of its copy, so items sharing an object still share one
    // afterwards. If items 0 and 2 both refer to object 7 and it is copied as 12, rewrites gets
    // (0, 12) and (2, 12) from a single copy.
    std::map<int64_t, int64_t> copied;
    for (size_t i = 0; i < note->items.size(); ++i) {
        int64_t objectId = FileObjectId(note->items[i].value);
        if (objectId == 0) {
            continue;
        }
        bool owned = false;
        // Object IDs mean something only within one database; an equal number in another one is a
        // different object, so ownership is not even looked up there.
        if (source == &db) {
            auto p = note->pending.find(objectId);
            if (p != note->pending.end()) {
                owned = !p->second->claimed();
            } else if (note->id != 0) {
                ObjectInfo info;
                NotesStatus s = GetObjectInfo(db, objectId, &info);
                // A missing object is not an error yet: it counts as not owned, and CopyObject
                // below then decides the status.
                if (s != NOTES_OK && s != NOTES_ERR_OBJECT_NOT_FOUND) {
                    return s;
                }
                owned = s == NOTES_OK && info.noteId == static_cast<int64_t>(note->id);
            }
        }
        if (owned) {
            referenced->insert(objectId);
            continue;
        }
        int64_t newId = 0;
        if (auto c = copied.find(objectId); c != copied.end()) {
            newId = c->second;
        } else {
            if (NotesStatus s = CopyObject(*source, objectId, db, &newId)) {
                return s;
            }
            copies->push_back(std::make_shared<PendingObject>(note->db, newId));
            copied[objectId] = newId;
        }
        // Only noted here, not written into the item, so a save that fails later leaves the note's
        // values as they were.
        rewrites->emplace_back(i, newId);
        referenced->insert(newId);
    }
    return NOTES_OK;
}

}  // namespace

NotesStatus SaveNote(Note* note, uint16_t flags) {
    if (!note->db) {
        return NOTES_ERR_NOTE_NO_DB;
    }
    Database& db = *note->db;
    std::vector<std::pair<size_t, int64_t>> rewrites;
    std::vector<std::shared_ptr<PendingObject>> copies;  // removed again unless the save succeeds
    std::set<int64_t> referenced;
    if (NotesStatus s = prepareObjects(note, &rewrites, &copies, &referenced)) {
        return s;
    }

    // Where the database draws the modification times, saves go side by side: the note's row
    // is locked as it is read (the conflict rule), and its time is the database's.
    const int stamped = db.drawsStamps();
    if (stamped != 0 && stamped != 1) {
        return StatusOf(stamped);
    }
    Transaction tx(db.conn(), stamped ? Begin::kNotes : Begin::kWrite);
    if (tx.beginRc() != NOTES_OK) {
        return StatusOf(tx.beginRc());
    }
    int64_t now = NowMicros();
    int64_t id = note->id;
    int64_t revision = 1;
    bool existed = false;
    std::vector<std::string> countedBefore;  // the keys of the counts the stored note is in
    if (id != 0) {
        // Side by side, the time is drawn whether or not the note is there. A note of this ID
        // not there may be in the making by another save: the ID's own lock waits for that
        // one, and a second look (a statement of its own, so that it sees what that one
        // committed) finds it, as a save after it would.
        for (bool looked = false;;) {
            ScopedStmt q(db, stamped ? "SELECT n.revision, n.deleted, n.class, n.form, s.t"
                                       " FROM (SELECT notes_stamp() AS t) s LEFT JOIN"
                                       " (SELECT revision, deleted, class, " NOTES_FORM_VALUE_SQL
                                       " AS form FROM notes WHERE id = ? FOR UPDATE) n ON true"
                                     : "SELECT revision, deleted, class, " NOTES_FORM_VALUE_SQL
                                       " FROM notes WHERE id = ?");
            int rc = q->bind(1, id).step();
            if (rc != kRow && rc != kDone) {
                return StatusOf(rc);
            }
            if (stamped && rc != kRow) {
                return NOTES_ERR_DB_IO;
            }
            if (rc == kRow && stamped) {
                now = q->int64(4);
            }
            if (rc == kRow && !q->isNull(0)) {
                existed = true;
                if (q->int64(1) != 0) {
                    return NOTES_ERR_NOTE_DELETED;
                }
                const auto* form = static_cast<const unsigned char*>(q->blob(3));
                countedBefore = CountKeys(static_cast<uint16_t>(q->int64(2)), false, form,
                                          form ? q->blobSize(3) : 0);
                bool sameHome = note->objectDb.get() == &db && note->revision != 0;
                if (sameHome && !(flags & NOTES_UPDATE_FORCE) && q->int64(0) != note->revision) {
                    return NOTES_ERR_NOTE_CONFLICT;
                }
                revision = q->int64(0) + 1;
            }
            if (existed || !stamped || looked) {
                break;
            }
            const char* lockSql = db.conn().newIdLockSql();
            if (!lockSql) {
                return NOTES_ERR_DB_IO;
            }
            ScopedStmt lock(db, lockSql);
            if (int lrc = lock->bind(1, id).step(); lrc != kRow) {
                return lrc == kDone ? NOTES_ERR_DB_IO : StatusOf(lrc);
            }
            looked = true;
        }
    } else if (stamped) {
        // A new note's ID comes with its time (drawn for good: a failed save leaves it unused).
        const char* stampSql = db.conn().newNoteStampSql();
        if (!stampSql) {
            return NOTES_ERR_DB_IO;
        }
        ScopedStmt q(db, stampSql);
        int rc = q->step();
        if (rc != kRow) {
            return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
        }
        now = q->int64(0);
        id = q->int64(1);
        if (id <= 0 || id > 0xFFFFFFFFll) {
            return NOTES_ERR_DB_FULL;
        }
    }
    NotesOriginatorId oid = note->oid;
    oid.sequence += 1;
    oid.sequenceTime = TimeFromMicros(now);
    std::vector<unsigned char> oidBytes = EncodeOid(oid);
    if (existed) {
        ScopedStmt u(db, "UPDATE notes SET class = ?, oid = ?, modified = ?, revision = ? WHERE id = ?");
        int rc = u->bind(1, note->noteClass).bindBlob(2, oidBytes.data(), oidBytes.size())
                     .bind(3, now).bind(4, revision).bind(5, id).run();
        if (rc != kDone) {
            return StatusOf(rc);
        }
        ScopedStmt d(db, "DELETE FROM items WHERE note_id = ?");
        if (int rc2 = d->bind(1, id).run(); rc2 != kDone) {
            return StatusOf(rc2);
        }
    } else {
        ScopedStmt ins(db,
                       "INSERT INTO notes(id, class, oid, modified, revision, deleted)"
                       " VALUES (?, ?, ?, ?, 1, 0)");
        if (id != 0) {
            ins->bind(1, id);
        } else {
            ins->bindNull(1);
        }
        int rc = ins->bind(2, note->noteClass).bindBlob(3, oidBytes.data(), oidBytes.size())
                     .bind(4, now).run();
        if (rc != kDone) {
            return StatusOf(rc);
        }
        if (id == 0) {
            if (int rc2 = db.conn().lastInsertId(&id); rc2 != NOTES_OK) {
                return StatusOf(rc2);
            }
        }
        if (id <= 0 || id > 0xFFFFFFFFll) {
            return NOTES_ERR_DB_FULL;
        }
    }
    {
        std::map<size_t, int64_t> rewriteAt(rewrites.begin(), rewrites.end());
        ScopedStmt ins(db,
                       "INSERT INTO items(note_id, position, name, flags, type, value)"
                       " VALUES (?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < note->items.size(); ++i) {
            const Item& it = note->items[i];
            std::vector<unsigned char> rewritten;
            const std::vector<unsigned char>* value = &it.value;
            if (auto r = rewriteAt.find(i); r != rewriteAt.end()) {
                rewritten = it.value;
                SetFileObjectId(&rewritten, r->second);
                value = &rewritten;
            }
            int rc = ins->bind(1, id).bind(2, static_cast<int64_t>(i)).bind(3, it.name)
                         .bind(4, it.flags).bind(5, it.type())
                         .bindBlob(6, value->data(), value->size()).run();
            ins->reset();
            if (rc != kDone) {
                return StatusOf(rc);
            }
        }
    }
    {
        int form = note->findByName("Form");
        const Item* formItem = form >= 0 ? &note->items[static_cast<size_t>(form)] : nullptr;
        std::vector<std::string> countedAfter =
            CountKeys(note->noteClass, false, formItem ? formItem->value.data() : nullptr,
                      formItem ? formItem->value.size() : 0);
        if (int rc = AddCountChanges(db, countedBefore, countedAfter); rc != NOTES_OK) {
            return StatusOf(rc);
        }
    }
    // Objects: claim what the note refers to, drop what it no longer does.
    if (existed) {
        std::vector<int64_t> stale;
        {
            ScopedStmt q(db, "SELECT id FROM objects WHERE note_id = ?");
            q->bind(1, id);
            int rc;
            while ((rc = q->step()) == kRow) {
                if (!referenced.count(q->int64(0))) {
                    stale.push_back(q->int64(0));
                }
            }
            if (rc != kDone) {
                return StatusOf(rc);
            }
        }
        for (int64_t objectId : stale) {
            if (int rc = DeleteObjectRows(db, objectId); rc != NOTES_OK) {
                return StatusOf(rc);
            }
        }
    }
    for (int64_t objectId : referenced) {
        ScopedStmt u(db,
                     "UPDATE objects SET note_id = ?, owner_boot = NULL, owner_pid = NULL,"
                     " owner_start = NULL WHERE id = ?");
        int rc = u->bind(1, id).bind(2, objectId).runChanging(1, NOTES_ERR_OBJECT_NOT_FOUND);
        if (rc != kDone) {
            return StatusOf(rc);
        }
    }
    if (NotesStatus s = fromRc(tx.commit())) {
        return s;
    }
    // Saved: the memory image now mirrors the stored note.
    for (auto& [index, newId] : rewrites) {
        SetFileObjectId(&note->items[index].value, newId);
    }
    for (auto& c : copies) {
        c->claim();
    }
    for (auto& [objectId, p] : note->pending) {
        if (referenced.count(objectId) && note->objectDb.get() == &db) {
            p->claim();
        }
    }
    note->pending.clear();
    note->objectDb = note->db;
    note->id = static_cast<NotesNoteId>(id);
    note->revision = revision;
    note->oid = oid;
    note->modified = TimeFromMicros(now);
    note->saved = true;
    return NOTES_OK;
}

}  // namespace notes
