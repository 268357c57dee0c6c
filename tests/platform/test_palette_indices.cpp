// Pixel indices beyond the palette: a BMP or a PNG whose pixels name palette entries that the file
// does not hold is corrupt and gives no picture, whichever decoder reads it (stb_image would colour
// them from whatever its stack held, lodepng makes them opaque black); one whose indices all lie
// within its palette loads with its entries' colours, however short the palette.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/stb_decoder.h"
#include "tests/support/image_fixtures.h"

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

// A PNG's chunks after its signature, each with its type and data (the check sums are left out).
struct Chunk {
    std::string type;
    std::string data;
};

std::vector<Chunk> chunks_of(const std::string& png) {
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(png.data() + at);
        const size_t length = size_t{p[0]} << 24 | size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3];
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// The PNG of these chunks, every check sum right but that of the chunk of type `broken`, if any.
std::string png_of(const std::vector<Chunk>& chunks, const std::string& broken = "") {
    std::string png = "\x89PNG\r\n\x1a\n";
    for (const Chunk& c : chunks) {
        const std::string typed = c.type + c.data;
        uint32_t crc = lodepng_crc32(reinterpret_cast<const unsigned char*>(typed.data()), typed.size());
        if (c.type == broken) crc ^= 1;
        png += be(static_cast<uint32_t>(c.data.size()), 4) + typed + be(crc, 4);
    }
    return png;
}

// The PNG with the check sum of its PLTE chunk broken: lodepng refuses it, stb_image reads it.
std::string with_broken_palette_checksum(const std::string& png) { return png_of(chunks_of(png), "PLTE"); }

// A PNG of `entries` palette entries (entry_colour, the third with alpha 0x80, written as tRNS) by
// lodepng, every check sum right.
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
    return png;
}

// The PNG with a tRNS chunk of `count` alphas right after its PLTE, in place of its own: 0x80 for
// entry 2, 0xFF for the others.
std::string with_transparency(const std::string& png, size_t count) {
    std::string alphas(count, '\xFF');
    if (count > 2) alphas[2] = '\x80';
    std::vector<Chunk> chunks;
    for (Chunk& c : chunks_of(png)) {
        if (c.type == "tRNS") continue;
        chunks.push_back(std::move(c));
        if (chunks.back().type == "PLTE") chunks.push_back({"tRNS", alphas});
    }
    return png_of(chunks);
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
    std::string what;
    std::string bytes;
    bool loads;
    std::vector<uint8_t> indices;  // when it loads: the picture is these entries' colours
    bool png_alpha = false;        // entry 2 has alpha 0x80 (a PNG's tRNS)
};

bool is_png(const std::string& bytes) { return bytes.rfind("\x89PNG", 0) == 0; }

// A paletted PNG of each depth, plain and interlaced: one whose indices all lie within its short
// palette, and the same with one index beyond it, last in a row whose last byte is partly padding
// (but at 8 bits).
std::vector<IndexCase> png_depth_cases() {
    std::vector<IndexCase> cases;
    for (int bits : {1, 2, 4, 8})
        for (bool interlaced : {false, true}) {
            const int entries = bits == 1 ? 1 : (1 << bits) / 2 + 1;
            const int width = bits == 8 ? 16 : 5, height = bits == 8 ? 16 : 3;
            const std::vector<uint8_t> held = counting(width * height, entries);
            const std::string name = "PNG " + std::to_string(bits) + "-bit " + std::to_string(width) + " x " +
                                     std::to_string(height) + (interlaced ? " interlaced" : "") + ", " +
                                     std::to_string(entries) + (entries == 1 ? " entry" : " entries");
            cases.push_back({name + ", indices within", png_indexed(width, height, bits, held, entries, interlaced),
                             true, held, entries > 2});
            const auto beyond = static_cast<uint8_t>(entries);
            cases.push_back({name + ", index " + std::to_string(entries) + " last in the second row",
                             png_indexed(width, height, bits, with(held, static_cast<size_t>(2 * width - 1), beyond),
                                         entries, interlaced),
                             false, {}});
        }
    return cases;
}

