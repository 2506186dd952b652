// The parts of qeldoc that need large libraries of their own — the web view (`serve`, over an
// HTTP library with TLS) and PDF output (`doc get --pdf`, over a PDF library) — live in a
// module, libqeldoc-parts.so beside the archive library, loaded when one of them runs. Every
// other command starts without loading those libraries: their relocations and initialisers
// were most of the start-up of a short command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qeldoc {

namespace serve {
struct ServeArgs;
}

// Runs `qeldoc serve` (serve/serve_command.cc) from the module.
void ServeFromParts(const serve::ServeArgs& args);

// WriteFaxPdf (pdf_pages.h) from the module.
size_t WriteFaxPdfFromParts(const std::vector<std::string>& tiffFiles, const std::string& out);

}  // namespace qeldoc

// The module's entry points (extern "C", so that they are found by plain names).
extern "C" {
void qeldoc_parts_serve(const qeldoc::serve::ServeArgs& args);
size_t qeldoc_parts_write_fax_pdf(const std::vector<std::string>& tiffFiles, const std::string& out);
}
