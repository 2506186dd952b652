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

// Every block of a document, described without retrieving it; throws LibraryError.
std::vector<QelDfBlockDesc> AllBlocks(int32_t folder, int32_t note);
// Bytes of a document's attached files (its file blocks), from its block descriptions.
uint64_t AttachedBytes(const std::vector<QelDfBlockDesc>& blocks);
// "file", "text" or "picture".
const char* BlockKindName(int32_t kind);

// A document description's text field of the given length (cut to the field's size).
std::string DocText(const char* field, uint32_t length, size_t size);

// {"folderId", "owner", "title", "created", "allocatedBytes", "freeBytes", "documents"}
nlohmann::json FolderJson(const QelDfFolderDesc& f);
// {"noteId", "owner", "comment", "created", "size", "blocks"}
nlohmann::json DocumentJson(const QelDfDocDesc& d);
// {"block", "format", "formatName", "description", "bytes"}: a retrieved block's descriptor.
nlohmann::json BlockJson(int32_t block, const QelDfDdd& ddd, uint64_t bytes);
// BlockJson of a listed block, with "kind", "name" and "problems" (a list of "no descriptor",
// "no data": what a retrieve of the block would fail on).
nlohmann::json BlockDescJson(const QelDfBlockDesc& b);

}  // namespace qeldoc
