// qeldngd0.cc - the three entry points of data extraction (block count, one block's data,
// one block's descriptor) and the walk that cuts a document body into its blocks.
#include "retrieve/qeldngd0.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "retrieve/qeldngd0_scratch.h"
#include "frame/qeldnhost.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldngd0.cc";
constexpr size_t kWindowSize = 64000;
constexpr int64_t kFirstRecord = 2;  // behind the data-type word

constexpr uint16_t kSigGraphic = 0x0099;
constexpr uint16_t kSigText = 0xFF85;
constexpr uint16_t kSigHotSpotBegin = 0xFFA9;
constexpr uint8_t kSigHotSpotEnd = 0xAA;
constexpr uint16_t kHotSpotFile = 4;
constexpr size_t kHotSpotNames = 12;
constexpr size_t kTextHeader = 8;
constexpr size_t kMaxName = kBlockNameSize - 1;

void TraceBodyError(const char* fn, const char* what) {
    const std::string text = std::string(fn) + "(): " + what;
    FIO_TRACE(kTraceError, fn, text.c_str());
}

// The body an entry point walks: the caller's, else one exported for this call alone.
class BodyFile {
public:
    // fn is the caller's name for its traces.
    bool make(const ExtractSource& source, const char* fn) {
        if (source.body != nullptr) {
            given_ = source.body;
            return true;
        }
        return own_.make(source.note, source.contentItem, fn);
    }
    const ExportedBody& body() const { return given_ != nullptr ? *given_ : own_; }

private:
    ExportedBody own_;
    const ExportedBody* given_ = nullptr;
};

enum class Kind { None, Text, Graphic, File };

// One record's header: signature and whole length (pad byte not counted).
struct Header {
    uint16_t signature;
    uint32_t length;
    uint32_t headerSize;
};

// Reads a record header at the file's position. 0 at the end of the file, 1 read, -1 damaged.
int ReadHeader(std::FILE* f, Header* h) {
    uint8_t b[6];
    const size_t got = std::fread(b, 1, 2, f);
    if (got == 0) return 0;
    if (got != 2) return -1;
    const uint8_t high = b[1];
    if (high == 0x00) {
        if (std::fread(b + 2, 1, 4, f) != 4) return -1;
        h->signature = static_cast<uint16_t>(b[0] | (b[1] << 8));
        h->length = static_cast<uint32_t>(b[2]) | (static_cast<uint32_t>(b[3]) << 8) |
                    (static_cast<uint32_t>(b[4]) << 16) | (static_cast<uint32_t>(b[5]) << 24);
        h->headerSize = 6;
    } else if (high == 0xFF) {
        if (std::fread(b + 2, 1, 2, f) != 2) return -1;
        h->signature = static_cast<uint16_t>(b[0] | (b[1] << 8));
        h->length = static_cast<uint32_t>(b[2] | (b[3] << 8));
        h->headerSize = 4;
    } else {
        h->signature = b[0];
        h->length = high;
        h->headerSize = 2;
    }
    return h->length < h->headerSize ? -1 : 1;
}

// Moves the stream from offset `at` to `to`, forward. A short step is read past (a seek
// costs a stream in memory a flush and a refill of its buffer); a longer one is a seek. Past
// the end of the file either way leaves the stream at its end, where the next header read
// finds nothing. False when the seek fails.
bool SkipTo(std::FILE* f, int64_t at, int64_t to) {
    constexpr int64_t kReadPast = 512;
    if (to >= at && to - at <= kReadPast) {
        uint8_t discard[kReadPast];
        (void)std::fread(discard, 1, static_cast<size_t>(to - at), f);
        return true;
    }
    return std::fseek(f, to, SEEK_SET) == 0;
}

bool Blank(const uint8_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] != 0 && text[i] != '\t' && text[i] != ' ') return false;
    return true;
}

// Takes one NUL-terminated name of at most 15 characters from [*p, end); false when it is
// unterminated or longer.
bool TakeName(const uint8_t** p, const uint8_t* end, char* name) {
    const uint8_t* q = *p;
    size_t n = 0;
    while (q + n < end && q[n] != 0) ++n;
    if (q + n >= end || n > kMaxName) return false;
    std::memcpy(name, q, n);
    name[n] = '\0';
    *p = q + n + 1;
    return true;
}

