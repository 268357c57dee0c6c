// Text output: the built-in font, the cursor and its limits, printing lines with wrapping,
// new lines and scrolling, control codes, glyph pixels through the blending rule, and the
// tool's way of printing long texts held to the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/font.h"
#include "tests/support/headless.h"

namespace tav {
namespace {

using test::Dialog;
using test::Headless;

constexpr Colour black = 0xFF000000u;
constexpr Colour white = 0xFFFFFFFFu;
constexpr Colour paint = 0xFF204060u;  // what the "scene" left under the text

// The 1280 x 900 screen image as the text's destination.
struct Screen : Headless {
    Screen() {
        handle = rt.images.new_image(1280, 900);
        rt.display.set_screen(handle);
        rt.text.sleep = [this](int ms) { slept.push_back(ms); };
    }
    Image& image() { return *rt.images.find(handle); }
    Colour pixel(int x, int y) { return image().row(y)[x]; }
    void fill(Colour c) { rt.drawing.fill_box_float(0, 0, 1279, 899, c); }
    void at(int row, int column) { rt.text.locate_cursor(row, column, 0, 0, 0, 3); }
    std::pair<int, int> cursor() { return {image().cursor_row, image().cursor_column}; }

    // The rows of the cell as the glyph they show: a bit for every pixel of colour `on`.
    Glyph cell(int row, int column, Colour on) {
        Glyph g{};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if (pixel((column - 1) * 8 + x, (row - 1) * 16 + y) == on) g[y] = static_cast<uint8_t>(g[y] | (0x80 >> x));
        return g;
    }
    // The cell shows `code` in `on` over opaque black, every pixel accounted for.
    bool shows(int row, int column, uint8_t code, Colour on = white) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool lit = builtin_font[code][y] & (0x80 >> x);
                if (pixel((column - 1) * 8 + x, (row - 1) * 16 + y) != (lit ? on : black)) return false;
            }
        return true;
    }
    // Every pixel of the cell still holds `c`.
    bool untouched(int row, int column, Colour c = paint) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if (pixel((column - 1) * 8 + x, (row - 1) * 16 + y) != c) return false;
        return true;
    }

    int32_t handle = 0;
    std::vector<int> slept;
};

// A text of n letters, A to Z over and over.
std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

