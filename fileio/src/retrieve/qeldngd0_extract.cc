// qeldngd0_extract.cc - the extraction of one block: a run of the body copied into a
// composite-data file of its own and written as plain text or through an export filter, and
// a file block's attachment written out of the note.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "retrieve/qeldngd0.h"
#include "retrieve/qeldngd0_scratch.h"
#include "frame/qeldnhost.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldngd0.cc";
constexpr size_t kBufferSize = 64000;
constexpr uint16_t kSigParagraph = 0x81;
constexpr uint16_t kSigText = 0xFF85;
constexpr uint32_t kTextHeader = 8;
constexpr uint32_t kFileNameLength = 8;  // in a "$FILE" value, type word counted
constexpr uint32_t kFileName = 38;
constexpr size_t kExportBlockSize = NOTES_MAXPATH;

// A locked value of an item, unlocked on every path.
class LockedValue {
public:
    explicit LockedValue(NotesBlockRef ref) : ref_(ref) {
        address_ = static_cast<const uint8_t*>(NotesBlockLock(ref));
    }
    ~LockedValue() {
        if (address_) NotesBlockUnlock(ref_);
    }
    const uint8_t* get() const { return address_; }

private:
    NotesBlockRef ref_;
    const uint8_t* address_ = nullptr;
};

// The database's statuses for stored data it found damaged (as opposed to missing).
bool Damaged(NotesStatus status) {
    const NotesStatus code = status & NOTES_ERR_MASK;
    return code == NOTES_ERR_OBJECT_DAMAGED || code == NOTES_ERR_ITEM_DAMAGED ||
           code == NOTES_ERR_NOTE_DAMAGED;
}

bool NullBlock(NotesBlockRef b) { return b.pool == NOTES_NULL_BLOCK_POOL && b.block == 0; }

// Opens the text output: a new file, else the existing one emptied. An existing empty file
// (the block's data file, just made) is not truncated again: on some file systems a
// truncation to zero makes the next close push the data to the disk at once.
File OpenTextOutput(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);  // document data: owner only
    if (fd < 0) {
        fd = ::open(path, O_WRONLY);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0))) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return File();
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) ::close(fd);
    return File(f);
}

}  // namespace

NotesStatus exportText(const char* record, uint16_t recordType, uint32_t recordLength,
                       void* context) {
    static constexpr const char* fn = "exportText";
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (!buffer) {
        FIO_TRACE(kTraceError, fn, "exportText(): memory allocation error");
        return NOTES_ERR_MEMORY;
    }
    auto* out = static_cast<std::FILE*>(context);
    // The output is text: every line break goes out as carriage return and line feed.
    if (recordType == kSigParagraph) {
        std::fputs("\r\n", out);
    } else if (recordType == kSigText && recordLength > kTextHeader) {
        const uint32_t n = recordLength - kTextHeader;
        const uint16_t got =
            OSTranslate(NOTES_XLATE_NOTES_TO_NATIVE, record + kTextHeader,
                        static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n), buffer.get(),
                        static_cast<uint16_t>(kBufferSize));
        for (uint16_t i = 0; i < got; ++i) {
            if (buffer[i] == '\0') std::fputs("\r\n", out);
            else std::fputc(buffer[i], out);
        }
    }
    return NOTES_OK;
}

