// Colour values, the blending rule, filled boxes and stretched image copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/blend.h"
#include "platform/drawing.h"
#include "tests/support/headless.h"

namespace tav {
namespace {

// Each test gets a fresh headless runtime. destination() makes a new image the drawing target.
// source() builds an image pixel by pixel without changing the target. dest(), at() and snapshot()
// always read whichever image is the destination at the time.
class DrawingTest : public ::testing::Test {
protected:
    // A 32-bit image of that size, every pixel `fill`, made the destination.
    int32_t destination(int32_t width, int32_t height, Colour fill = 0) {
        const int32_t handle = h.rt.images.new_image(width, height);
        // Handles of images that were made lie below -1. The copy tests treat -1, 0 and positive
        // numbers as naming no image.
        EXPECT_LT(handle, -1);
        h.rt.images.set_destination(handle);
        Image* image = h.rt.images.find(handle);
        // Filling after set_destination leaves the fill value as the only content, so any pixel a
        // test did not expect to change can be compared with it.
        std::fill(image->pixel_data(), image->pixel_data() + image->pixel_count(), fill);
        return handle;
    }
    // A source image whose pixel (x, y) is `pixel(x, y)`; not the destination.
    template <typename F>
    int32_t source(int32_t width, int32_t height, F pixel) {
        const int32_t handle = h.rt.images.new_image(width, height);
        Image* image = h.rt.images.find(handle);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) image->row(y)[x] = pixel(x, y);
        return handle;
    }
    Image& dest() { return *h.rt.images.destination(); }
    // Row y, column x of the current destination, with no bounds check. Callers keep x and y
    // inside the image.
    Colour at(int32_t x, int32_t y) { return dest().row(y)[x]; }
    // A full copy of the destination, taken before and after a call to prove that it changed
    // nothing.
    std::vector<Colour> snapshot() { return {dest().pixel_data(), dest().pixel_data() + dest().pixel_count()}; }

    test::Headless h;
    // Members are built in declaration order, so h must stay above d, which refers into it.
    Drawing& d = h.rt.drawing;
};

// An opaque source pixel that names its own place.
Colour labelled(int32_t x, int32_t y) { return 0xFF000000u | static_cast<Colour>(y) << 8 | static_cast<Colour>(x); }

// Each component is clamped to 0..255 and packed as alpha, red, green, blue from the high byte
// down. color_from_rgb always uses alpha 255. Example: (-5, 300, 128) clamps to (0, 255, 128) and
// gives 0xFF00FF80. The extreme int32 values clamp without overflow.
TEST_F(DrawingTest, ColourComponentsAreClamped) {
    struct Case {
        int32_t r, g, b, a;
        Colour rgb, rgba;
    };
    const Case cases[] = {
        {-5, 300, 128, 255, 0xFF00FF80u, 0xFF00FF80u},
        {255, 255, 255, -30, 0xFFFFFFFFu, 0x00FFFFFFu},
        {1, 2, 3, 4, 0xFF010203u, 0x04010203u},
        {256, -1, 0, 1000, 0xFFFF0000u, 0xFFFF0000u},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 255, 0, 0xFF00FFFFu, 0x0000FFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.color_from_rgb(c.r, c.g, c.b), c.rgb) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(d.color_from_rgba(c.r, c.g, c.b, c.a), c.rgba) << c.r << "," << c.g << "," << c.b << "," << c.a;
    }
}

// While error 9 is pending, both colour functions return 0 and leave the pending error as it was.
TEST_F(DrawingTest, ColoursAreZeroWhileAnErrorIsPending) {
    h.rt.errors.raise_runtime_error(error::subscript_out_of_range);
    EXPECT_EQ(d.color_from_rgb(10, 20, 30), 0u);
    EXPECT_EQ(d.color_from_rgba(10, 20, 30, 40), 0u);
    EXPECT_EQ(h.rt.errors.pending_error(), 9u);
}

