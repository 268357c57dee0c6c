// Writes the image fuzz target's seed corpus: one small real file of every format and coding
// that the decoders read (the tests' samples), so that the fuzzer starts inside every decoder
// and every coding instead of at its signature test; and a header of each format whose count of
// channels, planes, components, frame pixels or palette entries is zero, or whose data codes
// nothing (empty runs, restart markers, fill bytes), claiming a picture of 1000 x 1000, which the
// fuzz target's memory figure holds: a picture made of no data costs what such a picture costs.
// Usage: fuzz_load_image_seeds FOLDER
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace {

using tav::test::be;
using tav::test::le;

constexpr uint32_t side = 1000;

std::string psd(uint32_t channels, uint32_t compression, const std::string& data) {
    return "8BPS" + be(1, 2) + std::string(6, '\0') + be(channels, 2) + be(side, 4) + be(side, 4) + be(8, 2) +
           be(3, 2) + std::string(12, '\0') + be(compression, 2) + data;
}

std::string bmp(uint32_t planes, uint32_t bits, uint32_t w, uint32_t h) {
    std::string b = "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(w, 4) + le(h, 4) + le(planes, 2) +
                    le(bits, 2) + std::string(24, '\0') + std::string(64, '\x11');
    return b.replace(2, 4, le(static_cast<uint32_t>(b.size()), 4));
}

// A GIF whose logical screen is side x side and whose first frame is w x h at x, y.
std::string gif_frame(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::string gif = tav::test::gif_screen(side);
    return gif.replace(19, 9, "\x2C" + le(x, 2) + le(y, 2) + le(w, 2) + le(h, 2));
}

// The TGA header of a side x side picture.
std::string tga(uint32_t indexed, uint32_t type, uint32_t palette_length, uint32_t palette_bits, uint32_t bits) {
    return std::string{0, static_cast<char>(indexed), static_cast<char>(type)} + le(0, 2) + le(palette_length, 2) +
           static_cast<char>(palette_bits) + le(0, 4) + le(side, 2) + le(side, 2) + static_cast<char>(bits) + '\0';
}

// A JPEG frame header of so many components (each 1 x 1) and a scan of so many, then `data`.
std::string jpeg(uint32_t components, uint32_t in_scan, const std::string& data) {
    std::string frame = "\xFF\xC2" + be(8 + 3 * components, 2) + '\x08' + be(side, 2) + be(side, 2) +
                        static_cast<char>(components);
    for (uint32_t i = 0; i < components; ++i) frame += std::string{static_cast<char>(i + 1), 0x11, 0};
    std::string scan = "\xFF\xDA" + be(6 + 2 * in_scan, 2) + static_cast<char>(in_scan);
    for (uint32_t i = 0; i < in_scan; ++i) scan += std::string{static_cast<char>(i + 1), 0};
    scan += std::string("\x00\x3F\x00", 3);
    return "\xFF\xD8" + frame + scan + data + "\xFF\xD9";
}

// The bytes with `data` before their last two, the end marker.
std::string before_end(const std::string& bytes, const std::string& data) {
    return bytes.substr(0, bytes.size() - 2) + data + bytes.substr(bytes.size() - 2);
}

std::string repeated(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

std::vector<std::pair<std::string, std::string>> zero_counts() {
    const std::string grey = tav::test::jpeg_claiming(side, true);  // progressive grey
    const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(side) + " +X " +
                            std::to_string(side) + "\n";
    return {
        {"zero-PSD-raw-no-channel", psd(0, 0, "")},
        {"zero-PSD-packbits-no-channel", psd(0, 1, "")},
        {"zero-PSD-packbits-no-ops", psd(1, 1, std::string(2 * side, '\0') + std::string(1200, '\x80'))},
        {"zero-PIC-no-channel", tav::test::pic_header(side, side, 0, 0) + "x"},
        {"zero-PIC-runs-of-nothing", tav::test::pic_header(side, side, 1, 0x80) + repeated(std::string("\0\x55", 2), 1200)},
        {"zero-PIC-mixed-runs-of-nothing",
         tav::test::pic_header(side, side, 2, 0x80) + repeated(std::string("\x80\0\0\x55", 4), 600)},
        {"zero-GIF-empty-frame", gif_frame(0, 0, 0, 0)},
        {"zero-GIF-frame-no-width-at-the-corner", gif_frame(side, side - 1, 0, 1)},
        {"zero-GIF-frame-no-height", gif_frame(0, 0, side, 0)},
        {"zero-TGA-no-palette-entry", tga(1, 1, 0, 24, 8) + std::string(64, '\x01')},
        {"zero-TGA-no-bits", tga(0, 2, 0, 0, 0) + std::string(64, '\x01')},
        {"zero-BMP-no-plane", bmp(0, 24, side, side)},
        {"zero-BMP-no-bits", bmp(1, 0, side, side)},
        {"zero-BMP-no-width", bmp(1, 24, 0, side)},
        {"zero-JPEG-no-component", jpeg(0, 0, std::string(64, '\x01'))},
        {"zero-JPEG-scan-of-no-component", jpeg(1, 0, std::string(64, '\x01'))},
        {"zero-JPEG-restart-markers", before_end(grey, repeated("\xFF\xD0", 1000))},
        {"zero-JPEG-fill-bytes", before_end(grey, std::string(2000, '\xFF') + '\0')},
        {"zero-JPEG-fill-before-restart", before_end(grey, repeated("\xFF\xFF\xFF\xD3", 500))},
        {"zero-JPEG-stuffed-bytes", before_end(grey, repeated(std::string("\xFF\x00", 2), 1000))},
        {"zero-PNG-no-data", tav::test::png_holding(side, side, "")},
        {"zero-PGM-no-data", "P5 1000 1000 255\n"},
        {"zero-PGM-no-width", "P5 0 1000 255\n" + std::string(64, '\x01')},
        {"zero-HDR-no-width", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1000 +X 0\n" + std::string(64, '\x01')},
        {"zero-HDR-empty-runs", hdr + repeated("\x02\x02" + be(side, 2) + std::string(400, '\0'), 3)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    for (const auto& sample : tav::test::format_samples(8, 6)) {
        std::string name;
        for (char c : sample.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        write(name, sample.bytes);
    }
    for (const auto& [name, bytes] : zero_counts()) write(name, bytes);
    return 0;
}
