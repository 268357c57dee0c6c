// Pixel indices beyond the palette: a BMP or a PNG whose pixels name palette entries that the file
// does not hold is corrupt and gives no picture (stb_image would colour them from whatever its
// stack held); one whose indices all lie within its palette loads with its entries' colours,
// however short the palette.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/image_files.h"

namespace tav::test {
namespace {

void put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Indices of `bits` each, packed high bits first, rows of `row_bytes` bytes (the rest zero).
std::string packed_rows(int width, int height, int bits, const std::vector<uint8_t>& indices, size_t row_bytes) {
    std::string out;
    for (int y = 0; y < height; ++y) {
        std::string row(row_bytes, '\0');
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            row[static_cast<size_t>(bit / 8)] |= static_cast<char>(indices[static_cast<size_t>(y * width + x)] << (8 - bits - bit % 8));
        }
        out += row;
    }
    return out;
}

// The colour of palette entry i, opaque.
uint32_t entry_colour(int i) { return 0xFF000000u | ((0x102030u + static_cast<uint32_t>(i) * 0x0A0B0Cu) & 0xFFFFFFu); }

// A BMP whose headers leave room for `room` palette entries (entry_colour), rows from the top; `core` writes the 12-byte header of OS/2, whose entries are 3 bytes.
std::string bmp_indexed(int width, int height, int bits, const std::vector<uint8_t>& indices, int room, bool core = false) {
    const size_t row_bytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const uint32_t entry = core ? 3 : 4;
    const uint32_t offset = 14 + (core ? 12 : 40) + static_cast<uint32_t>(room) * entry;
    std::string info;
    if (core) {
        put(info, 12, 4);
        put(info, static_cast<uint32_t>(width), 2);
        put(info, static_cast<uint32_t>(height), 2);  // rows from the bottom: the test gives them reversed
        put(info, 1, 2);
        put(info, static_cast<uint32_t>(bits), 2);
    } else {
        put(info, 40, 4);
        put(info, static_cast<uint32_t>(width), 4);
        put(info, static_cast<uint32_t>(-height), 4);  // rows from the top
        put(info, 1, 2);
        put(info, static_cast<uint32_t>(bits), 2);
        info += std::string(24, '\0');
    }
    for (int i = 0; i < room; ++i) put(info, entry_colour(i) & 0xFFFFFFu, static_cast<int>(entry));  // B G R (0)
    std::vector<uint8_t> rows = indices;
    if (core)  // stored from the bottom
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(rows.begin() + y * width, rows.begin() + (y + 1) * width, rows.end() - (y + 1) * width);
    const std::string pixels = packed_rows(width, height, bits, rows, row_bytes);
    std::string s = "BM";
    put(s, offset + static_cast<uint32_t>(pixels.size()), 4);
    put(s, 0, 4);
    put(s, offset, 4);
    return s + info + pixels;
}

// A PNG of `entries` palette entries (entry_colour, the third with alpha 0x80, written as tRNS) by
// lodepng, with its PLTE's checksum broken: lodepng refuses it, stb_image reads it.
std::string png_indexed(int width, int height, int bits, const std::vector<uint8_t>& indices, int entries, bool interlaced = false) {
    LodePNGState state;
    lodepng_state_init(&state);
    state.encoder.auto_convert = 0;
    for (LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
        mode->colortype = LCT_PALETTE;
        mode->bitdepth = static_cast<unsigned>(bits);
        for (int i = 0; i < entries; ++i) {
            const uint32_t c = entry_colour(i);
            lodepng_palette_add(mode, static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                static_cast<unsigned char>(c), i == 2 ? 0x80 : 0xFF);
        }
    }
    state.info_png.interlace_method = interlaced ? 1 : 0;
    // lodepng's raw pixels of fewer than 8 bits run on from row to row.
    const std::string raw = packed_rows(width * height, 1, bits, indices, (static_cast<size_t>(width) * height * bits + 7) / 8);
    unsigned char* out = nullptr;
    size_t size = 0;
    const unsigned failure = lodepng_encode(&out, &size, reinterpret_cast<const unsigned char*>(raw.data()),
                                            static_cast<unsigned>(width), static_cast<unsigned>(height), &state);
    lodepng_state_cleanup(&state);
    std::string png(reinterpret_cast<const char*>(out), size);
    std::free(out);
    if (failure) throw std::runtime_error(lodepng_error_text(failure));
    const size_t plte = png.find("PLTE");
    png[plte + 4 + static_cast<size_t>(entries) * 3] ^= 0x01;
    return png;
}

// Indices from 0 up, one more each pixel, wrapping at `wrap`.
std::vector<uint8_t> counting(int count, int wrap) {
    std::vector<uint8_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(i % wrap);
    return out;
}

// The same with one index changed.
std::vector<uint8_t> with(std::vector<uint8_t> indices, size_t at, uint8_t index) {
    indices[at] = index;
    return indices;
}

// The generator of a 16 x 16 8-bit BMP whose size field is its length, with room for one palette
// entry and pixel indices (x + y) % 256, as a user reported it.
std::string short_palette_report() {
    std::string rows;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) rows.push_back(static_cast<char>((x + y) % 256));
    std::string info;
    for (uint32_t v : {40u, 16u, 16u}) put(info, v, 4);
    put(info, 1, 2);
    put(info, 8, 2);
    for (uint32_t v : {0u, static_cast<uint32_t>(rows.size()), 2835u, 2835u, 1u, 0u}) put(info, v, 4);
    std::string s = "BM";
    put(s, 58 + static_cast<uint32_t>(rows.size()), 4);
    put(s, 0, 4);
    put(s, 58, 4);
    return s + info + std::string("\x10\x20\x30\x00", 4) + rows;
}

