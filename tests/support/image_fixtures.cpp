/*
 * Builds image files in memory for tests from row-major vectors of 0xAARRGGBB pixels: PNG, JPEG
 * and TGA through lodepng, TurboJPEG, libjpeg and stb_image_write, and BMP, GIF, PSD, PIC, PNM and
 * PNG containers laid out byte by byte with little- and big-endian helpers. format_samples gathers
 * one sample per format variant together with the pixels a decoder should give back, a tolerance
 * and a count of trailing bytes that may be missing. The helpers after it build inputs whose
 * headers claim other sizes, JPEGs padded with comment segments, a zlib stream of zeros and a PNG
 * around a given zlib stream.
 */
#include "tests/support/image_fixtures.h"

#include <lodepng.h>
#include <stb/stb_image_write.h>
#include <turbojpeg.h>
// After <cstdio>, which it needs.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <stdexcept>

namespace tav::test {

namespace {

void check_size(int w, int h, const std::vector<uint32_t>& argb) {
    // Pixel counts are compared in size_t, so w * h cannot overflow int; zero or negative sides
    // are refused before any encoder sees them.
    if (w < 1 || h < 1 || argb.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
        throw std::runtime_error("image fixture: pixel count does not match the size");
}

uint8_t channel(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

// R G B (A) bytes, rows from the top.
std::vector<unsigned char> interleave(const std::vector<uint32_t>& argb, bool with_alpha) {
    std::vector<unsigned char> out;
    out.reserve(argb.size() * (with_alpha ? 4 : 3));
    // Each value is split by shifts: 0x80FF8000 gives the bytes FF 80 00 and, with alpha, 80 last.
    for (uint32_t c : argb) {
        out.push_back(channel(c, 16));
        out.push_back(channel(c, 8));
        out.push_back(channel(c, 0));
        if (with_alpha) out.push_back(channel(c, 24));
    }
    return out;
}

// Little-endian: 0x1234 becomes 34 12; put32 writes the low half first, so 0x11223344 becomes 44
// 33 22 11.
void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

}  // namespace

std::string png_bytes(int w, int h, const std::vector<uint32_t>& argb, bool with_alpha) {
    check_size(w, h, argb);
    lodepng::State state;
    // The file keeps exactly this colour type: no palette or grey chosen behind our back.
    state.encoder.auto_convert = 0;
    // info_raw and info_png carry the same type and depth, so lodepng stores the interleaved bytes
    // without converting them.
    const LodePNGColorType type = with_alpha ? LCT_RGBA : LCT_RGB;
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = 8;
    std::vector<unsigned char> out;
    const unsigned failure = lodepng::encode(out, interleave(argb, with_alpha), static_cast<unsigned>(w),
                                             static_cast<unsigned>(h), state);
    if (failure) throw std::runtime_error(std::string("lodepng: ") + lodepng_error_text(failure));
    return std::string(out.begin(), out.end());
}

void write_png(const std::filesystem::path& file, int w, int h, const std::vector<uint32_t>& argb) {
    write_bytes(file, png_bytes(w, h, argb));
}

// Writes an uncompressed BMP with a 40-byte information header; size_field replaces the file-size
// field, so a test can store a value other than the true length.
std::string bmp_bytes(int w, int h, const std::vector<uint32_t>& argb, int bits, std::optional<int32_t> size_field) {
    check_size(w, h, argb);
    std::vector<uint32_t> palette;
    // For 8 bits or fewer a palette of the distinct colours is built in first-seen order with
    // alpha dropped, and it must fit 2^bits entries: a 1-bit BMP takes at most two colours.
    if (bits <= 8) {
        for (uint32_t c : argb)
            if (std::find(palette.begin(), palette.end(), c & 0xFFFFFFu) == palette.end()) palette.push_back(c & 0xFFFFFFu);
        if (palette.size() > (size_t{1} << bits)) throw std::runtime_error("bmp fixture: too many colours for the bits");
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw std::runtime_error("bmp fixture: 1, 4, 8, 16, 24 or 32 bits per pixel");
    // Rows are padded to whole 4-byte words: w = 3 at 4 bits is 12 bits, and (12 + 31) / 32 * 4
    // gives 4 bytes.
    const uint32_t row_bytes = (static_cast<uint32_t>(w) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
    // Pixel data starts after the 14-byte file header, the 40-byte information header and 4 bytes
    // per palette entry.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
    const uint32_t length = offset + row_bytes * static_cast<uint32_t>(h);

    std::string s;
    s += "BM";
    put32(s, size_field ? static_cast<uint32_t>(*size_field) : length);
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, static_cast<uint32_t>(w));
    put32(s, static_cast<uint32_t>(h));  // positive: rows from the bottom
    put16(s, 1);
    put16(s, static_cast<uint32_t>(bits));
    put32(s, 0);  // no compression
    put32(s, row_bytes * static_cast<uint32_t>(h));
    put32(s, 2835);
    put32(s, 2835);
    put32(s, static_cast<uint32_t>(palette.size()));
    put32(s, 0);
    for (uint32_t c : palette) put32(s, c);  // B G R 0
    // Rows go out from the last to the first, matching the positive height written above.
    for (int y = h - 1; y >= 0; --y) {
        std::string row;
        uint32_t packed = 0;  // palette indices of fewer than 8 bits, high bits first
        int filled = 0;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = argb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            if (bits <= 8) {
                const auto index = static_cast<uint32_t>(std::find(palette.begin(), palette.end(), c & 0xFFFFFFu) - palette.begin());
                // Each index enters at the low end and earlier ones shift up, so the first pixel
                // lands in the high bits: at 4 bits, indices 1 then 2 give the byte 0x12.
                packed = packed << bits | index;
                filled += bits;
                if (filled == 8) {
                    row.push_back(static_cast<char>(packed));
                    packed = 0;
                    filled = 0;
                }
            } else if (bits == 16) {  // 5-5-5
                // Each channel keeps its top 5 bits: pure red 0xFF gives 31 << 10 = 0x7C00.
                put16(row, (channel(c, 16) >> 3u) << 10 | (channel(c, 8) >> 3u) << 5 | channel(c, 0) >> 3u);
            } else {
                row.push_back(static_cast<char>(channel(c, 0)));
                row.push_back(static_cast<char>(channel(c, 8)));
                row.push_back(static_cast<char>(channel(c, 16)));
                if (bits == 32) row.push_back(static_cast<char>(channel(c, 24)));
            }
        }
        // A row ending part-way into a byte gets its indices moved to the high end with the rest
        // zero, and the row is then zero-padded to row_bytes.
        if (filled) row.push_back(static_cast<char>(packed << (8 - filled)));
        row.resize(row_bytes, '\0');
        s += row;
    }
    return s;
}

// Encodes at quality 100 with accurate DCT, either 4:4:4 colour or greyscale.
std::string jpeg_bytes(int w, int h, const std::vector<uint32_t>& argb, bool grey) {
    check_size(w, h, argb);
    const std::vector<unsigned char> rgb = interleave(argb, false);
    tjhandle tj = tjInitCompress();
    if (!tj) throw std::runtime_error("turbojpeg: no compressor");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failure = tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size,
                                    grey ? TJSAMP_GRAY : TJSAMP_444, 100, TJFLAG_ACCURATEDCT);
    std::string bytes;
    if (!failure) bytes.assign(reinterpret_cast<const char*>(out), size);
    // The error text is read while the handle still exists, and the buffer and the handle are both
    // released before any exception leaves.
    const std::string message = failure ? tjGetErrorStr2(tj) : "";
    tjFree(out);
    tjDestroy(tj);
    if (failure) throw std::runtime_error("turbojpeg: " + message);
    return bytes;
}

std::string gif_bytes() {
    static constexpr unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a',
        0x02, 0x00, 0x02, 0x00,  // logical screen 2 x 2
        0x80, 0x00, 0x00,        // a global palette of two entries
        0xFF, 0x00, 0x00,        // 0: red
        0x00, 0x00, 0xFF,        // 1: blue
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,  // the image: 2 x 2 at 0, 0
        // LZW, minimum code size 2: clear, 0, 1, 1, 0, end (the last two in 4 bits, as the
        // table has reached 8 entries by then).
        0x02, 0x03, 0x44, 0x02, 0x05, 0x00,
        0x3B,
    };
    // The LZW data decodes to red, blue, blue, red in row order.
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

std::string tga_bytes(int w, int h, const std::vector<uint32_t>& argb) {
    check_size(w, h, argb);
    const std::vector<unsigned char> rgba = interleave(argb, true);
    std::string out;
    // stb_image_write hands its output over in pieces through this callback; each piece is
    // appended to the string passed as context.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    // Whether stb writes run-length coded depends on its global stbi_write_tga_with_rle, which
    // format_samples switches off around its raw samples.
    if (!stbi_write_tga_to_func(append, &out, w, h, 4, rgba.data())) throw std::runtime_error("stb_image_write: tga");
    return out;
}

std::string jpeg_arithmetic_bytes(int w, int h, const std::vector<uint32_t>& argb) {
    check_size(w, h, argb);
    const std::vector<unsigned char> rgb = interleave(argb, false);
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // libjpeg's standard error manager ends the process on a fatal error instead of returning to
    // this code.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    // in_color_space must be set before jpeg_set_defaults, which chooses its settings from it.
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    c.arith_code = TRUE;
    // Sampling factors of 1 for all three components replace libjpeg's default of subsampled
    // chroma, so no colour is averaged across pixels.
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Rows are fed one at a time from the interleaved RGB buffer; next_scanline advances with each
    // write.
    while (c.next_scanline < c.image_height) {
        auto row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(c.next_scanline) * static_cast<size_t>(w) * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

namespace {

// Rows from the top, each left to right: the same order as the vectors the encoders take.
std::vector<uint32_t> picture_of(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(pixel(x, y));
    return out;
}

std::vector<uint32_t> opaque_of(std::vector<uint32_t> pixels) {
    for (auto& p : pixels) p |= 0xFF000000u;
    return pixels;
}

// PNG bytes by lodepng of exactly this colour type, bit depth and interlacing.
std::string png_typed(int w, int h, const std::vector<uint32_t>& argb, LodePNGColorType type, unsigned depth,
                      bool interlaced) {
    // Only the PNG side is set: the raw side stays at lodepng's default 8-bit RGBA, which is what
    // interleave(argb, true) produces, and lodepng converts from it to the chosen type.
    lodepng::State state;
    state.encoder.auto_convert = 0;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = depth;
    state.info_png.interlace_method = interlaced ? 1 : 0;
    // Each distinct ARGB value gets one palette entry with its alpha, in first-seen order, so the
    // picture may hold no more colours than the depth allows.
    if (type == LCT_PALETTE) {
        std::vector<uint32_t> seen;
        for (uint32_t c : argb)
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) {
                seen.push_back(c);
                lodepng_palette_add(&state.info_png.color, channel(c, 16), channel(c, 8), channel(c, 0), channel(c, 24));
            }
    }
    std::vector<unsigned char> out;
    const unsigned failure =
        lodepng::encode(out, interleave(argb, true), static_cast<unsigned>(w), static_cast<unsigned>(h), state);
    if (failure) throw std::runtime_error(std::string("lodepng: ") + lodepng_error_text(failure));
    return std::string(out.begin(), out.end());
}

// Runs one stb_image_write call with a callback that appends to a string, and returns everything
// it wrote.
std::string written_by(const std::function<void(stbi_write_func*, void*)>& write) {
    std::string out;
    write([](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    }, &out);
    return out;
}

// Big-endian, highest byte first: put_be(s, 0x0102, 2) appends 01 02.
void put_be(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

// Sides below 2 × 2 are refused because the patterns repeat every 2 pixels: `colours` needs (0,0),
// (1,0), (0,1) and (1,1) to show all four entries of `four`.
std::vector<FormatSample> format_samples(int w, int h) {
    if (w < 2 || h < 2) throw std::runtime_error("format samples: at least 2 x 2");
    static constexpr uint32_t four[4] = {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu, 0x00FFFFFFu};
    static constexpr uint32_t levels[4] = {0x00, 0x55, 0xAA, 0xFF};
    static constexpr uint32_t alphas[4] = {0xFF, 0x80, 0x00, 0x40};
    const auto colours = picture_of(w, h, [](int x, int y) { return four[(x + 2 * y) % 4]; });
    const auto two = picture_of(w, h, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF0000FFu; });
    const auto grey = [&](int depth, bool alpha) {
        return picture_of(w, h, [=](int x, int y) {
            // Depth 1 alternates 0 and 255; deeper greys cycle 0x00, 0x55, 0xAA, 0xFF, which are 0
            // to 3 times 85 and so exact even at 2 bits.
            const uint32_t v = depth == 1 ? ((x + y) % 2) * 0xFFu : levels[(x + y) % 4];
            return (alpha ? alphas[(2 * x + y) % 4] : 0xFFu) << 24 | v << 16 | v << 8 | v;
        });
    };
    // Flat 8 x 8 blocks, so that a JPEG keeps every colour nearly exact.
    const auto blocks = picture_of(w, h, [](int x, int y) { return four[(x / 8 + y / 8) % 4] | 0xFF000000u; });
    // The four-colour picture as RGBA bytes, kept for the raw TGA sample written below.
    const auto rgba = interleave(colours, true);
    std::vector<FormatSample> samples;
    const auto add = [&](std::string name, std::string bytes, int sw, int sh, std::vector<uint32_t> pixels,
                         int tolerance = 0, size_t droppable = 0) {
        samples.push_back({std::move(name), std::move(bytes), sw, sh, std::move(pixels), tolerance, droppable});
    };

    // PNG of every colour type and bit depth, plain and interlaced.
    struct PngType {
        const char* name;
        LodePNGColorType type;
        unsigned depth;
    };
    for (const PngType& t : {PngType{"grey 1", LCT_GREY, 1}, {"grey 2", LCT_GREY, 2}, {"grey 4", LCT_GREY, 4},
                             {"grey 8", LCT_GREY, 8}, {"grey 16", LCT_GREY, 16}, {"RGB 8", LCT_RGB, 8},
                             {"RGB 16", LCT_RGB, 16}, {"palette 1", LCT_PALETTE, 1}, {"palette 2", LCT_PALETTE, 2},
                             {"palette 4", LCT_PALETTE, 4}, {"palette 8", LCT_PALETTE, 8},
                             {"grey-alpha 8", LCT_GREY_ALPHA, 8}, {"grey-alpha 16", LCT_GREY_ALPHA, 16},
                             {"RGBA 8", LCT_RGBA, 8}, {"RGBA 16", LCT_RGBA, 16}})
        for (bool interlaced : {false, true}) {
            // Each type gets a picture it can hold: grey types a grey pattern of their depth,
            // grey-alpha always at 8, RGB an opaque copy, 1-bit palette the two-colour
            // checkerboard, and the rest the four colours with alpha.
            const std::vector<uint32_t> picture = t.type == LCT_GREY         ? grey(static_cast<int>(t.depth), false)
                                                  : t.type == LCT_GREY_ALPHA ? grey(8, true)
                                                  : t.type == LCT_RGB        ? opaque_of(colours)
                                                  : t.type == LCT_PALETTE && t.depth == 1 ? two
                                                                                           : colours;
            add(std::string("PNG ") + t.name + (interlaced ? " interlaced" : ""),
                png_typed(w, h, picture, t.type, t.depth, interlaced), w, h, picture);
        }
    {
        std::string damaged = png_typed(w, h, colours, LCT_RGBA, 8, false);
        damaged[29] = static_cast<char>(damaged[29] ^ 0x55);  // IHDR's check value: lodepng refuses it
        add("PNG that only stb_image reads", damaged, w, h, colours);
    }

    // BMP of every depth that stb_image reads; a BMP's last row may lack its padding.
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        // The 1-bit BMP uses the two-colour picture and the deeper ones an opaque copy; only the
        // separate 32-bit sample below keeps alpha.
        const auto& picture = bits == 1 ? two : opaque_of(colours);
        // The last row's padding may be missing: w = 3 at 24 bits is 9 bytes, so 3 bytes are
        // droppable.
        const size_t row = (static_cast<size_t>(w) * static_cast<size_t>(bits) + 7) / 8;
        add("BMP " + std::to_string(bits) + "-bit", bmp_bytes(w, h, picture, bits), w, h, picture, 0,
            (4 - row % 4) % 4);
    }
    // The file-size field is written as 0 instead of the file length.
    add("BMP 32-bit with alpha (size field 0)", bmp_bytes(w, h, colours, 32, 0), w, h, colours);

    add("GIF", gif_bytes(), 2, 2, {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u}, 0, 1);  // the trailer

    // TGA: stb_image_write's run-length coded and raw ones, grey, and a palette written by hand.
    add("TGA run-length coded", tga_bytes(w, h, colours), w, h, colours);
    // The setting is global in stb_image_write, so it is saved, cleared for the two raw samples
    // and put back afterwards.
    const int rle = stbi_write_tga_with_rle;
    stbi_write_tga_with_rle = 0;
    add("TGA raw", written_by([&](stbi_write_func* f, void* c) { stbi_write_tga_to_func(f, c, w, h, 4, rgba.data()); }),
        w, h, colours);
    const auto grey8 = grey(8, false);
    std::vector<unsigned char> grey_bytes;
    for (uint32_t c : grey8) grey_bytes.push_back(channel(c, 0));
    add("TGA grey raw",
        written_by([&](stbi_write_func* f, void* c) { stbi_write_tga_to_func(f, c, w, h, 1, grey_bytes.data()); }), w,
        h, grey8);
    stbi_write_tga_with_rle = rle;
    {
        // The 18-byte header: no ID, a colour map, image type 1, map entries from 0, two of them
        // at 24 bits, origin 0, 0; width, height, pixel size and descriptor follow.
        std::string tga = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0};  // palette of 2 entries of 24 bits
        put16(tga, static_cast<uint32_t>(w));
        put16(tga, static_cast<uint32_t>(h));
        tga += std::string{8, 0x20};  // 8-bit indices, rows from the top
        tga += std::string("\xFF\x00\x00\xFF\xFF\xFF", 6);  // B G R: blue, white
        // Index 0 is the checkerboard's blue and 1 its white, matching the palette order above.
        for (uint32_t c : two) tga.push_back(c == 0xFF0000FFu ? 0 : 1);
        add("TGA palette raw", tga, w, h, two);
    }

    // PSD: three channels raw, and four run-length coded (alpha 0 or 255: stb_image takes
    // other alpha as a white matte to remove).
    {
        // The signature and version 1, then six reserved zero bytes, shared by both headers.
        std::string psd = std::string("8BPS\0\1", 6) + std::string(6, '\0');
        const auto header = [&](uint32_t channels, uint32_t compression) {
            std::string out = psd;
            put_be(out, channels, 2);
            put_be(out, static_cast<uint32_t>(h), 4);
            put_be(out, static_cast<uint32_t>(w), 4);
            // 8 bits per channel and colour mode 3, RGB, then three empty sections of 4-byte zero
            // lengths before the compression word.
            put_be(out, 8, 2);
            put_be(out, 3, 2);
            out += std::string(12, '\0');
            put_be(out, compression, 2);
            return out;
        };
        // Alpha is 0 where x + y is a multiple of 3 and 255 elsewhere, the two values stb_image
        // keeps as given.
        const auto matte = picture_of(w, h, [](int x, int y) { return (four[(x + 2 * y) % 4] & 0xFFFFFFu) | ((x + y) % 3 ? 0xFF000000u : 0u); });
        std::string raw = header(3, 0);
        // Raw data is planar: every red byte, then every green, then every blue.
        for (int c = 2; c >= 0; --c)
            for (uint32_t p : colours) raw.push_back(static_cast<char>(channel(p, 8 * c)));
        add("PSD raw", raw, w, h, opaque_of(colours));
        std::string packed = header(4, 1);
        std::string data;
        // All 2-byte row lengths for every channel precede any row data, so lengths go into
        // `packed` and rows into `data` until both are joined.
        for (int c : {16, 8, 0, 24})
            for (int y = 0; y < h; ++y) {
                std::string row;
                for (int x0 = 0; x0 < w; x0 += 128) {  // literal packets of up to 128 bytes
                    const int n = std::min(128, w - x0);
                    // A header byte of n - 1, from 0 to 127, means n literal bytes follow: a row
                    // of 200 pixels takes packets of 128 and 72.
                    row.push_back(static_cast<char>(n - 1));
                    for (int x = x0; x < x0 + n; ++x) row.push_back(static_cast<char>(channel(matte[static_cast<size_t>(y * w + x)], c)));
                }
                put_be(packed, static_cast<uint32_t>(row.size()), 2);
                data += row;
            }
        add("PSD PackBits", packed + data, w, h, matte);
    }

    // Softimage PIC, written by hand: one packet of R G B A, uncompressed or mixed run-length.
    for (int type : {0, 2}) {
        // Each pixel goes out as its R, G, B and A bytes; the mixed coding adds a count byte
        // before each.
        std::string pic = pic_header(static_cast<uint32_t>(w), static_cast<uint32_t>(h), type, 0xF0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w;) {
                const uint32_t c = colours[static_cast<size_t>(y * w + x)];
                // Runs stay within one row and stop at 127 pixels; uncompressed coding always
                // takes one pixel at a time.
                int run = 1;
                while (type == 2 && x + run < w && run < 127 && colours[static_cast<size_t>(y * w + x + run)] == c) ++run;
                // A byte of 0 announces one literal pixel and run + 127 a run of that many copies:
                // three equal pixels give 130 followed by one pixel.
                if (type == 2) pic.push_back(static_cast<char>(run > 1 ? run + 127 : 0));
                for (int shift : {16, 8, 0, 24}) pic.push_back(static_cast<char>(channel(c, shift)));
                x += run;
            }
        add(type ? "PIC mixed run-length" : "PIC uncompressed", pic, w, h, colours);
    }

    // Binary PNM, grey and colour.
    {
        // The PGM header carries a comment line and the PPM one separates its fields with spaces,
        // so both header forms are exercised.
        std::string pgm = "P5\n# sample\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (uint32_t c : grey8) pgm.push_back(static_cast<char>(channel(c, 0)));
        add("PGM", pgm, w, h, grey8);
        std::string ppm = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
        for (uint32_t c : colours)
            for (int shift : {16, 8, 0}) ppm.push_back(static_cast<char>(channel(c, shift)));
        add("PPM", ppm, w, h, opaque_of(colours));
    }

    // Radiance: stb_image_write codes rows of 8 to 32767 pixels run-length, narrower ones flat.
    // Light of 0 or 1 comes back as 0 or 255.
    for (int hw : {std::max(w, 8), std::min(w, 4)}) {
        // max(w, 8) gives a width of at least 8 for the run-length path and min(w, 4) one below 8
        // for the flat path; each picture is built at its own width.
        const auto picture = picture_of(hw, h, [](int x, int y) { return four[(x + 2 * y) % 4] | 0xFF000000u; });
        std::vector<float> light;
        // Every channel of these colours is 0 or 255, so light of 0 or 1 carries it exactly.
        for (uint32_t c : picture)
            for (int shift : {16, 8, 0}) light.push_back(channel(c, shift) ? 1.0f : 0.0f);
        add(hw >= 8 ? "HDR run-length" : "HDR flat",
            written_by([&](stbi_write_func* f, void* c) { stbi_write_hdr_to_func(f, c, hw, h, 3, light.data()); }), hw, h,
            picture, 1);
    }

    // JPEG: baseline, progressive, grey, CMYK (stored inverted, as Adobe writes it) and
    // arithmetic-coded.
    add("JPEG baseline", jpeg_bytes(w, h, blocks), w, h, blocks, 4);
    {
        const std::vector<unsigned char> rgb = interleave(blocks, false);
        std::vector<unsigned char> cmyk;
        // The RGB bytes go in as the first three CMYK channels with the fourth at 255.
        for (size_t i = 0; i < rgb.size(); i += 3) cmyk.insert(cmyk.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        for (bool progressive : {true, false}) {
            // A handle of its own each: one that has written a progressive file keeps some of
            // that for the next.
            tjhandle tj = tjInitCompress();
            unsigned char* out = nullptr;
            unsigned long size = 0;
            const int failure = progressive ? tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_444,
                                                          100, TJFLAG_PROGRESSIVE | TJFLAG_ACCURATEDCT)
                                            : tjCompress2(tj, cmyk.data(), w, w * 4, h, TJPF_CMYK, &out, &size,
                                                          TJSAMP_444, 100, TJFLAG_ACCURATEDCT);
            if (failure) throw std::runtime_error("turbojpeg: " + std::string(tjGetErrorStr2(tj)));
            add(progressive ? "JPEG progressive" : "JPEG CMYK", std::string(reinterpret_cast<const char*>(out), size), w,
                h, blocks, 4);
            tjFree(out);
            tjDestroy(tj);
        }
    }
    // Multiplying a level by 0x010101 copies it into all three colour channels.
    const auto grey_blocks = picture_of(w, h, [](int x, int y) { return 0xFF000000u | levels[(x / 8 + y / 8) % 4] * 0x010101u; });
    add("JPEG grey", jpeg_bytes(w, h, grey_blocks, true), w, h, grey_blocks, 4);
    add("JPEG arithmetic-coded", jpeg_arithmetic_bytes(w, h, blocks), w, h, blocks, 4);
    return samples;
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    // A bare file name has no parent, and create_directories would otherwise be given an empty
    // path.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream's state after writing catches both a file that could not be opened and a failed
    // write.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace tav::test

namespace tav::test {

// Little-endian in exactly `bytes` bytes: le(0x0102, 2) is 02 01.
std::string le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string be(uint32_t v, int bytes) {
    std::string s;
    put_be(s, v, bytes);
    return s;
}

// The header states a side × side screen with a two-entry global palette, while the only image in
// it is 1 × 1.
std::string gif_screen(uint32_t side) {
    std::string gif = "GIF89a" + le(side, 2) + le(side, 2) + std::string("\x80\x00\x00", 3);
    gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);     // red, blue
    gif += std::string("\x2C\0\0\0\0\x01\0\x01\0\0", 10);  // 1 x 1 at 0, 0
    gif += std::string("\x02\x02\x44\x01\x00\x3B", 6);     // codes clear, 0, end; the trailer
    return gif;
}

// Starts from a real 16 × 16 grey JPEG and rewrites the size in its first baseline or progressive
// frame header, so the file claims side × side while its data stays 16 × 16.
std::string jpeg_claiming(int side, bool progressive_grey) {
    std::string bytes;
    if (progressive_grey) {
        const std::vector<unsigned char> grey(16 * 16, 0x80);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        const int failure = tjCompress2(tj, grey.data(), 16, 16, 16, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 10,
                                        TJFLAG_PROGRESSIVE);
        if (!failure) bytes.assign(reinterpret_cast<const char*>(out), size);
        tjFree(out);
        tjDestroy(tj);
        if (failure) throw std::runtime_error("turbojpeg: progressive grey");
    } else {
        bytes = jpeg_bytes(16, 16, std::vector<uint32_t>(256, 0xFF808080u));
    }
    // Keeping i + 8 below the size keeps the whole frame header, up to the width's low byte, in
    // range.
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // After FF, the marker, a 2-byte length and a 1-byte precision, height and width sit
            // at i + 5 and i + 7, each 2 bytes big-endian.
            bytes.replace(i + 5, 4, be(static_cast<uint32_t>(side), 2) + be(static_cast<uint32_t>(side), 2));
            return bytes;
        }
    }
    throw std::runtime_error("jpeg fixture: no frame header");
}

// Inserts comment segments holding `bytes` filler bytes in all, right after the two-byte
// start-of-image marker.
std::string with_comments(const std::string& jpeg, size_t bytes) {
    std::string comments;
    while (bytes > 0) {
        // A segment length counts its own 2 bytes and must fit 16 bits, so each carries at most
        // 65533: 70000 bytes become segments of 65533 and 4467.
        const size_t n = std::min<size_t>(bytes, 65533);
        comments += "\xFF\xFE" + be(static_cast<uint32_t>(n + 2), 2) + std::string(n, 'c');
        bytes -= n;
    }
    return jpeg.substr(0, 2) + comments + jpeg.substr(2);
}

// The fixed magic, 84 zero bytes, "PICT", width and height as 2-byte big-endian values, 8 more
// zero bytes, then one packet record of 0, size 8, the coding and the channels.
std::string pic_header(uint32_t w, uint32_t h, int coding, uint32_t channels) {
    return std::string("\x53\x80\xF6\x34", 4) + std::string(84, '\0') + "PICT" + be(w, 2) + be(h, 2) +
           std::string(8, '\0') + std::string{0, 8, static_cast<char>(coding), static_cast<char>(channels)};
}

std::string zlib_of_zeros(uint64_t count) {
    std::string out = "\x78\x01";  // deflate, 32 KB window; 0x7801 is a multiple of 31
    uint64_t bits = 0;
    int filled = 0;
    // `bits` keeps fewer than 8 pending bits between calls, and each full byte goes out lowest
    // bits first, as deflate packs its fields.
    const auto put = [&](uint64_t value, int n) {  // n bits, the lowest first
        bits |= value << filled;
        for (filled += n; filled >= 8; filled -= 8, bits >>= 8) out.push_back(static_cast<char>(bits & 0xFF));
    };
    const auto code = [&](uint32_t value, int n) {  // a Huffman code, its highest bit first
        for (int i = n - 1; i >= 0; --i) put(value >> i & 1, 1);
    };
    // One final block of dynamic codes: literal 0 is 10, the end 11, length 258 is 0 and the
    // distances 1 and 2 are 0 and 1. Their lengths are written in the code-length code
    // 18 (a run of zeros) = 0, 1 = 10, 0 = 110, 2 = 111, sent in the order 16 17 18 0 8 7 9 6
    // 10 5 11 4 12 3 13 2 14 1.
    put(1, 1);
    // The final-block bit, then block type 2 for dynamic codes.
    put(2, 2);
    // 286 literal/length codes, 2 distance codes and 18 code-length codes, each stored minus its
    // base.
    put(286 - 257, 5);
    put(2 - 1, 5);
    put(18 - 4, 4);
    // Read in the order above, these give symbol 18 length 1, 0 length 3, 2 length 3 and 1 length
    // 2.
    for (int length : {0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2}) put(static_cast<uint64_t>(length), 3);
    code(0b111, 3);  // literal 0: length 2
    // Each single 0 code is symbol 18 with a 7-bit count minus 11: runs of 138, 117 and 28; with
    // literal 0, the end and length 258 they cover 1 + 138 + 117 + 1 + 28 + 1 = 286 symbols.
    code(0, 1);      // literals 1 to 138: none
    put(138 - 11, 7);
    code(0, 1);      // literals 139 to 255: none
    put(117 - 11, 7);
    code(0b111, 3);  // the end: length 2
    code(0, 1);      // lengths 257 to 284: none
    put(28 - 11, 7);
    // Symbol 285, the last literal/length code, stands for length 258.
    code(0b10, 2);   // length 258: length 1
    code(0b10, 2);   // distances 1 and 2: length 1 each
    code(0b10, 2);
    // Literal 0 is 10, and length 258 and distance 1 are both 0, so each run is the two bits 00: a
    // count of 600 gives one literal, two runs (516) and 83 literals.
    if (count > 0) code(0b10, 2);  // the first zero, then runs of 258 copying it
    // A count of 0 writes no data and only the end code.
    uint64_t left = count > 0 ? count - 1 : 0;
    for (; left >= 258; left -= 258) code(0b00, 2);
    for (; left > 0; --left) code(0b10, 2);
    code(0b11, 2);
    // Zero bits fill the last byte before the checksum is appended big-endian.
    if (filled > 0) put(0, 8 - filled);
    // Adler-32's A starts at 1 and zeros leave it 1; B gains A per byte, giving count mod 65521: a
    // count of 5 gives 0x00050001.
    return out + be(static_cast<uint32_t>(count % 65521) << 16 | 1, 4);  // Adler-32 of zeros
}

namespace {

// The length counts only the data; the CRC covers the type and the data.
std::string png_chunk(const char* type, const std::string& data) {
    std::string chunk = type + data;
    const unsigned crc = lodepng_crc32(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    return be(static_cast<uint32_t>(data.size()), 4) + chunk + be(crc, 4);
}

}  // namespace

std::string png_holding(uint32_t w, uint32_t h, const std::string& zlib, bool interlaced) {
    // 8 bits per sample, colour type 6 (RGBA), compression and filter 0, then the interlace flag.
    const std::string header = be(w, 4) + be(h, 4) + std::string{8, 6, 0, 0, static_cast<char>(interlaced)};
    // The zlib stream goes into one IDAT chunk as given, with nothing checking it against the
    // stated size.
    return "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", header) + png_chunk("IDAT", zlib) + png_chunk("IEND", "");
}

}  // namespace tav::test
