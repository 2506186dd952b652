// Listings of folders and documents and their JSON records (see listings.h).
#include "listings.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "formats.h"
#include "library.h"

namespace qeldoc {

std::vector<QelDfFolderDesc> AllFolders() {
  std::vector<QelDfFolderDesc> all;
  int32_t handle = QELDF_LIST_START;
  auto portion = std::make_unique<QelDfFolderDesc[]>(16);
  do {
    int32_t count = 16;
    int32_t code = qelDfGetFolderDescription(&handle, &count, portion.get());
    if (code != DF_SUCCESS) {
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
  for (uint8_t b : ddd.description) hex += fmt::format("{:02x}", b);
  return {{"block", block},
          {"format", int32_t{ddd.dataFormat}},
          {"formatName", FormatName(ddd.dataFormat)},
          {"description", hex},
          {"bytes", bytes}};
}

}  // namespace qeldoc
