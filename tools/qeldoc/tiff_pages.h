// Multi-page TIFF files as the document commands use them: the pages of one file split into
// single-page files (one block each), and the pages of several files joined into one
// multi-page file. Pages are copied as they are stored — tags and raw strip data — so that fax
// pages are never decoded and coded again.
#pragma once

#include <string>
#include <vector>

namespace qeldoc {

// A folder of the tool's own below $TMPDIR (or /tmp), removed with everything in it when the
// object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes every page of the TIFF file `path` as a single-page TIFF into `folder`
// (page001.tif, ...) and returns their paths in page order. Throws ToolError when the file is
// no TIFF or a page cannot be copied (tiled pages are refused).
std::vector<std::string> SplitTiffPages(const std::string& path, const std::string& folder);

// Writes the pages of `files`, in order, as one multi-page TIFF to `out`, through a temporary
// file beside it that replaces `out` only when complete. Returns the number of pages.
size_t JoinTiffPages(const std::vector<std::string>& files, const std::string& out);

}  // namespace qeldoc
