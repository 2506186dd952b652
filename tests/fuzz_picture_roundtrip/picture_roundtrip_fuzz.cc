// picture_roundtrip_fuzz.cc - fuzz target of a picture's way through the archive: any bytes,
// imported as a picture file by the import filter IPICT, are either refused with no output file
// left behind, or written as picture records that the export filter's record reader takes back
// as the same picture - same size, and every pixel of the same colour as decoded.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_reader.h"
#include "qelexport.h"
#include "qelfilter.h"

extern "C" uint16_t ordinal_1(QelImportBlock* block, int32_t mode, int32_t reserved,
                              int32_t option, const char* inputFile);

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "picture round-trip fuzz check failed: %s\n", what);
        std::abort();
    }
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = "/tmp/qelpicture_roundtrip_fuzz_" + std::to_string(::getpid());
    const std::string in = base + ".pic", out = base + ".cd";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    std::remove(out.c_str());
    QelImportBlock block{};
    std::snprintf(block.outputFile, sizeof block.outputFile, "%s", out.c_str());
    const uint16_t rc = ordinal_1(&block, 3, 0, 0, in.c_str());

    qelfilter::Picture decoded;
    const uint16_t decodedRc = qelfilter::DecodePictureFile(in, &decoded);
    // The import fails where the decoding does, or where a decoded row is too wide for one
    // bitmap segment (refused as too large).
    Check(rc == decodedRc || (decodedRc == QEL_IMPORT_OK && rc == QEL_IMPORT_TOO_LARGE),
          "the import fails exactly where the decoding does");
    if (rc != QEL_IMPORT_OK) {
        Check(access(out.c_str(), F_OK) != 0, "a refused import leaves no file");
    } else {
        qelixtiff::Picture back;
        Check(qelixtiff::ReadPicture(ReadAll(out), &back) == QEL_EXPORT_OK,
              "the records of an imported picture can be exported");
        Check(back.width == decoded.width && back.height == decoded.height, "same size");
        Check(back.pixels.size() == decoded.pixels.size(), "same pixel count");
        for (size_t i = 0; i < back.pixels.size(); ++i) {
            const qelfilter::Rgb& want = decoded.palette[decoded.pixels[i]];
            const qelixtiff::Rgb& got = back.palette[back.pixels[i]];
            Check(got.r == want.r && got.g == want.g && got.b == want.b, "same colour per pixel");
        }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}
