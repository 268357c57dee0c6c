// The left-button drag on the headless runtime: anchor plus the current position, only the last
// event of a pass counts, the image edges, and the drag showing at the next placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/editor_harness.h"

namespace tav::test {
namespace {

constexpr int left_button = 0;

struct DragFixture : EditorOnTileSet {
    DragFixture() : EditorOnTileSet("TILEDATA_START\n0,0,0,0\n2,1\na,b\n") {
        set.tile("a", 4, 4, 0xFFFF0000u);
        set.tile("b", 4, 4, 0xFF00FF00u);
        EXPECT_TRUE(start());
    }
    Input& in() { return h.rt.input; }
    void press(int x, int y) { in().mouse_button(left_button, true, x, y); }
    void release(int x, int y) { in().mouse_button(left_button, false, x, y); }
    int16_t offset(int column, int which) { return editor.tile_offsets.read({column, 1, which}); }
    std::pair<int, int> offsets(int column = 1) { return {offset(column, 1), offset(column, 2)}; }
};

TEST(Drag, AnchorPlusCurrentPosition) {
    DragFixture t;
    t.press(640, 450);  // the centre
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(), std::make_pair(0, 0));
    EXPECT_EQ(t.editor.drag_active, 1);
    t.in().mouse_motion(645, 452);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(), std::make_pair(5, 2));
    EXPECT_EQ(t.editor.mouse_dx, 5);
    EXPECT_EQ(t.editor.mouse_dy, 2);
    EXPECT_EQ(t.editor.mouse_left, -1);
}

TEST(Drag, FirstPassDoublesTheDistanceWhateverTheOffsetsWere) {
    DragFixture t;
    t.editor.tile_offsets.store({1, 1, 1}, [] { return int16_t{77}; });
    t.press(650, 446);  // 10 right of and 4 above the centre
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(), std::make_pair(20, -8));
    EXPECT_EQ(t.editor.drag_anchor_x, 10);
    EXPECT_EQ(t.editor.drag_anchor_y, -4);
}

TEST(Drag, AHeldButtonRewritesTheOffsetsEveryPass) {
    DragFixture t;
    t.press(650, 446);
    ASSERT_TRUE(t.passes(1));
    for (int32_t code : {'6', '2', '5'}) {
        t.in().handle_key_press(code);
        ASSERT_TRUE(t.passes(1));
        EXPECT_EQ(t.offsets(), std::make_pair(20, -8)) << "after " << static_cast<char>(code);
    }
    // A selection moved during the drag takes the drag's offsets, with the anchor unchanged.
    t.in().handle_key_press(key::right);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(2), std::make_pair(20, -8));
    EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
}

TEST(Drag, OnlyTheLastEventOfAPassCounts) {
    DragFixture t;
    t.press(700, 500);
    t.release(700, 500);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(), std::make_pair(0, 0));
    EXPECT_EQ(t.editor.drag_active, 0);
    EXPECT_EQ(t.editor.mouse_dx, 60) << "the position is still taken";

    // A release and a new press between two passes continue with the old anchor.
    t.press(650, 450);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(), std::make_pair(20, 0));
    t.release(650, 450);
    t.press(660, 450);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(), std::make_pair(30, 0));
    EXPECT_EQ(t.editor.drag_anchor_x, 10);

    // A release ends the drag; the next press takes a new anchor.
    t.release(660, 450);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.drag_active, 0);
    t.press(630, 450);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.offsets(), std::make_pair(-20, 0));
}

TEST(Drag, ImageEdges) {
    struct EdgeCase {
        const char* what;
        int x, y;
        std::pair<int, int> expected;
    };
    const EdgeCase cases[] = {
        {"bottom-right pixel", 1279, 899, {1278, 898}},
        {"top-left pixel", 0, 0, {-1280, -900}},
        {"outside to the left and above", -50, -70, {-1280, -900}},
        {"outside to the right and below", 3000, 2000, {1278, 898}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DragFixture t;
        t.press(c.x, c.y);
        ASSERT_TRUE(t.passes(1));
        EXPECT_EQ(t.offsets(), c.expected);
        ASSERT_TRUE(t.passes(1));  // held still
        EXPECT_EQ(t.offsets(), c.expected);
    }
    // A drag that leaves the window to the left keeps reporting X 0.
    DragFixture t;
    t.press(10, 450);
    ASSERT_TRUE(t.passes(1));
    t.in().mouse_motion(-200, 450);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.mouse_dx, -640);
    EXPECT_EQ(t.offsets(), std::make_pair(-630 - 640, 0));
}

TEST(Drag, ShowsOnlyAtTheNextPlacement) {
    // After a key: the key's placement takes the table's offsets.
    {
        DragFixture t;
        t.press(650, 446);
        ASSERT_TRUE(t.passes(1));
        t.release(650, 446);
        ASSERT_TRUE(t.passes(5));
        EXPECT_EQ(t.editor.offset_x, 0);
        const double x0 = t.editor.tile_x0;
        t.in().handle_key_press('x');
        ASSERT_TRUE(t.passes(1));
        EXPECT_EQ(t.editor.offset_x, 20);
        EXPECT_EQ(t.editor.offset_y, -8);
        EXPECT_EQ(t.editor.tile_x0, x0 + 40);
    }
    // Without a key: the placement of the 100th pass.
    {
        DragFixture t;
        t.press(650, 446);
        ASSERT_TRUE(t.passes(1));
        ASSERT_TRUE(t.passes(98));
        EXPECT_EQ(t.editor.offset_x, 0);
        ASSERT_TRUE(t.passes(1));
        EXPECT_EQ(t.editor.offset_x, 20);
    }
}

TEST(Drag, RightMiddleAndWheelDoNothing) {
    DragFixture t;
    t.in().mouse_button(2, true, 900, 100);
    t.in().mouse_button(1, true, 900, 100);
    t.in().mouse_wheel(1);
    ASSERT_TRUE(t.passes(2));
    EXPECT_EQ(t.offsets(), std::make_pair(0, 0));
    EXPECT_EQ(t.editor.drag_active, 0);
}

TEST(Drag, SelectionOutsideTheTableRaisesNineEveryPass) {
    DragFixture t;
    t.in().handle_key_press(key::right);  // tile (2, 1)
    ASSERT_TRUE(t.passes(1));
    t.set.conf("TILEDATA_START\n0,0,0,0\n1,1\na\n");
    t.in().handle_key_press('u');
    ASSERT_TRUE(t.passes(1));
    t.press(650, 446);
    t.h.box.shown.clear();
    ASSERT_TRUE(t.passes(2));
    std::vector<Dialog> drag_lines;
    for (const Dialog& d : dialogs(t.h.box))
        if (d.line == 211 || d.line == 212) drag_lines.push_back(d);
    const std::vector<Dialog> expected = {{9, 211}, {9, 212}, {9, 211}, {9, 212}};
    EXPECT_EQ(drag_lines, expected) << describe(dialogs(t.h.box));
    EXPECT_EQ(t.offsets(), std::make_pair(0, 0));
}

}  // namespace
}  // namespace tav::test
