// bitmap_fuzz.cc - fuzz target of the icon-picture reader of the store: any bytes, taken as the
// bitmap file of an icon hotspot, are either refused (-1) or written as graphic, bitmap header,
// bitmap segment and colour table records that fit the room given, agree with each other, and
// come out the same in every room large enough to take them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "store/qeldnsd1.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bitmap fuzz check failed: %s\n", what);
        std::abort();
    }
}

uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

// One record of the output: signature and length (6-byte header form), the pad byte after an
// odd length counted in `occupied`.
struct Record {
    uint32_t signature, length, occupied;
    const uint8_t* bytes;
};

Record Take(const uint8_t* out, uint32_t size, uint32_t* at) {
    Check(size - *at >= 6, "record header inside the output");
    const uint8_t* p = out + *at;
    Record r{Get16(p), Get32(p + 2), 0, p};
    Check(p[1] == 0x00, "long header form");
    Check(r.length >= 6 && r.length <= size - *at, "record inside the output");
    r.occupied = (r.length + 1) & ~1u;
    Check(r.occupied <= size - *at, "pad byte inside the output");
    *at += r.occupied;
    return r;
}

// The records of a successful call, checked against each other.
void CheckRecords(const uint8_t* out, uint32_t size) {
    uint32_t at = 0;
    const Record graphic = Take(out, size, &at);
    Check(graphic.signature == 0x0099 && graphic.length == qeldf::kGraphicRecordSize,
          "graphic record first");
    const Record header = Take(out, size, &at);
    Check(header.signature == 0x0095 && header.length == qeldf::kBitmapHeaderSize,
          "bitmap header second");
    const uint32_t width = Get16(header.bytes + 22), height = Get16(header.bytes + 24);
    const uint32_t bits = Get16(header.bytes + 26), colours = Get16(header.bytes + 34);
    Check(bits == 8, "pictures are written with 8 bits per pixel");
    const Record segment = Take(out, size, &at);
    Check(segment.signature == 0x0096, "bitmap segment third");
    Check(Get16(segment.bytes + 14) == height, "segment holds every scan line");
    const uint32_t packed = Get16(segment.bytes + 16);
    Check(segment.length == qeldf::kBitmapSegmentHeader + packed, "segment length");
    // Packets: a count of at most 63, then that many pixels; together the whole picture.
    const uint8_t* p = segment.bytes + qeldf::kBitmapSegmentHeader;
    uint64_t pixels = 0, packets = 0;
    for (uint32_t i = 0; i < packed;) {
        const uint32_t count = p[i];
        Check(count <= 63, "packet of at most 63 pixels");
        Check(packed - i - 1 >= count, "packet inside the segment");
        for (uint32_t k = 0; k < count; ++k)
            Check(colours == 0 || p[i + 1 + k] < colours, "pixel inside the colour table");
        pixels += count;
        ++packets;
        i += 1 + count;
    }
    Check(pixels == uint64_t{width} * height, "the segment holds width x height pixels");
    Check(packets >= height, "at least one packet per scan line");
    const Record table = Take(out, size, &at);
    Check(table.signature == 0x0097, "colour table last");
    Check(colours > 0 && table.length == 6 + 3 * colours, "table of the header's colours");
    Check(at == size, "nothing after the records");
}

struct Scratch {
    Scratch() {
        char name[] = "/tmp/qelbmp-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
    }
    ~Scratch() { unlink(path.c_str()); }
    std::string path;
};

// qelPutBmp into a buffer of exactly room bytes, so that a write past it is caught. The buffer
// is filled with fill first: a byte of the result left unwritten shows as a difference between
// two calls with different fills.
int32_t Put(const std::string& file, uint32_t room, uint8_t fill, std::unique_ptr<uint8_t[]>* out) {
    out->reset(new uint8_t[room]);
    std::memset(out->get(), fill, room);
    return qeldf::qelPutBmp(out->get(), room, file.c_str(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (std::FILE* f = std::fopen(scratch.path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    constexpr uint32_t kLargeRoom = 1u << 18;
    std::unique_ptr<uint8_t[]> large;
    const int32_t n = Put(scratch.path, kLargeRoom, 0xA5, &large);
    Check(n == -1 || (n > 0 && static_cast<uint32_t>(n) <= kLargeRoom), "result in the room");
    if (n <= 0) return 0;
    CheckRecords(large.get(), static_cast<uint32_t>(n));
    // A smaller room gives the same records or a refusal, never a cut or different picture.
    const uint32_t rooms[] = {static_cast<uint32_t>(n), static_cast<uint32_t>(n) - 1,
                              static_cast<uint32_t>(n) / 2 + 1};
    for (uint32_t room : rooms) {
        std::unique_ptr<uint8_t[]> small;
        const int32_t m = Put(scratch.path, room, 0x5A, &small);
        Check(m == -1 || (m == n && std::memcmp(small.get(), large.get(), n) == 0),
              "same records in a smaller room");
    }
    return 0;
}
