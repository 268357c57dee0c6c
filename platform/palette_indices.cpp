#include "platform/palette_indices.h"

#include <cstdlib>
#include <vector>

#include "platform/png_chunks.h"

namespace tav {
namespace {

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The index of pixel `i` in a row of packed indices of 1, 2, 4 or 8 bits, the first in the high bits.
uint32_t index_at(const uint8_t* row, uint32_t i, uint32_t bits) {
    const uint32_t bit = i * bits;
    return row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
}

// A BMP's header read as stb_image reads it, which looks indices up only in a BMP of 1, 4 or 8
// bits a pixel, uncompressed, of 1 to 65535 pixels a side, with a palette of 1 to 256 entries by
// its own count: the room between the headers and the pixels, as many whole entries as fit
// (three bytes each after a 12-byte header, whose count it takes as four fewer), none when the
// pixels begin inside the headers. The rows start at the pixel offset; at a row that the bytes
// do not hold stb_image fails, whatever it looked up before.
bool bmp_indices_held(const uint8_t* b, size_t size) {
    if (size < 30) return true;
    const auto offset = static_cast<int32_t>(le(b + 10, 4));
    const auto header = static_cast<int32_t>(le(b + 14, 4));
    if (offset < 0 || (header != 12 && header != 40 && header != 56 && header != 108 && header != 124)) return true;
    const bool core = header == 12;
    if (!core && size < 34) return true;
    const uint32_t width = core ? le(b + 18, 2) : le(b + 18, 4);
    const auto signed_height = static_cast<int32_t>(core ? le(b + 20, 2) : le(b + 22, 4));
    const auto height = static_cast<uint64_t>(std::abs(int64_t{signed_height}));  // negative: rows from the top
    const uint32_t planes = le(b + (core ? 22 : 26), 2);
    const uint32_t bits = le(b + (core ? 24 : 28), 2);
    const uint32_t compression = core ? 0 : le(b + 30, 4);
    if (planes != 1 || compression != 0 || (bits != 1 && bits != 4 && bits != 8)) return true;
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return true;
    const int32_t entries = core ? (offset - 14 - 24) / 3 : (offset - 14 - header) >> 2;
    if (entries == 0 || entries > 256) return true;
    if (entries < 0) return false;  // every index is beyond a palette of no entries
    if (static_cast<uint32_t>(entries) >= 1u << bits) return true;
    // The bytes wholly inside the width are looked up in a table of those whose every index is
    // held; the pixels of a last byte that is partly padding, one by one.
    const auto palette = static_cast<uint32_t>(entries);
    bool held[256];
    for (uint32_t v = 0; v < 256; ++v) {
        const auto byte = static_cast<uint8_t>(v);
        held[v] = true;
        for (uint32_t i = 0; i < 8 / bits; ++i) held[v] = held[v] && index_at(&byte, i, bits) < palette;
    }
    const size_t row_bytes = (static_cast<size_t>(width) * bits + 7) / 8;
    const size_t whole_bytes = static_cast<size_t>(width) * bits / 8;
    const size_t stride = (row_bytes + 3) & ~size_t{3};
    for (size_t y = 0; y < height; ++y) {
        const size_t at = static_cast<size_t>(offset) + y * stride;
        if (at > size || size - at < row_bytes) return true;
        const uint8_t* row = b + at;
        for (size_t i = 0; i < whole_bytes; ++i)
            if (!held[row[i]]) return false;
        for (auto x = static_cast<uint32_t>(whole_bytes * 8 / bits); x < width; ++x)
            if (index_at(row, x, bits) >= palette) return false;
    }
    return true;
}

// A PNG's indices are filtered and compressed: stb_image itself reads them, from the same bytes
// but for two changes, so that everything else it does stays as it is. The colour type in IHDR
// reads as grey of the same depth, which it filters and unpacks exactly as indices but gives as
// grey levels (scaled up to 0 to 255 below 8 bits); and every tRNS chunk reads as an unknown
// ancillary one, which it skips (for grey it would want another length). Its palette is the last
// PLTE before IEND.
bool png_indices_held(const uint8_t* b, size_t size, uint64_t budget) {
    std::vector<BytePatch> patches;
    size_t colour_at = 0;
    uint32_t depth = 0, entries = 0;
    const auto chunks = visit_png_chunks(b, size, [&](uint32_t type, const uint8_t* data, uint32_t length) {
        const auto place = static_cast<size_t>(data - b);
        if (type == png_chunk_type("IHDR") && length == 13 && colour_at == 0) {
            depth = data[8];
            colour_at = place + 9;
        } else if (type == png_chunk_type("PLTE")) {
            entries = length / 3;
        } else if (type == png_chunk_type("tRNS")) {
            patches.push_back({place - 1, 's'});  // the type's last letter
        }
    });
    if (chunks == PngChunks::cut) return false;
    if (colour_at == 0 || b[colour_at] != 3) return true;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return false;
    if (entries >= 1u << depth) return true;
    patches.insert(patches.begin(), BytePatch{colour_at, 0});
    StbPicture grey;
    if (!stb_decode_patched(StbFormat::png, b, size, budget, patches, grey)) return false;
    const uint32_t scale = 255 / ((1u << depth) - 1);
    const auto* rgba = reinterpret_cast<const uint8_t*>(grey.rgba.get());
    const size_t pixels = static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height);
    for (size_t i = 0; i < pixels; ++i)
        if (rgba[4 * i] / scale >= entries) return false;
    return true;
}

}  // namespace

bool palette_indices_held(StbFormat format, const uint8_t* bytes, size_t size, uint64_t budget) {
    switch (format) {
        case StbFormat::bmp: return bmp_indices_held(bytes, size);
        case StbFormat::png: return png_indices_held(bytes, size, budget);
        // TGA takes an index beyond its palette for 0, GIF clears its palettes first, and the others have none.
        default: return true;
    }
}

}  // namespace tav
