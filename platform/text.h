#pragma once
// Text output into the destination image in the built-in 8 x 16 font: the text colours, the
// text cursor, printing with wrapping, control codes, new lines and scrolling.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/image.h"
#include "platform/numbers.h"

namespace tav {

class TextOutput {
public:
    static constexpr int32_t cell_width = 8;
    static constexpr int32_t cell_height = 16;

    TextOutput(ErrorModel& errors, ImageTable& images);

    // Selector bit 0 sets the foreground, bit 1 the background; `unused` is ignored.
    void set_colors(Colour foreground, Colour background, int32_t unused, int32_t selector);
    // Selector bit 0: the row is given, bit 1: the column. A row outside the text view (the
    // image's last row excepted) or a column outside the row raises 5 and changes nothing.
    // The cursor-shape values are taken and never shown.
    void locate_cursor(int32_t row, int32_t column, int32_t shape_start, int32_t shape_end, int32_t shape_visible,
                       int32_t selector);
    // A new line first when the text would not fit in the rest of the row.
    void wrap_before_print(std::string_view text);
    // The text at the cursor, every byte a glyph but for the control codes; a new line follows
    // when `new_line` is non-zero. It costs the length of the text plus the glyphs that are
    // still in sight when it ends.
    void print_string(std::string_view text, int32_t new_line);
    // The same print the plain way, every glyph drawn and every row scrolled as it comes: the
    // reference that print_string is tested against.
    void print_string_plain(std::string_view text, int32_t new_line);
    // One glyph into the cursor's cell, every pixel by the blending rule.
    void draw_character(uint8_t code);
    // Column 1 of the next row; past the text view's last row the view scrolls up one row.
    void text_new_line();

    // A line as the editor prints it: wrap, print, then one closing new line; nothing while
    // an error is pending.
    void print_line(std::string_view text);

    // How byte 7 waits; tests replace it to see the wait without taking it.
    std::function<void(int milliseconds)> sleep;

private:
    // The destination when it has pixels to print into.
    Image* target();

    ErrorModel& errors_;
    ImageTable& images_;
};

}  // namespace tav
