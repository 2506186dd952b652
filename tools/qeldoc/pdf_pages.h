// Fax pages as a PDF: each page of the given TIFF files becomes a PDF page holding its image
// data as it is stored — group 3 and group 4 pages as CCITT fax streams, uncompressed pages as
// rows — so nothing is decoded and coded again. The PDF is written with qpdf.
#pragma once

#include <string>
#include <vector>

namespace qeldoc {

// Writes the pages of `tiffFiles`, in order, one PDF page each, to `out` (through a temporary
// file beside it that replaces `out` only when complete). Returns the number of pages. Throws
// ToolError for a page that cannot go in as stored (a fax page in several strips, more than
// one bit per pixel).
size_t WriteFaxPdf(const std::vector<std::string>& tiffFiles, const std::string& out);

}  // namespace qeldoc
