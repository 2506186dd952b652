// objects.h - attachment data objects: streamed in and out of a database in chunk rows,
// optionally compressed (independent pieces: objects_pieces.h; objects stored earlier may
// hold one zlib stream instead), and owned either by a saved note or - until the note is saved -
// by the process that attached them.
//
// An object not yet owned by a saved note carries its owner process (boot ID, pid, start
// time). It is removed when the note in memory lets it go (PendingObject), and collected by
// the next open of the database when its owner process is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "database.h"
#include "objects_pieces.h"

namespace notes {

inline constexpr size_t kChunkSize = 256 * 1024;

// The compression a file object names for an object stored in form kind: compressed or not,
// whichever compressed form holds the data.
constexpr uint16_t FileObjectCompression(uint16_t kind) {
    return kind == NOTES_COMPRESS_NONE ? NOTES_COMPRESS_NONE : NOTES_COMPRESS_ZLIB;
}

struct ObjectInfo {
    int64_t id = 0;
    int64_t noteId = 0;  // 0 while pending
    // The stored form: NOTES_COMPRESS_NONE, NOTES_COMPRESS_ZLIB or kObjectPieces.
    uint16_t compression = NOTES_COMPRESS_NONE;
    uint64_t size = 0;        // bytes of the original file
    uint64_t storedSize = 0;  // bytes stored (all bytes of the chunk rows, piece headers too)
};

// An object attached to a note in memory and not yet saved with it. Removes the object when
// the last holder lets go, unless a save claimed it.
class PendingObject {
public:
    PendingObject(std::shared_ptr<Database> db, int64_t id) : db_(std::move(db)), id_(id) {}
    ~PendingObject();
    PendingObject(const PendingObject&) = delete;
    PendingObject& operator=(const PendingObject&) = delete;
    int64_t id() const { return id_; }
    Database* db() const { return db_.get(); }
    void claim() { claimed_ = true; }
    bool claimed() const { return claimed_; }

private:
    std::shared_ptr<Database> db_;
    int64_t id_;
    bool claimed_ = false;
};

// Streams the file open at fd into a new pending object of db. Commits in batches so that the
// write lock is held briefly and the write-ahead log stays small; the commits do not wait for
// the disk, the save of the note that claims the object does (as for CopyObject).
NotesStatus WriteObjectFromFile(Database& db, int fd, bool compress, ObjectInfo* info);

// One object read from a database, within one read transaction: its description, then its
// data. Its first pieces are asked for before the description is read, so that a server
// answers both in one exchange.
class ObjectRead {
public:
    explicit ObjectRead(Database& db) : db_(db) {}
    ObjectRead(const ObjectRead&) = delete;
    ObjectRead& operator=(const ObjectRead&) = delete;
    // Begins the read: NOTES_OK with info() known, NOTES_ERR_OBJECT_NOT_FOUND or a failure.
    NotesStatus open(int64_t objectId);
    const ObjectInfo& info() const { return info_; }
    // Streams the object's data, decompressed, into fd (once, after open).
    NotesStatus toFile(int fd);

private:
    Database& db_;
    std::optional<Transaction> tx_;  // declared first: ends after the reader
    std::unique_ptr<PieceReader> pieces_;
    ObjectInfo info_;
};

// The status of a failed write of an extracted file (errno e): a full disk is
// NOTES_ERR_DB_FULL, a read-only file system NOTES_ERR_DB_READONLY, anything else
// NOTES_ERR_FILE_WRITE.
NotesStatus FileWriteStatus(int e);

// Copies an object as stored into a new pending object of dest.
NotesStatus CopyObject(Database& source, int64_t objectId, Database& dest, int64_t* newId);

NotesStatus GetObjectInfo(Database& db, int64_t objectId, ObjectInfo* info);

// Deletes an object and its chunks (inside the caller's transaction when one is open).
int DeleteObjectRows(Database& db, int64_t objectId);

// Removes pending objects whose owner process no longer exists.
NotesStatus CollectOrphanObjects(Database& db);

}  // namespace notes