TEST(Font, SixGlyphsOfTheOverlayMatchByteForByte) {
    const std::vector<std::pair<int, Glyph>> expected = {
        {48, {0x00, 0x00, 0x38, 0x6C, 0xC6, 0xC6, 0xD6, 0xD6, 0xC6, 0xC6, 0x6C, 0x38, 0x00, 0x00, 0x00, 0x00}},
        {77, {0x00, 0x00, 0xC6, 0xEE, 0xFE, 0xFE, 0xD6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
        {84, {0x00, 0x00, 0x7E, 0x7E, 0x5A, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x3C, 0x00, 0x00, 0x00, 0x00}},
        {88, {0x00, 0x00, 0xC6, 0xC6, 0x6C, 0x7C, 0x38, 0x38, 0x7C, 0x6C, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
        {89, {0x00, 0x00, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x18, 0x18, 0x18, 0x18, 0x3C, 0x00, 0x00, 0x00, 0x00}},
        {124, {0x00, 0x00, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& [code, glyph] : expected) EXPECT_EQ(builtin_font[code], glyph) << "code " << code;
}

TEST(Font, OnlyZeroSpaceAnd255AreEmpty) {
    for (int code = 0; code < 256; ++code) {
        bool empty = true;
        for (uint8_t row : builtin_font[code]) empty = empty && row == 0;
        EXPECT_EQ(empty, code == 0 || code == 32 || code == 255) << "code " << code;
    }
}

TEST(Text, LocateCursorAcceptsTheLastRowAndRefusesOutsideTheRanges) {
    struct Case {
        int row, column, selector;
        bool accepted;
    };
    const Case cases[] = {
        {1, 1, 3, true},     {55, 160, 3, true},  {56, 1, 3, true},   {0, 1, 3, false},  {57, 1, 3, false},
        {1, 0, 3, false},    {1, 161, 3, false},  {-1, 5, 3, false},  {9, 999, 1, true},  // column not given
        {999, 9, 2, true},   // row not given
    };
    for (const Case& c : cases) {
        Screen s;
        s.at(3, 4);
        s.image().wrap_pending = true;
        s.rt.text.locate_cursor(c.row, c.column, 0, 0, 0, c.selector);
        if (c.accepted) {
            EXPECT_FALSE(s.rt.errors.error_pending()) << c.row << "," << c.column;
            EXPECT_EQ(s.cursor(), std::make_pair(c.selector & 1 ? c.row : 3, c.selector & 2 ? c.column : 4));
            EXPECT_FALSE(s.image().wrap_pending);
        } else {
            EXPECT_EQ(s.rt.errors.pending_error(), 5u) << c.row << "," << c.column;
            EXPECT_EQ(s.cursor(), std::make_pair(3, 4));
            EXPECT_TRUE(s.image().wrap_pending);
        }
    }
}

// Printing a line from a column: where its letters land and where the cursor ends.
TEST(Text, PrintLineWrapsAsTheEditorNeeds) {
    struct Case {
        int column;
        size_t length;
        int first_row, first_column;  // where the first letter lands
        std::pair<int, int> cursor_after;
    };
    const Case cases[] = {
        {1, 160, 10, 1, {11, 1}},    // fills the row, no empty row after it
        {1, 161, 10, 1, {12, 1}},    // 160 on the row, one on the next
        {1, 400, 10, 1, {13, 1}},    // from column 1 never a new line first
        {150, 11, 10, 150, {11, 1}}, // fits exactly in columns 150 to 160
        {150, 12, 11, 1, {12, 1}},   // 149 + 12 > 160: a fresh row first
        {5, 0, 10, 5, {11, 1}},      // an empty line only moves the cursor
    };
    for (const Case& c : cases) {
        Screen s;
        s.fill(paint);
        s.at(10, c.column);
        const std::string text = letters(c.length);
        s.rt.text.print_line(text);
        EXPECT_EQ(s.cursor(), c.cursor_after) << "column " << c.column << ", length " << c.length;
        int row = c.first_row, column = c.first_column;
        for (size_t i = 0; i < text.size(); ++i) {
            ASSERT_TRUE(s.shows(row, column, static_cast<uint8_t>(text[i])))
                << "letter " << i << " of " << c.length << " at row " << row << ", column " << column;
            if (++column > 160) {
                column = 1;
                ++row;
            }
        }
        // Nothing printed past the text, nor before it on its row.
        EXPECT_TRUE(s.untouched(row, column)) << c.length;
        if (c.first_column > 1) {
            EXPECT_TRUE(s.untouched(c.first_row, c.first_column - 1));
        }
        EXPECT_TRUE(s.box.shown.empty());
    }
}


TEST(Text, WrapPendingWaitsForTheNextText) {
    Screen s;
    s.at(4, 160);
    s.rt.text.print_string("X", 0);
    EXPECT_EQ(s.cursor(), std::make_pair(4, 160));
    EXPECT_TRUE(s.image().wrap_pending);
    s.rt.text.print_string("", 0);  // an empty text without the flag leaves it set
    EXPECT_TRUE(s.image().wrap_pending);
    s.rt.text.wrap_before_print("long text");  // no second new line while it is pending
    EXPECT_EQ(s.cursor(), std::make_pair(4, 160));
    s.rt.text.print_string("Y", 0);  // a text begins with the new line it owed
    EXPECT_TRUE(s.shows(4, 160, 'X'));
    EXPECT_TRUE(s.shows(5, 1, 'Y'));
    EXPECT_EQ(s.cursor(), std::make_pair(5, 2));
    EXPECT_FALSE(s.image().wrap_pending);
}

// A new line past the text view's last row scrolls rows 2 to 55 up as they are and blanks row
// 55; row 56 and the pixel rows below it stay.
TEST(Text, NewLineFromRow55Or56ScrollsTheView) {
    for (const int start : {55, 56}) {
        Screen s;
        s.fill(paint);
        s.image().background = 0xFF0000FFu;  // the freed row takes the background colour
        s.rt.text.set_colors(0x80FFFFFFu, 0, 0, 1);  // text in the rows must move unblended
        for (const int row : {1, 2, 30, 55, 56}) {
            s.at(row, 1);
            s.rt.text.print_string(std::string(1, static_cast<char>('A' + row % 26)), 0);
        }
        s.at(start, 7);
        s.rt.text.text_new_line();
        EXPECT_EQ(s.cursor(), std::make_pair(55, 1)) << start;
        // Glyph pixels, a half-and-half blend over the paint, move as they stand.
        const Colour lit = 0xFF8F9FAFu;
        for (const auto& [now, was] : std::vector<std::pair<int, int>>{{1, 2}, {29, 30}, {54, 55}}) {
            EXPECT_EQ(s.cell(now, 1, lit), builtin_font['A' + was % 26]) << "row " << now << " from " << start;
            EXPECT_TRUE(s.untouched(now, 2, paint));
        }
        EXPECT_TRUE(s.untouched(55, 1, 0xFF0000FFu));
        EXPECT_TRUE(s.untouched(55, 160, 0xFF0000FFu));
        EXPECT_EQ(s.cell(56, 1, 0xFF8F9FAFu), builtin_font['A' + 56 % 26]);
        for (int y = 896; y < 900; ++y) EXPECT_EQ(s.pixel(500, y), paint);
    }
}

TEST(Text, TabPrintsSpacesToTheNextStop) {
    struct Case {
        int column, spaces;
    };
    for (const Case c : {Case{1, 8}, Case{8, 1}, Case{9, 8}, Case{15, 2}}) {
        Screen s;
        s.fill(paint);
        s.at(3, c.column);
        s.rt.text.print_string("\t", 0);
        EXPECT_EQ(s.cursor(), std::make_pair(3, c.column + c.spaces)) << c.column;
        for (int k = 0; k < c.spaces; ++k) EXPECT_TRUE(s.shows(3, c.column + k, ' ')) << c.column;
        EXPECT_TRUE(s.untouched(3, c.column + c.spaces));
    }
}

// A row narrower than a tab stop: the spaces end at its last column, and the one more wraps.
TEST(Text, TabInARowOfFewerThanEightColumnsEnds) {
    Headless h;
    h.rt.images.set_destination(h.rt.images.new_image(24, 48));  // 3 columns, view rows 1 and 2
    h.rt.text.print_string("\t", 0);
    Image& image = *h.rt.images.destination();
    EXPECT_EQ(std::make_pair(image.cursor_row, image.cursor_column), std::make_pair(int16_t{1}, int16_t{3}));
    EXPECT_TRUE(image.wrap_pending);
    h.rt.text.print_string("A\tB", 0);
    EXPECT_EQ(std::make_pair(image.cursor_row, image.cursor_column), std::make_pair(int16_t{2}, int16_t{2}));
    EXPECT_FALSE(image.wrap_pending);
}

// Control codes move the cursor without drawing; the table gives the cursor before and after.
TEST(Text, ControlCodesMoveTheCursor) {
    struct Case {
        const char* text;
        std::pair<int, int> from, to;
    };
    const Case cases[] = {
        {"\n", {3, 7}, {4, 1}},      {"\r", {3, 7}, {4, 1}},      {"\r\n", {3, 7}, {5, 1}},
        {"\x0b", {30, 7}, {1, 1}},   {"\x1c", {3, 7}, {3, 8}},    {"\x1c", {3, 160}, {4, 1}},
        {"\x1c", {55, 160}, {55, 160}}, {"\x1c", {56, 5}, {56, 6}}, {"\x1c", {56, 160}, {56, 160}},
        {"\x1d", {3, 7}, {3, 6}},    {"\x1d", {3, 1}, {2, 160}},  {"\x1d", {1, 1}, {1, 1}},
        {"\x1d", {56, 1}, {56, 1}},  {"\x1d", {56, 9}, {56, 8}},  {"\x1e", {3, 7}, {2, 7}},
        {"\x1e", {1, 7}, {1, 7}},    {"\x1e", {56, 7}, {56, 7}},  {"\x1f", {3, 7}, {4, 7}},
        {"\x1f", {55, 7}, {55, 7}},  {"\x1f", {56, 7}, {56, 7}},
    };
    for (const Case& c : cases) {
        Screen s;
        s.fill(paint);
        s.at(c.from.first, c.from.second);
        s.rt.text.print_string(c.text, 0);
        EXPECT_EQ(s.cursor(), c.to) << "code " << int(c.text[0]) << " from " << c.from.first << "," << c.from.second;
        EXPECT_EQ(s.pixel(0, 0), paint);
        EXPECT_TRUE(s.untouched(c.from.first, c.from.second));
    }
}

// A long text (a tile name, a description field) is searched for control codes eight bytes at
// a time. Every code at every position of the first three such blocks, between letters: the
// letters before it always end in column 36 of row 20, so each code has one place where its
// rule leaves the cursor, and the letters after it start there. Both routes of printing.
TEST(Text, ControlCodesInsideLongTextsActAtEveryPositionOfAScannedBlock) {
    struct Case {
        uint8_t code;
        std::pair<int, int> after;  // the cursor once the code has acted at row 20, column 37
    };
    const Case cases[] = {
        {7, {20, 37}},              // the bell moves nothing
        {9, {20, 41}},              // spaces in columns 37 to 40, then one more
        {10, {21, 1}},  {13, {21, 1}},
        {11, {1, 1}},               // home
        {12, {1, 1}},               // the image cleared, the cursor home
        {28, {20, 38}}, {29, {20, 36}}, {30, {19, 37}}, {31, {21, 37}},
    };
    const std::string after_code = letters(9);  // a whole block follows the code wherever it stands
    for (const bool tool_route : {true, false})
        for (const Case& c : cases)
            for (int before = 0; before < 24; ++before) {
                Screen s;
                s.at(20, 37 - before);
                const std::string text = letters(static_cast<size_t>(before)) + static_cast<char>(c.code) + after_code;
                tool_route ? s.rt.text.print_string(text, 0) : s.rt.text.print_string_plain(text, 0);
                const auto [row, column] = c.after;
                EXPECT_EQ(s.cursor(), std::make_pair(row, column + 9))
                    << "code " << int(c.code) << " after " << before << " letters, tool route " << tool_route;
                EXPECT_TRUE(s.shows(row, column, 'A')) << "code " << int(c.code) << " after " << before << " letters";
                EXPECT_EQ(s.slept.size(), c.code == 7 ? 1u : 0u) << "code " << int(c.code) << " after " << before;
            }
}

TEST(Text, BellSleepsAQuarterSecondAndDrawsNothing) {
    Screen s;
    s.fill(paint);
    s.at(2, 2);
    s.rt.text.print_string("\a\a", 0);
    EXPECT_EQ(s.slept, (std::vector<int>{250, 250}));
    EXPECT_EQ(s.cursor(), std::make_pair(2, 2));
    EXPECT_TRUE(s.untouched(2, 2));
}

TEST(Text, FormFeedClearsTheImageAndPrintingGoesOnAtTheTop) {
    Screen s;
    s.fill(paint);
    s.at(20, 40);
    s.rt.text.print_string("AB\x0c" "C", 0);
    EXPECT_TRUE(s.shows(1, 1, 'C'));
    EXPECT_EQ(s.cursor(), std::make_pair(1, 2));
    // A and B went with the rest of the image.
    EXPECT_TRUE(s.untouched(20, 40, black));
    EXPECT_TRUE(s.untouched(20, 41, black));
    EXPECT_EQ(s.pixel(1279, 899), black);
}

// A translucent foreground mixes its glyph pixels with the scene by the half-and-half case;
// the other pixels of the cell take the opaque black background.
TEST(Text, TranslucentForegroundBlendsOnlyTheGlyphPixels) {
    Screen s;
    s.fill(paint);
    s.rt.text.set_colors(0x80FFFFFFu, 0x12345678u, 0, 1);  // selector 1: the background stays
    EXPECT_EQ(s.image().background, black);
    s.at(6, 9);
    s.rt.text.print_string("M", 0);
    EXPECT_TRUE(s.shows(6, 9, 'M', 0xFF8F9FAFu));  // ((255 & 254) + (0x20 & 254)) / 2 = 0x8F, ...
    s.rt.text.set_colors(0, 0x00FFFFFFu, 0, 2);  // a clear background leaves the scene
    EXPECT_EQ(s.image().foreground, 0x80FFFFFFu);
    s.rt.text.print_string("M", 0);
    EXPECT_EQ(s.cell(6, 10, 0xFF8F9FAFu), builtin_font['M']);
    EXPECT_EQ(s.cell(6, 10, paint), static_cast<Glyph>([] {
                  Glyph g = builtin_font['M'];
                  for (uint8_t& r : g) r = static_cast<uint8_t>(~r);
                  return g;
              }()));
}

TEST(Text, NothingHappensWhileAnErrorIsPending) {
    Screen s;
    s.fill(paint);
    s.at(4, 4);
    s.rt.errors.raise_runtime_error(53);
    s.rt.text.set_colors(0xFFFF0000u, 0xFF00FF00u, 0, 3);
    s.rt.text.locate_cursor(9, 9, 0, 0, 0, 3);
    s.rt.text.print_line("text");
    s.rt.text.print_string("more", 1);
    s.rt.text.text_new_line();
    EXPECT_EQ(s.image().foreground, white);
    EXPECT_EQ(s.image().background, black);
    EXPECT_EQ(s.cursor(), std::make_pair(4, 4));
    EXPECT_TRUE(s.untouched(4, 4));
    EXPECT_EQ(s.rt.errors.pending_error(), 53u);
}

// The tool prints by drawing only the glyphs still in sight when a print ends; the plain route
// draws and scrolls everything as it comes. Two images of one size start alike, one route
// prints into each, and after every print the pixels (every byte) and the text state must
// still be alike, and the bell must have rung as often.
class Routes : public Headless {
public:
    Routes(int width, int height) {
        for (int r = 0; r < 2; ++r) handles_[r] = rt.images.new_image(width, height);
        rt.text.sleep = [this](int ms) { slept_[route_].push_back(ms); };
        std::mt19937_64 random(static_cast<uint64_t>(width) * 65536 + static_cast<uint64_t>(height));
        noise_.resize(image(0).pixel_count());
        for (Colour& c : noise_) c = static_cast<Colour>(random());
    }
    Image& image(int route) { return *rt.images.find(handles_[route]); }

    // Both images: the same noise under the text, this cursor, these colours.
    void start(int row, int column, bool wrap_pending, Colour foreground, Colour background, bool blending) {
        for (int r = 0; r < 2; ++r) {
            Image& im = image(r);
            std::memcpy(im.pixel_data(), noise_.data(), noise_.size() * sizeof(Colour));
            im.cursor_row = static_cast<int16_t>(row);
            im.cursor_column = static_cast<int16_t>(column);
            im.wrap_pending = wrap_pending;
            im.foreground = foreground;
            im.background = background;
            im.blending = blending;
            im.graphics_x = 3;
            im.graphics_y = 4;
            slept_[r].clear();
        }
    }

    enum class Print { string, string_then_new_line, line };

    // One print by each route, then the two compared.
    testing::AssertionResult print(Print kind, const std::string& text) {
        for (route_ = 0; route_ < 2; ++route_) {
            rt.images.set_destination(handles_[route_]);
            TextOutput& out = rt.text;
            const auto print_string = [&](std::string_view t, int32_t flag) {
                route_ == 0 ? out.print_string(t, flag) : out.print_string_plain(t, flag);
            };
            if (kind == Print::line) out.wrap_before_print(text);
            print_string(text, kind == Print::string_then_new_line);
            if (kind == Print::line) print_string({}, 1);
        }
        return alike();
    }

private:
    testing::AssertionResult alike() {
        const Image& a = image(0);
        const Image& b = image(1);
        const auto state = [](const Image& im) {
            std::ostringstream o;
            o << "cursor " << im.cursor_row << "," << im.cursor_column << " wrap " << im.wrap_pending << " colours "
              << std::hex << im.foreground << "/" << im.background << std::dec << " graphics " << im.graphics_x
              << "," << im.graphics_y;
            return o.str();
        };
        if (state(a) != state(b)) return testing::AssertionFailure() << "tool: " << state(a) << "; plain: " << state(b);
        if (slept_[0] != slept_[1])
            return testing::AssertionFailure() << "bells " << slept_[0].size() << " and " << slept_[1].size();
        const Colour* pa = a.pixel_data();
        const Colour* pb = b.pixel_data();
        if (std::memcmp(pa, pb, a.pixel_count() * sizeof(Colour)) == 0) return testing::AssertionSuccess();
        size_t k = 0;
        while (pa[k] == pb[k]) ++k;
        std::ostringstream o;
        o << "pixel (" << k % a.width << ", " << k / a.width << ") is " << std::hex << pa[k] << " by the tool, "
          << pb[k] << " by the plain route";
        return testing::AssertionFailure() << o.str();
    }

    int32_t handles_[2] = {};
    std::vector<int> slept_[2];
    int route_ = 0;
    std::vector<Colour> noise_;
};

constexpr uint8_t control_codes[] = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};

// Random text: a share of control codes (the bell and the form feed rarer than the others),
// the rest letters or, when `any_byte`, bytes of every value.
std::string random_text(std::mt19937_64& random, size_t length, double control_share, bool any_byte) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::string text(length, ' ');
    for (char& c : text) {
        if (unit(random) < control_share) {
            uint8_t code = control_codes[random() % std::size(control_codes)];
            if ((code == 7 || code == 12) && random() % 4 != 0) code = 10;
            c = static_cast<char>(code);
        } else {
            c = static_cast<char>(any_byte ? random() % 256 : 'A' + random() % 26);
        }
    }
    return text;
}

std::string shown(const std::string& text) {
    std::ostringstream o;
    o << text.size() << " bytes \"";
    for (size_t i = 0; i < std::min<size_t>(text.size(), 48); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 32 && c < 127 && c != '\\')
            o << static_cast<char>(c);
        else
            o << "\\x" << std::hex << int(c) << std::dec;
    }
    o << (text.size() > 48 ? "\"..." : "\"");
    return o.str();
}

// Foreground and background as a case picks them: opaque, the half-and-half alphas, any
// alpha, or none; the background mostly the tool's opaque black.
std::pair<Colour, Colour> random_colours(std::mt19937_64& random) {
    const auto colour = [&](uint32_t kind) {
        const Colour rgb = static_cast<Colour>(random()) & 0xFFFFFFu;
        switch (kind) {
        case 0: return rgb | 0xFF000000u;
        case 1: return rgb | (random() % 2 ? 0x80000000u : 0x7F000000u);
        case 2: return rgb | static_cast<Colour>(1 + random() % 254) << 24;
        default: return rgb;
        }
    };
    const Colour foreground = colour(random() % 4);
    const Colour background = random() % 3 ? 0xFF000000u : colour(random() % 4);
    return {foreground, background};
}

struct Geometry {
    int width, height;
};

// The screen image, a small image whose last row and right edge also hold spare pixels, and
// grids of one and two rows.
const Geometry geometries[] = {{1280, 900}, {85, 103}, {160, 64}, {24, 16}, {20, 40}};

constexpr uint64_t comparison_seed = 20261212;

// Random prints of random texts from random cursor positions and states, one to four prints
// a case. The plain route scrolls the screen image row by row, so on the screen the texts that
// are long (up to 20000 bytes) are mostly letters, and those dense in control codes are short.
TEST(TextRoutes, RandomPrintsLeaveWhatThePlainRouteLeaves) {
    for (const Geometry& g : geometries) {
        Routes routes(g.width, g.height);
        const Image& im = routes.image(0);
        const int columns = g.width / 8, rows = g.height / 16;
        const bool screen = g.width == 1280;
        const int cases = screen ? 100 : 1500;
        for (int n = 0; n < cases; ++n) {
            const uint64_t seed = comparison_seed + static_cast<uint64_t>(n) * 7919 + static_cast<uint64_t>(g.width);
            std::mt19937_64 random(seed);
            const int row = random() % 5 == 0 ? rows : im.view_first + static_cast<int>(random() % static_cast<uint64_t>(im.view_last));
            const int column = random() % 4 == 0 ? columns : 1 + static_cast<int>(random() % static_cast<uint64_t>(columns));
            const bool wrap = random() % 3 == 0;
            const auto [foreground, background] = random_colours(random);
            const bool blending = random() % 10 != 0;
            routes.start(row, column, wrap, foreground, background, blending);
            const int prints = 1 + static_cast<int>(random() % (screen ? 2 : 4));
            for (int p = 0; p < prints; ++p) {
                const double shares[] = {0, 0.002, 0.02, 0.2, 0.6};
                const double share = shares[random() % 5];
                const double longest = !screen ? 400 : share < 0.01 ? 20000 : share < 0.1 ? 4000 : 600;
                const auto length = static_cast<size_t>(std::pow(longest, std::uniform_real_distribution<double>(0, 1)(random)));
                const std::string text = random_text(random, length, share, random() % 4 == 0);
                const auto kind = static_cast<Routes::Print>(random() % 3);
                ASSERT_TRUE(routes.print(kind, text))
                    << g.width << " x " << g.height << ", case seed " << seed << ", print " << p << " of kind "
                    << static_cast<int>(kind) << ": " << shown(text) << " from " << row << "," << column << " wrap "
                    << wrap << std::hex << " colours " << foreground << "/" << background << " blending " << blending;
            }
        }
    }
}

// Every control code, and a letter, from every kind of cursor position (top of the view, the
// row below it, the view's last row, the row below the view; columns 1, 2, 8 and the last),
// with and without wrap pending, printed in each of the three ways: alone, opening a text and
// closing one.
TEST(TextRoutes, EveryControlCodeFromEveryStateLeavesWhatThePlainRouteLeaves) {
    for (const Geometry& g : {geometries[0], geometries[1]}) {
        Routes routes(g.width, g.height);
        const Image& im = routes.image(0);
        const int columns = g.width / 8, rows = g.height / 16;
        std::mt19937_64 random(comparison_seed + static_cast<uint64_t>(g.width));
        std::vector<uint8_t> codes(std::begin(control_codes), std::end(control_codes));
        codes.push_back('A');
        for (const uint8_t code : codes)
            for (const int row : {static_cast<int>(im.view_first), im.view_first + 1, static_cast<int>(im.view_last), rows})
                for (const int column : {1, 2, 8, columns})
                    for (const bool wrap : {false, true})
                        for (const auto kind : {Routes::Print::string, Routes::Print::string_then_new_line, Routes::Print::line})
                            for (int shape = 0; shape < 3; ++shape) {
                                const std::string around = random_text(random, 1 + random() % (3 * columns), 0.1, false);
                                const std::string text = shape == 0   ? std::string(1, static_cast<char>(code))
                                                         : shape == 1 ? static_cast<char>(code) + around
                                                                      : around + static_cast<char>(code);
                                const auto [foreground, background] = random_colours(random);
                                routes.start(row, column, wrap, foreground, background, true);
                                ASSERT_TRUE(routes.print(kind, text))
                                    << g.width << " x " << g.height << ": " << shown(text) << " from " << row << ","
                                    << column << " wrap " << wrap << " kind " << static_cast<int>(kind) << std::hex
                                    << " colours " << foreground << "/" << background;
                            }
    }
}

// Prints whose glyphs meet again where they were drawn: a translucent glyph scrolled up and
// then printed over, one printed over in place, an opaque text rewritten from the top many
// times over (more glyphs than the screen has cells), a form feed inside a scrolling text.
TEST(TextRoutes, OverdrawnGlyphsLeaveWhatThePlainRouteLeaves) {
    std::string rewritten;
    for (int i = 0; i < 40; ++i) {
        rewritten += '\x0b';
        rewritten += letters(300 + static_cast<size_t>(i));
    }
    struct Case {
        const char* name;
        int row, column;
        Colour foreground;
        std::string text;
    };
    const Case cases[] = {
        {"scrolled, then printed over", 55, 1, 0x80FFE0C0u, "AB\n\x1e" "CD"},
        {"scrolled twice, then printed over", 55, 1, 0x40FFE0C0u, "AB\n\n\x1e\x1e" "CD"},
        {"printed over in place", 10, 10, 0x80FFE0C0u, "A\x1d" "B\x1d" "C\x1d" "D"},
        {"rewritten from the top, opaque", 30, 7, 0xFFFFE0C0u, rewritten},
        {"rewritten from the top, translucent", 30, 7, 0x90FFE0C0u, rewritten},
        {"cleared inside a scrolling text", 50, 1, 0x80FFE0C0u, letters(3000) + "\x0c" + letters(9000) + "\x1e\x1e" + letters(50)},
        {"on the row below the view", 56, 150, 0x80FFE0C0u, "ABCDEFGHIJ\x1d\x1d" "KLMNOPQR"},
    };
    Routes routes(1280, 900);
    for (const Case& c : cases)
        for (const auto kind : {Routes::Print::string, Routes::Print::line}) {
            routes.start(c.row, c.column, false, c.foreground, 0xFF000000u, true);
            EXPECT_TRUE(routes.print(kind, c.text)) << c.name;
        }
}

}  // namespace
}  // namespace tav
