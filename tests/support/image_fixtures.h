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
// BMP bytes of 8 (palette), 24 or 32 bits (4th byte = alpha); size_field overrides the length at offset 2.
std::string bmp_bytes(int w, int h, const std::vector<uint32_t>& argb, int bits,
                      std::optional<int32_t> size_field = std::nullopt);
// JPEG bytes by TurboJPEG at quality 100: three channels 4:4:4, or one grey channel.
std::string jpeg_bytes(int w, int h, const std::vector<uint32_t>& argb, bool grey = false);
// A hand-written 2 x 2 GIF: red 0xFFFF0000 at top left and bottom right, blue 0xFF0000FF elsewhere.
std::string gif_bytes();
// TGA bytes (32 bits, run-length coded) by stb_image_write.
std::string tga_bytes(int w, int h, const std::vector<uint32_t>& argb);
// Writes bytes to a file, making its folders.
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tav::test
