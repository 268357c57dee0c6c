// Key commands on the headless runtime: the selection wraps, the alignment and background
// cycle, the offsets nudge with 16-bit wraps, every key places the tile again, Esc ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/editor_harness.h"

namespace tav::test {
namespace {

// A 3 x 2 grid of 4 x 4 tiles.
struct KeysFixture : EditorOnTileSet {
    KeysFixture() : EditorOnTileSet("TILEDATA_START\n0,0,0,0\n3,2\na,b,c\nd,e,f\n") {
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) set.tile(name, 4, 4, 0xFFFF0000u);
        EXPECT_TRUE(start());
    }
    // Presses and releases keys, one pass per key.
    bool keys(const std::vector<int32_t>& codes) {
        for (int32_t code : codes) {
            h.rt.input.handle_key_press(code);
            h.rt.input.handle_key_release(code);
            if (!passes(1)) return false;
        }
        return true;
    }
    void set_offsets(int16_t x, int16_t y) {
        editor.tile_offsets.store({editor.selection_x, editor.selection_y, 1}, [&] { return x; });
        editor.tile_offsets.store({editor.selection_x, editor.selection_y, 2}, [&] { return y; });
    }
    int16_t offset(int column, int row, int which) { return editor.tile_offsets.read({column, row, which}); }
};

struct CommandCase {
    const char* what;
    std::vector<int32_t> keys;
    int16_t selection_x, selection_y, align_mode, background_level;
};

TEST(KeyCommands, SelectionAlignmentAndBackground) {
    const CommandCase cases[] = {
        {"Left on column 1 wraps to the last", {key::left}, 3, 1, 0, 0},
        {"Right on the last column wraps to 1", {key::right, key::right, key::right}, 1, 1, 0, 0},
        {"Right moves one column", {key::right}, 2, 1, 0, 0},
        {"Left from the middle column moves one column", {key::right, key::left}, 1, 1, 0, 0},
        {"Up from the last row moves one row", {key::down, key::up}, 1, 1, 0, 0},
        {"Up on row 1 wraps to the last", {key::up}, 1, 2, 0, 0},
        {"Down on the last row wraps to 1", {key::down, key::down}, 1, 1, 0, 0},
        {"space: MIDDLE to BOTTOM", {' '}, 1, 1, 1, 0},
        {"space: BOTTOM RIGHT back to MIDDLE", {' ', ' ', ' '}, 1, 1, 0, 0},
        {"+ stops at 3", {'+', '+', '+', '+'}, 1, 1, 0, 3},
        {"- stops at 0", {'+', '-', '-'}, 1, 1, 0, 0},
        {"Shift+Right acts as Right", {key::left_shift, key::right}, 2, 1, 0, 0},
        {"Ctrl+Right runs no command", {key::left_ctrl, key::right}, 1, 1, 0, 0},
        {"Alt+Down runs no command", {key::left_alt, key::down}, 1, 1, 0, 0},
        {"W, L, U and x are not commands", {'W', 'L', 'U', 'x'}, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeysFixture t;
        // Modifiers stay held for the key after them.
        for (int32_t code : c.keys) {
            t.h.rt.input.handle_key_press(code);
            if (!key::is_modifier_or_lock(code)) {
                t.h.rt.input.handle_key_release(code);
                ASSERT_TRUE(t.passes(1));
            }
        }
        EXPECT_EQ(t.editor.selection_x, c.selection_x);
        EXPECT_EQ(t.editor.selection_y, c.selection_y);
        EXPECT_EQ(t.editor.align_mode, c.align_mode);
        EXPECT_EQ(t.editor.background_level, c.background_level);
        EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
    }
}

struct NudgeCase {
    const char* what;
    int32_t key;
    int16_t x, y;                  // before
    int16_t expected_x, expected_y;
};

TEST(KeyCommands, NudgesWrapInSixteenBits) {
    const NudgeCase cases[] = {
        {"4 moves left", '4', 3, 7, 2, 7},
        {"6 moves right", '6', 3, 7, 4, 7},
        {"8 moves up", '8', 3, 7, 3, 6},
        {"2 moves down", '2', 3, 7, 3, 8},
        {"5 resets both", '5', 3, 7, 0, 0},
        {"4 at -32768 gives 32767", '4', -32768, 0, 32767, 0},
        {"6 at 32767 gives -32768", '6', 32767, 0, -32768, 0},
        {"8 at -32768 gives 32767", '8', 0, -32768, 0, 32767},
        {"2 at 32767 gives -32768", '2', 0, 32767, 0, -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeysFixture t;
        ASSERT_TRUE(t.keys({key::right, key::down}));  // tile (2, 2)
        t.set_offsets(c.x, c.y);
        t.editor.tile_offsets.store({1, 1, 1}, [] { return int16_t{11}; });
        ASSERT_TRUE(t.keys({c.key}));
        EXPECT_EQ(t.offset(2, 2, 1), c.expected_x);
        EXPECT_EQ(t.offset(2, 2, 2), c.expected_y);
        // The placement after the key took the new offsets.
        EXPECT_EQ(t.editor.offset_x, c.expected_x);
        EXPECT_EQ(t.editor.offset_y, c.expected_y);
        EXPECT_EQ(t.offset(1, 1, 1), 11) << "other tiles keep theirs";
        EXPECT_TRUE(t.h.box.shown.empty()) << describe(dialogs(t.h.box));
    }
}

TEST(KeyCommands, EveryKeyPlacesTheTileAgain) {
    // A drag-like change of the table shows only at the next placement: any key brings it.
    for (int32_t code : {int32_t{'+'}, int32_t{'-'}, int32_t{'W'}, int32_t{'x'}, key::f1, int32_t{23}, key::left_alt}) {
        SCOPED_TRACE(code);
        KeysFixture t;
        if (code == '+') t.editor.background_level = 3;
        t.set_offsets(5, -6);
        ASSERT_TRUE(t.passes(1));
        EXPECT_EQ(t.editor.offset_x, 0);
        if (code == key::left_alt) {
            // A modifier alone buffers nothing: no placement.
            t.h.rt.input.handle_key_press(code);
            ASSERT_TRUE(t.passes(1));
            EXPECT_EQ(t.editor.offset_x, 0);
            continue;
        }
        ASSERT_TRUE(t.keys({code}));
        EXPECT_EQ(t.editor.offset_x, 5);
        EXPECT_EQ(t.editor.offset_y, -6);
        EXPECT_EQ(t.editor.background_level, code == '+' ? 3 : 0);
    }
}

TEST(KeyCommands, EscEndsAtOnceWithNothingSaved) {
    for (bool with_shift : {false, true}) {
        KeysFixture t;
        if (with_shift) t.h.rt.input.handle_key_press(key::right_shift);
        t.h.rt.input.handle_key_press('6');
        ASSERT_TRUE(t.passes(1));
        t.h.rt.input.handle_key_press(27);
        t.h.rt.input.handle_key_press('6');  // never taken
        EXPECT_FALSE(t.passes(1));
        EXPECT_TRUE(t.ended());
        EXPECT_TRUE(t.h.rt.errors.stop_request.load());
        EXPECT_EQ(t.offset(1, 1, 1), 1);
        EXPECT_FALSE(std::filesystem::exists(t.folder.path() / "offsets.txt"));
        EXPECT_EQ(t.h.rt.input.read_key_string(), "6");
    }
}

// Saved and Loaded start only after file work that met no error, where a banner after a failed
// save would say the work is safe; the reload's banner starts whatever the reload met, since it
// has changed the tables either way. The tile is placed again after each of these keys.
TEST(KeyCommands, FileKeysStartTheirBannersOnlyAfterWorkThatSucceeded) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        int32_t key;
        std::function<void(KeysFixture&)> prepare;
        double saved, loaded, config;
        std::vector<Dialog> dialogs;
    };
    const auto nothing = [](KeysFixture&) {};
    // Each cell a short file does not reach gives "Input past end of file" at its three inputs.
    std::vector<Dialog> five_cells_past_the_end;
    for (int cell = 0; cell < 5; ++cell)
        for (unsigned line : {356u, 357u, 358u}) five_cells_past_the_end.push_back({62, line});
    const Case cases[] = {
        {"w writes the file", 'w', nothing, 1, 0, 0, {}},
        {"w on a folder", 'w', [](KeysFixture& t) { fs::create_directory(t.folder.path() / "offsets.txt"); }, 0, 0, 0,
         {{70, 340}}},
        {"l reads a whole file", 'l',
         [](KeysFixture& t) { t.folder.write("offsets.txt", "7,8,a\r\n0,0,b\r\n0,0,c\r\n0,0,d\r\n0,0,e\r\n0,0,f\r\n"); },
         0, 1, 0, {}},
        {"l without a file", 'l', nothing, 0, 0, 0, {{53, 353}}},
        {"l of a file that ends after one cell", 'l', [](KeysFixture& t) { t.folder.write("offsets.txt", "7,8,a\r\n"); }, 0,
         0, 0, five_cells_past_the_end},
        {"u reads the description again", 'u', nothing, 0, 0, 1, {}},
        {"u on a description that lacks a name", 'u',
         [](KeysFixture& t) { t.set.conf("TILEDATA_START\n0,0,0,0\n2,1\na\n"); }, 0, 0, 1, {{62, 393}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeysFixture t;
        c.prepare(t);
        t.set_offsets(5, -6);
        ASSERT_TRUE(t.keys({c.key}));
        EXPECT_EQ(t.editor.saved_timer, c.saved);
        EXPECT_EQ(t.editor.loaded_timer, c.loaded);
        EXPECT_EQ(t.editor.config_timer, c.config);
        EXPECT_EQ(dialogs(t.h.box), c.dialogs) << describe(dialogs(t.h.box));
        // The placement after the key took the selected tile's offsets as the key left them.
        EXPECT_EQ(t.editor.offset_x, t.offset(1, 1, 1));
        EXPECT_EQ(t.editor.offset_y, t.offset(1, 1, 2));
    }
}

TEST(KeyCommands, ReloadKeepsTheSelectionAndNudgesOutsideTheGridRaiseNine) {
    KeysFixture t;
    ASSERT_TRUE(t.keys({key::left, key::up}));  // tile (3, 2)
    t.set.conf("TILEDATA_START\n0,0,0,0\n1,1\na\n");
    ASSERT_TRUE(t.keys({'u'}));
    EXPECT_EQ(t.editor.selection_x, 3);
    EXPECT_EQ(t.editor.selection_y, 2);
    EXPECT_EQ(t.editor.config_timer, 1);
    t.h.box.shown.clear();
    for (int32_t code : {'4', '8', '6', '2'}) {
        t.h.box.shown.clear();
        ASSERT_TRUE(t.keys({code}));
        const unsigned line = code == '4' ? 275 : code == '8' ? 278 : code == '6' ? 286 : 289;
        // The scene meets the missing tile first (439); the key's line comes next, then the
        // placement of line 293.
        const std::vector<Dialog> seen = dialogs(t.h.box);
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[1], (Dialog{9, line})) << describe(seen);
        EXPECT_EQ(seen[2], (Dialog{9, 115})) << describe(seen);
    }
    t.h.box.shown.clear();
    ASSERT_TRUE(t.keys({'5'}));
    const std::vector<Dialog> seen = dialogs(t.h.box);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], (Dialog{9, 281})) << describe(seen);
    EXPECT_EQ(seen[2], (Dialog{9, 282})) << describe(seen);
    // Nothing was stored: the only tile's offsets are untouched, and so is element (0, 0).
    EXPECT_EQ(t.offset(1, 1, 1), 0);
    EXPECT_EQ(t.offset(0, 0, 1), 0);
    EXPECT_EQ(t.offset(1, 1, 2), 0);
}

