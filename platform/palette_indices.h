#pragma once
// Pixel indices that the palette does not hold. stb_image looks the indices of a BMP or a PNG up
// in a palette table on its stack that it fills only as far as the file's palette goes: an index
// beyond it gives a colour of whatever the stack held, different from run to run. Such a picture
// is corrupt and is not decoded.
#include <cstddef>
#include <cstdint>

#include "platform/stb_decoder.h"

namespace tav {

// False when the bytes, read as `format` the way stb_image reads them, hold a pixel index that
// their palette does not; true when they do not, or have no palette that stb_image looks up. A
// paletted PNG has its indices read by a decode of its own (as a grey picture of the same depth,
// within `budget`), so it is also false when that decode fails or its chunks do not reach IEND
// within the bytes.
bool palette_indices_held(StbFormat format, const uint8_t* bytes, size_t size, uint64_t budget);

}  // namespace tav