int32_t exportCD(const char* module, const char* source, const char* destination,
                 int32_t option) {
    static constexpr const char* fn = "exportCD";
    FIO_TRACE(kTraceEntry, fn, "exportCD():");
    if (module == nullptr || source == nullptr || destination == nullptr ||
        std::strlen(source) >= kExportBlockSize) {
        FIO_TRACE(kTraceError, fn, "exportCD(): export library error");
        return -1;
    }
    Module filter;
    if (!filter.load(module)) {
        FIO_TRACE(kTraceError, fn, "exportCD(): DosLoadModule");
        return -1;
    }
    const auto entry = reinterpret_cast<CdExportEntry>(filter.ordinal(1));
    if (entry == nullptr) {
        FIO_TRACE(kTraceError, fn, "exportCD(): DosQueryProcAddr");
        return -1;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[kExportBlockSize]());
    if (!block) {
        FIO_TRACE(kTraceError, fn, "exportCD(): export library error");
        return -1;
    }
    std::memcpy(block.get(), source, std::strlen(source) + 1);
    if (entry(reinterpret_cast<QelExportBlock*>(block.get()), 2, 0, option, destination) != 0) {
        FIO_TRACE(kTraceError, fn, "exportCD(): export library error");
        return -1;
    }
    return 0;
}

int32_t extractBlock(std::FILE* file, int64_t start, int64_t length, const char* path,
                     int32_t throughFilter) {
    static constexpr const char* fn = "extractBlock";
    FIO_TRACE(kTraceEntry, fn, "extractBlock():");
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (!buffer) {
        FIO_TRACE(kTraceError, fn, "extractBlock(): memory allocation error");
        return -1;
    }
    ScratchFile scratch;
    if (!scratch.make()) {
        FIO_TRACE(kTraceError, fn, "extractBlock(): temporary file name creation error");
        return -1;
    }
    const char* copyName = scratch.name();
    // The copy goes on every path, the output of a failed filter or export included.
    auto fail = [&](const char* text) {
        FIO_TRACE(kTraceError, fn, text);
        scratch.discard();
        return -1;
    };
    {
        File copy(scratch.openForWriting());
        if (!copy) return fail("extractBlock(): output file createion error");
        const uint8_t type[2] = {0x01, 0x00};
        if (std::fwrite(type, 1, 2, copy.get()) != 2)
            return fail("extractBlock(): write error");
        if (std::fseek(file, static_cast<long>(start), SEEK_SET) != 0)
            return fail("extractBlock(): read error");
        int64_t left = length;
        while (left > 0) {
            const size_t want = left > static_cast<int64_t>(kBufferSize)
                                    ? kBufferSize
                                    : static_cast<size_t>(left);
            const size_t got = std::fread(buffer.get(), 1, want, file);
            if (got == 0) {
                if (std::ferror(file)) return fail("extractBlock(): read error");
                break;
            }
            if (std::fwrite(buffer.get(), 1, got, copy.get()) != got)
                return fail("extractBlock(): write error");
            left -= static_cast<int64_t>(got);
        }
        if (std::fclose(copy.release()) != 0) return fail("extractBlock(): write error");
    }
    if (throughFilter != 0) {
        if (exportCD("IXTIFF", copyName, path, 0) != 0) {
            DosDelete(path);  // a half-written picture is of no use
            return fail("extractBlock(): exportCD");
        }
    } else {
        File out = OpenTextOutput(path);
        if (!out) return fail("extractBlock(): output file open error");
        const NotesStatus status = EnumCompositeFile(copyName, exportText, out.get());
        const bool closed = std::fclose(out.release()) == 0;
        // A text cut off in the middle is not handed on as the block's data.
        if (status != NOTES_OK) {
            DosDelete(path);
            FIO_ERROR_MESSAGE(status);
            return fail("extractBlock(): exportText");
        }
        if (!closed) {
            DosDelete(path);
            return fail("extractBlock(): write error");
        }
    }
    scratch.discard();
    return 0;
}

int32_t attachedFileName(NotesBlockRef value, uint32_t valueLength, char* name) {
    static constexpr const char* fn = "attachedFileName";
    FIO_TRACE(kTraceEntry, fn, "attachedFileName()");
    if (NullBlock(value)) {
        FIO_TRACE(kTraceError, fn, "attachedFileName(): block id is NULL");
        return -1;
    }
    LockedValue v(value);
    if (v.get() == nullptr || valueLength < kFileName) {
        FIO_TRACE(kTraceError, fn, "attachedFileName(): bad file object");
        return -1;
    }
    const uint32_t n = v.get()[kFileNameLength] | (v.get()[kFileNameLength + 1] << 8);
    // A name beyond the buffer or the value is refused rather than cut or overrun.
    if (n >= kAttachNameSize || kFileName + n > valueLength) {
        FIO_TRACE(kTraceError, fn, "attachedFileName(): file name too long");
        return -1;
    }
    std::memcpy(name, v.get() + kFileName, n);
    name[n] = '\0';
    return 0;
}