// The walk's state and its block endings.
struct Walk {
    std::FILE* file;
    int32_t block;
    char* out;
    int32_t mode;
    int64_t blockStart = kFirstRecord;
    int64_t blockLength = 0;
    Kind kind = Kind::None;
    int32_t blockNumber = 1;
    int32_t blocksAfter = 0;
    bool found = false;
    bool done = false;  // a name query answered
    char first[kBlockNameSize] = "";
    char second[kBlockNameSize] = "";
    bool descriptor = false;
    int32_t failure = -1;  // the walk's result when a block ending fails
    std::vector<WalkedBlock>* listing = nullptr;  // mode kWalkList: every block goes here
    bool optionalListing = false;  // a listing kept only if memory allows (the count's)
    bool listingLost = false;

    void list(BlockKind k) {
        if (listing == nullptr || listingLost) return;
        WalkedBlock b;
        b.number = blockNumber;
        b.kind = k;
        b.bodyBytes = blockLength;
        b.bodyStart = blockStart;
        if (k == BlockKind::File) {
            std::snprintf(b.attachName, kBlockNameSize, "%s", first);
            std::snprintf(b.name, kBlockNameSize, "%s", second);
        } else {
            std::snprintf(b.name, kBlockNameSize, "QELDxxx.%s",
                          k == BlockKind::Graphic ? "TIF" : "TXT");
        }
        if (!optionalListing) {
            listing->push_back(b);
            return;
        }
        try {
            listing->push_back(b);
        } catch (const std::bad_alloc&) {
            listingLost = true;  // the walk goes on; only its listing is not kept
        }
    }

    // A text or graphic block of blockLength bytes from blockStart. False on failure.
    bool endBlock(bool graphic) {
        list(graphic ? BlockKind::Graphic : BlockKind::Text);
        if (blockNumber == block) {
            if (mode == kWalkNameQuery) {
                std::snprintf(out, kBlockNameSize, "QELDxxx.%s", graphic ? "TIF" : "TXT");
                done = true;
                return true;
            }
            const long resume = std::ftell(file);
            if (extractBlock(file, blockStart, blockLength, out, graphic ? 1 : 0) != 0) {
                FIO_TRACE(kTraceError, "getData", "getData(): extractBlock");
                return false;
            }
            if (resume < 0 || std::fseek(file, resume, SEEK_SET) != 0) return false;
            found = true;
            blocksAfter = 0;
        } else {
            ++blocksAfter;
        }
        blockStart += blockLength;
        blockLength = 0;
        ++blockNumber;
        return true;
    }
    bool endFileBlock(NotesNoteHandle note) {
        list(BlockKind::File);
        if (blockNumber == block) {
            if (mode == kWalkNameQuery) {
                std::snprintf(out, kBlockNameSize, "%s", second);
                done = true;
                return true;
            }
            const int32_t rc = extractFile(note, first, out);
            if (rc != 0) {
                FIO_TRACE(kTraceError, "getData", "getData(): extractFile");
                failure = rc;
                return false;
            }
            found = true;
            blocksAfter = 0;
        } else {
            ++blocksAfter;
        }
        ++blockNumber;
        return true;
    }
};

}  // namespace

