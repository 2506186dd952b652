// The web view's calls into the archive library and its caches (see archive.h).
#include "archive.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "failure.h"
#include "library.h"
#include "listings.h"
#include "png_encode.h"
#include "render.h"

namespace qeldoc::serve {
namespace {

// Budgets are counted in the costs handed to Put: an estimate per outline, the PNG size plus 64
// for an image.
constexpr size_t kOutlineBudget = size_t{16} << 20;    // document outlines
constexpr size_t kImageBudget = size_t{256} << 20;     // PNG pages and thumbnails
constexpr size_t kSegment = 64 * 1024;                 // bytes per store or retrieve call

int32_t Length(const std::string& s) { return static_cast<int32_t>(s.size()); }

// Fingerprint by which Documents notices a changed document. The creation field is copied at its
// full width, since it need not end in a null. A change that leaves creation, size and block count
// alike goes unnoticed.
std::string Stamp(const QelDfDocDesc& d) {
  return std::string(d.created, sizeof d.created) + "/" + std::to_string(d.size) + "/" + std::to_string(d.blocks);
}

}  // namespace

Archive::Archive() : outlines_(kOutlineBudget), images_(kImageBudget) {}

std::vector<QelDfFolderDesc> Archive::Folders() {
  return Call([] { return AllFolders(); });
}

// Listing a folder also refreshes the caches: the fresh stamps are compared with those of the last
// listing, and whatever changed or vanished in between is forgotten.
std::vector<QelDfDocDesc> Archive::Documents(int32_t folder) {
  std::vector<QelDfDocDesc> docs = Call([folder] { return AllDocuments(folder); });
  std::vector<std::string> changed;
  {
    // Guards stamps_ only; the keys to forget are gathered here and dropped from the caches after
    // the lock is released.
    std::lock_guard<std::mutex> hold(stampsLock_);
    std::unordered_map<std::string, std::string> listed;
    for (const QelDfDocDesc& d : docs) listed[DocumentKey(folder, static_cast<int32_t>(d.noteId))] = Stamp(d);
    // The slash keeps folder 1 from matching keys of folder 12. This relies on DocumentKey
    // starting with the folder number and a slash.
    const std::string folderKey = std::to_string(folder) + "/";
    for (auto it = stamps_.begin(); it != stamps_.end();) {
      auto now = listed.find(it->first);
      // Entries of other folders stay, as this listing says nothing about them.
      if (it->first.compare(0, folderKey.size(), folderKey) != 0 || (now != listed.end() && now->second == it->second)) {
        ++it;
        continue;
      }
      changed.push_back(it->first);  // changed or gone
      it = stamps_.erase(it);
    }
    // Entries with a differing stamp were erased above, so emplace only adds new or changed
    // documents and leaves equal ones as they are.
    for (auto& [key, stamp] : listed) stamps_.emplace(key, stamp);
  }
  for (const std::string& key : changed) {
    Forget(key);
  }
  return docs;
}

// firstPicture, if given, is filled only when the outline is built here; on a cache hit it stays
// as it was, so callers must cope with it being empty.
std::shared_ptr<const DocumentOutline> Archive::Outline(int32_t folder, int32_t note, Bytes* firstPicture) {
  const std::string key = DocumentKey(folder, note) + "outline";
  if (auto found = outlines_.Find(key)) return found;

  auto doc = std::make_shared<DocumentOutline>();
  doc->folder = folder;
  doc->note = note;
  // One retrieve of the whole document, its data counted as it passes; only a picture block
  // is gathered, to count its pages, and let go at the next descriptor.
  Retrieval retrieval(*this, folder, note, 1, 0);
  Bytes picture;
  bool handedOver = false;  // the first picture block's bytes, to firstPicture
  // Closes the block read last. It runs when the next descriptor arrives and once more after the
  // loop, because no descriptor follows the last block. It does nothing before the first block or
  // after one that is not a picture.
  auto countPages = [&] {
    if (doc->blocks.empty() || !IsPictureFormat(doc->blocks.back().ddd.dataFormat)) return;
    BlockOutline& b = doc->blocks.back();
    try {
      // A picture that cannot be read becomes a problem noted on its block, and the rest of the
      // outline is still built.
      b.pages = PageCount(b.ddd.dataFormat, picture);
    } catch (const NotAPicture& e) {
      b.problem = e.what();
    }
    // The swap takes the bytes away, so it has to follow PageCount. The flag is set even if the
    // count failed, so a later picture never replaces the first.
    if (firstPicture && !handedOver) firstPicture->swap(picture);
    handedOver = true;
    // Swapping with an empty temporary gives the memory back, which clear() would not, so at most
    // one picture block is held at a time.
    Bytes().swap(picture);
  };
  std::vector<char> piece;
  while (!retrieval.ended()) {
    int32_t kind = -1;
    retrieval.Next(kind, piece);
    if (kind == QELDF_KIND_DDD) {
      // Must come before push_back, since countPages works on blocks.back().
      countPages();
      BlockOutline b;
      b.number = static_cast<int32_t>(doc->blocks.size()) + 1;
      // Copies no more than both sides hold: a shorter descriptor fills just the front of ddd, a
      // longer one is cut.
      std::memcpy(&b.ddd, piece.data(), std::min(sizeof b.ddd, piece.size()));
      doc->blocks.push_back(std::move(b));
    } else if (kind == QELDF_KIND_DATA && !doc->blocks.empty()) {
      doc->blocks.back().bytes += piece.size();
      if (IsPictureFormat(doc->blocks.back().ddd.dataFormat)) picture.insert(picture.end(), piece.begin(), piece.end());
    } else {
      throw std::runtime_error(fmt::format("the library delivered a piece of kind {} out of order", kind));
    }
  }
  countPages();
  // Reached only after the whole document was read, so an outline broken off by an exception is
  // not cached. The cost is a rough size per block, not an exact count.
  outlines_.Put(key, doc, 64 + doc->blocks.size() * (sizeof(BlockOutline) + 64));
  return doc;
}

std::string Archive::User() {
  return Call([] { return EnvironmentUser(); });
}

// open_ is set only once the library has accepted the retrieve. If the call fails, the constructor
// throws and no destructor runs, so there is nothing to abort.
Archive::Retrieval::Retrieval(Archive& archive, int32_t folder, int32_t note, int32_t first, int32_t last)
    : archive_(archive), folder_(folder), note_(note) {
  archive_.Call([&] {
    Check(qelDfRetrieveDoc(&folder, note, first, last, &handle_, 0),
          first == last ? fmt::format("retrieving block {} of document {} in folder {}", first, note, folder)
                        : fmt::format("retrieving document {} of folder {}", note, folder));
  });
  open_ = true;
}

Archive::Retrieval::~Retrieval() {
  // An early end aborts the retrieve, so that its temporary files go.
  if (open_) archive_.Call([this] { return qelDfAbortHandle(handle_); });
}

// Delivers one piece, descriptor or data, and shrinks segment to the bytes received. size goes in
// as the room available and comes back as the length used. The piece that carries endOfRange is
// still valid; only a further call is an error.
void Archive::Retrieval::Next(int32_t& kind, std::vector<char>& segment) {
  if (!open_) throw std::logic_error("a retrieve read past its end");
  segment.resize(kSegment);
  int32_t size = static_cast<int32_t>(segment.size());
  QelDfSegmentFlags flags{};
  open_ = false;  // a failed call ends the retrieve itself
  archive_.Call([&] {
    Check(qelDfRetrieveNext(handle_, &kind, &flags, segment.data(), &size),
          fmt::format("reading document {} of folder {}", note_, folder_));
  });
  open_ = !flags.endOfRange;
  segment.resize(static_cast<size_t>(size));
}

// Asks for a range of one block and consumes its descriptor at once, so that Next yields data
// alone. If the checks below throw, the retrieval_ member is already built and its destructor ends
// the retrieve.
Archive::BlockReader::BlockReader(Archive& archive, int32_t folder, int32_t note, int32_t block)
    : retrieval_(archive, folder, note, block, block) {
  int32_t kind = -1;
  retrieval_.Next(kind, segment_);  // the descriptor comes first
  if (kind != QELDF_KIND_DDD || segment_.size() < sizeof ddd_)
    throw std::runtime_error("the library sent no descriptor before the block");
  std::memcpy(&ddd_, segment_.data(), sizeof ddd_);
}

// The returned reference is to segment_, which the next call overwrites. After the end it is
// empty.
const std::vector<char>& Archive::BlockReader::Next() {
  segment_.clear();
  if (retrieval_.ended()) return segment_;
  int32_t kind = -1;
  retrieval_.Next(kind, segment_);
  if (kind != QELDF_KIND_DATA) throw std::runtime_error(fmt::format("the library delivered a piece of kind {} in a block", kind));
  return segment_;
}

Bytes Archive::ReadBlock(int32_t folder, int32_t note, int32_t block) {
  BlockReader reader(*this, folder, note, block);
  Bytes bytes;
  while (!reader.ended()) {
    const std::vector<char>& segment = reader.Next();
    bytes.insert(bytes.end(), segment.begin(), segment.end());
  }
  return bytes;
}

// Checking, creating and reading back run inside a single Call, so no other call through this
// Archive can take the free ID in between. If folder 0 exists, publicFolder has no effect.
int32_t Archive::CreateFolder(const std::string& owner, const std::string& title, bool publicFolder,
                              std::string& keptTitle) {
  int32_t id = -1;
  Call([&] {
    // A new folder takes the lowest free ID; with folder 0 gone that is 0, the public folder
    // that mail goes to. Nobody is given that by surprise.
    bool publicFree = true;
    for (const QelDfFolderDesc& f : AllFolders())
      if (f.folderId == 0) publicFree = false;
    if (publicFree && !publicFolder)
      Usage("the lowest free folder ID is 0, the public folder that mail goes to; create it on purpose "
            "with \"public\": true");
    Check(qelDfCreateFolder(0, 0, owner.data(), Length(owner), title.data(), Length(title), &id, 0),
          "creating the folder");
    // The title is read back because the library may keep it differently from what was asked; the
    // requested text stands if the new folder is not listed.
    keptTitle = title;
    for (const QelDfFolderDesc& f : AllFolders())
      if (f.folderId == id) keptTitle = FieldText(f.title, sizeof f.title);
  });
  return id;
}

void Archive::ChangeFolder(int32_t folder, const std::optional<std::string>& owner,
                           const std::optional<std::string>& title) {
  Call([&] {
    // An empty text with a non-null pointer empties the field; null leaves it.
    Check(qelDfChangeFolderDesc(&folder, owner ? owner->c_str() : nullptr, owner ? Length(*owner) : 0,
                                title ? title->c_str() : nullptr, title ? Length(*title) : 0),
          fmt::format("changing folder {}", folder));
  });
}

// The prefix covers the outlines and images of every document in the folder.
void Archive::DeleteFolder(int32_t folder) {
  Call([&] { Check(qelDfDeleteFolder(&folder), fmt::format("deleting folder {}", folder)); });
  Forget(std::to_string(folder) + "/");
}

// Opens a store, then sends each file as one block: a descriptor where needed, then its data in
// segments. The last segment closes the document and yields the note ID. files must not be empty:
// without a last segment the store is aborted and 0 returned.
int32_t Archive::Store(int32_t folder, int32_t type, const std::string& owner, const std::string& comment,
                       const std::vector<UploadFile>& files) {
  int32_t handle = 0, noteId = 0;
  Call([&] {
    Check(qelDfStoreDoc(&folder, &handle, type, 0, 0, owner.data(), Length(owner), comment.data(), Length(comment)),
          fmt::format("opening a store in folder {}", folder));
  });
  // Each call takes the lock on its own; until the last one succeeds an early exit aborts the
  // store, so that nothing is saved.
  bool open = true;
  // Holds a pointer to open rather than its value, so the destructor sees the state at the moment
  // of exit. It is declared after open and therefore destroyed before it.
  struct Abort {
    Archive* self;
    int32_t handle;
    bool* open;
    ~Abort() {
      if (*open) self->Call([this] { return qelDfAbortHandle(handle); });
    }
  } abort{this, handle, &open};
  std::vector<char> segment(kSegment);
  for (size_t f = 0; f < files.size(); ++f) {
    const UploadFile& file = files[f];
    // A descriptor is sent for the first file and then only when it differs from the previous
    // file's, byte for byte.
    if (f == 0 || std::memcmp(&file.ddd, &files[f - 1].ddd, sizeof file.ddd) != 0) {
      open = false;  // a failed call releases the handle itself
      Call([&] { Check(qelDfStoreDDD(handle, 0, 0, &file.ddd), "handing over the descriptor of " + file.name); });
      open = true;
    }
    const uint64_t size = file.data->size();
    uint64_t at = 0;
    // The body runs at least once, so an empty file still sends a zero-length segment carrying its
    // end flags. A file of 150,000 bytes goes as 65,536, 65,536 and 18,928; one of 131,072 takes
    // exactly two segments.
    do {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kSegment, size - at));
      if (file.data->Read(at, segment.data(), n) != n) throw std::runtime_error("the upload of " + file.name + " came back short");
      const bool endOfBlock = at + n == size;
      const bool endOfDocument = endOfBlock && f + 1 == files.size();
      // For QELDF_DOCTYPE_BLOCKS the first segment of every file is marked; for other types only
      // the very first of the document.
      const bool firstSegment = at == 0 && (type == QELDF_DOCTYPE_BLOCKS || f == 0);
      open = false;
      Call([&] {
        Check(qelDfStoreData(handle, firstSegment, endOfBlock, endOfDocument, segment.data(),
                             static_cast<int32_t>(n), &noteId),
              "storing " + file.name);
      });
      // After the closing segment the store is complete, so open stays false and the guard has
      // nothing to abort.
      open = !endOfDocument;
      at += n;
    } while (at < size);
  }
  Forget(folder, noteId);  // a note ID used before may come again
  return noteId;
}

