// ixtiff_export_fuzz.cc - fuzz target of the export filter IXTIFF through its entry point: any
// bytes, taken as a composite-data file of picture records, are either refused with no output
// file left behind, or exported as a TIFF file that libtiff reads back with the size and the
// colour of every pixel of the picture the records describe.
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "picture_reader.h"
#include "qelexport.h"

extern "C" uint16_t ordinal_1(QelExportBlock* block, int32_t mode, int32_t reserved,
                              int32_t option, const char* outputFile);

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "IXTIFF export fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Larger pictures are exported, but not read back pixel by pixel.
constexpr uint64_t kComparedPixels = 1u << 20;

void CheckTiff(const std::string& path, const qelixtiff::Picture& picture) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    Check(tif != nullptr, "the output opens as TIFF");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    Check(w == picture.width && h == picture.height, "the picture's size");
    if (uint64_t{w} * h <= kComparedPixels) {
        std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
        Check(TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0) == 1,
              "the pixels decode");
        for (size_t i = 0; i < rgba.size(); ++i) {
            const qelixtiff::Rgb& want = picture.palette[picture.pixels[i]];
            Check(TIFFGetR(rgba[i]) == want.r && TIFFGetG(rgba[i]) == want.g &&
                      TIFFGetB(rgba[i]) == want.b,
                  "every pixel's colour");
        }
    }
    TIFFClose(tif);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = "/tmp/qelixtiff_export_fuzz_" + std::to_string(::getpid());
    const std::string in = base + ".cd", out = base + ".tif";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    std::remove(out.c_str());
    QelExportBlock block{};
    std::snprintf(block.sourceFile, sizeof block.sourceFile, "%s", in.c_str());
    const uint16_t rc = ordinal_1(&block, QEL_EXPORT_MODE, 0, 0, out.c_str());

    qelixtiff::Picture picture;
    const uint16_t read = qelixtiff::ReadPicture(std::span<const uint8_t>(data, size), &picture);
    Check(rc == read, "the export fails exactly where the reading does");
    if (rc == QEL_EXPORT_OK) {
        CheckTiff(out, picture);
    } else {
        Check(access(out.c_str(), F_OK) != 0, "a refused export leaves no file");
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}