struct IndexCase {
    const char* what;
    std::string bytes;
    bool loads;
    std::vector<uint8_t> indices;  // when it loads: the picture is these entries' colours
    bool png_alpha = false;        // entry 2 has alpha 0x80 (a PNG's tRNS)
};

TEST(PaletteIndices, AnIndexBeyondThePaletteGivesNoPictureAndOneWithinLoadsItsColours) {
    const std::vector<uint8_t> five_by_three = counting(15, 2);
    const std::vector<uint8_t> up_to_30 = counting(16 * 16, 31);
    const std::vector<uint8_t> zeros(9, 0);
    const IndexCase cases[] = {
        {"BMP 8-bit of the report: one entry, indices up to 30", short_palette_report(), false, {}},
        {"BMP 8-bit, one entry, every index 0", bmp_indexed(3, 3, 8, zeros, 1), true, zeros},
        {"BMP 8-bit, room for 31 entries, indices up to 30", bmp_indexed(16, 16, 8, up_to_30, 31), true, up_to_30},
        {"BMP 8-bit, room for 30 entries, indices up to 30", bmp_indexed(16, 16, 8, up_to_30, 30), false, {}},
        // A row's last byte holds a second index past the width, which is never looked up.
        {"BMP 4-bit, 2 entries, width 5, index 15 past each row's end",
         [&] {
             std::string b = bmp_indexed(5, 3, 4, five_by_three, 2);
             for (size_t row = 0; row < 3; ++row) b[b.size() - 4 * row - 2] |= 0x0F;
             return b;
         }(),
         true, five_by_three},
        {"BMP 4-bit, 2 entries, one index 2", bmp_indexed(5, 3, 4, with(five_by_three, 7, 2), 2), false, {}},
        {"BMP 1-bit, 1 entry, bits past the width set",
         [&] {
             std::string b = bmp_indexed(3, 3, 1, zeros, 1);
             for (size_t row = 0; row < 3; ++row) b[b.size() - 4 * row - 4] = 0x1F;
             return b;
         }(),
         true, zeros},
        {"BMP 1-bit, 1 entry, one index 1", bmp_indexed(3, 3, 1, with(zeros, 4, 1), 1), false, {}},
        {"BMP whose pixels begin inside its headers: no entry at all",
         [&] {
             std::string b = bmp_indexed(3, 3, 8, zeros, 1);
             b[10] = 50;
             return b;
         }(),
         false, {}},
        // After a 12-byte header stb_image counts the room less four entries as the palette.
        {"BMP 8-bit with a 12-byte header, room for 6 entries, indices up to 1",
         bmp_indexed(5, 3, 8, five_by_three, 6, true), true, five_by_three},
        {"BMP 8-bit with a 12-byte header, room for 5 entries, indices up to 1",
         bmp_indexed(5, 3, 8, five_by_three, 5, true), false, {}},
        {"PNG 8-bit, one entry, indices up to 30", png_indexed(16, 16, 8, up_to_30, 1), false, {}},
        {"PNG 8-bit, 3 entries and tRNS, indices up to 2", png_indexed(16, 16, 8, counting(256, 3), 3), true, counting(256, 3), true},
        {"PNG 8-bit interlaced, 3 entries and tRNS, indices up to 2",
         png_indexed(16, 16, 8, counting(256, 3), 3, true), true, counting(256, 3), true},
        {"PNG 2-bit, 3 entries, indices up to 2", png_indexed(5, 3, 2, counting(15, 3), 3), true, counting(15, 3), true},
        {"PNG 2-bit, 3 entries, one index 3", png_indexed(5, 3, 2, with(counting(15, 3), 14, 3), 3), false, {}},
        {"PNG 1-bit, 1 entry, one index 1", png_indexed(3, 3, 1, with(zeros, 8, 1), 1), false, {}},
        {"PNG 4-bit interlaced, 5 entries, index 5 in the last pass only",
         png_indexed(16, 16, 4, with(counting(256, 5), 16 * 15 + 3, 5), 5, true), false, {}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedPicture picture;
        const DecodeOutcome outcome = decode_image(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), picture);
        if (!c.loads) {
            EXPECT_EQ(outcome, DecodeOutcome::none);
            EXPECT_FALSE(picture.pixels);
            continue;
        }
        ASSERT_EQ(outcome, DecodeOutcome::picture);
        ASSERT_EQ(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), c.indices.size());
        for (size_t i = 0; i < c.indices.size(); ++i) {
            uint32_t expected = entry_colour(c.indices[i]);
            if (c.png_alpha && c.indices[i] == 2) expected = (expected & 0xFFFFFFu) | 0x80000000u;
            ASSERT_EQ(picture.pixels[i], expected) << "pixel " << i;
        }
    }
}

}  // namespace
}  // namespace tav::test
