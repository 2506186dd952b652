// The PDF entry of the module of the large parts (parts.h); serve's is in serve_command.cc.
#include "parts.h"
#include "pdf_pages.h"

extern "C" __attribute__((visibility("default"))) size_t qeldoc_parts_write_fax_pdf(
    const std::vector<std::string>& tiffFiles, const std::string& out) {
  return qeldoc::WriteFaxPdf(tiffFiles, out);
}