namespace {

// The walk over an open composite-data stream, read from its start.
// With `kept`, every block also goes into *kept, as far as memory allows: *kept is cleared
// when it could not hold them all.
int32_t WalkStream(NotesNoteHandle note, const File& file, int32_t block, char* out,
                   int32_t mode, std::vector<WalkedBlock>* listing = nullptr,
                   std::vector<WalkedBlock>* kept = nullptr) {
    static constexpr const char* fn = "getData";
    if (block > 0 && out == nullptr) return -1;
    Walk w{file.get(), block, out, mode};
    w.listing = listing;
    if (kept != nullptr) {
        w.listing = kept;
        w.optionalListing = true;
    }
    struct DropLost {
        Walk& w;
        std::vector<WalkedBlock>* kept;
        ~DropLost() {
            if (kept != nullptr && w.listingLost) kept->clear();
        }
    } dropLost{w, kept};
    auto damaged = [&] {
        FIO_TRACE(kTraceError, fn, "getData(): damaged record");
        return -1;
    };
    if (std::fseek(file.get(), kFirstRecord, SEEK_SET) != 0) return damaged();
    std::unique_ptr<uint8_t[]> body;
    for (;;) {
        Header h{};
        const int r = ReadHeader(file.get(), &h);
        if (r == 0) break;
        if (r < 0) return damaged();
        const int64_t occupied = static_cast<int64_t>(h.length) + (h.length & 1);
        const int64_t here = w.blockStart + w.blockLength;
        // The text of a text record and the names of a hotspot are read; the rest is skipped.
        const bool wantBody = (h.signature == kSigText && w.kind == Kind::None) ||
                              h.signature == kSigHotSpotBegin;
        const size_t bodyLength = h.length - h.headerSize;
        if (wantBody) {
            body.reset(new (std::nothrow) uint8_t[bodyLength + 1]);
            if (!body) {
                FIO_TRACE(kTraceError, fn, "getData(): memory allocation error");
                return -1;
            }
            if (std::fread(body.get(), 1, bodyLength, file.get()) != bodyLength) return damaged();
        }
        const int64_t at = here + h.headerSize + (wantBody ? static_cast<int64_t>(bodyLength) : 0);
        if (!SkipTo(file.get(), at, here + occupied)) return damaged();
        bool ok = true;
        if (h.signature == kSigGraphic) {
            if (w.kind == Kind::Text) ok = w.endBlock(false);
            else if (w.kind == Kind::Graphic) ok = w.endBlock(true);
            if (w.kind != Kind::File) w.kind = Kind::Graphic;
            w.blockLength += occupied;
        } else if (h.signature == kSigText) {
            if (w.kind == Kind::Graphic) {
                ok = w.endBlock(true);
                w.kind = Kind::None;
            }
            w.blockLength += occupied;
            if (ok && !w.done && w.kind == Kind::None) {
                if (!wantBody) {  // the block just ended: the text is read now
                    body.reset(new (std::nothrow) uint8_t[bodyLength + 1]);
                    if (!body || std::fseek(file.get(), here + h.headerSize, SEEK_SET) != 0 ||
                        std::fread(body.get(), 1, bodyLength, file.get()) != bodyLength ||
                        std::fseek(file.get(), here + occupied, SEEK_SET) != 0)
                        return damaged();
                }
                const size_t textOffset = kTextHeader - h.headerSize;
                const size_t n = bodyLength > textOffset ? bodyLength - textOffset : 0;
                if (Blank(body.get() + (bodyLength > textOffset ? textOffset : 0), n)) {
                    w.blockStart += w.blockLength;
                    w.blockLength = 0;
                } else {
                    w.kind = Kind::Text;
                }
            }
        } else if (h.signature == kSigHotSpotBegin && bodyLength >= 2 &&
                   (body[0] | (body[1] << 8)) == kHotSpotFile) {
            if (w.kind != Kind::None) ok = w.endBlock(w.kind == Kind::Graphic);
            if (ok && !w.done) {
                const size_t namesOffset = kHotSpotNames - h.headerSize;
                const uint8_t* p = body.get() + std::min(namesOffset, bodyLength);
                const uint8_t* end = body.get() + bodyLength;
                if (bodyLength < namesOffset || !TakeName(&p, end, w.first) ||
                    !TakeName(&p, end, w.second)) {
                    FIO_TRACE(kTraceError, fn, "getData(): bad hotspot name");
                    return -1;
                }
                w.descriptor = std::strncmp(w.first, "DDD.", 4) == 0 &&
                               std::strcmp(w.second, "DDD") == 0;
                w.kind = Kind::File;
            }
            w.blockLength += occupied;
        } else if (h.signature == kSigHotSpotEnd && w.kind == Kind::File) {
            w.blockLength += occupied;
            if (!w.descriptor) ok = w.endFileBlock(note);
            w.blockStart += w.blockLength;
            w.blockLength = 0;
            w.kind = Kind::None;
        } else {
            w.blockLength += occupied;
        }
        if (!ok) return w.failure;
        if (w.done) return 0;
    }
    if (w.blockLength != 0) {
        if (!w.endBlock(w.kind == Kind::Graphic)) return -1;
        if (w.done) return 0;
    }
    if (block > 0 && !w.found) {
        FIO_TRACE(kTraceError, fn, "getData(): block not found");
        return -1;
    }
    return w.blocksAfter;
}

}  // namespace

int32_t getData(NotesNoteHandle note, const char* cdFile, int32_t block, char* out,
                int32_t mode) {
    static constexpr const char* fn = "getData";
    FIO_TRACE(kTraceEntry, fn, "getData():");
    std::unique_ptr<char[]> window(new (std::nothrow) char[kWindowSize]);
    if (!window) {
        FIO_TRACE(kTraceError, fn, "getData(): memory allocation error");
        return -1;
    }
    File file(cdFile ? std::fopen(cdFile, "rb") : nullptr);
    if (!file) {
        FIO_TRACE(kTraceError, fn, "getData(): file open error");
        return -1;
    }
    // Records are read through a window of the file; a record that crosses its end is read
    // whole all the same.
    std::setvbuf(file.get(), window.get(), _IOFBF, kWindowSize);
    return WalkStream(note, file, block, out, mode);
}

