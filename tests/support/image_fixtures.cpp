#include "tests/support/image_fixtures.h"

#include <lodepng.h>
#include <stb/stb_image_write.h>
#include <turbojpeg.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tav::test {

namespace {

void check_size(int w, int h, const std::vector<uint32_t>& argb) {
    if (w < 1 || h < 1 || argb.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
        throw std::runtime_error("image fixture: pixel count does not match the size");
}

uint8_t channel(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

// R G B (A) bytes, rows from the top.
std::vector<unsigned char> interleave(const std::vector<uint32_t>& argb, bool with_alpha) {
    std::vector<unsigned char> out;
    out.reserve(argb.size() * (with_alpha ? 4 : 3));
    for (uint32_t c : argb) {
        out.push_back(channel(c, 16));
        out.push_back(channel(c, 8));
        out.push_back(channel(c, 0));
        if (with_alpha) out.push_back(channel(c, 24));
    }
    return out;
}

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

std::string bmp_bytes(int w, int h, const std::vector<uint32_t>& argb, int bits, std::optional<int32_t> size_field) {
    check_size(w, h, argb);
    std::vector<uint32_t> palette;
    if (bits == 8) {
        for (uint32_t c : argb)
            if (std::find(palette.begin(), palette.end(), c & 0xFFFFFFu) == palette.end()) palette.push_back(c & 0xFFFFFFu);
        if (palette.size() > 256) throw std::runtime_error("bmp fixture: more than 256 colours");
    } else if (bits != 24 && bits != 32) {
        throw std::runtime_error("bmp fixture: 8, 24 or 32 bits per pixel");
    }
    const uint32_t row_bytes = (static_cast<uint32_t>(w) * static_cast<uint32_t>(bits) / 8 + 3) & ~3u;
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
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = s.size();
        for (int x = 0; x < w; ++x) {
            const uint32_t c = argb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            if (bits == 8) {
                const auto index = std::find(palette.begin(), palette.end(), c & 0xFFFFFFu) - palette.begin();
                s.push_back(static_cast<char>(index));
                continue;
            }
            s.push_back(static_cast<char>(channel(c, 0)));
            s.push_back(static_cast<char>(channel(c, 8)));
            s.push_back(static_cast<char>(channel(c, 16)));
            if (bits == 32) s.push_back(static_cast<char>(channel(c, 24)));
        }
        s.append(row_bytes - (s.size() - start), '\0');
    }
    return s;
}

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
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

std::string tga_bytes(int w, int h, const std::vector<uint32_t>& argb) {
    check_size(w, h, argb);
    const std::vector<unsigned char> rgba = interleave(argb, true);
    std::string out;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_tga_to_func(append, &out, w, h, 4, rgba.data())) throw std::runtime_error("stb_image_write: tga");
    return out;
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace tav::test
