#include "platform/text.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/drawing.h"
#include "platform/font.h"

namespace tav {

namespace {

constexpr uint8_t bell = 7;
constexpr uint8_t tab = 9;
constexpr uint8_t line_feed = 10;
constexpr uint8_t home = 11;
constexpr uint8_t form_feed = 12;
constexpr uint8_t carriage_return = 13;
constexpr uint8_t cursor_right = 28;
constexpr uint8_t cursor_left = 29;
constexpr uint8_t cursor_up = 30;
constexpr uint8_t cursor_down = 31;

int32_t columns_of(const Image& image) { return image.width / TextOutput::cell_width; }
int32_t rows_of(const Image& image) { return image.height / TextOutput::cell_height; }

}  // namespace

TextOutput::TextOutput(ErrorModel& errors, ImageTable& images)
    : sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      errors_(errors),
      images_(images) {}

Image* TextOutput::target() {
    Image* image = images_.destination();
    if (!image || image->text_only || !image->has_pixels() || columns_of(*image) < 1 || rows_of(*image) < 1)
        return nullptr;
    return image;
}

void TextOutput::set_colors(Colour foreground, Colour background, int32_t, int32_t selector) {
    if (errors_.error_pending()) return;
    Image* image = images_.destination();
    if (!image) return;
    if (selector & 1) image->foreground = foreground;
    if (selector & 2) image->background = background;
}

void TextOutput::locate_cursor(int32_t row, int32_t column, int32_t, int32_t, int32_t, int32_t selector) {
    if (errors_.error_pending()) return;
    Image* image = target();
    if (!image) return;
    const bool row_given = selector & 1;
    const bool column_given = selector & 2;
    // The last row lies outside the scrolling view but can still be reached by placing the
    // cursor there.
    if (row_given && (row < image->view_first || (row > image->view_last && row != rows_of(*image)))) {
        errors_.raise_runtime_error(error::illegal_function_call);
        return;
    }
    if (column_given && (column < 1 || column > columns_of(*image))) {
        errors_.raise_runtime_error(error::illegal_function_call);
        return;
    }
    if (row_given) image->cursor_row = static_cast<int16_t>(row);
    if (column_given) image->cursor_column = static_cast<int16_t>(column);
    image->wrap_pending = false;
}

void TextOutput::wrap_before_print(std::string_view text) {
    if (errors_.error_pending()) return;
    Image* image = target();
    if (!image || image->wrap_pending || image->cursor_column == 1) return;
    const int64_t end = static_cast<int64_t>(image->cursor_column - 1) * cell_width +
                        static_cast<int64_t>(text.size()) * cell_width;
    if (end > image->width) new_line(*image);
}

void TextOutput::text_new_line() {
    if (errors_.error_pending()) return;
    if (Image* image = target()) new_line(*image);
}

void TextOutput::new_line(Image& image) {
    image.cursor_column = 1;
    image.cursor_row = static_cast<int16_t>(image.cursor_row + 1);
    if (image.cursor_row <= image.view_last) return;

    // Scroll the view up one row as the pixels stand, and blank its last row.
    const int32_t first_y = (image.view_first - 1) * cell_height;
    const int32_t last_y = (image.view_last - 1) * cell_height;
    if (last_y > first_y) {
        Colour* to = image.row(first_y);
        std::memmove(to, to + static_cast<size_t>(cell_height) * static_cast<size_t>(image.width),
                     static_cast<size_t>(last_y - first_y) * static_cast<size_t>(image.width) * sizeof(Colour));
    }
    Colour* blank = image.row(last_y);
    std::fill(blank, blank + static_cast<size_t>(cell_height) * static_cast<size_t>(image.width), image.background);
    image.cursor_row = image.view_last;
}

void TextOutput::clear(Image& image) {
    // As the clear-screen operation: background colour, cursor home. Carried out at once, as
    // a picture of the page may still be taken by another thread before the next draw.
    image.clear_to(image.background);
    image.pixel_data();
    image.cursor_row = image.view_first;
    image.cursor_column = 1;
    image.wrap_pending = false;
    image.graphics_x = static_cast<float>(image.width) / 2;
    image.graphics_y = static_cast<float>(image.height) / 2;
}

void TextOutput::draw_character(uint8_t code) {
    if (errors_.error_pending()) return;
    if (Image* image = target()) put_character(*image, code);
}

void TextOutput::put_character(Image& image, uint8_t code) {
    const Glyph& glyph = builtin_font[code];
    const int32_t x0 = (image.cursor_column - 1) * cell_width;
    const int32_t y0 = (image.cursor_row - 1) * cell_height;
    const Colour on = image.foreground;
    const Colour off = image.background;
    const bool plain_on = !image.blending || (on >> 24) == 255;
    const bool plain_off = !image.blending || (off >> 24) == 255;
    for (int32_t r = 0; r < cell_height; ++r) {
        const unsigned bits = glyph[r];
        Colour* pixel = image.row(y0 + r) + x0;
        if (plain_on && plain_off) {
            // Opaque colours replace the pixels; this is what the blending rule gives.
            for (int32_t c = 0; c < cell_width; ++c) pixel[c] = (bits & (0x80u >> c)) ? on : off;
            continue;
        }
        for (int32_t c = 0; c < cell_width; ++c) {
            const bool lit = bits & (0x80u >> c);
            if (lit ? plain_on : plain_off)
                pixel[c] = lit ? on : off;
            else
                Drawing::blend_pixel(image, x0 + c, y0 + r, lit ? on : off);
        }
    }
}

void TextOutput::print_string(std::string_view text, int32_t new_line_flag) {
    if (errors_.error_pending()) return;
    Image* image = target();
    if (!image) return;
    const int32_t columns = columns_of(*image);

    if (image->wrap_pending) {
        if (!text.empty()) {
            image->wrap_pending = false;
            new_line(*image);
        } else if (new_line_flag) {
            image->wrap_pending = false;
        }
    }

    // A printed byte: when it overflows the row, the last byte of a text without a closing
    // new line waits at the row's end instead, so that a text filling its row exactly leaves
    // no empty row behind it.
    bool overflow_ended_line = false;
    auto ordinary = [&](uint8_t code, bool last) {
        put_character(*image, code);
        image->cursor_column = static_cast<int16_t>(image->cursor_column + 1);
        overflow_ended_line = false;
        if (image->cursor_column <= columns) return;
        if (last && !new_line_flag) {
            image->cursor_column = static_cast<int16_t>(columns);
            image->wrap_pending = true;
        } else {
            new_line(*image);
            overflow_ended_line = last;
        }
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t code = static_cast<uint8_t>(text[i]);
        const bool last = i + 1 == text.size();
        switch (code) {
        case bell:
            overflow_ended_line = false;
            sleep(250);
            break;
        case tab:
            while (image->cursor_column % 8 != 0) ordinary(' ', false);
            ordinary(' ', last);
            break;
        case line_feed:
        case carriage_return:
            overflow_ended_line = false;
            new_line(*image);
            break;
        case home:
            overflow_ended_line = false;
            image->cursor_row = image->view_first;
            image->cursor_column = 1;
            break;
        case form_feed:
            overflow_ended_line = false;
            clear(*image);
            break;
        case cursor_right:
            overflow_ended_line = false;
            if (image->cursor_row < image->view_last || image->cursor_column < columns) {
                image->cursor_column = static_cast<int16_t>(image->cursor_column + 1);
                if (image->cursor_column > columns) {
                    image->cursor_column = 1;
                    image->cursor_row = static_cast<int16_t>(image->cursor_row + 1);
                }
            }
            break;
        case cursor_left:
            overflow_ended_line = false;
            if (image->cursor_column > 1) {
                image->cursor_column = static_cast<int16_t>(image->cursor_column - 1);
            } else if (image->cursor_row > image->view_first && image->cursor_row <= image->view_last) {
                image->cursor_row = static_cast<int16_t>(image->cursor_row - 1);
                image->cursor_column = static_cast<int16_t>(columns);
            }
            break;
        case cursor_up:
            overflow_ended_line = false;
            if (image->cursor_row > image->view_first && image->cursor_row <= image->view_last)
                image->cursor_row = static_cast<int16_t>(image->cursor_row - 1);
            break;
        case cursor_down:
            overflow_ended_line = false;
            if (image->cursor_row >= image->view_first && image->cursor_row < image->view_last)
                image->cursor_row = static_cast<int16_t>(image->cursor_row + 1);
            break;
        default: ordinary(code, last); break;
        }
    }

    if (new_line_flag && !overflow_ended_line) new_line(*image);
}

void TextOutput::print_line(std::string_view text) {
    if (errors_.error_pending()) return;
    wrap_before_print(text);
    print_string(text, 0);
    print_string({}, 1);
}

}  // namespace tav
