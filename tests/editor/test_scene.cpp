// Scene drawing and the main loop: background, guide bands and their fades, the decoration
// image, the pulse, and the frames handed to the window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/editor_harness.h"
#include "tests/support/image_fixtures.h"

namespace tav::test {
namespace {

using Dialogs = std::vector<Dialog>;

// A started editor on a one-tile set: a 16 x 16 red tile and a transparent decoration image.
struct Scene : EditorOnTileSet {
    explicit Scene(bool with_decoration = true) : EditorOnTileSet("TILEDATA_START\n0,0,0,0\n1,1\nt\n", with_decoration) {
        set.tile("t", 16, 16, 0xFFFF0000);
        EXPECT_TRUE(start());
    }
};

TEST(Scene, FirstPassIsBlackWithBothCentreBandsAtAlpha50) {
    Scene s;
    ASSERT_TRUE(s.passes(1));
    EXPECT_EQ(s.editor.pulse, std::sin(0.005));  // advanced after drawing with pulse 0
    EXPECT_EQ(s.pixel(100, 100), 0xFF000000u);
    const uint32_t band = 0xFF323232u;  // white at alpha 50 over black
    for (const int y : {451, 452}) EXPECT_EQ(s.pixel(100, y), band);
    for (const int x : {640, 641}) EXPECT_EQ(s.pixel(x, 100), band);
    EXPECT_EQ(s.pixel(639, 100), 0xFF000000u);
    EXPECT_EQ(s.pixel(100, 450), 0xFF000000u);
    EXPECT_EQ(s.pixel(100, 453), 0xFF000000u);
    // No baseline band in MIDDLE.
    EXPECT_EQ(s.pixel(100, 600), 0xFF000000u);
    EXPECT_EQ(s.pixel(100, 601), 0xFF000000u);
    EXPECT_TRUE(s.h.box.shown.empty()) << describe(dialogs(s.h.box));
}

TEST(Scene, BackgroundGlidesOneStepPerPassToItsLevelAndBack) {
    Scene s;
    s.editor.background_level = 3;
    ASSERT_TRUE(s.passes(149));
    EXPECT_EQ(s.editor.background_grey, 149);
    ASSERT_TRUE(s.passes(1));
    EXPECT_EQ(s.editor.background_grey, 150);
    EXPECT_EQ(s.pixel(100, 300), 0xFF969696u);
    ASSERT_TRUE(s.passes(10));
    EXPECT_EQ(s.editor.background_grey, 150);
    s.editor.background_level = 0;
    ASSERT_TRUE(s.passes(1));
    EXPECT_EQ(s.editor.background_grey, 149);
    ASSERT_TRUE(s.passes(149));
    EXPECT_EQ(s.editor.background_grey, 0);
    EXPECT_EQ(s.pixel(100, 300), 0xFF000000u);
}

TEST(Scene, FadesTakeExactly320PassesAcrossTheirRange) {
    Scene s;
    s.editor.align_mode = 2;  // fade_right grows from 0; fade_middle grows too
    ASSERT_TRUE(s.passes(319));
    EXPECT_LT(s.editor.fade_right, 128);
    ASSERT_TRUE(s.passes(1));
    EXPECT_EQ(s.editor.fade_right, 128);
    EXPECT_EQ(s.editor.fade_right_int, 128);
    ASSERT_TRUE(s.passes(5));
    EXPECT_EQ(s.editor.fade_right, 128);
    // Settled in BOTTOM RIGHT: no band changes any pixel.
    EXPECT_EQ(s.pixel(100, 451), 0xFF000000u);
    EXPECT_EQ(s.pixel(640, 100), 0xFF000000u);

    s.editor.align_mode = 0;  // shrinks back
    ASSERT_TRUE(s.passes(319));
    EXPECT_GT(s.editor.fade_right, 0);
    ASSERT_TRUE(s.passes(1));
    EXPECT_EQ(s.editor.fade_right, 0);
}

TEST(Scene, WholeNumberFadesRoundHalfToEven) {
    Scene s;
    s.editor.align_mode = 2;
    const int expected[] = {0, 1, 1, 2, 2};  // 0.4, 0.8, 1.2, 1.6, 2.0
    for (const int e : expected) {
        ASSERT_TRUE(s.passes(1));
        EXPECT_EQ(s.editor.fade_right_int, e) << s.editor.fade_right;
    }
}

TEST(Scene, BaselineBandIsDrawnOnlyInBottomAndFadesIn) {
    Scene s;
    ASSERT_TRUE(s.passes(320));  // settled in MIDDLE: the baseline's fade at 128
    EXPECT_EQ(s.editor.fade_bottom, 128);
    EXPECT_EQ(s.pixel(100, 600), 0xFF000000u);
    s.editor.align_mode = 1;
    s.editor.place_tile();
    ASSERT_TRUE(s.passes(1));
    // Drawn from the first pass in BOTTOM, but invisible while its fade is high.
    EXPECT_EQ(s.pixel(100, 600), 0xFF000000u);
    ASSERT_TRUE(s.passes(319));
    EXPECT_EQ(s.editor.fade_bottom, 0);
    const uint32_t p = s.pixel(100, 600);
    EXPECT_EQ(p, s.pixel(100, 601));
    EXPECT_GT(p & 0xFF, 0u);  // blue band over black
    EXPECT_LT((p >> 16) & 0xFF, p & 0xFF);
}

TEST(Scene, DecorationImageIsClippedWithoutShiftingAtPulseMinusOne) {
    TempFolder folder;
    TileSetWriter set{folder};
    set.conf("TILEDATA_START\n0,0,0,0\n1,1\nt\n");
    set.tile("t", 16, 16, 0xFFFF0000);
    // 18 columns: with pulse -1 its destination runs from -10 to 1.5 * 18 - 20 = 7, one pixel
    // per column, so column c lands at x = c - 10.
    std::vector<uint32_t> columns(18 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 18; ++x) columns[static_cast<size_t>(y * 18 + x)] = 0xFF000000u | static_cast<uint32_t>(x * 10) << 16 | 0x77;
    write_png(folder.path() / "writetile.png", 18, 4, columns);
    EditorHarness t;
    ASSERT_TRUE(t.start());
    t.editor.pulse = -1;
    t.h.rt.display.clear_screen();
    t.editor.draw_scene();
    EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
    const int y = 830;
    EXPECT_EQ(t.pixel(0, y), 0xFF640077u);  // column 10
    EXPECT_EQ(t.pixel(7, y), 0xFFAA0077u);  // column 17
    EXPECT_EQ(t.pixel(8, y), 0xFF000000u);
    // The top edge lies at 820 - 5 * pulse = 825.
    EXPECT_EQ(t.pixel(0, 824), 0xFF000000u);
    EXPECT_EQ(t.pixel(0, 825), 0xFF640077u);
}

TEST(Scene, MissingDecorationImageGivesTwoDialogsThenOnePerPass) {
    Scene s(false);
    EXPECT_EQ(dialogs(s.h.box), (Dialogs{{258, 109}, {258, 110}}));
    EXPECT_EQ(s.editor.decoration_image, -1);
    EXPECT_EQ(s.editor.decoration_width, 0);
    s.h.box.shown.clear();
    ASSERT_TRUE(s.passes(3));
    EXPECT_EQ(dialogs(s.h.box), (Dialogs{{258, 510}, {258, 510}, {258, 510}}));
    EXPECT_EQ(s.pixel(630, 440), 0xFFFF0000u);  // the rest is drawn
}

TEST(MainLoop, FirstFrameIsAllZeroAndFrameNHoldsPassNMinusOne) {
    Scene s;
    const FrameSlot* frame = nullptr;
    std::vector<Colour> previous;
    for (int pass = 1; pass <= 5; ++pass) {
        ASSERT_TRUE(s.passes(1));
        frame = s.h.rt.display.slots().newest();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->width, 1280);
        ASSERT_EQ(frame->height, 900);
        if (pass == 1) {
            for (size_t i = 0; i < 1280 * 900; ++i) ASSERT_EQ(frame->pixels[i], 0u) << i;
        } else {
            EXPECT_EQ(std::memcmp(frame->pixels.get(), previous.data(), previous.size() * 4), 0) << "pass " << pass;
        }
        const Image& screen = s.screen();
        previous.assign(screen.pixel_data(), screen.pixel_data() + screen.pixel_count());
    }
    EXPECT_EQ(s.editor.frame_counter, 5);
}

TEST(MainLoop, FrameCounterNeverPasses100AndIsZeroAtTheTopOfPass101) {
    Scene s;
    for (int pass = 1; pass <= 250; ++pass) {
        ASSERT_TRUE(s.passes(1));
        EXPECT_EQ(s.editor.frame_counter, pass % 100);
    }
}

}  // namespace
}  // namespace tav::test