// The overlay's header lies in text row 1, columns 1 to 22; any pixel there that is not the
// background is one of its cells.
bool header_drawn(EditorHarness& t) {
    const uint32_t background = t.pixel(1000, 300);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 22 * 8; ++x)
            if (t.pixel(x, y) != background && x != 640 && x != 641) return true;
    return false;
}

TEST(KeyCommands, APassThatHandledAKeyDrawsNoOverlay) {
    KeysFixture t;
    t.editor.background_grey = 80;  // a grey the overlay's black cells stand out from
    t.editor.background_level = 2;
    ASSERT_TRUE(t.passes(1));
    EXPECT_TRUE(header_drawn(t));
    t.h.rt.input.handle_key_press('x');  // no command, still a key
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.key, "x");
    EXPECT_FALSE(header_drawn(t));
    ASSERT_TRUE(t.passes(1));
    EXPECT_TRUE(header_drawn(t));
}

TEST(KeyCommands, OneKeyPerPassAndTheOverlayPassesInBetween) {
    KeysFixture t;
    for (int32_t code : {key::right, key::right, key::down}) t.h.rt.input.handle_key_press(code);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.selection_x, 2);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.selection_x, 3);
    EXPECT_EQ(t.editor.selection_y, 1);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.selection_y, 2);
    ASSERT_TRUE(t.passes(1));
    EXPECT_EQ(t.editor.key, "");
}

}  // namespace
}  // namespace tav::test
