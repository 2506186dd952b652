// The document commands of qeldoc, one function per command, registered by cmd_document.cc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeldoc {

struct StoreArgs {
  std::string folder;
  std::vector<std::string> files;
  std::string eachDir;  // --each: every file of this folder a document of its own
  bool pages = false;   // --pages: a multi-page TIFF gives one block per page
  int32_t type = 1;
  std::vector<std::string> formats;
  std::string description;  // hexadecimal description bytes of the descriptor
  std::string owner;
  bool ownerGiven = false;  // else the environment's user
  std::string comment;
  int32_t segment = 64 * 1024;
};
void RunStore(StoreArgs a);
// qeldoc watch: stores every file that arrives in `dir` as a document of its own, moving it to
// dir/stored once its document is saved, or to dir/failed with a NAME.reason file. `once`:
// the files there now, then end; else until SIGINT or SIGTERM, looking every `interval` s.
void RunWatch(StoreArgs a, const std::string& dir, bool once, int interval);

struct RetrieveArgs {
  std::string folder;
  std::string note;
  std::string outDir = ".";
  int32_t first = 1;
  int32_t last = 0;
  int32_t segment = 64 * 1024;
  bool descriptors = false;  // also write each block's 32-byte descriptor as <name>.ddd
  bool overwrite = false;
  std::string tiff;  // --tiff: the document's TIFF blocks as one multi-page file
  std::string pdf;   // --pdf: the same pages as one PDF
};
void RunRetrieve(const RetrieveArgs& a);

}  // namespace qeldoc
