// The text overlay: every cell of its example checked against the screen image at three
// points of the pulse, the hint blended over the scene, a long name, a fifth field of 12.0,
// and error 9 for a selection outside the names.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/font.h"
#include "tests/support/editor_harness.h"

namespace tav::test {
namespace {

using Dialogs = std::vector<Dialog>;
constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t paint = 0xFF3070B0u;

uint32_t rgba(int r, int g, int b, int a) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// The blending rule for a translucent colour over a scene pixel, worked out from its formulas.
uint32_t blended(uint32_t colour, uint32_t under) {
    const uint32_t a = colour >> 24;
    if (a == 255) return colour;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = colour >> shift & 255, d = under >> shift & 255;
        const uint32_t v = (a == 127 || a == 128) ? ((s & 254) + (d & 254)) / 2 : (a * s + (255 - a) * d + 127) / 255;
        out |= v << shift;
    }
    const uint32_t b = under >> 24;
    return out | ((255 * a + 255 * b - a * b + 127) / 255) << 24;
}

// What the overlay should leave in each cell: a byte and its colour; every other cell keeps
// the scene.
struct Expected {
    struct Cell {
        uint8_t code;
        uint32_t colour;
    };
    std::map<std::pair<int, int>, Cell> cells;
    void put(int row, int column, const std::string& text, uint32_t colour) {
        for (const char c : text) cells[{row, column++}] = {static_cast<uint8_t>(c), colour};
    }
};

// Checks all 160 x 56 cells; the scene is what lay under the overlay. Returns the first
// mismatch, or an empty text.
std::string mismatch(const Image& image, const Expected& e, const std::function<uint32_t(int, int)>& scene) {
    for (int row = 1; row <= 56; ++row)
        for (int column = 1; column <= 160; ++column) {
            const auto it = e.cells.find({row, column});
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int px = (column - 1) * 8 + x, py = (row - 1) * 16 + y;
                    uint32_t want = scene(px, py);
                    if (it != e.cells.end())
                        want = (builtin_font[it->second.code][y] & (0x80 >> x)) ? blended(it->second.colour, want) : black;
                    if (image.row(py)[px] != want) {
                        char buffer[160];
                        std::snprintf(buffer, sizeof buffer, "row %d column %d pixel (%d, %d): %08X, expected %08X", row,
                                      column, x, y, image.row(py)[px], want);
                        return buffer;
                    }
                }
        }
    return {};
}

// A 12 x 8 grid whose third name is wall1, a 32 x 16 tile.
std::string grid_conf(const std::string& fifth, const std::string& third_name = "wall1") {
    std::string conf = "free text\nTILEDATA_START\n0,0,0,0\n" + fifth + ",8\n";
    for (int i = 1; i <= 96; ++i) {
        if (i == 3) {
            conf += third_name;
        } else {
            conf += 't';
            conf += std::to_string(i);
        }
        conf += i % 12 ? ',' : '\n';
    }
    return conf;
}

// The example: column 3 and row 1 selected, offsets 3 and -2, BOTTOM; the screen painted one
// colour in place of a scene.
struct Example : EditorOnTileSet {
    explicit Example(const std::string& fifth = "12", const std::string& name = "wall1", bool with_tile = true)
        : EditorOnTileSet(grid_conf(fifth, name)) {
        set.tile("t1", 8, 8, 0xFF0000FFu);  // the first selection, placed at start
        if (with_tile) set.tile(name, 32, 16, 0xFF00FF00u);
        EXPECT_TRUE(start());
        editor.selection_x = 3;
        editor.align_mode = 1;
        editor.tile_offsets.store({3, 1, 1}, [] { return int16_t{3}; });
        editor.tile_offsets.store({3, 1, 2}, [] { return int16_t{-2}; });
        editor.place_tile();
        if (with_tile) {
            EXPECT_TRUE(h.box.shown.empty()) << describe(dialogs(h.box));
        }
    }
    // One overlay pass at this pulse over a painted screen.
    void overlay(double pulse) {
        h.rt.drawing.fill_box_float(0, 0, 1279, 899, paint);
        editor.pulse = pulse;
        editor.handle_keys();  // no key waits: the overlay
    }
};

// The example's cells at a hud level and hint alpha.
Expected example_cells(int hud, int hint_alpha, const std::string& fifth = "12") {
    Expected e;
    const uint32_t offsets = rgba(192, 192, std::min(hud + 30, 255), 255);
    e.put(1, 1, "OFFSET:    X    |    Y", offsets);
    e.put(1, 75, "ALIGN: BOTTOM        ", rgba(192, hud, 192, 255));
    e.put(2, 11, " 3 ", offsets);
    e.put(2, 21, "-2 ", offsets);
    e.put(2, 71, "Press <space> to change", rgba(255, 255, 255, hint_alpha));
    const uint32_t selection = rgba(192, 192, hud, 255);
    e.put(5, 1, "Selection X:  3/" + fifth, selection);
    e.put(6, 1, "Selection Y:  1/8", selection);
    e.put(7, 1, "Tile number:  wall1", selection);
    e.put(8, 14, " 64x32", rgba(hud, 0, 0, 255));
    return e;
}