namespace {

// The note's "$FILE" item of the attachment called name (with case). 0 found, 1 the note has
// no such attachment, -1 on failure, kDamagedData when the database reports an item damaged.
// fn names the caller in the traces.
int32_t findAttachment(NotesNoteHandle note, const char* name, const char* fn,
                       NotesBlockRef* item, NotesBlockRef* value, uint32_t* valueLength) {
    const std::string caller(fn);
    NotesStatus status = NSFItemInfo(note, "$FILE", NOTES_NAME_NUL_TERMINATED, item, nullptr,
                                     value, valueLength);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, fn, (caller + "(): NSFItemInfo").c_str());
        FIO_ERROR_MESSAGE(status);
        if (Damaged(status)) return kDamagedData;
        return (status & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND ? 1 : -1;
    }
    char attached[kAttachNameSize];
    for (;;) {
        if (attachedFileName(*value, *valueLength, attached) != 0) {
            FIO_TRACE(kTraceError, fn, (caller + "(): attachedFileName").c_str());
            return -1;
        }
        if (std::strcmp(attached, name) == 0) return 0;
        const NotesBlockRef previous = *item;
        status = NSFItemInfoNext(note, previous, "$FILE", NOTES_NAME_NUL_TERMINATED, item,
                                 nullptr, value, valueLength);
        if (status != NOTES_OK) {
            FIO_TRACE(kTraceError, fn, (caller + "(): NSFItemInfoNext").c_str());
            FIO_ERROR_MESSAGE(status);
            return (status & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND ? 1 : -1;
        }
    }
}

}  // namespace

int32_t extractFile(NotesNoteHandle note, const char* name, const char* path) {
    static constexpr const char* fn = "extractFile";
    FIO_TRACE(kTraceEntry, fn, "extractFile():");
    NotesBlockRef item{}, value{};
    uint32_t valueLength = 0;
    const int32_t found = findAttachment(note, name, fn, &item, &value, &valueLength);
    if (found != 0) return found == kDamagedData ? kDamagedData : -1;
    const NotesStatus status = NSFNoteExtractFile(note, item, path, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, fn, "extractFile(): NSFNoteExtractFile");
        FIO_ERROR_MESSAGE(status);
        // The reason on the console too: a damaged attachment or a full disk is not a
        // document that is missing, whatever code the retrieve gives.
        FIO_TRACE_NOTES_ERROR(status, "extractFile(): NSFNoteExtractFile");
        return Damaged(status) ? kDamagedData : -1;
    }
    return 0;
}

int32_t attachedFileSize(NotesNoteHandle note, const char* name, uint32_t* size) {
    static constexpr const char* fn = "attachedFileSize";
    FIO_TRACE(kTraceEntry, fn, "attachedFileSize():");
    *size = 0;
    NotesBlockRef item{}, value{};
    uint32_t valueLength = 0;
    const int32_t found = findAttachment(note, name, fn, &item, &value, &valueLength);
    if (found != 0) return found;
    LockedValue v(value);
    if (v.get() == nullptr || valueLength < NOTES_FILEOBJECT_SIZE) {
        FIO_TRACE(kTraceError, fn, "attachedFileSize(): bad file object");
        return kDamagedData;
    }
    const uint8_t* p = v.get() + NOTES_FILEOBJECT_OFFSET_FILE_SIZE;
    *size = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return 0;
}

}  // namespace qeldf
