// Listings of folders and documents and their JSON records (see listings.h).
#include "listings.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "formats.h"
#include "library.h"

namespace qeldoc {

// Drains the archive's listings into vectors and turns single records into JSON. The folder and
// document loops hand the same handle back on each call, from QELDF_LIST_START until the library
// sets it to QELDF_LIST_DONE, while blocks come through one buffer that is enlarged until they
// fit. A failing library code leaves these loops as the exception that Check throws. The JSON
// builders take one record each, and BlockDescJson extends the object that BlockJson makes.
std::vector<QelDfFolderDesc> AllFolders() {
  std::vector<QelDfFolderDesc> all;
  int32_t handle = QELDF_LIST_START;
  auto portion = std::make_unique<QelDfFolderDesc[]>(16);
  do {
    // Goes in as the room in the buffer and comes back as the number of records filled, so it is
    // set anew for each portion.
    int32_t count = 16;
    int32_t code = qelDfGetFolderDescription(&handle, &count, portion.get());
    if (code != DF_SUCCESS) {
      // The listing is aborted before Check throws, because the handle is a local that is lost
      // with the exception.
      if (handle > 0) qelDfAbortHandle(handle);
      Check(code, "listing the folders");
    }
    for (int32_t i = 0; i < count; ++i) all.push_back(portion[i]);
  } while (handle != QELDF_LIST_DONE);
  return all;
}

std::vector<QelDfDocDesc> AllDocuments(int32_t folder) {
  std::vector<QelDfDocDesc> docs;
  int32_t handle = QELDF_LIST_START;
  auto portion = std::make_unique<QelDfDocDesc[]>(16);
  do {
    int32_t count = 16;
    Check(qelDfGetDocDescription(&folder, &handle, &count, portion.get()),
          fmt::format("listing the documents of folder {}", folder));
    for (int32_t i = 0; i < count; ++i) docs.push_back(portion[i]);
  } while (handle != QELDF_LIST_DONE);
  return docs;
}

std::vector<QelDfBlockDesc> AllBlocks(int32_t folder, int32_t note) {
  std::vector<QelDfBlockDesc> blocks(16);
  // A document may gain blocks between the two calls: ask again until the buffer held them all.
  for (;;) {
    int32_t count = static_cast<int32_t>(blocks.size());
    Check(qelDfGetBlockDescription(&folder, note, &count, blocks.data()),
          fmt::format("listing the blocks of document {} in folder {}", note, folder));
    // The count that comes back is the document's total and may exceed the buffer. With 40 blocks
    // the first call reports 40 against 16, so the buffer grows to 40 and the call is repeated;
    // with 5 the vector is cut to 5 and returned.
    if (static_cast<size_t>(count) <= blocks.size()) {
      blocks.resize(static_cast<size_t>(count));
      return blocks;
    }
    blocks.resize(static_cast<size_t>(count));
  }
}

uint64_t AttachedBytes(const std::vector<QelDfBlockDesc>& blocks) {
  uint64_t sum = 0;
  for (const QelDfBlockDesc& b : blocks)
    if (b.kind == QELDF_BLOCK_FILE) sum += b.size;
  return sum;
}

const char* BlockKindName(int32_t kind) {
  switch (kind) {
    case QELDF_BLOCK_FILE: return "file";
    case QELDF_BLOCK_TEXT: return "text";
    case QELDF_BLOCK_GRAPHIC: return "picture";
    default: return "?";
  }
}

// Goes by the stored length and does not stop at a zero byte, unlike FieldText. A length of 300
// for a 64-byte field gives 64 bytes, so the read stays inside the field.
std::string DocText(const char* field, uint32_t length, size_t size) {
  return std::string(field, std::min<size_t>(length, size));
}

nlohmann::json FolderJson(const QelDfFolderDesc& f) {
  return {{"folderId", int32_t{f.folderId}},
          {"owner", FieldText(f.ownerName, sizeof f.ownerName)},
          {"title", FieldText(f.title, sizeof f.title)},
          {"created", FormatCreatedIso(f.created)},
          {"allocatedBytes", uint32_t{f.allocatedBytes}},
          {"freeBytes", uint32_t{f.freeBytes}},
          {"documents", int32_t{f.documentCount}}};
}

nlohmann::json DocumentJson(const QelDfDocDesc& d) {
  return {{"noteId", uint32_t{d.noteId}},
          {"owner", DocText(d.owner, d.ownerLength, sizeof d.owner)},
          {"comment", DocText(d.comment, d.commentLength, sizeof d.comment)},
          {"created", FormatCreatedIso(d.created)},
          {"size", uint32_t{d.size}},
          {"blocks", uint32_t{d.blocks}}};
}

nlohmann::json BlockJson(int32_t block, const QelDfDdd& ddd, uint64_t bytes) {
  std::string hex;
  // Two digits per byte, so that 0x0a gives "0a" and each byte keeps its place in the string.
  for (uint8_t b : ddd.description) hex += fmt::format("{:02x}", b);
  return {{"block", block},
          {"format", int32_t{ddd.dataFormat}},
          {"formatName", FormatName(ddd.dataFormat)},
          {"description", hex},
          {"bytes", bytes}};
}

}  // namespace qeldoc

namespace qeldoc {

nlohmann::json BlockDescJson(const QelDfBlockDesc& b) {
  nlohmann::json j = BlockJson(b.block, b.ddd, b.size);
  j["kind"] = BlockKindName(b.kind);
  j["name"] = FieldText(b.name, sizeof b.name);
  // Created as an array so that a block without problems shows [] rather than null.
  nlohmann::json problems = nlohmann::json::array();
  if (b.problems & QELDF_BLOCK_NO_DDD) problems.push_back("no descriptor");
  if (b.problems & QELDF_BLOCK_NO_DATA) problems.push_back("no data");
  j["problems"] = problems;
  return j;
}

}  // namespace qeldoc