void Archive::ChangeDocument(int32_t folder, int32_t note, const std::optional<std::string>& owner,
                             const std::optional<std::string>& comment) {
  Call([&] {
    Check(qelDfChangeDocDesc(&folder, note, owner ? owner->c_str() : nullptr, owner ? Length(*owner) : 0,
                             comment ? comment->c_str() : nullptr, comment ? Length(*comment) : 0),
          fmt::format("changing document {} of folder {}", note, folder));
  });
  // Stamp covers neither owner nor comment, so a later listing might not notice this change by
  // itself.
  Forget(folder, note);
}

void Archive::DeleteDocument(int32_t folder, int32_t note) {
  Call([&] { Check(qelDfDeleteDoc(&folder, note), fmt::format("deleting document {} of folder {}", note, folder)); });
  // Dropped after the delete; done earlier, another request could cache the document again while
  // it still existed.
  Forget(folder, note);
}

int32_t Archive::CopyOrMove(int32_t folder, int32_t note, int32_t target, bool newTime, bool move) {
  int32_t newNote = 0;
  const int32_t option = newTime ? 1 : QELDF_COPY_KEEP_CREATED;
  Call([&] {
    const int32_t code = move ? qelDfMoveDoc(&folder, note, &target, option, &newNote)
                              : qelDfCopyDoc(&folder, note, &target, option, &newNote);
    Check(code, fmt::format("{} document {} of folder {} to folder {}", move ? "moving" : "copying", note,
                            folder, target));
  });
  // A copy leaves its source as it was, so only a move forgets it. The target is forgotten too, as
  // its note ID may have belonged to an earlier document.
  if (move) Forget(folder, note);
  Forget(target, newNote);
  return newNote;
}

