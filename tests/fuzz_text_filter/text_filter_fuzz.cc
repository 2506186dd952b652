// text_filter_fuzz.cc - fuzz target of the text import filter ITEXT: any bytes, imported as a
// text file, must give a composite-data file whose paragraphs are exactly the input's lines
// (LF, CR LF and a lone CR end a line), every text record carrying the caller's font and
// fitting its 16-bit length, and no UTF-8 sequence of a line cut between two records.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "composite_file.h"
#include "qelfilter.h"

extern "C" uint16_t ordinal_1(QelImportBlock* block, int32_t mode, int32_t reserved,
                              int32_t option, const char* inputFile);

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "text filter fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The lines of the input as the filter must cut them.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

// Bytes at the end of a record's text that start a UTF-8 sequence the record does not finish.
bool EndsInsideSequence(const std::string& text) {
    const size_t n = text.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<uint8_t>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (c < 0xC0) return false;
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return back < need;
    }
    return false;
}

// Whether bytes [at, at + need) of the line are a whole UTF-8 sequence the cut could keep.
bool WholeSequenceAt(const std::string& line, size_t at) {
    const auto c = static_cast<uint8_t>(line[at]);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at + need > line.size()) return false;
    for (size_t k = 1; k < need; ++k)
        if ((static_cast<uint8_t>(line[at + k]) & 0xC0) != 0x80) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = "/tmp/qeltext_fuzz_" + std::to_string(::getpid());
    const std::string in = base + ".txt", out = base + ".cd";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    QelImportBlock block{};
    std::snprintf(block.outputFile, sizeof block.outputFile, "%s", out.c_str());
    const uint8_t font[4] = {0x01, 0x02, 0x00, 0x0A};
    std::memcpy(block.font, font, 4);
    const uint16_t rc = ordinal_1(&block, 3, 0, 0, in.c_str());
    Check(rc == QEL_IMPORT_OK, "a readable text is always imported");

    std::vector<std::string> paragraphs;
    std::vector<std::vector<std::string>> records;  // text record texts per paragraph
    const inotes::cd::FileOutcome walked =
        inotes::cd::WalkCompositeFile(out, [&](const inotes::cd::RecordView& r) {
            if (r.header.signature == 0x81) {
                paragraphs.emplace_back();
                records.emplace_back();
                return true;
            }
            Check(r.header.signature == 0xFF85, "only paragraph and text records");
            Check(!paragraphs.empty(), "text inside a paragraph");
            Check(r.bytes.size() >= 8 && std::memcmp(r.bytes.data() + 4, font, 4) == 0,
                  "the caller's font");
            const std::string text(reinterpret_cast<const char*>(r.bytes.data()) + 8,
                                   r.bytes.size() - 8);
            paragraphs.back() += text;
            records.back().push_back(text);
            return true;
        });
    Check(walked.result == inotes::cd::FileResult::kOk, "the output walks to its end");
    Check(paragraphs == Lines(data, size), "one paragraph per line, every byte kept");
    for (size_t p = 0; p < records.size(); ++p) {
        Check(!records[p].empty(), "every paragraph has its text record");
        size_t at = 0;
        for (size_t k = 0; k + 1 < records[p].size(); ++k) {
            const std::string& t = records[p][k];
            at += t.size();
            // A record cut before a sequence that the line holds whole must not split it.
            if (EndsInsideSequence(t)) {
                size_t lead = at - 1;
                while ((static_cast<uint8_t>(paragraphs[p][lead]) & 0xC0) == 0x80) --lead;
                Check(!WholeSequenceAt(paragraphs[p], lead), "no UTF-8 sequence cut");
            }
        }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}