// Every entry of both tables by the formulas, whatever way they were built.
TEST_F(DrawingTest, BlendTablesHoldTheirFormulas) {
    destination(1, 1);
    const BlendTables& t = blend_tables();
    int wrong = 0;
    // Checks all 256^3 blend entries and all 256^2 alpha entries. Adding 127 before dividing by
    // 255 rounds to nearest. Example: alpha[64][64] = (16320 + 16320 - 4096 + 127) / 255 = 112,
    // the value the blending cases expect for alpha 64 over 64.
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned s = 0; s < 256; ++s)
            for (unsigned dd = 0; dd < 256; ++dd)
                if (t.blend[a][s][dd] != (a * s + (255 - a) * dd + 127) / 255 && ++wrong < 5)
                    ADD_FAILURE() << "blend[" << a << "][" << s << "][" << dd << "] = " << int(t.blend[a][s][dd]);
        for (unsigned b = 0; b < 256; ++b)
            if (t.alpha[a][b] != (255 * a + 255 * b - a * b + 127) / 255 && ++wrong < 5)
                ADD_FAILURE() << "alpha[" << a << "][" << b << "] = " << int(t.alpha[a][b]);
    }
    EXPECT_EQ(wrong, 0);
}

// The blending rule, applied the same way by blend_pixel, a one-pixel box and a 1:1 copy of a
// one-pixel image.
TEST_F(DrawingTest, BlendingRuleIsTheSameForPixelBoxAndCopy) {
    struct Case {
        Colour colour, under, expected;
        const char* what;
    };
    // Worked example: alpha 50, 255 over 100 gives (50 * 255 + 205 * 100 + 127) / 255 = 130, that
    // is 0x82. The resulting alpha stays 0xFF because alpha[50][255] is 255.
    const Case cases[] = {
        {0x40FFFFFFu, 0x00000000u, 0x40404040u, "alpha 64: 255 over 0 gives 64"},
        {0x32FFFFFFu, 0xFF646464u, 0xFF828282u, "alpha 50: 255 over 100 gives 130, opaque stays opaque"},
        {0x7FFFFFFFu, 0x00000000u, 0x7F7F7F7Fu, "alpha 127: 255 over 0 gives 127"},
        {0x80010101u, 0xFF010101u, 0xFF000000u, "alpha 128: 1 over 1 gives 0"},
        {0x80FFFFFFu, 0xFFFFFFFFu, 0xFFFEFEFEu, "alpha 128: 255 over 255 gives 254"},
        {0x80000000u, 0x00000000u, 0x80000000u, "alpha 128 over transparent leaves 128"},
        {0x40000000u, 0x40000000u, 0x70000000u, "alpha 64 over 64 leaves 112"},
        {0x40FF8000u, 0xFF0080FFu, 0xFF4080BFu, "alpha 64, each channel its own entry"},
        {0x7F10E0FEu, 0x20F03102u, 0x8F808880u, "alpha 127, channels halved with the low bit dropped"},
        {0xFF123456u, 0x80ABCDEFu, 0xFF123456u, "opaque replaces"},
        {0x00FFFFFFu, 0x12345678u, 0x12345678u, "transparent leaves the pixel"},
    };
    destination(1, 1);
    for (const Case& c : cases) {
        // The pixel is reset before each of the three paths, because each path overwrites it.
        dest().pixel_data()[0] = c.under;
        Drawing::blend_pixel(dest(), 0, 0, c.colour);
        EXPECT_EQ(at(0, 0), c.expected) << "pixel: " << c.what;

        dest().pixel_data()[0] = c.under;
        d.fill_box_float(0, 0, 0, 0, c.colour);
        EXPECT_EQ(at(0, 0), c.expected) << "box: " << c.what;

        // A fresh one-pixel source per case. It is released at the end of the case so that images
        // do not build up over the cases.
        const int32_t one = source(1, 1, [&](int32_t, int32_t) { return c.colour; });
        dest().pixel_data()[0] = c.under;
        d.copy_image_rectangle(0, 0, 0, 0, one);
        EXPECT_EQ(at(0, 0), c.expected) << "copy: " << c.what;
        h.rt.images.release_image(one);
    }
    EXPECT_FALSE(h.rt.errors.error_pending());
}

