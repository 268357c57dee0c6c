#pragma once
// The chunks of a PNG file, as its claim, the palette check and the inflate check walk them.
#include <cstddef>
#include <cstdint>

namespace tav {

constexpr uint32_t big_endian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A chunk's type as the file stores it, a big-endian number: png_chunk_type("IDAT").
constexpr uint32_t png_chunk_type(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

enum class PngChunks {
    whole,  // every chunk up to IEND lies within the bytes
    cut,    // the bytes end inside a chunk's header, data or check sum
};

// Calls visit(type, data, length) for each chunk after the 8-byte signature up to IEND (which is
// not visited), or up to the first chunk that the bytes do not hold whole (nor that one).
template <class Visit>
PngChunks visit_png_chunks(const uint8_t* bytes, size_t size, Visit&& visit) {
    for (size_t at = 8;;) {
        if (at > size || size - at < 8) return PngChunks::cut;
        const uint32_t length = big_endian32(bytes + at);
        const uint32_t type = big_endian32(bytes + at + 4);
        if (type == png_chunk_type("IEND")) return PngChunks::whole;
        if (size - at - 8 < uint64_t{length} + 4) return PngChunks::cut;
        visit(type, bytes + at + 8, length);
        at += 12 + size_t{length};
    }
}

}  // namespace tav
