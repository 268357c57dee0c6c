#pragma once
// stb_image, compiled here from Debian's header (not linked from its library) so that it can be
// watched: it chooses a format by its own tests, then reads the file through callbacks that stop
// the decode at the first read past the file's end (stb_image would take zeros there and give a
// picture of whatever its buffers held), and every allocation it makes is counted against a
// budget and released if the decode is stopped. Its JPEG reader is left out: every JPEG goes to
// TurboJPEG.
#include <cstddef>
#include <cstdint>

#include "platform/image.h"

namespace tav {

// The formats stb_image reads here.
enum class StbFormat { none, png, bmp, gif, psd, pic, pnm, hdr, tga };

// The format stb_image takes the bytes for, by its own tests in its own order.
StbFormat stb_format_of(const uint8_t* bytes, size_t size);

// A picture as 8-bit R G B A bytes, rows from the top (the storage is released with std::free).
struct StbPicture {
    PixelStorage rgba;
    int32_t width = 0;
    int32_t height = 0;
};

// Decodes the bytes as `format` with four channels. False, with nothing held, when stb_image
// refuses them, reads past their end, or would hold more than `budget` bytes at once, and when a
// pixel index lies beyond the palette (palette_indices.h). A paletted PNG is decoded to its
// indices, which are then coloured from its palette as stb_image reads it.
bool stb_decode(StbFormat format, const uint8_t* bytes, size_t size, uint64_t budget, StbPicture& picture);

// The most bytes that stb_image held at once during the last stb_decode on this thread.
uint64_t stb_last_peak();

// Whether the compressed data of a PNG (whose chunks are whole up to IEND) inflates, by
// stb_image's own inflater, to exactly `inflated` bytes. It is stopped as soon as it would give
// more: the data of a small picture may not hold gigabytes.
bool stb_png_inflates_to(const uint8_t* bytes, size_t size, uint64_t inflated);

// Whether the last stb_decode on this thread failed for want of memory: an allocation within its
// budget that the system refused. One beyond the budget means that the file lies about its
// data, and is no want of memory.
bool stb_last_short_of_memory();

}  // namespace tav