// With blending off on the destination, the colour is written as it stands, alpha included:
// 0x40FFFFFF replaces the black, and even a fully transparent colour is written.
TEST_F(DrawingTest, BlendingSwitchedOffReplaces) {
    const int32_t handle = destination(2, 1, 0xFF000000u);
    dest().blending = false;
    Drawing::blend_pixel(dest(), 0, 0, 0x40FFFFFFu);
    d.fill_box_float(1, 0, 1, 0, 0x00ABCDEFu);
    EXPECT_EQ(at(0, 0), 0x40FFFFFFu);
    EXPECT_EQ(at(1, 0), 0x00ABCDEFu);

    // A source with its switch off replaces as well.
    dest().blending = true;
    // Column 0 is fully transparent and column 1 half transparent. Blended, they would leave or
    // mix the pixels below; with the source's switch off, both are written as they are.
    const int32_t src = source(2, 1, [](int32_t x, int32_t) { return x == 0 ? 0x00112233u : 0x80445566u; });
    h.rt.images.find(src)->blending = false;
    h.rt.images.set_destination(handle);
    d.copy_image_rectangle(0, 0, 1, 0, src);
    EXPECT_EQ(at(0, 0), 0x00112233u);
    EXPECT_EQ(at(1, 0), 0x80445566u);
}

