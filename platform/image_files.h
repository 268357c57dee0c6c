#pragma once
// Image files: the decoder is chosen by the file's first bytes, with stb_image as the one
// fallback; the result is a new 32-bit image.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace tav {

// A decoded picture: 0xAARRGGBB pixels, rows from the top.
struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Colour> pixels;
};

// Decodes a whole file's bytes; false when no decoder reads them.
bool decode_image_bytes(const uint8_t* bytes, size_t size, DecodedPicture& picture);

class ImageFiles {
public:
    ImageFiles(ErrorModel& errors, ImageTable& images) : errors_(errors), images_(images) {}

    // The handle of a new image holding the file's picture; -1 when the file cannot be read
    // or decoded (no error raised); 0 while an error is pending.
    int32_t load_image_file(std::string_view path);

private:
    ErrorModel& errors_;
    ImageTable& images_;
};

}  // namespace tav
