// rel_docs.h - the documents of the reliability tests: each one is known by a sequence number
// from which its owner, comment, blocks and every byte of them follow, so that any process can
// store one and any other can tell whether what it finds in a folder is whole.
//
//     int32_t id = 0;
//     int32_t rc = rel::StoreDocument(folder, 17, &id);      // through the exported calls
//     std::string why = rel::VerifyDocument(folder, id, 17);  // "" when whole
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qeldf.h"

namespace rel {

// One data file of a document and the format it is stored under.
struct Block {
    int32_t format;
    std::string data;
};

// Sequence numbers from kPlainBase on stand for plain documents: one block of PCL data of 40
// to 1000 bytes, which the store attaches without any image handling (for long runs).
inline constexpr uint32_t kPlainBase = 0x80000000u;

// The blocks of document seq: one to three, of sizes that are not multiples of the segment
// sizes, in formats that go through the library without an import filter (TIF, BMP, PCL).
std::vector<Block> BlocksOf(uint32_t seq);

// Owner and comment texts of document seq; the comment names seq ("rel <seq>").
std::string OwnerOf(uint32_t seq);
std::string CommentOf(uint32_t seq);
// The sequence number named by a comment, or nothing when the comment is not one of ours.
std::optional<uint32_t> SeqOfComment(const std::string& comment);

// Stores document seq in a folder: qelDfStoreDoc, then per block qelDfStoreDDD and the data in
// two segments. Returns the first code other than 0 (the sequence then ended by itself), or 0
// with *noteId set.
int32_t StoreDocument(int32_t folder, uint32_t seq, int32_t* noteId);

// Retrieves every block of a document through qelDfRetrieveDoc/qelDfRetrieveNext and compares
// it with document seq: the number of blocks, each descriptor's format and every byte. Returns
// "" when they agree, else what differs (a failing call included, with its code in *code).
std::string VerifyDocument(int32_t folder, int32_t noteId, uint32_t seq, int32_t* code = nullptr);

// One listed document.
struct Listed {
    uint32_t noteId;
    std::string owner, comment;
    uint32_t blocks;
};

// Lists a folder through qelDfGetDocDescription in portions of `portion` records. Returns the
// code of the failing call, or 0.
int32_t ListDocuments(int32_t folder, std::vector<Listed>* out, int32_t portion = 7);

// One listed folder: its ID and the document count of its description.
struct ListedFolder {
    int32_t folderId;
    int32_t documentCount;
};

// Lists the folders through qelDfGetFolderDescription in portions of `portion` records.
int32_t ListFolders(std::vector<ListedFolder>* out, int32_t portion = 3);

}  // namespace rel
