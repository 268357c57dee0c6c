// Frame slots, the picture's placement in the window and the full-screen steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "platform/frames.h"

namespace tav {
namespace {

Image page(int32_t w, int32_t h, Colour fill) {
    Image image;
    EXPECT_TRUE(allocate_image(image, w, h));
    std::fill(image.pixel_data(), image.pixel_data() + image.pixel_count(), fill);
    return image;
}

std::vector<SlotState> states(const FrameSlots& slots) {
    return {slots.slot(0).state.load(), slots.slot(1).state.load(), slots.slot(2).state.load()};
}

TEST(FrameSlots, FreeSlotsAreTakenHighestFirstAndShownNewestFirst) {
    FrameSlots slots;
    const Image a = page(4, 3, 1), b = page(4, 3, 2);
    EXPECT_EQ(slots.build(a, true), BuildResult::made);
    EXPECT_EQ(states(slots), (std::vector{SlotState::free, SlotState::free, SlotState::ready}));
    EXPECT_EQ(slots.build(b, true), BuildResult::made);
    EXPECT_EQ(states(slots), (std::vector{SlotState::free, SlotState::ready, SlotState::ready}));

    // Two pictures between redisplays: only the newer one is shown, the older is freed unseen.
    const auto choice = slots.choose_for_display();
    ASSERT_NE(choice.slot, nullptr);
    EXPECT_TRUE(choice.newer);
    EXPECT_EQ(choice.slot->pixels[0], 2u);
    EXPECT_EQ(states(slots), (std::vector{SlotState::free, SlotState::shown, SlotState::free}));

    // Nothing newer: the shown picture stays, and is not newer.
    const auto again = slots.choose_for_display();
    EXPECT_EQ(again.slot, choice.slot);
    EXPECT_FALSE(again.newer);
}

TEST(FrameSlots, UnchangedPageIsDroppedUnlessComparisonIsOff) {
    FrameSlots slots;
    Image a = page(4, 3, 7);
    ASSERT_EQ(slots.build(a, true), BuildResult::made);
    EXPECT_EQ(slots.build(a, true), BuildResult::dropped);
    EXPECT_EQ(states(slots), (std::vector{SlotState::free, SlotState::free, SlotState::ready}));
    // Forced (after a full-screen step) or after a new page: the same bytes make a picture.
    EXPECT_EQ(slots.build(a, false), BuildResult::made);
    // One changed byte is a new picture.
    a.pixel_data()[11] = 8;
    EXPECT_EQ(slots.build(a, true), BuildResult::made);
    // A page of another size never equals the newest picture.
    const Image other = page(3, 4, 7);
    EXPECT_EQ(slots.build(other, true), BuildResult::made);
}

TEST(FrameSlots, ADropHappensExactlyWhenThePageEqualsTheNewestPicture) {
    // Pages of several blocks and of less than one; changes in one place again and again (as an
    // animation makes them), anywhere, or none, with the window taking pictures now and then.
    for (const auto& [w, h] : {std::pair{100, 130}, std::pair{7, 5}}) {
        SCOPED_TRACE(w);
        FrameSlots slots;
        Image a = page(w, h, 3);
        std::vector<Colour> newest;
        const size_t n = a.pixel_count();
        uint32_t seed = 99;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t kind = (seed >> 28) % 4;
            if (kind == 0) a.pixel_data()[n - 1 - (seed >> 8) % 3] ^= 1;        // near the end
            else if (kind == 1) a.pixel_data()[(seed >> 4) % n] = seed >> 20 & 3;  // anywhere, maybe the same
            else if (kind == 2) a.pixel_data()[(n / 2 + (seed >> 12) % 5) % n] += 1;
            const bool equal = std::equal(newest.begin(), newest.end(), a.pixel_data()) && newest.size() == n;
            const BuildResult result = slots.build(a, true);
            ASSERT_EQ(result, equal ? BuildResult::dropped : BuildResult::made) << "build " << i;
            if (result == BuildResult::made) newest.assign(a.pixel_data(), a.pixel_data() + n);
            const FrameSlot* last = slots.newest();
            ASSERT_NE(last, nullptr);
            ASSERT_TRUE(std::equal(newest.begin(), newest.end(), last->pixels.get())) << "build " << i;
            if (seed >> 31) slots.choose_for_display();
        }
    }
}

TEST(FrameSlots, WithAllSlotsBusyTheOldestReadyPictureIsOverwritten) {
    FrameSlots slots;
    ASSERT_EQ(slots.build(page(2, 2, 1), true), BuildResult::made);
    ASSERT_NE(slots.choose_for_display().slot, nullptr);  // picture 1 shown
    ASSERT_EQ(slots.build(page(2, 2, 2), true), BuildResult::made);
    ASSERT_EQ(slots.build(page(2, 2, 3), true), BuildResult::made);
    // No slot is free: picture 2, the oldest ready one, is never shown; the shown one is kept.
    ASSERT_EQ(slots.build(page(2, 2, 4), true), BuildResult::made);
    std::vector<Colour> ready;
    for (int i = 0; i < 3; ++i) {
        if (slots.slot(i).state == SlotState::ready) ready.push_back(slots.slot(i).pixels[0]);
        if (slots.slot(i).state == SlotState::shown) {
            EXPECT_EQ(slots.slot(i).pixels[0], 1u);
        }
    }
    std::sort(ready.begin(), ready.end());
    EXPECT_EQ(ready, (std::vector<Colour>{3, 4}));
    const auto choice = slots.choose_for_display();
    EXPECT_EQ(choice.slot->pixels[0], 4u);
    const auto after = states(slots);
    EXPECT_EQ(std::count(after.begin(), after.end(), SlotState::free), 2);
}

TEST(FrameSlots, BuilderAndDisplayRaceWithoutSharingASlot) {
    // The builder (program thread) and the display (main thread) run at once; a picture being
    // shown is never written, so every shown picture is uniform.
    FrameSlots slots;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread display([&] {
        while (!done) {
            const auto c = slots.choose_for_display();
            if (!c.slot) {
                std::this_thread::yield();  // nothing new: let the builder run, on one core too
                continue;
            }
            const Colour first = c.slot->pixels[0];
            for (size_t i = 0; i < 64 * 64; ++i)
                if (c.slot->pixels[i] != first) ++torn;
        }
    });
    Image p = page(64, 64, 0);
    // A failed build ends the loop, not the test, so that the display thread is still joined.
    for (Colour n = 1; n < 3000; ++n) {
        std::fill(p.pixel_data(), p.pixel_data() + p.pixel_count(), n);
        const BuildResult built = slots.build(p, true);
        EXPECT_NE(built, BuildResult::no_slot) << "picture " << n;
        if (built == BuildResult::no_slot) break;
    }
    done = true;
    display.join();
    EXPECT_EQ(torn, 0);
}

struct ViewportCase {
    int fw, fh, ww, wh, mode;
    bool smoothing;
    Viewport expected;
};

TEST(ComputeViewport, Table) {
    const ViewportCase cases[] = {
        // Same size: 1:1, no smoothing even when asked for.
        {1280, 900, 1280, 900, 1, true, {0, 0, 1280, 900, 1, 1, 1280, 900, false}},
        // Windowed and sizes differ: drawn unscaled from the top-left corner.
        {1280, 900, 640, 400, 0, true, {0, 0, 1280, 900, 1, 1, 1280, 900, false}},
        // Stretched.
        {1280, 900, 1920, 1080, 1, false, {0, 0, 1920, 1080, 1.5f, 1.2f, 1280, 900, false}},
        // Proportions kept: bars left and right.
        {1280, 900, 1920, 1080, 2, true, {192, 0, 1536, 1080, 1.2f, 1.2f, 1280, 900, true}},
        // Proportions kept on a tall screen: bars above and below. The ratio is held in single
        // precision, so 1280 / (1280 / 900) truncates to 899 rows.
        {1280, 900, 1280, 1024, 2, false, {0, 63, 1280, 899, 1, 899.0f / 900.0f, 1280, 900, false}},
        // Proportions kept and equal ratios: fills the screen.
        {640, 400, 1280, 800, 2, false, {0, 0, 1280, 800, 2, 2, 640, 400, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh << " mode " << c.mode);
        const Viewport v = compute_viewport(c.fw, c.fh, c.ww, c.wh, c.mode, c.smoothing);
        EXPECT_EQ(v.left, c.expected.left);
        EXPECT_EQ(v.top, c.expected.top);
        EXPECT_EQ(v.drawn_width, c.expected.drawn_width);
        EXPECT_EQ(v.drawn_height, c.expected.drawn_height);
        EXPECT_FLOAT_EQ(v.scale_x, c.expected.scale_x);
        EXPECT_FLOAT_EQ(v.scale_y, c.expected.scale_y);
        EXPECT_EQ(v.smooth, c.expected.smooth);
    }
}

TEST(FullScreen, AltEnterCyclesThroughFiveSettings) {
    FullScreen fs;
    struct Step {
        int mode;
        bool smoothing;
    };
    // Each step's request is applied (as the next redisplay does) before the next press.
    const Step expected[] = {{1, false}, {1, true}, {2, false}, {2, true}, {0, true}, {1, false}};
    for (const auto& e : expected) {
        fs.step();
        if (fs.request_pending()) fs.mode = std::exchange(fs.request, -1);
        EXPECT_EQ(fs.mode, e.mode);
        EXPECT_EQ(fs.smoothing, e.smoothing);
    }
}

TEST(FullScreen, PressesBeforeARedisplayStepFromThePendingRequest) {
    FullScreen fs;
    fs.step();  // asks for stretched
    fs.step();  // smoothing on, still asking for stretched
    fs.step();  // asks for proportions kept
    EXPECT_EQ(fs.mode, 0);
    EXPECT_EQ(fs.request, 2);
    EXPECT_FALSE(fs.smoothing);
}

}  // namespace
}  // namespace tav