namespace {

// What a walk of the body for that block would do, answered from the blocks its first walk
// found: the same result, the same extraction, without reading the body again.
int32_t AnswerFromWalk(NotesNoteHandle note, const ExportedBody& body,
                       const std::vector<WalkedBlock>& blocks, int32_t block, char* out,
                       int32_t mode) {
    static constexpr const char* fn = "getData";
    if (block > 0 && out == nullptr) return -1;
    const auto count = static_cast<int32_t>(blocks.size());
    if (block <= 0) return count;
    if (block > count) {
        FIO_TRACE(kTraceError, fn, "getData(): block not found");
        return -1;
    }
    const WalkedBlock& b = blocks[static_cast<size_t>(block - 1)];
    if (mode == kWalkNameQuery) {
        std::snprintf(out, kBlockNameSize, "%s", b.name);
        return 0;
    }
    if (b.kind == BlockKind::File) {
        const int32_t rc = extractFile(note, b.attachName, out);
        if (rc != 0) {
            FIO_TRACE(kTraceError, fn, "getData(): extractFile");
            return rc;
        }
        return count - block;
    }
    File file(body.open());
    if (!file) {
        FIO_TRACE(kTraceError, fn, "getData(): file open error");
        return -1;
    }
    if (extractBlock(file.get(), b.bodyStart, b.bodyBytes, out,
                     b.kind == BlockKind::Graphic ? 1 : 0) != 0) {
        FIO_TRACE(kTraceError, fn, "getData(): extractBlock");
        return -1;
    }
    return count - block;
}

}  // namespace

int32_t getData(NotesNoteHandle note, const ExportedBody& body, int32_t block, char* out,
                int32_t mode) {
    static constexpr const char* fn = "getData";
    FIO_TRACE(kTraceEntry, fn, "getData():");
    if (const std::vector<WalkedBlock>* blocks = body.walked())
        return AnswerFromWalk(note, body, *blocks, block, out, mode);
    File file(body.open());
    if (!file) {
        FIO_TRACE(kTraceError, fn, "getData(): file open error");
        return -1;
    }
    if (block != 0 || mode != kWalkExtract) return WalkStream(note, file, block, out, mode);
    // The count walks the whole body: what it finds is kept for the calls that follow.
    std::vector<WalkedBlock> blocks;
    const int32_t n = WalkStream(note, file, 0, nullptr, mode, nullptr, &blocks);
    if (n >= 0 && static_cast<size_t>(n) == blocks.size()) body.keepWalk(std::move(blocks));
    return n;
}

struct ExportedBody::Impl {
    ScratchFile file;
    std::vector<uint8_t> bytes;
    bool held = false;  // bytes hold the whole body; the file is given up
    std::vector<WalkedBlock> blocks;
    bool walked = false;  // blocks hold what the count's walk found
};

ExportedBody::ExportedBody() : impl_(new Impl) {}
ExportedBody::~ExportedBody() { delete impl_; }

bool ExportedBody::make(NotesNoteHandle note, const char* contentItem, const char* fn) {
    impl_->held = false;
    impl_->bytes.clear();
    impl_->walked = false;
    impl_->blocks.clear();
    if (!impl_->file.make()) {
        TraceBodyError(fn, "temporary file creation error");
        return false;
    }
    uint32_t size = 0;
    const NotesStatus status =
        MailGetMessageBodyComposite(note, contentItem, impl_->file.name(), &size);
    if (status != NOTES_OK) {
        TraceBodyError(fn, "MailGetMessageBodyComposite");
        FIO_ERROR_MESSAGE(status);
        impl_->file.discard();
        return false;
    }
    // Walked from memory from now on; only when memory is short is the file kept and read.
    impl_->held = impl_->file.readAll(&impl_->bytes) && !impl_->bytes.empty();
    if (impl_->held) impl_->file.discard();
    return true;
}

std::FILE* ExportedBody::open() const {
    if (impl_->held) return OpenMemoryStream(impl_->bytes);
    const char* name = impl_->file.name();
    return name[0] != '\0' ? std::fopen(name, "rb") : nullptr;
}