TEST(Overlay, ExampleCellByCellAcrossThePulse) {
    struct Case {
        double pulse;
        int16_t hud_level;
        int hint_alpha;  // 128 takes the half-and-half case, 64 the blend table
    };
    for (const Case c : {Case{-1, 160, 128}, Case{0, 200, 64}, Case{1, 240, 128}, Case{0.5, 220, 96}}) {
        Example t;
        t.overlay(c.pulse);
        EXPECT_EQ(t.editor.hud_level, c.hud_level);
        EXPECT_EQ(t.editor.hud_col, 71);
        EXPECT_EQ(mismatch(t.screen(), example_cells(c.hud_level, c.hint_alpha), [](int, int) { return paint; }), "")
            << "pulse " << c.pulse;
        EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
    }
}

TEST(Overlay, EachAlignmentCoversTheSameCells) {
    const char* texts[] = {"ALIGN: MIDDLE        ", "ALIGN: BOTTOM        ", "ALIGN: BOTTOM RIGHT  "};
    for (int16_t mode = 0; mode < 3; ++mode) {
        Example t;
        t.editor.align_mode = mode;
        t.editor.place_tile();
        t.overlay(0);
        Expected e = example_cells(200, 64);
        e.put(1, 75, texts[mode], rgba(192, 200, 192, 255));
        EXPECT_EQ(mismatch(t.screen(), e, [](int, int) { return paint; }), "") << "mode " << mode;
    }
}

// In a real pass the hint's glyph pixels mix with the scene: the vertical centre band runs
// through its cells at x 640 and 641.
TEST(Overlay, DrawnInAPassOverTheScene) {
    Example t;
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.hud_level, 200);  // pulse sin(0.005)
    Expected e = example_cells(200, 64);
    const auto scene = [&](int x, int y) -> uint32_t {
        if (y >= 8 * 16) return t.screen().row(y)[x];  // below the overlay: whatever the scene drew
        return x == 640 || x == 641 ? 0xFF323232u : black;
    };
    EXPECT_EQ(mismatch(t.screen(), e, scene), "");
    EXPECT_NE(blended(rgba(255, 255, 255, 64), 0xFF323232u), blended(rgba(255, 255, 255, 64), black));
    EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
}

TEST(Overlay, FifthFieldIsShownAsRead) {
    Example t("12.0");
    EXPECT_EQ(t.editor.grid_columns, 12);
    t.overlay(0);
    EXPECT_EQ(mismatch(t.screen(), example_cells(200, 64, "12.0"), [](int, int) { return paint; }), "");
}

// "Tile number:  " and a name of 160 letters fill row 7 and run on to row 8; the size text
// printed at row 8, column 14 then replaces the cells it covers.
TEST(Overlay, LongNameRunsOnToRow8UnderTheSize) {
    std::string name;
    for (int i = 0; i < 160; ++i) name += static_cast<char>('a' + i % 26);
    Example t("12", name);
    t.overlay(0);
    Expected e = example_cells(200, 64);
    const uint32_t selection = rgba(192, 192, 200, 255);
    e.put(7, 1, "Tile number:  " + name.substr(0, 146), selection);
    e.put(8, 1, name.substr(146), selection);
    e.put(8, 14, " 64x32", rgba(200, 0, 0, 255));
    EXPECT_EQ(mismatch(t.screen(), e, [](int, int) { return paint; }), "");
}

// After a tile that failed to load, once its dialogs are answered Yes, both doubled sizes are 0.
TEST(Overlay, SizeOfATileThatFailedToLoad) {
    Example t("12", "wall1", false);
    ASSERT_FALSE(t.h.box.shown.empty());
    const size_t boxes = t.h.box.shown.size();
    t.overlay(0);
    EXPECT_EQ(t.h.box.shown.size(), boxes);  // the overlay itself raises nothing
    Expected e = example_cells(200, 64);
    for (int column = 14; column <= 19; ++column) e.cells.erase({8, column});
    e.put(8, 14, " 0x0", rgba(200, 0, 0, 255));
    EXPECT_EQ(mismatch(t.screen(), e, [](int, int) { return paint; }), "");
}

TEST(Overlay, SelectionOutsideTheNamesRaises9AtLine300AndSkipsThatLine) {
    Example t;
    t.editor.selection_x = 13;  // one past the grid, as after a reload to a smaller one
    t.overlay(0);
    EXPECT_EQ(dialogs(t.h.box), (Dialogs{{9, 300}}));
    Expected e = example_cells(200, 64);
    for (int column = 1; column <= 19; ++column) e.cells.erase({7, column});
    e.put(5, 1, "Selection X:  13/12", rgba(192, 192, 200, 255));
    EXPECT_EQ(mismatch(t.screen(), e, [](int, int) { return paint; }), "");
}

}  // namespace
}  // namespace tav::test