// Block numbers start at 1: with three blocks, 3 gives index 2, while 0 and 4 throw. The error
// carries a library code, so it can be handled like the library's own.
const BlockOutline& Archive::BlockOf(const DocumentOutline& doc, int32_t block) {
  if (block < 1 || static_cast<size_t>(block) > doc.blocks.size())
    throw LibraryError(DF_INVALID_BLOCK_NUMBER,
                       fmt::format("reading block {} of document {} in folder {}", block, doc.note, doc.folder));
  return doc.blocks[static_cast<size_t>(block) - 1];
}

// blockBytes, if given and not empty, must hold the data of this very block and saves reading it
// again. cached must not be null and tells whether the PNG came from the cache.
std::shared_ptr<const Bytes> Archive::PagePng(int32_t folder, int32_t note, int32_t block, uint32_t page,
                                              bool thumbnail, bool* cached, Bytes* blockBytes) {
  const std::string key =
      DocumentKey(folder, note) + fmt::format("{}/{}/{}", block, page, thumbnail ? "thumb" : "page");
  auto found = images_.Find(key);
  *cached = found != nullptr;
  if (found) return found;
  const BlockOutline& b = BlockOf(*Outline(folder, note), block);
  Raster raster = DecodePage(b.ddd.dataFormat,
                             blockBytes && !blockBytes->empty() ? *blockBytes : ReadBlock(folder, note, block), page);
  if (thumbnail) raster = Thumbnail(raster, kThumbnailWidth, kThumbnailHeight);
  auto png = std::make_shared<const Bytes>(EncodePng(raster));
  images_.Put(key, png, png->size() + 64);
  return png;
}

// Returns null, leaving cached unset, if the document has no picture block. If the outline was
// already cached, first stays empty and PagePng reads the block itself when it needs it.
std::shared_ptr<const Bytes> Archive::DocumentThumbnail(int32_t folder, int32_t note, bool* cached) {
  // A document not yet outlined hands over its first picture block as it is read, so that the
  // block is not retrieved a second time for the thumbnail.
  Bytes first;
  for (const BlockOutline& b : Outline(folder, note, &first)->blocks)
    if (IsPictureFormat(b.ddd.dataFormat)) return PagePng(folder, note, b.number, 1, true, cached, &first);
  return nullptr;
}

void Archive::Forget(int32_t folder, int32_t note) { Forget(DocumentKey(folder, note)); }

// Outline and image keys both begin with the document's key, so one prefix clears both caches.
// stamps_ is not touched.
void Archive::Forget(const std::string& prefix) {
  outlines_.DropPrefix(prefix);
  images_.DropPrefix(prefix);
}

}  // namespace qeldoc::serve
