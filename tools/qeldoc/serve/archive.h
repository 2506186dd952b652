// The archive as the web view uses it: every call into libqeldf made one at a time under one
// lock; of a document only its outline (descriptors, sizes, pages) and the pages and
// thumbnails made from it are cached, a block is read when it is needed, and never more than
// one block of a document is held at once; the cache is dropped for a document whenever it
// changes.
//
// Why one lock: the library takes no locks and keeps its state per process, so calls from
// the server's worker threads must not overlap. A sequence (a store, a retrieve) takes the
// lock for each of its calls, not for its whole length, so a large document's segments
// interleave with the calls of other requests; receiving and sending bytes over the network,
// decoding and PNG encoding all happen outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cache.h"
#include "spool.h"
#include "qeldf.h"

namespace qeldoc::serve {

// What the document view shows of a block without its bytes. Picture blocks are read once
// for the outline, to count their pages; the bytes are not kept.
struct BlockOutline {
  int32_t number = 0;  // from 1
  QelDfDdd ddd{};
  uint64_t bytes = 0;
  uint32_t pages = 0;    // a picture block's pages; 0 otherwise
  std::string problem;   // why a picture block cannot be shown; empty when it can
};

struct DocumentOutline {
  int32_t folder = 0, note = 0;
  std::vector<BlockOutline> blocks;
};

// One file of an upload: its name (for messages), its descriptor and its bytes, kept in a
// temporary file until they are stored.
struct UploadFile {
  std::string name;
  QelDfDdd ddd{};
  std::unique_ptr<SpoolFile> data;
};

using Bytes = std::vector<uint8_t>;

class Archive {
 public:
  Archive();

  std::vector<QelDfFolderDesc> Folders();
  // A folder's documents. A document whose creation time, size or block count differs from
  // what an earlier listing saw, or that is gone, has changed behind the server's back: its
  // cache is dropped.
  std::vector<QelDfDocDesc> Documents(int32_t folder);
  // The document's blocks as the view shows them, cached. Reading it holds at most one block
  // in memory (a picture block while its pages are counted).
  // firstPicture, when given, receives the bytes of the first picture block if the document is
  // read now (it stays empty when the outline was cached).
  std::shared_ptr<const DocumentOutline> Outline(int32_t folder, int32_t note, Bytes* firstPicture = nullptr);

  // A retrieve of blocks first..last (last 0: to the end) read piece by piece: descriptors and
  // data segments as the library hands them over. Each call takes the library's lock on its
  // own; the retrieve is aborted when the reader goes before the end.
  class Retrieval {
   public:
    // Opens the retrieve. Throws LibraryError.
    Retrieval(Archive& archive, int32_t folder, int32_t note, int32_t first, int32_t last);
    ~Retrieval();
    Retrieval(const Retrieval&) = delete;
    Retrieval& operator=(const Retrieval&) = delete;
    bool ended() const { return !open_; }
    // The next piece into piece (its room used again, so that a long retrieve allocates once)
    // and its kind (QELDF_KIND_DDD or QELDF_KIND_DATA). Throws LibraryError.
    void Next(int32_t& kind, std::vector<char>& piece);

   private:
    Archive& archive_;
    int32_t folder_, note_, handle_ = 0;
    bool open_ = false;
  };

  // One block read segment by segment, for a download: nothing of it is kept.
  class BlockReader {
   public:
    // Opens the retrieve of the block and reads its descriptor. Throws LibraryError.
    BlockReader(Archive& archive, int32_t folder, int32_t note, int32_t block);
    const QelDfDdd& ddd() const { return ddd_; }
    bool ended() const { return retrieval_.ended(); }
    // The next segment of the block's data (valid until the next call); empty at its end.
    // Throws LibraryError.
    const std::vector<char>& Next();

   private:
    Retrieval retrieval_;
    std::vector<char> segment_;
    QelDfDdd ddd_{};
  };

  // The environment's user, the owner of new folders and documents unless one is given.
  std::string User();
  // Creates a folder under the lowest free ID, which must not be the public folder 0 unless
  // publicFolder (as `qeldoc folder create --public`); its ID, and in keptTitle the title as
  // the library kept it (it cuts long ones).
  int32_t CreateFolder(const std::string& owner, const std::string& title, bool publicFolder, std::string& keptTitle);
  void ChangeFolder(int32_t folder, const std::optional<std::string>& owner, const std::optional<std::string>& title);
  void DeleteFolder(int32_t folder);

  // Stores the files as one document (type 1: a block per file; 2: one file), a segment at a
  // time; its note ID.
  int32_t Store(int32_t folder, int32_t type, const std::string& owner, const std::string& comment,
                const std::vector<UploadFile>& files);
  void ChangeDocument(int32_t folder, int32_t note, const std::optional<std::string>& owner,
                      const std::optional<std::string>& comment);
  void DeleteDocument(int32_t folder, int32_t note);
  // Copies (or moves) a document into target; the new document's note ID.
  int32_t CopyOrMove(int32_t folder, int32_t note, int32_t target, bool newTime, bool move);

  // PNG of page `page` of block `block`, full size or as a thumbnail; cached (*cached says
  // whether it came from the cache). blockBytes: the block's bytes when they are at hand (not
  // empty), else the block is retrieved. Throws NotAPicture, LibraryError.
  std::shared_ptr<const Bytes> PagePng(int32_t folder, int32_t note, int32_t block, uint32_t page, bool thumbnail,
                                       bool* cached, Bytes* blockBytes = nullptr);
  // Thumbnail of the first page of the document's first picture block; null when it has none.
  std::shared_ptr<const Bytes> DocumentThumbnail(int32_t folder, int32_t note, bool* cached);

  // Drops everything cached of a document.
  void Forget(int32_t folder, int32_t note);
  // Drops everything cached whose key starts with prefix (a DocumentKey, or a folder's "F/").
  void Forget(const std::string& prefix);

 private:
  template <typename F>
  auto Call(F&& f) {
    std::lock_guard<std::mutex> hold(library_);
    return f();
  }
  const BlockOutline& BlockOf(const DocumentOutline& doc, int32_t block);
  // The bytes of one block, read whole (a picture to decode).
  Bytes ReadBlock(int32_t folder, int32_t note, int32_t block);

  std::mutex library_;
  Cache<DocumentOutline> outlines_;
  Cache<Bytes> images_;
  std::mutex stampsLock_;
  std::unordered_map<std::string, std::string> stamps_;  // DocumentKey -> created/size/blocks
};

}  // namespace qeldoc::serve
