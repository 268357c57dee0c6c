#pragma once
// The built-in 8 x 16 font: 256 glyphs of code page 437, chosen by a text's byte value. Each
// glyph is 16 rows from the top, each row a byte whose most significant bit is the leftmost
// pixel. The table is generated at build time from the font file (tools/make_font.cpp).
#include <array>
#include <cstdint>

namespace tav {

using Glyph = std::array<uint8_t, 16>;
extern const std::array<Glyph, 256> builtin_font;

}  // namespace tav