const std::vector<WalkedBlock>* ExportedBody::walked() const {
    return impl_->walked ? &impl_->blocks : nullptr;
}

void ExportedBody::keepWalk(std::vector<WalkedBlock>&& blocks) const {
    impl_->blocks = std::move(blocks);
    impl_->walked = true;
}

int32_t qelGetBlockNumber(const ExtractSource& source) {
    static constexpr const char* fn = "qelGetBlockNumber";
    FIO_TRACE(kTraceEntry, fn, "qelGetBlockNumber():");
    BodyFile body;
    if (!body.make(source, fn)) return -1;
    const int32_t n = getData(source.note, body.body(), 0, nullptr, kWalkExtract);
    if (n < 0) FIO_TRACE(kTraceError, fn, "qelGetBlockNumber(): getData");
    return n;
}

int32_t listBlocks(const ExtractSource& source, std::vector<WalkedBlock>* blocks) {
    static constexpr const char* fn = "listBlocks";
    FIO_TRACE(kTraceEntry, fn, "listBlocks():");
    blocks->clear();
    BodyFile body;
    if (!body.make(source, fn)) return -1;
    File file(body.body().open());
    if (!file) {
        FIO_TRACE(kTraceError, fn, "listBlocks(): file open error");
        return -1;
    }
    if (WalkStream(source.note, file, 0, nullptr, kWalkList, blocks) < 0) {
        FIO_TRACE(kTraceError, fn, "listBlocks(): getData");
        return -1;
    }
    return 0;
}

int32_t qelGetData(const ExtractSource& source, int32_t block, const char* path) {
    static constexpr const char* fn = "qelGetData";
    FIO_TRACE(kTraceEntry, fn, "qelGetData():");
    if (block <= 0 || path == nullptr) {
        FIO_TRACE(kTraceError, fn, "qelGetData(): invalid block number");
        return -1;
    }
    BodyFile body;
    if (!body.make(source, fn)) return -1;
    std::string out(path);  // the walk's output is writable; the path is taken whole
    const int32_t after = getData(source.note, body.body(), block, out.data(), kWalkExtract);
    if (after < 0) {
        FIO_TRACE(kTraceError, fn, "qelGetData(): getData");
        return after == kDamagedData ? kDamagedData : -1;
    }
    return after == 0 ? 1 : 0;
}

namespace {

bool SameType(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

int32_t qelGetDDD(const ExtractSource& source, int32_t block, uint8_t* ddd, int32_t* size) {
    static constexpr const char* fn = "qelGetDDD";
    FIO_TRACE(kTraceEntry, fn, "qelGetDDD():");
    if (block <= 0) {
        FIO_TRACE(kTraceError, fn, "qelGetDDD(): invalid block number");
        return -1;
    }
    if (ddd == nullptr) {
        FIO_TRACE(kTraceError, fn, "qelGetDDD(): DDD pointer is NULL");
        return -1;
    }
    // The buffer must hold the whole descriptor.
    if (size == nullptr || *size < kDddSize) {
        FIO_TRACE(kTraceError, fn, "qelGetDDD(): DDD buffer too small");
        return -1;
    }
    char name[kBlockNameSize] = "";
    {
        BodyFile body;
        if (!body.make(source, fn)) return -1;
        if (getData(source.note, body.body(), block, name, kWalkNameQuery) < 0) {
            FIO_TRACE(kTraceError, fn, "qelGetDDD(): getData");
            return -1;
        }
    }
    return dddOfBlockName(source.note, name, ddd, size);
}

int32_t dddOfBlockName(NotesNoteHandle note, const char* name, uint8_t* ddd, int32_t* size) {
    static constexpr const char* fn = "qelGetDDD";
    const char* dot = std::strrchr(name, '.');
    const char* type = dot ? dot + 1 : "";
    const bool needsStored = SameType(type, "IMG") || SameType(type, "BLA") ||
                             SameType(type, "BLT") || SameType(type, "BLP");
    const int32_t r = getDDD(note, name, ddd, size);
    if (r == 0) return 0;
    if (r < 0 || needsStored) {
        FIO_TRACE(kTraceError, fn, "qelGetDDD(): getDDD");
        return -1;
    }
    if (setDDD(type, ddd, size) != 0) {
        FIO_TRACE(kTraceError, fn, "qelGetDDD(): setDDD");
        return -1;
    }
    return 0;
}

}  // namespace qeldf
