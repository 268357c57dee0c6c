// Tile placement: the on-screen rectangle for each alignment mode, with offsets and centring
// corrections, checked against the pixels the scene then draws; and the failure cascades.
#include <gtest/gtest.h>

#include "tests/support/editor_harness.h"

namespace tav::test {
namespace {

using Dialogs = std::vector<Dialog>;
// Opaque red, in the byte order the tests use (alpha highest, then red, green, blue). Tiles are
// drawn in it so that bounding_box can find the tile's pixels among the rest of the scene.
constexpr uint32_t red = 0xFFFF0000u;

// One placement to check: the tile's size, the alignment mode (0 MIDDLE, 1 BOTTOM, 2 BOTTOM RIGHT,
// as the case names show), the X and Y offsets, the four centring corrections in the order they
// appear on the set's data line, and the inclusive extent of red pixels expected on the 1280 x 900
// screen.
struct PlacementCase {
    const char* what;
    int w, h;
    int16_t mode, offset_x, offset_y;
    int16_t even_x, even_y, odd_x, odd_y;
    Box covered;
};

// Places one tile with the given settings and returns the red pixels' extent after a pass.
Box covered_pixels(const PlacementCase& c) {
    // The four corrections go on the line after TILEDATA_START, followed by 1,1 and the single
    // tile name t.
    EditorOnTileSet t("TILEDATA_START\n" + std::to_string(c.even_x) + "," + std::to_string(c.even_y) + "," +
                      std::to_string(c.odd_x) + "," + std::to_string(c.odd_y) + "\n1,1\nt\n");
    t.set.tile("t", c.w, c.h, red);
    EXPECT_TRUE(t.start());
    // The mode and offsets are set after start(), so they replace whatever start() left before
    // place_tile reads them.
    t.editor.align_mode = c.mode;
    // Subscript (1, 1, 1) holds the X offset and (1, 1, 2) the Y offset. The test further down
    // shows that a store at (1, 1, 1) becomes offset_x.
    t.editor.tile_offsets.store({1, 1, 1}, [&] { return c.offset_x; });
    t.editor.tile_offsets.store({1, 1, 2}, [&] { return c.offset_y; });
    // place_tile only works out the rectangle. The red pixels appear only after the pass that
    // follows draws the scene.
    t.editor.place_tile();
    EXPECT_TRUE(t.passes(1));
    EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
    // The rectangle covers exactly twice the tile's size.
    EXPECT_EQ(t.editor.tile_x1 - t.editor.tile_x0, 2 * c.w);
    // Offsets and corrections move the rectangle without resizing it. Only clipping on screen
    // shrinks what is drawn, as in the 700 x 500 case.
    EXPECT_EQ(t.editor.tile_y1 - t.editor.tile_y0, 2 * c.h);
    return bounding_box(t.screen(), red);
}

// Worked example: a 16 x 16 tile in MIDDLE covers x 624..655, 32 pixels. An X offset of 3 is
// doubled to 6, giving 630..661, but a correction of 1 or 2 moves the tile by exactly 1 or 2. In
// BOTTOM RIGHT the far edges sit at 1279 and 899.
TEST(Placement, RectangleByModeOffsetsAndCorrections) {
    const PlacementCase cases[] = {
        {"16x16 MIDDLE", 16, 16, 0, 0, 0, 0, 0, 0, 0, {624, 435, 655, 466}},
        {"16x16 BOTTOM", 16, 16, 1, 0, 0, 0, 0, 0, 0, {624, 568, 655, 599}},
        {"16x16 BOTTOM RIGHT", 16, 16, 2, 0, 0, 0, 0, 0, 0, {1248, 868, 1279, 899}},
        {"15x15 MIDDLE", 15, 15, 0, 0, 0, 0, 0, 0, 0, {624, 435, 653, 464}},
        {"15x15 BOTTOM", 15, 15, 1, 0, 0, 0, 0, 0, 0, {624, 570, 653, 599}},
        {"15x15 BOTTOM RIGHT ignores corrections", 15, 15, 2, 0, 0, 3, 3, 3, 3, {1250, 870, 1279, 899}},
        {"odd width corrected by 1", 15, 16, 0, 0, 0, 0, 0, 1, 0, {625, 435, 654, 466}},
        {"even width corrected by 2", 16, 16, 0, 0, 0, 2, 0, 0, 0, {626, 435, 657, 466}},
        {"even height corrected by -1", 16, 16, 1, 0, 0, 0, -1, 0, 0, {624, 567, 655, 598}},
        {"X offset 3 moves 6 right (MIDDLE)", 16, 16, 0, 3, 0, 0, 0, 0, 0, {630, 435, 661, 466}},
        {"X offset 3 moves 6 right (BOTTOM RIGHT)", 16, 16, 2, 3, 0, 0, 0, 0, 0, {1254, 868, 1279, 899}},
        {"Y offset -5 moves 10 up (BOTTOM)", 16, 16, 1, 0, -5, 0, 0, 0, 0, {624, 558, 655, 589}},
        {"a tile larger than the screen is clipped", 700, 500, 0, 0, 0, 0, 0, 0, 0, {0, 0, 1279, 899}},
    };
    for (const auto& c : cases) {
        // The helper's own EXPECTs fail inside this loop, so the trace names the case they belong
        // to.
        SCOPED_TRACE(c.what);
        const Box b = covered_pixels(c);
        EXPECT_EQ(b, c.covered) << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1;
    }
}

TEST(Placement, MissingTileImageGivesFiveDialogsPerPlacementAndOnePerPass) {
    EditorOnTileSet t("TILEDATA_START\n0,0,2,5\n1,1\nnothing\n");
    t.editor.align_mode = 0;
    ASSERT_TRUE(t.start());
    // Each pair is an error code and the statement line that showed it. All five come from the
    // single placement that start() runs.
    const Dialogs placement = {{258, 117}, {258, 118}, {258, 122}, {258, 127}, {258, 162}};
    EXPECT_EQ(dialogs(t.h.box), placement) << describe(dialogs(t.h.box));
    Editor& e = t.editor;
    EXPECT_EQ(e.tile_image, -1);
    EXPECT_EQ(e.tile_w2, 0);
    EXPECT_EQ(e.tile_h2, 0);
    // The failed tests count as true: the odd corrections, and the even-height step in MIDDLE.
    EXPECT_EQ(e.centre_fix_x, 1 - 2);
    EXPECT_EQ(e.centre_fix_y, 1 - 5);
    // A zero width leaves an empty rectangle, so x1 equals x0.
    EXPECT_EQ(e.tile_x1, e.tile_x0);
    EXPECT_EQ(e.tile_y0, 450 + 4 - 1);

    // Cleared so that only the dialogs raised by the passes are counted.
    t.h.box.shown.clear();
    ASSERT_TRUE(t.passes(100));
    Dialogs expected(100, Dialog{258, 439});
    expected.insert(expected.end(), placement.begin(), placement.end());  // pass 100 places again
    EXPECT_EQ(dialogs(t.h.box), expected);
    // The rest of the scene is drawn: the background and the centre bands.
    EXPECT_EQ(t.pixel(100, 100), 0xFF000000u);
    // Row 451 lies in a centre band, so it differs from the black background even though the tile
    // is missing.
    EXPECT_NE(t.pixel(100, 451), 0xFF000000u);
}

TEST(Placement, SelectionOutsideTheGridReadsIndexZeroAndLoadsTilesDotPng) {
    EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n0,0\n");
    ASSERT_TRUE(t.start());
    // With a 0 x 0 grid, every name read is out of range and raises 9. The read falls back to
    // index 0, so the current name is empty.
    EXPECT_EQ(dialogs(t.h.box), (Dialogs{{9, 115}, {258, 117}, {258, 118}, {9, 119}, {9, 120}, {258, 122}, {258, 127}, {258, 162}}))
        << describe(dialogs(t.h.box));
    EXPECT_EQ(t.editor.current_name, "");
}

TEST(Placement, PreviousImagesAreReleasedSoHandlesAndMemoryStayFlat) {
    EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n1,1\nt\n");
    t.set.tile("t", 8, 8, red);
    ASSERT_TRUE(t.start());
    const size_t images = t.h.rt.images.images_in_use();
    // 33000 placements is more than 32768 handles, so a placement that kept its previous image
    // would change the count or run out of handles.
    for (int i = 0; i < 33000; ++i) t.editor.place_tile();  // more placements than 16-bit handles
    EXPECT_EQ(t.h.rt.images.images_in_use(), images);
    // The handle stays within the negative 16-bit range, from -2 down to -32768.
    EXPECT_LE(t.editor.tile_image, -2);
    EXPECT_GE(t.editor.tile_image, -32768);
    EXPECT_EQ(t.h.rt.images.image_width(t.editor.tile_image), 8);
    EXPECT_TRUE(t.h.box.shown.empty());
}

TEST(Placement, TileNamedWithBackslashesLoadsFromItsFolder) {
    EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n1,1\nsub\\grass\n");
    // The tile file is written under sub/grass, while the name stays as the set file spells it.
    t.set.tile("sub/grass", 16, 16, red);
    ASSERT_TRUE(t.start());
    EXPECT_EQ(t.editor.current_name, "sub\\grass");
    EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(bounding_box(t.screen(), red), (Box{624, 435, 655, 466}));
}

TEST(Placement, EveryHundredthPassReadsTheTileAgain) {
    EditorOnTileSet t("TILEDATA_START\n0,0,0,0\n1,1\nt\n");
    t.set.tile("t", 16, 16, red);
    ASSERT_TRUE(t.start());
    // 5 passes here plus 95 below makes 100. The placement runs at the end of pass 100, so that
    // pass still draws the old red tile.
    ASSERT_TRUE(t.passes(5));
    EXPECT_EQ(t.pixel(630, 440), red);
    t.set.tile("t", 16, 16, 0xFF0000FF);
    // The offset is stored between placements; nothing reads it until the next placement.
    t.editor.tile_offsets.store({1, 1, 1}, [] { return 10; });  // as a mouse drag would
    ASSERT_TRUE(t.passes(95));  // the placement runs at the end of pass 100
    EXPECT_EQ(t.pixel(630, 440), red);
    // The counter wraps to 0 at pass 100.
    EXPECT_EQ(t.editor.frame_counter, 0);
    ASSERT_TRUE(t.passes(1));
    // Pass 101 draws the re-read blue tile. The offset of 10 is doubled, so the left edge moves
    // from 624 to 644, and x = 650 falls inside 644..675.
    EXPECT_EQ(t.pixel(650, 440), 0xFF0000FFu);
    EXPECT_EQ(t.editor.offset_x, 10);
    EXPECT_EQ(bounding_box(t.screen(), 0xFF0000FFu).x0, 644);
}

}  // namespace
}  // namespace tav::test