TEST(PaletteIndices, AnIndexBeyondThePaletteGivesNoPictureAndOneWithinLoadsItsColours) {
    const std::vector<uint8_t> five_by_three = counting(15, 2);
    const std::vector<uint8_t> up_to_30 = counting(16 * 16, 31);
    const std::vector<uint8_t> zeros(9, 0);
    std::vector<IndexCase> cases = {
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
        // The index beyond the palette is the last of its row, in a byte that is half padding.
        {"BMP 4-bit 5 x 1, 2 entries, index 2 last", bmp_indexed(5, 1, 4, {0, 1, 0, 1, 2}, 2), false, {}},
        {"BMP 1-bit, 1 entry, bits past the width set",
         [&] {
             std::string b = bmp_indexed(3, 3, 1, zeros, 1);
             for (size_t row = 0; row < 3; ++row) b[b.size() - 4 * row - 4] = 0x1F;
             return b;
         }(),
         true, zeros},
        {"BMP 1-bit, 1 entry, one index 1", bmp_indexed(3, 3, 1, with(zeros, 4, 1), 1), false, {}},
        {"BMP 1-bit 3 x 1, 1 entry, index 1 last", bmp_indexed(3, 1, 1, {0, 0, 1}, 1), false, {}},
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
        {"PNG 8-bit of the report: one entry, indices up to 30", png_indexed(16, 16, 8, up_to_30, 1), false, {}},
        {"PNG 8-bit, 3 entries and tRNS, indices up to 2", png_indexed(16, 16, 8, counting(256, 3), 3), true, counting(256, 3), true},
        {"PNG 4-bit interlaced, 5 entries, index 5 in the last pass only",
         png_indexed(16, 16, 4, with(counting(256, 5), 16 * 15 + 3, 5), 5, true), false, {}},
        {"PNG 2-bit 5 x 1, 3 entries, index 3 last", png_indexed(5, 1, 2, {0, 1, 2, 0, 3}, 3), false, {}},
        {"PNG 4-bit 5 x 1, 2 entries, index 2 last", png_indexed(5, 1, 4, {0, 1, 0, 1, 2}, 2), false, {}},
        {"PNG 1-bit 3 x 1, 1 entry, index 1 last", png_indexed(3, 1, 1, {0, 0, 1}, 1), false, {}},
        // Transparency for entries that the palette does not hold.
        {"PNG 4-bit, 3 entries, tRNS of 3", with_transparency(png_indexed(5, 3, 4, counting(15, 3), 3), 3), true,
         counting(15, 3), true},
        {"PNG 4-bit, 3 entries, tRNS of 4", with_transparency(png_indexed(5, 3, 4, counting(15, 3), 3), 4), false, {}},
        {"PNG 8-bit, 1 entry, tRNS of 2", with_transparency(png_indexed(3, 3, 8, zeros, 1), 2), false, {}},
    };
    for (IndexCase& c : png_depth_cases()) cases.push_back(std::move(c));
    for (const IndexCase& c : cases) {
        // A PNG is read as written, every check sum right (by lodepng, unless lodepng itself refuses
        // it), and with its palette's check sum broken (by stb_image alone).
        std::vector<std::pair<const char*, std::string>> readings = {{"", c.bytes}};
        if (is_png(c.bytes)) {
            readings[0].first = "every check sum right";
            readings.emplace_back("PLTE's check sum broken", with_broken_palette_checksum(c.bytes));
        }
        for (const auto& [how, bytes] : readings) {
            SCOPED_TRACE(c.what + (*how ? std::string(", ") + how : ""));
            DecodedPicture picture;
            const DecodeOutcome outcome = decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture);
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
}

// stb_image is given a paletted PNG to read as grey, so that it gives the indices themselves; what
// it refuses in a paletted PNG alone is refused before it starts, as it would refuse it.
TEST(PaletteIndices, WhatStbImageRefusesInAPalettedPngIsRefusedBeforeItStarts) {
    const std::string png = png_indexed(5, 3, 4, counting(15, 3), 3);
    const std::vector<Chunk> chunks = chunks_of(png);  // IHDR, PLTE, tRNS, IDAT, IEND
    ASSERT_EQ(chunks.size(), 5u);
    const Chunk &header = chunks[0], &palette = chunks[1], &alphas = chunks[2], &data = chunks[3], &end = chunks[4];
    ASSERT_EQ(alphas.type, "tRNS");
    const auto with_header = [&](uint32_t width, uint32_t height, uint8_t depth) {
        Chunk h = header;
        h.data.replace(0, 10, be(width, 4) + be(height, 4) + static_cast<char>(depth) + '\x03');
        return png_of({h, palette, data, end});
    };
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"in order", png_of(chunks), true},
        {"tRNS after the data", png_of({header, palette, data, alphas, end}), false},
        {"an empty tRNS before PLTE", png_of({header, {"tRNS", ""}, palette, data, end}), false},
        {"the data before PLTE", png_of({header, data, palette, end}), false},
        {"tRNS longer than PLTE", with_transparency(png, 4), false},
        {"16 bits a pixel", with_header(5, 3, 16), false},
        {"20000 x 14000: 2^30 bytes or more at four bytes a pixel", with_header(20000, 14000, 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StbPicture picture;
        const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(stb_decode(StbFormat::png, b, c.bytes.size(), uint64_t{256} << 20, picture), c.loads);
        if (!c.loads) {
            EXPECT_EQ(stb_last_peak(), 0u);
        }
    }
}

}  // namespace
}  // namespace tav::test
