#pragma once
// Pixel indices that the palette does not hold. stb_image looks a BMP's indices up in a palette
// table on its stack that it fills only as far as the file's palette goes, so an index beyond it
// gives a colour of whatever the stack held; lodepng gives such an index opaque black. A picture
// with an index beyond its palette is corrupt and gives no picture, from either decoder.
// A paletted PNG is decoded to its indices by either decoder, and they are coloured here from the
// palette that decoder read, so that one check serves both.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tav {

// False when the bytes, read as a BMP the way stb_image reads one, hold a pixel index that their
// palette does not; true when they do not, or have no palette that stb_image looks up.
bool bmp_indices_held(const uint8_t* bytes, size_t size);

// A palette: the colour of each entry as the caller's pixels hold it, and how many entries the
// file gives.
struct Palette {
    std::array<uint32_t, 256> colours{};
    uint32_t entries = 0;
};

// Colours `count` indices of `depth` bits (1, 2, 4 or 8) packed from the high bits, running on
// from row to row as lodepng gives them, into `out`. False, with `out` partly written, when an
// index lies beyond the palette's entries.
bool colour_packed_indices(const uint8_t* indices, uint32_t depth, size_t count, const Palette& palette,
                           uint32_t* out);

// Colours `count` indices of `depth` bits scaled up to grey levels of 0 to 255, a byte each as
// stb_image gives a grey picture, into `out`. False, with `out` partly written, when an index
// lies beyond the palette's entries.
bool colour_grey_levels(const uint8_t* levels, uint32_t depth, size_t count, const Palette& palette, uint32_t* out);

}  // namespace tav
