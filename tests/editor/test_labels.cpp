// The label bitmaps of the status banners as start-up leaves them.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/editor_harness.h"

namespace tav::test {
namespace {

using Picture = std::array<const char*, 16>;

// The three labels as they must look, transcribed separately from the editor's data.
const Picture loaded_picture = {
    "................................................", "................................................",
    ".###.........................###.............###", ".###.........................###.............###",
    ".###.........................###.............###", ".###......#####...#####...######..####....######",
    ".###.....###.###......##.###.###.###.###.###.###", ".###.....###.###......##.###.###.###.###.###.###",
    ".###.....###.###..######.###.###.######..###.###", ".###.....###.###.####.##.###.###.###.....###.###",
    ".###.....###.###.####.##.###.###.###.....###.###", ".###.....###.###.####.##.###.###.###.....###.###",
    ".#######..#####...######..######..######..######", "................................................",
    "................................................", "................................................"};
const Picture saved_picture = {
    "................................................", "................................................",
    "..######.............................###........", ".###..##.............................###........",
    ".###.................................###........", ".###......#####..###.###..####....######........",
    "..######.....###.###.###.###.###.###.###........", "......##.....###.###.###.###.###.###.###........",
    "......##..######.###.###.######..###.###........", "......##.###.###..#####..###.....###.###........",
    "......##.###.###..#####..###.....###.###........", ".###..##.###.###...###...###.....###.###........",
    "..######..######...###....######..######........", "................................................",
    "................................................", "................................................"};
const Picture config_picture = {
    "................................................", "................................................",
    "..######..#####..######...####.#####..######....", ".###..##.###.###.###.###.###....###..###.###....",
    ".###.....###.###.###.###.####...###..###.###....", ".###.....###.###.###.###.###....###..###.###....",
    ".###..##.###.###.###.###.###....###...######....", "..######..#####..###.###.###...#####.....###....",
    "......................................#####.....", "................................................",
    "............###......#####...#####......###.....", "............###.....###.###.....###.....###.....",
    "............###.....###.###.....###..######.....", "............###.....###.###..######.###.###.....",
    "............###.....###.###.###.###.###.###.....", "............#######..#####...######..######....."};

// The table drawn back as a picture, so that a mismatch shows where it lies.
std::string picture_of(const Table<int16_t, 2>& bitmap) {
    // Only indices 1 to 16 and 1 to 48 are drawn, so the text lines up with the sixteen
    // 48-character rows of a Picture.
    std::string out;
    for (int32_t j = 1; j <= 16; ++j) {
        for (int32_t i = 1; i <= 48; ++i) {
            const int16_t v = bitmap.read({i, j});
            // Any value other than 0 or 1 prints as '?' at its own cell, so an out-of-range value
            // shows where it lies.
            out += v == 1 ? '#' : v == 0 ? '.' : '?';
        }
        out += '\n';
    }
    return out;
}

// Each row ends with '\n', the same layout picture_of produces, so the two strings compare whole.
std::string picture_text(const Picture& picture) {
    std::string out;
    for (const char* row : picture) out += std::string(row) + '\n';
    return out;
}

TEST(LabelBitmaps, StartUpFillsTheThreePicturesCellForCellAndLeavesIndexZeroAlone) {
    // A 1 x 1 grid with one tile is the smallest description that starts up with no dialog.
    EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n1,1\nt\n");
    t.set.tile("t", 4, 4, 0xFFFFFFFF);
    ASSERT_TRUE(t.start());
    EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));

    // The cases hold references to the editor's own tables, so they must not outlive t.
    const struct {
        const char* name;
        const Table<int16_t, 2>& bitmap;
        const Picture& picture;
        int lit;
    } cases[] = {{"loaded", t.editor.bitmap_loaded, loaded_picture, 273},
                 {"saved", t.editor.bitmap_saved, saved_picture, 217},
                 {"config", t.editor.bitmap_config, config_picture, 293}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 49 and 17 slots mean indices 0 to 48 and 0 to 16: the picture plus index 0.
        ASSERT_EQ(c.bitmap.count(0), 49u);
        ASSERT_EQ(c.bitmap.count(1), 17u);
        EXPECT_EQ(picture_of(c.bitmap), picture_text(c.picture));
        int lit = 0;
        // Unlike picture_of, this loop also visits index 0, which must hold 0.
        for (int32_t i = 0; i <= 48; ++i)
            for (int32_t j = 0; j <= 16; ++j) {
                const int16_t v = c.bitmap.read({i, j});
                if (i == 0 || j == 0) {
                    EXPECT_EQ(v, 0) << i << "," << j;
                }
                // The count covers index 0 too; since those cells must be 0, it should equal the
                // number of '#' cells in the picture.
                lit += v == 1;
            }
        EXPECT_EQ(lit, c.lit);
    }
    // The reads above were all in range.
    EXPECT_FALSE(t.h.rt.errors.error_pending());
}

}  // namespace
}  // namespace tav::test