// Boxes on the 1280 x 900 screen: which pixels each one covers.
TEST_F(DrawingTest, BoxCornersRoundSortClipAndInclude) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x1, y1, x2, y2;
        int left, top, right, bottom;  // right < left: nothing covered
        const char* what;
    };
    // Corners round to the nearest whole number with halves to even, are sorted, and include both
    // ends. Example: (10.49, 20.51, 4.6, 15.2) becomes (10, 21, 5, 15), so x 5..10 and y 15..21
    // are covered. A Case with right < left means no pixel at all.
    const Case cases[] = {
        {1280, 900, 0, 0, 0, 0, 1279, 899, "corners past the far edge, in reverse order"},
        {0.5f, 0.5f, 2.5f, 2.5f, 0, 0, 2, 2, "halves go to even"},
        {1.5f, 3.5f, 1.5f, 3.5f, 2, 4, 2, 4, "halves go to even, upwards"},
        {7, 9, 7, 9, 7, 9, 7, 9, "both corners at one point"},
        {10.49f, 20.51f, 4.6f, 15.2f, 5, 15, 10, 21, "nearest whole numbers, then sorted"},
        {-0.5f, -1.5f, 0.4f, 0.6f, 0, 0, 0, 1, "-0.5 gives 0, -1.5 gives -2 and is clipped"},
        {-10, -10, -1, -1, 1, 0, 0, 0, "wholly above and left"},
        {1280, 0, 1300, 10, 1, 0, 0, 0, "wholly right (1280 rounds to the first column outside)"},
        {0, 899.5f, 5, 950, 1, 0, 0, 0, "899.5 rounds to 900, below the image"},
        {-1e30f, -inf, 1e30f, inf, 0, 0, 1279, 899, "far-off corners are clipped"},
        {nan, 0, 10, 10, 1, 0, 0, 0, "a NaN corner names no pixel"},
    };
    destination(1280, 900);
    const Colour colour = 0xFF3366CCu;
    for (const Case& c : cases) {
        // Each case starts from an all-zero image, so any pixel outside the expected box that
        // holds the colour counts as wrong.
        std::fill(dest().pixel_data(), dest().pixel_data() + dest().pixel_count(), 0u);
        // The count is compared with zero rather than stopping at the first bad pixel, so one case
        // checks all 1,152,000 pixels.
        d.draw_line_or_box(c.x1, c.y1, c.x2, c.y2, colour);
        long wrong = 0;
        for (int y = 0; y < 900; ++y)
            for (int x = 0; x < 1280; ++x) {
                const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                wrong += at(x, y) != (inside ? colour : 0u);
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST_F(DrawingTest, TranslucentBoxBlendsEveryPixelOfEveryRow) {
    destination(8, 6, 0xFF646464u);
    d.fill_box_float(1, 1, 6, 4, 0x32FFFFFFu);  // alpha 50: 100 becomes 130
    d.fill_box_float(0, 5, 7, 5, 0x80FFFFFFu);  // alpha 128: (254 + 100) / 2
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Row 5 is covered by the second box across its full width, so it is tested first. Its
            // alpha-128 white over 100 gives 0xB1, that is 177.
            const Colour expected = y == 5 ? 0xFFB1B1B1u : (x >= 1 && x <= 6 && y >= 1 && y <= 4) ? 0xFF828282u : 0xFF646464u;
            EXPECT_EQ(at(x, y), expected) << x << "," << y;
        }
}

TEST_F(DrawingTest, BoxesThatDrawNothing) {
    destination(16, 16, 0xFF010203u);
    const std::vector<Colour> before = snapshot();
    // An alpha of -30 clamps to 0, so the white is fully transparent and the box leaves every
    // pixel as it was.
    d.fill_box_float(0, 0, 15, 15, d.color_from_rgba(255, 255, 255, -30));  // white of alpha 0
    EXPECT_EQ(snapshot(), before);

    // A pending error (53) stops the box from drawing and is not replaced by any new error.
    h.rt.errors.raise_runtime_error(error::file_not_found);
    d.fill_box_float(0, 0, 15, 15, 0xFFFFFFFFu);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(h.rt.errors.pending_error(), 53u);
}

TEST_F(DrawingTest, NothingIsDrawnIntoTheStartUpTextPage) {
    Image* page = h.rt.images.destination();
    // At start-up the destination is a text-only page. A box drawn there changes nothing and
    // raises no error.
    ASSERT_TRUE(page && page->text_only);
    const std::vector<Colour> before = snapshot();
    d.fill_box_float(0, 0, 10000, 10000, 0xFFFFFFFFu);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(h.rt.errors.error_pending());

    const int32_t src = source(2, 2, labelled);
    // A copy onto the text page also draws nothing, but it raises 5.
    d.copy_image_rectangle(0, 0, 1, 1, src);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(h.rt.errors.pending_error(), 5u);
}

// The unclipped copy, written the plain way: for each destination pixel along one axis (from
// the low end), the source index it takes.
std::vector<int32_t> reference_axis(int64_t c1, int64_t c2, int32_t m, bool one_to_one, bool columns) {
    // n is the number of pixels along the axis, both ends included. For example, corners 10 and 41
    // give 32.
    const int64_t n = (c1 > c2 ? c1 - c2 : c2 - c1) + 1;
    std::vector<int32_t> from_near_end(static_cast<size_t>(n));
    // Positions run from just above -0.5 to just below m - 0.5, so after rounding the two end
    // pixels map to source 0 and m - 1 and never past them.
    const double s1 = -0.499999, s2 = (m - 1) + 0.499999;
    // A single pixel gets step 0, so it takes position s1, which rounds to 0: the first source
    // column or row.
    const double step = n == 1 ? 0 : (s2 - s1) / static_cast<double>(n - 1);
    // Both axes visit s1 + k * step. The column sum starts one step early, though, so its
    // floating-point running total can differ from the row sum in the last bits, and the checks
    // depend on those exact totals near a half.
    double position = columns ? s1 - step : s1;
    for (int64_t k = 0; k < n; ++k) {
        if (columns) position += step;
        // nearbyint uses the current rounding mode, which by default sends halves to even. Example
        // for 16 source pixels over 32: step is about 0.516, so k = 0, 1, 2 give -0.5, 0.016,
        // 0.532, which round to 0, 0, 1: each source pixel covers two.
        from_near_end[static_cast<size_t>(k)] = one_to_one ? static_cast<int32_t>(k) : static_cast<int32_t>(std::nearbyint(position));
        if (!columns) position += step;
    }
    if (c2 >= c1) return from_near_end;
    // When the second corner is lower, the same sequence is read from the far end, which mirrors
    // the image.
    return {from_near_end.rbegin(), from_near_end.rend()};  // mirrored: taken from the far end
}

// Copies the source to the corners and checks every destination pixel against the plain
// unclipped copy: inside the rectangle the source pixel it names, outside untouched.
void expect_like_unclipped(Drawing& d, Image& to, int32_t src, const Image& from, int64_t x1, int64_t y1,
                           int64_t x2, int64_t y2, const char* what) {
    // A background that no labelled source pixel can equal, so any pixel written outside the
    // rectangle shows up.
    const Colour background = 0xFF0000FFu;
    std::fill(to.pixel_data(), to.pixel_data() + to.pixel_count(), background);
    d.copy_image_rectangle(static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                           static_cast<double>(y2), src);
    // 1:1 is chosen only when both spans equal the source's size. Otherwise both axes are
    // stretched, even one whose size matches.
    const bool one = (std::abs(x2 - x1) + 1 == from.width) && (std::abs(y2 - y1) + 1 == from.height);
    const auto cols = reference_axis(x1, x2, from.width, one, true);
    const auto rows = reference_axis(y1, y2, from.height, one, false);
    // Destination indices are counted from the lower corner on each axis, whatever order the
    // corners were given in.
    const int64_t left = std::min(x1, x2), top = std::min(y1, y2);
    long wrong = 0;
    for (int32_t y = 0; y < to.height; ++y)
        for (int32_t x = 0; x < to.width; ++x) {
            const int64_t i = x - left, j = y - top;
            // Pixels outside the unclipped rectangle, including those the clipping removed, must
            // keep the background.
            const bool inside = i >= 0 && i < static_cast<int64_t>(cols.size()) && j >= 0 && j < static_cast<int64_t>(rows.size());
            const Colour expected = inside ? from.row(rows[static_cast<size_t>(j)])[cols[static_cast<size_t>(i)]] : background;
            // Only the first three wrong pixels are reported, but all of them are counted.
            if (to.row(y)[x] != expected && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << to.row(y)[x] << ", expected "
                              << expected;
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST_F(DrawingTest, SixteenSquareCopiedDoubledOneToOneAndMirrored) {
    const int32_t src = source(16, 16, labelled);
    destination(64, 64);
    // Double size: every source pixel a 2 x 2 block.
    d.copy_image_rectangle(10, 10, 41, 41, src);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x <= 41 && y >= 10 && y <= 41;
            ASSERT_EQ(at(x, y), inside ? labelled((x - 10) / 2, (y - 10) / 2) : 0u) << "doubled " << x << "," << y;
        }
    // 1:1.
    destination(64, 64);
    d.copy_image_rectangle(10, 10, 25, 25, src);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x <= 25 && y >= 10 && y <= 25;
            ASSERT_EQ(at(x, y), inside ? labelled(x - 10, y - 10) : 0u) << "1:1 " << x << "," << y;
        }
    // Mirrored left to right at double size: the first column lands at the right end.
    destination(64, 64);
    // With the x corners swapped, pixel x shows column (41 - x) / 2: column 0 lands at x = 40 and
    // 41.
    d.copy_image_rectangle(41, 10, 10, 41, src);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x <= 41 && y >= 10 && y <= 41;
            ASSERT_EQ(at(x, y), inside ? labelled((41 - x) / 2, (y - 10) / 2) : 0u) << "mirrored " << x << "," << y;
        }
    // Mirrored top to bottom, 1:1.
    destination(64, 64);
    // 10..25 is 16 pixels, so the copy is 1:1, and the swapped y corners turn it upside down: row
    // 0 lands at y = 25.
    d.copy_image_rectangle(10, 25, 25, 10, src);
    for (int y = 10; y <= 25; ++y)
        for (int x = 10; x <= 25; ++x) ASSERT_EQ(at(x, y), labelled(x - 10, 25 - y)) << "flipped " << x << "," << y;
    EXPECT_FALSE(h.rt.errors.error_pending());
}

// Fractional corners draw exactly what their whole-number corners draw; 1:1 or stretched is
// decided on those.
TEST_F(DrawingTest, CopyCornersRoundThroughSinglePrecisionHalvesToEven) {
    const int32_t src = source(4, 4, labelled);
    const Image& from = *h.rt.images.find(src);
    destination(16, 16);
    struct Case {
        double x1, y1, x2, y2;
        int64_t wx1, wy1, wx2, wy2;
        const char* what;
    };
    // In single precision, 5.4999999999 becomes 5.5, which rounds to even 6, and 2.5000000001
    // becomes 2.5, which rounds to 2. In the third case, 0.5 and 3.4 round to 0 and 3, giving 4 x
    // 4 pixels, the source's size, so the copy is 1:1.
    const Case cases[] = {
        {2.5, 1.5, 5.4999999999, 4.5, 2, 2, 6, 4, "halves to even; just below 5.5 is 5.5 in single precision"},
        {2.5000000001, 0.5, 5.5, 3.4, 2, 0, 6, 3, "just above 2.5 is 2.5 in single precision"},
        {0.5, 0.5, 3.4, 3.4, 0, 0, 3, 3, "rounded to four by four: 1:1"},
        {-0.5, 3.5, 2.5, -0.5, 0, 4, 2, 0, "-0.5 gives 0, and mirrored rows"},
    };
    for (const Case& c : cases) {
        // The same background that expect_like_unclipped fills with, so the two snapshots can be
        // compared pixel for pixel.
        std::fill(dest().pixel_data(), dest().pixel_data() + dest().pixel_count(), 0xFF0000FFu);
        d.copy_image_rectangle(c.x1, c.y1, c.x2, c.y2, src);
        const std::vector<Colour> drawn = snapshot();
        // This redraws with the whole-number corners and checks the result. The snapshot
        // comparison after it then shows that the fractional corners drew the same pixels.
        expect_like_unclipped(d, dest(), src, from, c.wx1, c.wy1, c.wx2, c.wy2, c.what);
        EXPECT_EQ(drawn, snapshot()) << c.what;
    }
}

TEST_F(DrawingTest, StretchedCopiesFollowTheRunningPositions) {
    const int32_t src = source(16, 12, labelled);
    const Image& from = *h.rt.images.find(src);
    destination(80, 60);
    struct Case {
        int64_t x1, y1, x2, y2;
        const char* what;
    };
    // The source is 16 x 12, so none of these spans is 1:1 on both axes. Each case is compared
    // with the plain running positions, clipping included.
    const Case cases[] = {
        {3, 5, 50, 16, "wider, same height: still stretched on both axes"},
        {70, 50, 2, 3, "mirrored on both axes, odd sizes"},
        {5, 5, 5, 40, "one column shows the first source column"},
        {0, 7, 79, 7, "one row shows the first source row"},
        {10, 10, 17, 15, "shrunk"},
        {-37, 3, 20, 40, "clipped at the left edge"},
        {60, -25, 100, 70, "clipped right, top and bottom"},
        {75, 40, -30, -9, "mirrored and clipped on every side"},
        {-5, -4, 10, 7, "1:1 clipped at the top left"},
        {-200, -150, 79 + 200, 59 + 150, "far larger than the image"},
    };
    for (const Case& c : cases) expect_like_unclipped(d, dest(), src, from, c.x1, c.y1, c.x2, c.y2, c.what);

    // Wider than one chunk of worked-out columns, either way round.
    destination(2500, 6);
    const Case wide[] = {
        {-100, 0, 2450, 5, "wide, clipped left"},
        {2549, 5, -30, 0, "wide, mirrored and clipped on both ends"},
        {3, 1, 2052, 4, "wide, inside"},
    };
    for (const Case& c : wide) expect_like_unclipped(d, dest(), src, from, c.x1, c.y1, c.x2, c.y2, c.what);
}

TEST_F(DrawingTest, ClippedAtTheLeftEdgeShowsWhatTheUnclippedCopyWould) {
    const int32_t src = source(16, 16, labelled);
    destination(64, 64);
    // Double size from x = -10: destination pixel k = 10 is x = 0 and shows column 10 div 2.
    d.copy_image_rectangle(-10, 0, 21, 31, src);
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(at(0, y), labelled(5, y / 2)) << y;
        EXPECT_EQ(at(21, y), labelled(15, y / 2)) << y;
        EXPECT_EQ(at(22, y), 0u) << y;
    }
}

