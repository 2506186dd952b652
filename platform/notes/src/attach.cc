// attach.cc - file attachments: a $FILE item holding a file object (layout in inotes.h) and a
// data object streamed into the database; extraction streams the data back out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "note.h"
#include "notes_fault.h"

using namespace notes;

namespace {

// makeFileObject writes several fields at literal offsets, so these asserts stop the build if the
// constants and those numbers drift apart.
static_assert(NOTES_FILEOBJECT_SIZE == 38, "file object fixed part");
static_assert(NOTES_FILEOBJECT_OFFSET_NAME_LENGTH == 8 && NOTES_FILEOBJECT_OFFSET_NAME == 38,
              "callers read the name length at 8 and the name at 38");
// With an eight-byte NotesTime the size sits at 18 and the times at 22 and 30, ending at 38 where
// the name begins.
static_assert(NOTES_FILEOBJECT_OFFSET_FILE_SIZE + 4 + 2 * sizeof(NotesTime) == NOTES_FILEOBJECT_OFFSET_NAME,
              "two times between the size and the name");

// Sole owner of a descriptor, where a negative value means none. Copying is barred because two
// owners would close the same number twice, the second time perhaps hitting a file opened since.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership, so the destructor closes nothing and the caller can check the result of
    // close itself.
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// Works in whole microseconds and drops the rest: 1 s and 1999 ns become 1000001.
NotesTime fromTimespec(const struct timespec& ts) {
    return TimeFromMicros(static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}

void putTime(unsigned char* p, const NotesTime& t) {
    PutU32(p, t.word[0]);
    PutU32(p + 4, t.word[1]);
}

// The value is the 38-byte fixed part followed by the name without a terminator: "a.txt" gives 43
// bytes, with 5 stored at offset 8. The caller must pass a non-empty name whose length fits 16
// bits and an object ID that fits 32 bits, since the casts here would cut larger ones silently.
std::vector<unsigned char> makeFileObject(int64_t objectId, const std::string& name,
                                          uint16_t compression, uint32_t size,
                                          const struct stat& st) {
    std::vector<unsigned char> v(NOTES_FILEOBJECT_SIZE + name.size(), 0);
    PutU16(&v[0], NOTES_TYPE_OBJECT);
    PutU16(&v[2], NOTES_OBJECT_FILE);
    PutU32(&v[NOTES_FILEOBJECT_OFFSET_OBJECT_ID], static_cast<uint32_t>(objectId));
    PutU16(&v[NOTES_FILEOBJECT_OFFSET_NAME_LENGTH], static_cast<uint16_t>(name.size()));
    PutU16(&v[10], NOTES_HOST_POSIX);
    PutU16(&v[NOTES_FILEOBJECT_OFFSET_COMPRESSION], compression);
    // Becomes 1 when the owner has no write permission; group and other bits do not count.
    PutU16(&v[14], (st.st_mode & S_IWUSR) ? 0 : 1);
    PutU16(&v[16], 0);
    PutU32(&v[NOTES_FILEOBJECT_OFFSET_FILE_SIZE], size);
    // st_ctim is the last change of the inode's status, not a creation time.
    putTime(&v[22], fromTimespec(st.st_ctim));
    putTime(&v[30], fromTimespec(st.st_mtim));
    std::memcpy(&v[NOTES_FILEOBJECT_OFFSET_NAME], name.data(), name.size());
    return v;
}

// Checks a $FILE value and gives its object ID and name.
NotesStatus parseFileObject(const Item& it, int64_t* objectId, std::string* name) {
    if (it.type() != NOTES_TYPE_OBJECT) {
        return NOTES_ERR_ITEM_DATATYPE;
    }
    const auto& v = it.value;
    // Must come before the name length is read, as that field lies inside the fixed part.
    if (v.size() < NOTES_FILEOBJECT_SIZE) {
        return NOTES_ERR_FILEOBJECT_SHORT;
    }
    uint16_t nameLength = GetU16(&v[NOTES_FILEOBJECT_OFFSET_NAME_LENGTH]);
    // The stored length is held against the real size: a 43-byte value claiming a 6-byte name
    // needs 44 and is refused. Extra bytes after the name are accepted.
    if (NOTES_FILEOBJECT_SIZE + static_cast<size_t>(nameLength) > v.size()) {
        return NOTES_ERR_FILEOBJECT_SHORT;
    }
    *objectId = GetU32(&v[NOTES_FILEOBJECT_OFFSET_OBJECT_ID]);
    if (name) {
        name->assign(reinterpret_cast<const char*>(&v[NOTES_FILEOBJECT_OFFSET_NAME]), nameLength);
    }
    return NOTES_OK;
}

NotesStatus extract(Note* n, const Item& it, const char* outPath) {
    int64_t objectId = 0;
    if (NotesStatus s = parseFileObject(it, &objectId, nullptr)) {
        return s;
    }
    // The same preference as in NSFNoteAttachFile, because an object ID means something only in
    // the database it was written to.
    Database* db = n->objectDb ? n->objectDb.get() : n->db.get();
    if (!db) {
        return NOTES_ERR_OBJECT_NOT_FOUND;
    }
    ObjectRead read(*db);
    // Opened before the output file is touched, so a missing object leaves an existing file at
    // outPath as it was.
    if (NotesStatus s = read.open(objectId)) {
        return s;
    }
    // Truncated only when it holds something: on ext4 truncating a file (an empty one too)
    // and writing it again makes its close push the data to the disk at once, which a
    // temporary output (created empty just before) does not need.
    Fd out(::open(outPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        return FileWriteStatus(errno);
    }
    struct stat st{};
    if (::fstat(out.get(), &st) != 0 || (st.st_size > 0 && ::ftruncate(out.get(), 0) != 0)) {
        return NOTES_ERR_FILE_WRITE;
    }
    NotesStatus s = read.toFile(out.get());
    if (s != NOTES_OK) {
        // Leave no half file behind as if it were the attachment.
        if (::ftruncate(out.get(), 0) != 0) {
            // The write error replaces the read error here, since partial data may still be in the
            // file.
            s = NOTES_ERR_FILE_WRITE;
        }
        return s;
    }
    // Closed by hand because a delayed write error may show up only now, and the destructor would
    // ignore it.
    if (::close(out.release()) != 0) {
        return FileWriteStatus(errno);
    }
    return NOTES_OK;
}

}  // namespace

extern "C" {

// Arguments and the source file are checked before anything is written to the database. The object
// is written next, and the item naming it is appended last.
NotesStatus NSFNoteAttachFile(NotesNoteHandle note, const char* itemName, uint16_t itemNameLength,
                         const char* path, const char* attachName, uint16_t encoding) {
    NOTES_FAULT_POINT("NSFNoteAttachFile");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!itemName || !path || !*path) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    size_t itemLen = itemNameLength == NOTES_NAME_NUL_TERMINATED ? std::strlen(itemName) : itemNameLength;
    if (itemLen == 0 || itemLen > NOTES_MAX_ITEM_NAME) {
        return NOTES_ERR_ITEM_NAME;
    }
    bool compress;
    if (encoding == NOTES_ATTACH_ENCODING_COMPRESS) {
        compress = true;
    } else if (encoding == NOTES_ATTACH_ENCODING_AS_GIVEN || encoding == NOTES_ATTACH_ENCODING_PLAIN) {
        compress = false;
    } else {
        return NOTES_ERR_BAD_ENCODING;
    }
    std::string name;
    if (attachName) {
        name = attachName;
    } else {
        // "/tmp/a.txt" gives "a.txt"; a path ending in a slash gives an empty name, refused below.
        const char* slash = std::strrchr(path, '/');
        name = slash ? slash + 1 : path;
    }
    if (name.empty()) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    if (name.size() > 255) {
        return NOTES_ERR_PATH_TOO_LONG;
    }
    std::shared_ptr<Database> db = n->objectDb ? n->objectDb : n->db;
    if (!db) {
        return NOTES_ERR_NOTE_NO_DB;
    }
    Fd in(::open(path, O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return NOTES_ERR_FILE_OPEN;
    }
    struct stat st{};
    // Asks the open descriptor, not the path, so the mode and times belong to the very file being
    // read even if the path is replaced meanwhile.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return NOTES_ERR_FILE_OPEN;
    }
    // The file object stores the size in 32 bits, so 4294967295 bytes pass and one more is
    // refused.
    if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
        return NOTES_ERR_FILE_TOO_LARGE;
    }
    ObjectInfo info;
    if (NotesStatus s = WriteObjectFromFile(*db, in.get(), compress, &info)) {
        return s;
    }
    auto pending = std::make_shared<PendingObject>(db, info.id);  // removes it on any failure below
    // The ID is known only once the object is written; one above 32 bits would be cut in the file
    // object and point at another object.
    if (info.id > 0xFFFFFFFFll) {
        return NOTES_ERR_DB_FULL;
    }
    // Compression and size come from what was actually written, not from the requested encoding.
    std::vector<unsigned char> value =
        makeFileObject(info.id, name, FileObjectCompression(info.compression),
                       static_cast<uint32_t>(info.size), st);
    n->appendItem(std::string(itemName, itemLen),
                  NOTES_ITEM_SIGN | NOTES_ITEM_SEAL | NOTES_ITEM_SUMMARY, std::move(value));
    // The note now shares ownership, so the guard outlives this call instead of removing the
    // object on return.
    n->pending[info.id] = std::move(pending);
    return NOTES_OK;
}

NotesStatus NSFNoteExtractFile(NotesNoteHandle note, NotesBlockRef item, const char* outPath,
                          const void* decryptionKey) {
    NOTES_FAULT_POINT("NSFNoteExtractFile");
    (void)decryptionKey;  // attachments are not encrypted in this stand-in
    Note* n = NoteFromHandle(note);
    // A block is looked up within this note, so a reference carrying another note's handle is
    // refused.
    if (!n || item.pool != note) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!outPath || !*outPath) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    Item* it = n->findItem(item.block);
    if (!it) {
        return NOTES_ERR_ITEM_NOT_FOUND;
    }
    return extract(n, *it, outPath);
}

// Takes the first item whose stored name matches exactly, case included; later attachments of the
// same name are reachable only through NSFNoteExtractFile.
NotesStatus NSFNoteExtractFileByName(NotesNoteHandle note, const char* attachName, const char* outPath) {
    NOTES_FAULT_POINT("NSFNoteExtractFileByName");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!attachName || !outPath || !*outPath) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    for (const Item& it : n->items) {
        if (it.type() != NOTES_TYPE_OBJECT) {
            continue;
        }
        int64_t objectId = 0;
        std::string name;
        // A malformed file object is passed over, so it does not hide a good one further on.
        if (parseFileObject(it, &objectId, &name) == NOTES_OK && name == attachName) {
            return extract(n, it, outPath);
        }
    }
    return NOTES_ERR_ATTACHMENT_NOT_FOUND;
}

}  // extern "C"
