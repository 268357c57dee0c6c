#pragma once
// Image files made by the tests themselves, in memory or on disk. Pixels are 0xAARRGGBB, rows
// from the top; a malformed request throws std::runtime_error.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tav::test {

// PNG bytes by lodepng: 8-bit RGBA, or 8-bit RGB (alpha dropped) when with_alpha is false.
std::string png_bytes(int w, int h, const std::vector<uint32_t>& argb, bool with_alpha = true);
// Writes png_bytes(w, h, argb) to a file, making its folders.
void write_png(const std::filesystem::path& file, int w, int h, const std::vector<uint32_t>& argb);
// BMP bytes of 1, 4 or 8 bits (palette), 16 (5-5-5), 24 or 32 bits (4th byte = alpha); size_field
// overrides the length at offset 2.
std::string bmp_bytes(int w, int h, const std::vector<uint32_t>& argb, int bits,
                      std::optional<int32_t> size_field = std::nullopt);
// JPEG bytes by TurboJPEG at quality 100: three channels 4:4:4, or one grey channel.
std::string jpeg_bytes(int w, int h, const std::vector<uint32_t>& argb, bool grey = false);
// A hand-written 2 x 2 GIF: red 0xFFFF0000 at top left and bottom right, blue 0xFF0000FF elsewhere.
std::string gif_bytes();
// TGA bytes (32 bits, run-length coded) by stb_image_write.
std::string tga_bytes(int w, int h, const std::vector<uint32_t>& argb);
// JPEG bytes by libjpeg with arithmetic coding, three channels 4:4:4.
std::string jpeg_arithmetic_bytes(int w, int h, const std::vector<uint32_t>& argb);

// A real file of one format and coding that the decoders read, and the picture it holds.
struct FormatSample {
    std::string name;
    std::string bytes;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows from the top
    int tolerance = 0;             // on red, green and blue, for lossy codings
    size_t droppable = 0;          // trailing bytes that hold no pixel (a trailer, a last row's padding)
};
// One sample of every format and coding, the pictures w x h (w at least 2, h at least 2) where
// the file is written by a library or by hand from the size; a few are fixed small files.
std::vector<FormatSample> format_samples(int w, int h);

// Little-endian and big-endian numbers of so many bytes, for headers written by hand.
std::string le(uint32_t v, int bytes);
std::string be(uint32_t v, int bytes);
// A GIF whose logical screen is side x side, with one frame of one pixel at its top left: valid.
std::string gif_screen(uint32_t side);
// A small real JPEG (16 x 16, baseline colour or progressive grey) whose frame header is
// rewritten to claim side x side pixels.
std::string jpeg_claiming(int side, bool progressive_grey = false);
// The JPEG with comment segments of `bytes` bytes in all after its start marker.
std::string with_comments(const std::string& jpeg, size_t bytes);
// The header of a Softimage PIC of w x h pixels with one packet of 8-bit samples: coding 0
// (uncompressed), 1 (run-length) or 2 (mixed), carrying the channels of the mask (0x80 red to
// 0x10 alpha).
std::string pic_header(uint32_t w, uint32_t h, int coding, uint32_t channels);
// A zlib stream that inflates to `count` zero bytes: a bit for each run of 258 and a bit for its
// distance, so 1 GiB takes about 1 MB.
std::string zlib_of_zeros(uint64_t count);
// A PNG of w x h 8-bit RGBA pixels whose one IDAT chunk holds `zlib`, whatever that inflates to.
std::string png_holding(uint32_t w, uint32_t h, const std::string& zlib, bool interlaced = false);

// Writes bytes to a file, making its folders.
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tav::test
