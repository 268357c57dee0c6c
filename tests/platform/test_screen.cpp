// The screen image: the start-up text page, set_screen, clear_screen (carried out lazily
// under a full opaque box), new_image's defaults and errors.
#include <gtest/gtest.h>

#include "tests/support/headless.h"

namespace tav {
namespace {

using test::Dialog;
using test::Headless;

// The start-up text page is 640 x 400 and holds handle -2. Once set_screen moves the display to a
// new image, the page leaves the image table and its handle is given out again.
TEST(Screen, StartPageHoldsTheFirstHandleAndIsFreedBySetScreen) {
    Headless h;
    const int32_t page = h.rt.display.display_page();
    EXPECT_EQ(page, -2);
    EXPECT_EQ(h.rt.images.image_width(page), 640);
    EXPECT_EQ(h.rt.images.image_height(page), 400);

    // The page holds -2, so the first image made after start-up gets -3.
    const int32_t screen = h.rt.images.new_image(1280, 900);
    EXPECT_EQ(screen, -3);
    h.rt.display.set_screen(screen);
    EXPECT_EQ(h.rt.display.display_page(), screen);
    EXPECT_EQ(h.rt.images.destination_handle(), screen);
    EXPECT_EQ(h.rt.images.find(page), nullptr);
    // The freed handle is the next one given out.
    EXPECT_EQ(h.rt.images.new_image(2, 2), -2);
    // Swapping the screen shows no dialog.
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Screen, NewImageStartValues) {
    Headless h;
    const Image& image = *h.rt.images.find(h.rt.images.new_image(1280, 900));
    EXPECT_EQ(image.foreground, 0xFFFFFFFFu);
    EXPECT_EQ(image.background, 0xFF000000u);
    EXPECT_TRUE(image.blending);
    EXPECT_EQ(image.cursor_row, 1);
    EXPECT_EQ(image.cursor_column, 1);
    EXPECT_EQ(image.view_first, 1);
    EXPECT_EQ(image.view_last, 55);
    // A fresh image is all zero, not its background colour. Checking every 997th of the 1,152,000
    // pixels keeps the loop short.
    for (size_t i = 0; i < image.pixel_count(); i += 997) ASSERT_EQ(image.pixel_data()[i], 0u);
}

TEST(Screen, BadSizesAndHandlesRaiseTheirErrors) {
    Headless h;
    // Zero or negative sizes return handle 0 and raise error 5. end_of_statement(4) turns each
    // pending error into a dialog paired with that 4. The next call then raises its own error, so
    // three dialogs are recorded.
    EXPECT_EQ(h.rt.images.new_image(0, 10), 0);
    h.rt.errors.end_of_statement(4);
    EXPECT_EQ(h.rt.images.new_image(10, -1), 0);
    h.rt.errors.end_of_statement(4);
    // An unknown handle given to set_screen raises error 258 and leaves the display page as it
    // was.
    h.rt.display.set_screen(-1);
    h.rt.errors.end_of_statement(4);
    EXPECT_EQ(dialogs(h.box), (std::vector<Dialog>{{5, 4}, {5, 4}, {258, 4}}));
    EXPECT_EQ(h.rt.display.display_page(), -2);  // unchanged
    // While an error is pending nothing is made and the page stays.
    h.rt.errors.raise_runtime_error(53);
    EXPECT_EQ(h.rt.images.new_image(10, 10), 0);
    h.rt.display.set_window_title("x");
    std::string title;
    uint64_t seen = 0;
    EXPECT_FALSE(h.rt.display.title_changed(seen, title));
}

TEST(Screen, TheTitleSetLastIsHandedOver) {
    Headless h;
    uint64_t seen = 0;
    std::string title;
    EXPECT_FALSE(h.rt.display.title_changed(seen, title));
    // Only the last title set between two polls is handed over. title_changed reports it once,
    // keeping its place in `seen`, then returns false until another title is set.
    h.rt.display.set_window_title("first");
    h.rt.display.set_window_title("Tavrikel");
    EXPECT_TRUE(h.rt.display.title_changed(seen, title));
    EXPECT_EQ(title, "Tavrikel");
    EXPECT_FALSE(h.rt.display.title_changed(seen, title));
}

// A 40 x 30 screen is filled with 0x12345678 and the cursor is left at 9,9, then cleared. The
// clear is pending, so each test shows whether later drawing carries it out or covers it.
struct Cleared : Headless {
    Image* screen = nullptr;
    Cleared() {
        rt.display.set_screen(rt.images.new_image(40, 30));
        screen = rt.images.destination();
        rt.display.display_frame();  // from here on only this thread makes pictures
        std::fill(screen->pixel_data(), screen->pixel_data() + screen->pixel_count(), 0x12345678u);
        screen->cursor_row = 9;
        screen->cursor_column = 9;
        rt.display.clear_screen();
    }
};

TEST(Screen, ClearScreenGivesTheBackgroundEverywhereAndHomesTheCursor) {
    Cleared c;
    EXPECT_EQ(c.screen->cursor_row, 1);
    EXPECT_EQ(c.screen->cursor_column, 1);
    for (size_t i = 0; i < c.screen->pixel_count(); ++i) ASSERT_EQ(c.screen->pixel_data()[i], 0xFF000000u) << i;
}

TEST(Screen, ClearUnderAPartialOrTranslucentBoxIsCarriedOut) {
    // A box that leaves a row uncovered, or lets the page show through, makes the pending clear
    // happen first. Row 29 ends as background, and the covered rows no longer hold the fill.
    for (const Colour colour : {0xFF00FF00u, 0x8000FF00u}) {
        Cleared c;
        c.rt.drawing.fill_box_float(0, 0, 39, 28, colour);  // all but the last row
        EXPECT_EQ(c.screen->row(29)[5], 0xFF000000u);
        EXPECT_NE(c.screen->row(3)[5], 0x12345678u);
    }
    // A whole-image box that is translucent blends over the cleared page, not the old one.
    Cleared c;
    c.rt.drawing.fill_box_float(0, 0, 39, 29, 0x80FFFFFFu);
    // Half-alpha white over the cleared black gives (255 + 0) / 2 = 0x7F per channel. Blending
    // over the old fill would give another value.
    EXPECT_EQ(c.screen->row(10)[10], 0xFF7F7F7Fu);
}

TEST(Screen, ClearUnderAWholeOpaqueBoxLeavesOnlyTheBox) {
    Cleared c;
    // An opaque box running past every edge covers all 1,200 pixels, so the clear under it leaves
    // only the box colour.
    c.rt.drawing.fill_box_float(-5, -5, 100, 100, 0xFF336699u);
    for (size_t i = 0; i < c.screen->pixel_count(); ++i) ASSERT_EQ(c.screen->pixel_data()[i], 0xFF336699u) << i;
}

TEST(Screen, AFrameAfterAClearShowsTheClearedPage) {
    Cleared c;
    // A frame made after the clear copies the background, not the old fill.
    c.rt.display.display_frame();
    const FrameSlot* frame = c.rt.display.slots().newest();
    ASSERT_NE(frame, nullptr);
    for (size_t i = 0; i < c.screen->pixel_count(); ++i) ASSERT_EQ(frame->pixels[i], 0xFF000000u) << i;
}

TEST(Screen, FirstDisplayFrameWithoutHousekeepingMakesThePictureItself) {
    Headless h;
    h.rt.display.set_screen(h.rt.images.new_image(8, 8));
    // Automatic display starts on. The first display_frame turns it off and makes the picture
    // itself. An unchanged page keeps the old sequence number, while force_picture makes a new
    // frame and is then reset.
    EXPECT_EQ(h.rt.display.automatic.load(), AutomaticDisplay::on);
    h.rt.display.display_frame();
    EXPECT_EQ(h.rt.display.automatic.load(), AutomaticDisplay::off);
    ASSERT_NE(h.rt.display.slots().newest(), nullptr);
    EXPECT_EQ(h.rt.display.slots().newest()->width, 8);
    // The same page again is dropped; after a full-screen step it is made all the same.
    const uint64_t first = h.rt.display.slots().newest()->sequence;
    h.rt.display.display_frame();
    EXPECT_EQ(h.rt.display.slots().newest()->sequence, first);
    h.rt.display.force_picture = true;
    h.rt.display.display_frame();
    EXPECT_GT(h.rt.display.slots().newest()->sequence, first);
    EXPECT_FALSE(h.rt.display.force_picture);
}

}  // namespace
}  // namespace tav
