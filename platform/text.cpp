#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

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

bool is_control(uint8_t code) {
    switch (code) {
    case bell: case tab: case line_feed: case home: case form_feed: case carriage_return:
    case cursor_right: case cursor_left: case cursor_up: case cursor_down: return true;
    default: return false;
    }
}

// Where the run of printable bytes from `i` ends: at the next control code, or the text's end.
// Every control code lies below 32, so eight bytes at a time are passed over while none of
// them does.
size_t run_end(std::string_view text, size_t i) {
    const char* p = text.data();
    const size_t n = text.size();
    while (i < n) {
        if (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (((word - 0x2020202020202020u) & ~word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        for (const size_t stop = std::min(n, i + 8); i < stop; ++i)
            if (is_control(static_cast<uint8_t>(p[i]))) return i;
    }
    return n;
}

// One glyph into the cell at (row, column), every pixel by the blending rule.
void put_character(Image& image, uint8_t code, int32_t row, int32_t column) {
    const Glyph& glyph = builtin_font[code];
    const int32_t x0 = (column - 1) * TextOutput::cell_width;
    const int32_t y0 = (row - 1) * TextOutput::cell_height;
    const Colour on = image.foreground;
    const Colour off = image.background;
    const bool plain_on = !image.blending || (on >> 24) == 255;
    const bool plain_off = !image.blending || (off >> 24) == 255;
    for (int32_t r = 0; r < TextOutput::cell_height; ++r) {
        const unsigned bits = glyph[r];
        Colour* pixel = image.row(y0 + r) + x0;
        if (plain_on && plain_off) {
            // Opaque colours replace the pixels; this is what the blending rule gives.
            for (int32_t c = 0; c < TextOutput::cell_width; ++c) pixel[c] = (bits & (0x80u >> c)) ? on : off;
            continue;
        }
        for (int32_t c = 0; c < TextOutput::cell_width; ++c) {
            const bool lit = bits & (0x80u >> c);
            if (lit ? plain_on : plain_off)
                pixel[c] = lit ? on : off;
            else
                Drawing::blend_pixel(image, x0 + c, y0 + r, lit ? on : off);
        }
    }
}

// The text view moves up by `rows` text rows as its pixels stand, and the rows it frees take
// the background colour; a move of the whole view or more frees all of it.
void scroll_view(Image& image, int64_t rows) {
    if (rows <= 0) return;
    const int64_t view_rows = image.view_last - image.view_first + 1;
    const int64_t moved = view_rows - std::min(rows, view_rows);
    const size_t row_pixels = static_cast<size_t>(TextOutput::cell_height) * static_cast<size_t>(image.width);
    Colour* view = image.row((image.view_first - 1) * TextOutput::cell_height);
    if (moved > 0)
        std::memmove(view, view + static_cast<size_t>(view_rows - moved) * row_pixels,
                     static_cast<size_t>(moved) * row_pixels * sizeof(Colour));
    std::fill(view + static_cast<size_t>(moved) * row_pixels, view + static_cast<size_t>(view_rows) * row_pixels,
              image.background);
}

// As the clear-screen operation: background colour, cursor home. Carried out at once, as a
// picture of the page may still be taken by another thread before the next draw.
void clear_image(Image& image) {
    image.clear_to(image.background);
    image.pixel_data();
    image.cursor_row = image.view_first;
    image.cursor_column = 1;
    image.wrap_pending = false;
    image.graphics_x = static_cast<float>(image.width) / 2;
    image.graphics_y = static_cast<float>(image.height) / 2;
}

// The text grid as a print walks it, and the cursor it moves.
struct Grid {
    int32_t columns;
    int32_t view_first;
    int32_t view_last;
};

struct Cursor {
    int32_t row;
    int32_t column;
    bool wrap_pending;
};

// The way of one print through its text. What it does to the image goes to `sink` in the
// order it happens: glyphs(run, row, column) for printable bytes drawn side by side on one
// row, scroll() for one row of the view, clear() for a form feed, bell() for byte 7. Both
// routes of printing walk this one way, so they cannot differ in where the cursor goes.
template <class Sink>
void walk_print(Cursor& at, const Grid& grid, std::string_view text, bool new_line_flag, Sink& sink) {
    const auto new_line = [&] {
        at.column = 1;
        if (++at.row > grid.view_last) {
            sink.scroll();
            at.row = grid.view_last;
        }
    };

    if (at.wrap_pending) {
        if (!text.empty()) {
            at.wrap_pending = false;
            new_line();
        } else if (new_line_flag) {
            at.wrap_pending = false;
        }
    }

    // After `share` glyphs drawn side by side at the cursor. Only the last of them can overflow
    // the row: when it is the last byte of a text without a closing new line, it waits at the
    // row's end instead, so that a text filling its row exactly leaves no empty row behind it.
    bool overflow_ended_line = false;
    const auto advance = [&](int32_t share, bool last) {
        at.column += share;
        overflow_ended_line = false;
        if (at.column <= grid.columns) return;
        if (last && !new_line_flag) {
            at.column = grid.columns;
            at.wrap_pending = true;
        } else {
            new_line();
            overflow_ended_line = last;
        }
    };
    static constexpr std::string_view space = " ";

    size_t i = 0;
    while (i < text.size()) {
        const uint8_t code = static_cast<uint8_t>(text[i]);
        if (!is_control(code)) {
            // The run of printed bytes, a row's share at a time.
            const size_t end = run_end(text, i);
            while (i < end) {
                const int32_t share = static_cast<int32_t>(
                    std::min(end - i, static_cast<size_t>(std::max(grid.columns - at.column + 1, 1))));
                sink.glyphs(text.substr(i, static_cast<size_t>(share)), at.row, at.column);
                i += static_cast<size_t>(share);
                advance(share, i == text.size());
            }
            continue;
        }
        ++i;
        overflow_ended_line = false;
        switch (code) {
        case bell: sink.bell(); break;
        case tab:
            // Spaces printed as bytes of the text up to the next multiple of 8, then one more,
            // which is the text's last byte when the tab is. A row of fewer than 8 columns has
            // no such stop (the spaces would wrap for ever): there they end at its last column.
            while (at.column % 8 != 0 && (grid.columns >= 8 || at.column < grid.columns)) {
                sink.glyphs(space, at.row, at.column);
                advance(1, false);
            }
            sink.glyphs(space, at.row, at.column);
            advance(1, i == text.size());
            break;
        case line_feed:
        case carriage_return: new_line(); break;
        case home:
            at.row = grid.view_first;
            at.column = 1;
            break;
        case form_feed:
            sink.clear();
            at = {grid.view_first, 1, false};
            break;
        case cursor_right:
            if (at.row < grid.view_last || at.column < grid.columns) {
                if (++at.column > grid.columns) {
                    at.column = 1;
                    ++at.row;
                }
            }
            break;
        case cursor_left:
            if (at.column > 1) {
                --at.column;
            } else if (at.row > grid.view_first && at.row <= grid.view_last) {
                --at.row;
                at.column = grid.columns;
            }
            break;
        case cursor_up:
            if (at.row > grid.view_first && at.row <= grid.view_last) --at.row;
            break;
        case cursor_down:
            if (at.row >= grid.view_first && at.row < grid.view_last) ++at.row;
            break;
        default: break;
        }
    }

    if (new_line_flag && !overflow_ended_line) new_line();
}

// Column 1 of the next row; past the text view's last row the view scrolls up one row.
void new_line(Image& image) {
    image.cursor_column = 1;
    image.cursor_row = static_cast<int16_t>(image.cursor_row + 1);
    if (image.cursor_row <= image.view_last) return;
    scroll_view(image, 1);
    image.cursor_row = image.view_last;
}

void draw_run(Image& image, std::string_view run, int32_t row, int32_t column) {
    for (const char c : run) put_character(image, static_cast<uint8_t>(c), row, column++);
}

// The plain route: every glyph drawn and every row scrolled as it comes.
struct DrawAsItComes {
    Image& image;
    const std::function<void(int)>& sleep;
    void glyphs(std::string_view run, int32_t row, int32_t column) { draw_run(image, run, row, column); }
    void scroll() { scroll_view(image, 1); }
    void clear() { clear_image(image); }
    void bell() { sleep(250); }
};

// The tool's route draws the start of a print as it comes, as the plain route does: until the
// view first scrolls, the image is cleared, or `budget` glyphs are drawn. A print that ends
// before that (every line of the overlay) is then done in one walk; a longer one costs at most
// the budget more.
struct DirectStart {
    int64_t budget;
    bool on = true;

    // The part of a run that is drawn as it comes; the run and its column keep the rest.
    std::string_view take(std::string_view& run, int32_t& column) {
        if (!on) return {};
        const size_t now = static_cast<size_t>(std::min<int64_t>(budget, static_cast<int64_t>(run.size())));
        budget -= static_cast<int64_t>(now);
        const std::string_view taken = run.substr(0, now);
        run.remove_prefix(now);
        column += static_cast<int32_t>(now);
        if (!run.empty()) on = false;
        return taken;
    }
};

// The first walk of the tool's route: it draws the direct start, and past it counts how often
// the image is cleared, and how far the view scrolls and how many glyphs are drawn after the
// last clear. The bell rings here.
struct DrawStartAndCount {
    Image& image;
    const std::function<void(int)>& sleep;
    const DirectStart direct_at_start;
    DirectStart direct = direct_at_start;
    int64_t clears = 0;
    int64_t scrolls = 0;
    int64_t glyphs_after_start = 0;

    void glyphs(std::string_view run, int32_t row, int32_t column) {
        const int32_t first = column;
        draw_run(image, direct.take(run, column), row, first);
        glyphs_after_start += static_cast<int64_t>(run.size());
    }
    void scroll() {
        direct.on = false;
        ++scrolls;
    }
    void clear() {
        direct.on = false;
        ++clears;
        scrolls = 0;
        glyphs_after_start = 0;
    }
    void bell() { sleep(250); }
};

// The second walk, over an image already cleared or scrolled as the whole print leaves it: a
// glyph drawn past the direct start and after the last clear, into a row that the rest of the
// print does not scroll out of sight, is drawn where that row ends up, in the order of the
// print, so that translucent glyphs blend over what was under them then. The rows below the
// view never move.
struct DrawWhatStays {
    Image& image;
    const Grid& grid;
    DirectStart direct;
    int64_t clears_to_come;
    int64_t scrolls_to_come;
    // With opaque colours a glyph covers its whole cell, so only each cell's last glyph needs
    // drawing: when given, it is noted here (by cell, -1 for none) and drawn afterwards.
    std::vector<int16_t>* last_glyph;

    void glyphs(std::string_view run, int32_t row, int32_t column) {
        direct.take(run, column);  // the first walk drew it
        if (run.empty() || clears_to_come > 0) return;
        if (row >= grid.view_first && row <= grid.view_last) {
            if (row - grid.view_first < scrolls_to_come) return;
            row -= static_cast<int32_t>(scrolls_to_come);
        }
        if (!last_glyph) {
            draw_run(image, run, row, column);
            return;
        }
        int16_t* cell = last_glyph->data() + static_cast<size_t>(row - 1) * static_cast<size_t>(grid.columns) +
                        static_cast<size_t>(column - 1);
        for (const char c : run) *cell++ = static_cast<uint8_t>(c);
    }
    void scroll() {
        direct.on = false;
        if (clears_to_come == 0) --scrolls_to_come;
    }
    void clear() {
        direct.on = false;
        --clears_to_come;
    }
    void bell() {}
};

Grid grid_of(const Image& image) { return {columns_of(image), image.view_first, image.view_last}; }

Cursor cursor_of(const Image& image) { return {image.cursor_row, image.cursor_column, image.wrap_pending}; }

void store_cursor(Image& image, const Cursor& at) {
    image.cursor_row = static_cast<int16_t>(at.row);
    image.cursor_column = static_cast<int16_t>(at.column);
    image.wrap_pending = at.wrap_pending;
}

// The second walk of the tool's route over a text whose first walk went past the direct
// start, on an image already cleared or scrolled as the whole print leaves it.
void draw_what_stays(Image& image, const Grid& grid, Cursor at, std::string_view text, int32_t new_line_flag,
                     const DrawStartAndCount& first) {
    const size_t cells = static_cast<size_t>(grid.columns) * static_cast<size_t>(rows_of(image));
    const bool opaque = !image.blending || ((image.foreground >> 24) == 255 && (image.background >> 24) == 255);
    std::vector<int16_t> last_glyph;
    if (opaque && static_cast<uint64_t>(first.glyphs_after_start) > cells) last_glyph.assign(cells, -1);
    DrawWhatStays rest{image, grid, first.direct_at_start, first.clears, first.scrolls,
                       last_glyph.empty() ? nullptr : &last_glyph};
    walk_print(at, grid, text, new_line_flag != 0, rest);
    for (size_t k = 0; k < last_glyph.size(); ++k)
        if (last_glyph[k] >= 0)
            put_character(image, static_cast<uint8_t>(last_glyph[k]), static_cast<int32_t>(k / grid.columns) + 1,
                          static_cast<int32_t>(k % grid.columns) + 1);
}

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

void TextOutput::draw_character(uint8_t code) {
    if (errors_.error_pending()) return;
    if (Image* image = target()) put_character(*image, code, image->cursor_row, image->cursor_column);
}

void TextOutput::print_string(std::string_view text, int32_t new_line_flag) {
    if (errors_.error_pending()) return;
    Image* image = target();
    if (!image) return;
    const Grid grid = grid_of(*image);
    const Cursor start = cursor_of(*image);

    // A long text scrolls most of what it prints out of sight again, so past its direct start
    // (four rows of glyphs at most) it is walked twice: first the cursor alone, to learn how
    // far the view scrolls in all; then the image scrolls once by that much, and only the
    // glyphs still in sight at the end are drawn.
    Cursor at = start;
    DrawStartAndCount first{*image, sleep, DirectStart{4 * static_cast<int64_t>(grid.columns)}};
    walk_print(at, grid, text, new_line_flag != 0, first);
    if (!first.direct.on) {
        if (first.clears > 0)
            clear_image(*image);
        else
            scroll_view(*image, first.scrolls);
        if (first.glyphs_after_start > 0) draw_what_stays(*image, grid, start, text, new_line_flag, first);
    }
    store_cursor(*image, at);
}

void TextOutput::print_string_plain(std::string_view text, int32_t new_line_flag) {
    if (errors_.error_pending()) return;
    Image* image = target();
    if (!image) return;
    Cursor at = cursor_of(*image);
    DrawAsItComes draw{*image, sleep};
    walk_print(at, grid_of(*image), text, new_line_flag != 0, draw);
    store_cursor(*image, at);
}

void TextOutput::print_line(std::string_view text) {
    if (errors_.error_pending()) return;
    wrap_before_print(text);
    print_string(text, 0);
    print_string({}, 1);
}

}  // namespace tav
