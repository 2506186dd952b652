// The archive's listings and the JSON shapes of their records, shared by the listing commands
// and the web view: every folder, every document of a folder, and one record each as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qeldf.h"

namespace qeldoc {

// Every folder, read portion by portion; a failure aborts the listing and throws LibraryError.
std::vector<QelDfFolderDesc> AllFolders();
// Every document of a folder, in note-ID order; throws LibraryError.
std::vector<QelDfDocDesc> AllDocuments(int32_t folder);

// A document description's text field of the given length (cut to the field's size).
std::string DocText(const char* field, uint32_t length, size_t size);

// {"folderId", "owner", "title", "created", "allocatedBytes", "freeBytes", "documents"}
nlohmann::json FolderJson(const QelDfFolderDesc& f);
// {"noteId", "owner", "comment", "created", "size", "blocks"}
nlohmann::json DocumentJson(const QelDfDocDesc& d);
// {"block", "format", "formatName", "description", "bytes"}: a retrieved block's descriptor.
nlohmann::json BlockJson(int32_t block, const QelDfDdd& ddd, uint64_t bytes);

}  // namespace qeldoc
