#include "platform/palette_indices.h"

#include <cstdlib>

#include "platform/image.h"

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

// Whether every index of `bits` packed in a byte lies below `entries`, for each value of the byte.
void fill_held_bytes(uint32_t bits, uint32_t entries, bool (&held)[256]) {
    for (uint32_t v = 0; v < 256; ++v) {
        const auto byte = static_cast<uint8_t>(v);
        held[v] = true;
        for (uint32_t i = 0; i < 8 / bits; ++i) held[v] = held[v] && index_at(&byte, i, bits) < entries;
    }
}

bool packed_depth(uint32_t depth) { return depth == 1 || depth == 2 || depth == 4 || depth == 8; }

}  // namespace

// A BMP's header read as stb_image reads it, which looks indices up only in a BMP of 1, 4 or 8
// bits a pixel, uncompressed, of 1 to largest_side pixels a side, with a palette of 1 to 256 entries by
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
    if (width == 0 || height == 0 || width > uint32_t{largest_side} || height > uint64_t{largest_side}) return true;
    const int32_t entries = core ? (offset - 14 - 24) / 3 : (offset - 14 - header) >> 2;
    if (entries == 0 || entries > 256) return true;
    if (entries < 0) return false;  // every index is beyond a palette of no entries
    if (static_cast<uint32_t>(entries) >= 1u << bits) return true;
    // The bytes wholly inside the width are looked up in a table of those whose every index is
    // held; the pixels of a last byte that is partly padding, one by one.
    const auto palette = static_cast<uint32_t>(entries);
    bool held[256];
    fill_held_bytes(bits, palette, held);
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

bool colour_packed_indices(const uint8_t* indices, uint32_t depth, size_t count, const Palette& palette,
                           uint32_t* out) {
    if (!packed_depth(depth)) return false;
    const uint32_t per_byte = 8 / depth;
    bool held[256];
    fill_held_bytes(depth, palette.entries, held);
    // Every index is coloured and the verdict kept aside, so that the loop has no branch.
    bool beyond = false;
    const size_t whole_bytes = count / per_byte;
    for (size_t b = 0; b < whole_bytes; ++b, out += per_byte) {
        beyond |= !held[indices[b]];
        for (uint32_t i = 0; i < per_byte; ++i) out[i] = palette.colours[index_at(indices + b, i, depth)];
    }
    // The pixels of a last byte that is partly padding, one by one.
    for (uint32_t i = 0; i < count % per_byte; ++i) {
        const uint32_t index = index_at(indices + whole_bytes, i, depth);
        beyond |= index >= palette.entries;
        out[i] = palette.colours[index];
    }
    return !beyond;
}

bool colour_grey_levels(const uint8_t* levels, uint32_t depth, size_t count, const Palette& palette, uint32_t* out) {
    if (!packed_depth(depth)) return false;
    // A grey picture's levels are its values times 255 / (2^depth - 1).
    const uint32_t scale = 255 / ((1u << depth) - 1);
    uint32_t colour[256];
    bool held[256];
    for (uint32_t level = 0; level < 256; ++level) {
        held[level] = level % scale == 0 && level / scale < palette.entries;
        colour[level] = palette.colours[level / scale];
    }
    bool beyond = false;
    for (size_t i = 0; i < count; ++i) {
        beyond |= !held[levels[i]];
        out[i] = colour[levels[i]];
    }
    return !beyond;
}

}  // namespace tav
