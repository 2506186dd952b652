// rel_docs.cc - documents of the reliability tests, stored, listed and checked through the
// exported calls of the archive library only.
#include "rel_docs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rel {

namespace {

// A small deterministic generator (xorshift), so a block's bytes follow from seq and index.
uint32_t Mix(uint32_t x) {
    // Zero maps to zero, so a zero seed would fill a block with zero bytes; the + 1 in BlocksOf
    // keeps document 0 off it.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

constexpr int32_t kFormats[] = {QELDF_FORMAT_TIF, QELDF_FORMAT_BMP, QELDF_FORMAT_PCL};

// The descriptor the library gives back for a block of a non-raw format.
std::string DefaultDdd(int32_t format) {
    // VerifyDocument compares this with the delivered descriptor in full, so each byte counts: the
    // format in the first four, 0xFF in the next four, zeros in the rest.
    std::string d(sizeof(QelDfDdd), '\0');
    std::memcpy(d.data(), &format, sizeof format);
    std::memset(d.data() + 4, 0xFF, 4);
    return d;
}

}  // namespace

std::vector<Block> BlocksOf(uint32_t seq) {
    std::vector<Block> blocks;
    const bool plain = seq >= kPlainBase;
    // Document 17 has 1 + 17 % 3 = 3 blocks, and (17 + b) % 3 gives 2, 0, 1: PCL, TIF, BMP.
    const uint32_t count = plain ? 1 : 1 + seq % 3;
    for (uint32_t b = 0; b < count; ++b) {
        Block block;
        block.format = plain ? QELDF_FORMAT_PCL : kFormats[(seq + b) % 3];
        // The sum wraps at 32 bits and is cut to 40 to 9039 bytes, or 40 to 999 when plain.
        // Document 1 has blocks of 40 + 2761 = 2801 and 40 + 7264 = 7304 bytes.
        const size_t size = 40 + (seq * 2654435761u + b * 40503u) % (plain ? 960 : 9000);
        // The signature counts towards size, as the loop below adds only what is left. The
        // explicit length 8 keeps the zero bytes, where a plain C string would end.
        if (block.format == QELDF_FORMAT_TIF) block.data.assign("II*\0\x08\0\0\0", 8);
        if (block.format == QELDF_FORMAT_BMP) block.data.assign("BM");
        uint32_t x = seq * 977u + b * 131u + 1u;
        while (block.data.size() < size) {
            x = Mix(x);
            block.data.push_back(static_cast<char>(x & 0xFF));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::string OwnerOf(uint32_t seq) { return "Owner " + std::to_string(seq % 5); }

std::string CommentOf(uint32_t seq) { return "rel " + std::to_string(seq); }

std::optional<uint32_t> SeqOfComment(const std::string& comment) {
    // Without the length test "rel " alone would parse as 0 and pass for document 0.
    if (comment.rfind("rel ", 0) != 0 || comment.size() == 4) return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(comment.c_str() + 4, &end, 10);
    // The number must run to the end of the text: "rel 17" gives 17, "rel 17x" stops at the x and
    // gives nothing.
    if (end == nullptr || *end != '\0' || v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(v);
}

int32_t StoreDocument(int32_t folder, uint32_t seq, int32_t* noteId) {
    const std::string owner = OwnerOf(seq), comment = CommentOf(seq);
    int32_t handle = 0;
    int32_t rc = qelDfStoreDoc(&folder, &handle, QELDF_DOCTYPE_BLOCKS, 0, 0, owner.data(),
                               static_cast<int32_t>(owner.size()), comment.data(),
                               static_cast<int32_t>(comment.size()));
    if (rc != DF_SUCCESS) return rc;
    const std::vector<Block> blocks = BlocksOf(seq);
    for (size_t i = 0; i < blocks.size(); ++i) {
        QelDfDdd ddd{};
        ddd.dataFormat = blocks[i].format;
        rc = qelDfStoreDDD(handle, 0, 0, &ddd);
        if (rc != DF_SUCCESS) return rc;
        const std::string& d = blocks[i].data;
        // An odd length leaves the extra byte to the second segment: 2801 bytes go as 1400 and
        // 1401.
        const size_t half = d.size() / 2;
        const bool last = i + 1 == blocks.size();
        rc = qelDfStoreData(handle, 1, 0, 0, d.data(), static_cast<int32_t>(half), nullptr);
        if (rc != DF_SUCCESS) return rc;
        int32_t id = 0;
        rc = qelDfStoreData(handle, 0, 1, last ? 1 : 0, d.data() + half,
                            static_cast<int32_t>(d.size() - half), &id);
        if (rc != DF_SUCCESS) return rc;
        // Set only once the last segment is stored, so a failed store leaves the caller's value
        // alone.
        if (last) *noteId = id;
    }
    return DF_SUCCESS;
}

std::string VerifyDocument(int32_t folder, int32_t noteId, uint32_t seq, int32_t* code) {
    int32_t dummy = 0;
    // rc is the caller's variable when one is given. When only the contents differ it ends as
    // DF_SUCCESS, and the returned text alone tells.
    int32_t& rc = code ? *code : dummy;
    rc = DF_SUCCESS;
    int32_t handle = 0;
    rc = qelDfRetrieveDoc(&folder, noteId, 1, 0, &handle, 0);
    if (rc != DF_SUCCESS) return "qelDfRetrieveDoc returned " + std::to_string(rc);
    const std::vector<Block> expected = BlocksOf(seq);
    std::vector<std::string> ddds, datas;
    std::vector<char> buffer(1500);
    for (int calls = 0; calls < 100000; ++calls) {
        // size goes in as the room in the buffer and comes back as the bytes delivered, so it is
        // set anew for each call.
        int32_t kind = -1, size = static_cast<int32_t>(buffer.size());
        QelDfSegmentFlags flags{};
        rc = qelDfRetrieveNext(handle, &kind, &flags, buffer.data(), &size);
        if (rc != DF_SUCCESS) return "qelDfRetrieveNext returned " + std::to_string(rc);
        if (kind == QELDF_KIND_DDD) {
            ddds.emplace_back(buffer.data(), static_cast<size_t>(size));
            // Each descriptor opens an empty data entry, so both vectors stay equally long and
            // later pieces join the newest block.
            datas.emplace_back();
        } else if (!datas.empty()) {
            datas.back().append(buffer.data(), static_cast<size_t>(size));
        } else {
            return "data before the first descriptor";
        }
        if (flags.endOfRange) break;
        // A document holds at most 3 * 9039 = 27117 bytes, so this many calls means the end flag
        // is not coming.
        if (calls + 1 == 100000) {
            qelDfAbortHandle(handle);
            qelDfRetrieveNext(handle, &kind, &flags, buffer.data(), &size);
            return "the retrieve does not end";
        }
    }
    // Checked first, because the loop below indexes ddds and datas by the expected count.
    if (datas.size() != expected.size()) {
        return std::to_string(datas.size()) + " blocks, " + std::to_string(expected.size()) +
               " stored";
    }
    for (size_t b = 0; b < expected.size(); ++b) {
        if (ddds[b] != DefaultDdd(expected[b].format)) {
            return "descriptor of block " + std::to_string(b + 1) + " differs";
        }
        if (datas[b] != expected[b].data) {
            return "block " + std::to_string(b + 1) + ": " + std::to_string(datas[b].size()) +
                   " bytes differ from the " + std::to_string(expected[b].data.size()) + " stored";
        }
    }
    return "";
}

int32_t ListDocuments(int32_t folder, std::vector<Listed>* out, int32_t portion) {
    out->clear();
    std::vector<QelDfDocDesc> buffer(static_cast<size_t>(portion));
    int32_t handle = QELDF_LIST_START;
    for (;;) {
        int32_t count = portion;
        int32_t rc = qelDfGetDocDescription(&folder, &handle, &count, buffer.data());
        if (rc != DF_SUCCESS) return rc;
        if (count < 0 || count > portion) return DF_FAILURE;
        for (int32_t i = 0; i < count; ++i) {
            const QelDfDocDesc& d = buffer[static_cast<size_t>(i)];
            Listed l;
            l.noteId = d.noteId;
            // A length beyond the field gives an empty text instead of a read past the field.
            l.owner.assign(d.owner, d.ownerLength <= sizeof d.owner ? d.ownerLength : 0);
            l.comment.assign(d.comment, d.commentLength <= sizeof d.comment ? d.commentLength : 0);
            l.blocks = d.blocks;
            out->push_back(std::move(l));
        }
        // Tested after the copy, so records that come with the final portion are kept.
        if (handle == QELDF_LIST_DONE) return DF_SUCCESS;
    }
}

int32_t ListFolders(std::vector<ListedFolder>* out, int32_t portion) {
    // As in ListDocuments, a call that fails midway leaves the portions read so far in out.
    out->clear();
    std::vector<QelDfFolderDesc> buffer(static_cast<size_t>(portion));
    int32_t handle = QELDF_LIST_START;
    for (;;) {
        int32_t count = portion;
        int32_t rc = qelDfGetFolderDescription(&handle, &count, buffer.data());
        if (rc != DF_SUCCESS) return rc;
        if (count < 0 || count > portion) return DF_FAILURE;
        for (int32_t i = 0; i < count; ++i) {
            const QelDfFolderDesc& d = buffer[static_cast<size_t>(i)];
            out->push_back({d.folderId, d.documentCount});
        }
        if (handle == QELDF_LIST_DONE) return DF_SUCCESS;
    }
}

}  // namespace rel