TEST_F(DrawingTest, EachSourcePixelBlendsWithItsOwnAlpha) {
    const Colour pixels[4] = {0x00FFFFFFu, 0xFF112233u, 0x40FF8000u, 0x80FFFFFFu};
    const int32_t src = source(2, 2, [&](int32_t x, int32_t y) { return pixels[y * 2 + x]; });
    destination(4, 4, 0xFF0080FFu);
    d.copy_image_rectangle(0, 0, 3, 3, src);  // double size
    // In order: transparent leaves the pixel, opaque replaces it, alpha 64 gives the same
    // 0xFF4080BF as the blending cases, and alpha-128 white over 0x00, 0x80, 0xFF gives 0x7F,
    // 0xBF, 0xFE.
    const Colour expected[4] = {0xFF0080FFu, 0xFF112233u, 0xFF4080BFu, 0xFF7FBFFEu};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), expected[(y / 2) * 2 + x / 2]) << x << "," << y;
}

TEST_F(DrawingTest, CopyFailuresDrawNothing) {
    const int32_t src = source(4, 4, labelled);
    const int32_t screen = destination(16, 16, 0xFF445566u);
    // Made and then released at once, so its handle names an image that no longer exists.
    const int32_t gone = source(4, 4, labelled);
    h.rt.images.release_image(gone);
    const std::vector<Colour> before = snapshot();
    struct Case {
        int32_t handle;
        uint32_t error;
        const char* what;
    };
    // Every handle that names no live image raises 258. Copying the destination onto itself raises
    // 5. None of them draws.
    const Case cases[] = {
        {-1, 258, "handle -1"},
        {0, 258, "handle 0"},
        {5, 258, "a positive handle"},
        {-1000, 258, "a handle past the table"},
        {gone, 258, "a released image"},
        {screen, 5, "the destination onto itself"},
    };
    for (const Case& c : cases) {
        d.copy_image_rectangle(0, 0, 15, 15, c.handle);
        EXPECT_EQ(h.rt.errors.pending_error(), c.error) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        // The answer yes is queued so that the per-statement check can show the dialog, clear the
        // pending error and let the next case start with none.
        h.box.answers.push_back(BoxAnswer::yes);
        h.rt.errors.per_statement_check(439);
    }
    // While an error is pending, a good copy draws nothing and the first error stays.
    h.rt.errors.raise_runtime_error(error::subscript_out_of_range);
    d.copy_image_rectangle(0, 0, 15, 15, src);
    d.copy_image_rectangle(0, 0, 15, 15, -1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(h.rt.errors.pending_error(), 9u);
}

TEST_F(DrawingTest, FarClippedCopiesShowTheRunningSumsPixel) {
    // Six columns stretched over 3.6 million pixels: at x = 32 the running sum has reached
    // column 3, where one multiplication over the hidden pixels gives column 2.
    const int32_t six = source(6, 1, labelled);
    destination(64, 1);
    // The span covers 3,640,259 pixels for 6 columns, almost all of them clipped. Only x = 0..63
    // are drawn.
    d.copy_image_rectangle(-1820097, 0, 1820161, 0, six);
    EXPECT_EQ(at(32, 0), labelled(3, 0));
    expect_like_unclipped(d, dest(), six, *h.rt.images.find(six), -1820097, 0, 1820161, 0, "the case found");

    // A sweep of copies that reach far past the image on either side, either way round, on
    // either axis, against the plain running sum.
    struct Sweep {
        int32_t m;
        int64_t near, far;  // the rectangle's ends on the swept axis
    };
    std::vector<Sweep> sweeps;
    // 4 source sizes x 3 near ends x 3 far ends make 36 sweeps. Each copies across, across
    // mirrored, down and down mirrored.
    for (int32_t m : {3, 6, 16, 255})
        for (int64_t near : {int64_t{-1048577}, int64_t{-1820097}, int64_t{-4194309}})
            for (int64_t far : {int64_t{40}, int64_t{1048641}, int64_t{3333337}}) sweeps.push_back({m, near, far});
    for (const Sweep& c : sweeps) {
        const std::string what = std::to_string(c.m) + " source pixels over " + std::to_string(c.near) + " to " +
                                 std::to_string(c.far);
        const int32_t across = source(c.m, 1, labelled);
        const int32_t down = source(1, c.m, labelled);
        destination(64, 1);
        expect_like_unclipped(d, dest(), across, *h.rt.images.find(across), c.near, 0, c.far, 0, what.c_str());
        expect_like_unclipped(d, dest(), across, *h.rt.images.find(across), c.far, 0, c.near, 0,
                              (what + ", mirrored").c_str());
        destination(1, 64);
        expect_like_unclipped(d, dest(), down, *h.rt.images.find(down), 0, c.near, 0, c.far, (what + ", rows").c_str());
        expect_like_unclipped(d, dest(), down, *h.rt.images.find(down), 0, c.far, 0, c.near,
                              (what + ", rows mirrored").c_str());
        // Both sources are released after each sweep, so the images in use stay at the same count.
        for (int32_t handle : {across, down}) h.rt.images.release_image(handle);
    }
}

TEST_F(DrawingTest, FarOffAndNaNCornersAreClippedQuickly) {
    const int32_t src = source(16, 16, labelled);
    destination(32, 32);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Wholly outside or naming no pixel: nothing drawn.
    const double outside[][4] = {
        {1e30, 0, 1e31, 31}, {-1e300, -1e300, -1e299, -1e299}, {nan, 0, 31, 31}, {0, 0, 31, nan}, {40, 40, 1e9, 1e9},
    };
    for (const auto& c : outside) {
        d.copy_image_rectangle(c[0], c[1], c[2], c[3], src);
        for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(dest().pixel_data()[i], 0u) << c[0] << "," << c[1] << "," << c[2] << "," << c[3];
    }
    // Spans so long that the visible part is a sliver of one source pixel: every visible pixel
    // shows the same one. No long loop is run.
    d.copy_image_rectangle(-1e30, -inf, 1e30, inf, src);
    const Colour middle = dest().pixel_data()[0];
    // labelled puts x in the low byte and y in the next one, so an opaque value with both below 16
    // is a real pixel of the 16 x 16 source.
    EXPECT_TRUE((middle >> 24) == 0xFF && (middle & 0xFF) < 16 && ((middle >> 8) & 0xFF) < 16);
    for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(dest().pixel_data()[i], middle) << i;
    // A span of a billion pixels: every visible pixel lands on a real source pixel.
    d.copy_image_rectangle(-1e9, -1e9, 1e9, 1e9, src);
    for (int i = 0; i < 32 * 32; ++i) {
        const Colour p = dest().pixel_data()[i];
        ASSERT_TRUE((p >> 24) == 0xFF && (p & 0xFF) < 16 && ((p >> 8) & 0xFF) < 16) << i;
    }
    EXPECT_FALSE(h.rt.errors.error_pending());
}

}  // namespace
}  // namespace tav
