// Keyboard and mouse input: key codes to key strings, the key buffer, Pause and Alt+Enter in the
// key-press handler, the mouse event queue and the mapping of positions back onto the image.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/headless.h"
#include "tests/support/waiting.h"

namespace tav::test {
namespace {

using namespace std::string_literals;

std::string shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += std::to_string(c);
    }
    return "[" + out + "]";
}

struct KeyCase {
    const char* what;
    std::vector<int32_t> held;  // pressed first, in order
    int32_t code;
    std::string expected;       // "" when the key is dropped
};

TEST(KeyTranslation, TableOfCases) {
    const int32_t shift = key::left_shift, ctrl = key::left_ctrl, alt = key::left_alt;
    const KeyCase cases[] = {
        {"w", {}, 'w', "w"},
        {"Shift+w arrives as W", {shift}, 'W', "W"},
        {"Caps Lock+w arrives as W", {key::caps_lock}, 'W', "W"},
        {"Caps Lock+Shift+w arrives as w", {key::caps_lock, key::right_shift}, 'w', "w"},
        {"Ctrl+w", {ctrl}, key_code_from_character(23, true, false), "\x17"},
        {"Ctrl+Shift+w", {ctrl, shift}, key_code_from_character(23, true, true), "\x17"},
        {"Alt+w", {alt}, 'w', "\0\x11"s},
        {"W is not w", {}, 'W', "W"},
        {"Right", {}, key_code_from_special(GLUT_KEY_RIGHT), "\0M"s},
        {"Shift+Right", {shift}, key::right, "\0M"s},
        {"Ctrl+Right", {key::right_ctrl}, key::right, "\0t"s},
        {"Alt+Right", {key::right_alt}, key::right, "\0\x9d"s},
        {"Alt wins over Ctrl and Shift", {shift, ctrl, alt}, key::left, "\0\x9b"s},
        {"Ctrl wins over Shift", {shift, ctrl}, key::up, "\0\x8d"s},
        {"Alt+space dropped", {alt}, ' ', ""},
        {"Shift+Esc", {shift}, 27, "\x1b"},
        {"Ctrl+space", {ctrl}, ' ', " "},
        {"Ctrl+2", {ctrl}, '2', "\0\x03"s},
        {"Ctrl+- ", {ctrl}, '-', "\x1f"},
        {"Ctrl++ dropped", {ctrl}, '+', ""},
        {"Alt+= on the digit row", {alt}, '=', "\0\x83"s},
        {"Alt+0", {alt}, '0', "\0\x81"s},
        {"Ctrl+[", {ctrl}, '[', "\x1b"},
        {"Ctrl+; dropped", {ctrl}, ';', ""},
        {"keypad 4 with Num Lock on", {key::num_lock}, '4', "4"},
        {"keypad 4 with Num Lock off", {}, key_code_from_special(GLUT_KEY_LEFT), "\0K"s},
        {"keypad plus", {key::num_lock}, '+', "+"},
        {"keypad minus", {key::num_lock}, '-', "-"},
        {"Backspace", {}, 8, "\b"},
        {"Shift+Backspace", {shift}, 8, "\b"},
        {"Ctrl+Backspace", {ctrl}, 8, "\x7f"},
        {"Alt+Backspace", {alt}, 8, "\0\x0e"s},
        {"Tab", {}, 9, "\t"},
        {"Shift+Tab", {shift}, 9, "\0\x0f"s},
        {"Ctrl+Tab", {ctrl}, 9, "\0\x94"s},
        {"Alt+Tab dropped", {alt}, 9, ""},
        {"Enter", {}, 13, "\r"},
        {"Shift+Enter", {shift}, 13, "\r"},
        {"Ctrl+Enter", {ctrl}, key_code_from_character(10, true, false), "\n"},
        {"F1", {}, key_code_from_special(GLUT_KEY_F1), "\0;"s},
        {"Shift+F1", {shift}, key::f1, "\0T"s},
        {"Ctrl+F1", {ctrl}, key::f1, "\0^"s},
        {"Alt+F1", {alt}, key::f1, "\0h"s},
        {"F10", {}, key_code_from_special(GLUT_KEY_F10), "\0D"s},
        {"F11", {}, key_code_from_special(GLUT_KEY_F11), "\0\x85"s},
        {"Shift+F11", {shift}, key::f11, "\0\x85"s},
        {"Ctrl+F11", {ctrl}, key::f11, "\0\x89"s},
        {"Alt+F11", {alt}, key::f11, "\0\x8b"s},
        {"F12", {}, key_code_from_special(GLUT_KEY_F12), "\0\x86"s},
        {"Shift+F12", {shift}, key::f12, "\0\x86"s},
        {"Ctrl+F12", {ctrl}, key::f12, "\0\x8a"s},
        {"Alt+F12", {alt}, key::f12, "\0\x8c"s},
        {"Delete reported as 127", {}, key_code_from_character(127, false, false), "\0S"s},
        {"Ctrl+Delete", {ctrl}, key::del, "\0\x93"s},
        {"Home with Alt", {alt}, key_code_from_special(GLUT_KEY_HOME), "\0\x97"s},
        {"AltGr (left Ctrl + right Alt) uses the Alt column", {key::left_ctrl, key::right_alt}, 'q', "\0\x10"s},
        {"a character without a row", {ctrl, alt}, 200, "\xc8"},
        {"control character without a row", {}, 3, "\x03"},
        {"character 0", {}, 0, "\0"s},
        {"an extended key without a row", {alt}, key::extended(100), "\0d"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Headless h;
        for (int32_t code : c.held) h.rt.input.handle_key_press(code);
        h.rt.input.handle_key_press(c.code);
        EXPECT_EQ(shown(h.rt.input.read_key_string()), shown(c.expected));
        EXPECT_EQ(h.rt.input.read_key_string(), "") << "one key only";
    }
}

TEST(KeyTranslation, WindowLibraryKeysToKeyCodes) {
    EXPECT_EQ(key_code_from_character('a', true, false), 'a');  // already a letter
    EXPECT_EQ(key_code_from_character(1, true, false), 'a');
    EXPECT_EQ(key_code_from_character(26, true, true), 'Z');
    EXPECT_EQ(key_code_from_character(10, true, false), 13);
    EXPECT_EQ(key_code_from_character(10, false, false), 10);
    EXPECT_EQ(key_code_from_character(23, false, false), 23);  // without Ctrl: itself
    EXPECT_EQ(key_code_from_character(127, true, true), key::del);
    EXPECT_EQ(key_code_from_special(GLUT_KEY_BEGIN), 0) << "keypad 5 with Num Lock off gives nothing";
    EXPECT_EQ(key_code_from_special(GLUT_KEY_NUM_LOCK), 0);
    EXPECT_EQ(key_code_from_special(GLUT_KEY_SUPER_L), 0);
    const std::pair<int, int32_t> specials[] = {
        {GLUT_KEY_F5, key::extended(63)},  {GLUT_KEY_UP, key::up},          {GLUT_KEY_DOWN, key::down},
        {GLUT_KEY_PAGE_UP, key::page_up},  {GLUT_KEY_PAGE_DOWN, key::page_down}, {GLUT_KEY_END, key::end},
        {GLUT_KEY_INSERT, key::insert},    {GLUT_KEY_DELETE, key::del},     {GLUT_KEY_SHIFT_L, key::left_shift},
        {GLUT_KEY_SHIFT_R, key::right_shift}, {GLUT_KEY_CTRL_L, key::left_ctrl}, {GLUT_KEY_CTRL_R, key::right_ctrl},
        {GLUT_KEY_ALT_L, key::left_alt},   {GLUT_KEY_ALT_R, key::right_alt},
    };
    for (const auto& [glut, code] : specials) EXPECT_EQ(key_code_from_special(glut), code) << glut;
}

TEST(KeyBuffer, SixteenPressesGiveFifteenKeysInOrder) {
    Headless h;
    const std::string typed = "abcdefghijklmnop";
    for (char c : typed) h.rt.input.handle_key_press(c);
    std::string got;
    for (std::string k; !(k = h.rt.input.read_key_string()).empty();) got += k;
    EXPECT_EQ(got, typed.substr(0, 15));
    // The ring goes on working after it wrapped.
    for (char c : "xyz"s) h.rt.input.handle_key_press(c);
    std::string again;
    for (int i = 0; i < 3; ++i) again += h.rt.input.read_key_string();
    EXPECT_EQ(again, "xyz");
}

TEST(KeyBuffer, NothingIsTakenWhileAnErrorIsPending) {
    Headless h;
    h.rt.input.handle_key_press('a');
    h.rt.errors.raise_runtime_error(53);
    EXPECT_EQ(h.rt.input.read_key_string(), "");
    h.rt.errors.show_error_dialog(1);  // Yes clears it
    EXPECT_EQ(h.rt.input.read_key_string(), "a");
}

// Keys typed into the window while an error box waits were meant for the box: they are dropped,
// not handled after the answer (Esc would end the tool). Keys that wait from before the box
// stay; Ctrl+Break still asks for the end.
TEST(KeyBuffer, KeysTypedWhileABoxWaitsAreDropped) {
    Headless h;
    Input& in = h.rt.input;
    in.handle_key_press('a');
    h.box.on_show = [&](const BoxRecord&) {
        for (int32_t code : {int32_t{27}, int32_t{'w'}, key::right, key::break_key}) in.handle_key_press(code);
    };
    h.rt.errors.raise_runtime_error(53);
    h.rt.errors.show_error_dialog(1);
    EXPECT_TRUE(h.rt.errors.stop_request.load());
    in.handle_key_press('b');
    EXPECT_EQ(in.read_key_string(), "a");
    EXPECT_EQ(in.read_key_string(), "b");
    EXPECT_EQ(in.read_key_string(), "");
}

// What a key press did: the keys it buffered, and what it did beneath the editor.
struct KeyEffect {
    std::string keys;
    bool paused = false;
    int full_screen_steps = 0;
    bool forced_picture = false;
    bool stop_asked = false;
    bool operator==(const KeyEffect&) const = default;
};

std::string shown(const KeyEffect& e) {
    return "keys " + shown(e.keys) + (e.paused ? ", paused" : "") +
           (e.full_screen_steps ? ", " + std::to_string(e.full_screen_steps) + " full-screen steps" : "") +
           (e.forced_picture ? ", picture forced" : "") + (e.stop_asked ? ", end asked for" : "");
}

// A key typed into the window with `held` held, then everything let go.
struct KeyPresser {
    Headless& h;
    int steps = 0;
    explicit KeyPresser(Headless& headless) : h(headless) { h.rt.input.full_screen_step = [this] { ++steps; }; }

    void press(const std::vector<int32_t>& held, int32_t code) {
        for (int32_t m : held) h.rt.input.handle_key_press(m);
        h.rt.input.handle_key_press(code);
    }
    void release(const std::vector<int32_t>& held, int32_t code) {
        h.rt.input.handle_key_release(code);
        for (int32_t m : held) h.rt.input.handle_key_release(m);
    }
    // What happened since the last look; the flags are taken back, so that the next press starts
    // from nothing.
    KeyEffect effect() {
        KeyEffect e;
        for (std::string k; !(k = h.rt.input.read_key_string()).empty();) e.keys += k;
        e.paused = h.rt.errors.pause_flag.exchange(false);
        e.full_screen_steps = std::exchange(steps, 0);
        e.forced_picture = h.rt.display.force_picture.exchange(false);
        e.stop_asked = h.rt.errors.stop_request.exchange(false);
        return e;
    }
};

// Every key code there is (characters, every extended key, the modifier, lock, Pause and Break
// codes), under every set of held keys that picks a column of the table or a meaning beneath it,
// Num Lock on and off among them (the keypad's keys arrive as the characters or the extended
// keys they give): typed into the window while an error box waits, a key does nothing but follow
// the held-key record; only Ctrl+Break still asks for the end, for once the box is answered. The
// same key typed before the box and after its answer does whatever it does.
TEST(KeyBuffer, EveryKeyTypedWhileABoxWaitsIsDropped) {
    const int32_t shift = key::left_shift, ctrl = key::left_ctrl, alt = key::left_alt;
    const std::vector<std::vector<int32_t>> helds = {
        {}, {shift}, {key::right_ctrl}, {alt}, {ctrl, key::right_alt}, {shift, ctrl}, {key::num_lock}, {key::caps_lock}};
    std::vector<int32_t> codes;
    for (int32_t c = 0; c < 256; ++c) codes.push_back(c);
    for (int32_t scan = 1; scan < 256; ++scan) codes.push_back(key::extended(scan));
    for (int32_t c = key::left_shift; c <= key::last; ++c) codes.push_back(c);

    std::vector<std::string> faults;
    int acting = 0;  // keys that do something when no box waits
    for (const auto& held : helds) {
        for (const int32_t code : codes) {
            Headless h;
            KeyPresser k(h);
            k.press(held, code);
            const KeyEffect before = k.effect();
            k.release(held, code);
            if (before != KeyEffect{}) ++acting;

            KeyEffect behind;
            bool held_followed = true;
            h.box.on_show = [&](const BoxRecord&) {
                k.press(held, code);
                held_followed = h.rt.input.held.has(code);
                for (int32_t m : held) held_followed = held_followed && h.rt.input.held.has(m);
                k.release(held, code);
                held_followed = held_followed && !h.rt.input.held.has(code);
                behind = k.effect();
                // The end asked for stays asked for; the answer comes first.
                if (behind.stop_asked) h.rt.errors.stop_request = true;
            };
            h.rt.errors.raise_runtime_error(error::file_not_found);
            bool ended = false;
            try {
                h.rt.errors.per_statement_check(1);
            } catch (const ProgramThreadEnded&) {
                ended = true;
            }
            const KeyEffect answered = k.effect();
            k.press(held, code);
            const KeyEffect after = k.effect();

            const KeyEffect expected_behind{"", false, 0, false, code == key::break_key};
            const std::string what = "code " + std::to_string(code) + " with " + std::to_string(held.size()) +
                                     " held (first " + (held.empty() ? "none" : std::to_string(held[0])) + ")";
            if (behind != expected_behind) faults.push_back(what + " behind the box: " + shown(behind));
            if (answered != KeyEffect{"", false, 0, false, code == key::break_key})
                faults.push_back(what + " acted after the answer: " + shown(answered));
            if (!held_followed) faults.push_back(what + ": the held-key record did not follow it");
            if (ended || h.box.shown.size() != 1) faults.push_back(what + ": the box did not end as answered");
            if (after != before)
                faults.push_back(what + " after the box: " + shown(after) + ", before it: " + shown(before));
        }
    }
    EXPECT_GT(acting, 1000) << "the keys should do something without a box";
    std::string listed;
    for (size_t i = 0; i < faults.size() && i < 20; ++i) listed += faults[i] + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first:\n" << listed;
}

// A pause asked for before the statement's end comes before the box of that statement's error;
// the key that ends it is swallowed, the box follows, and keys typed while it waits (Pause and
// Alt+Enter among them) leave no pause and no full-screen step behind.
TEST(KeyBuffer, APauseAskedForBeforeTheBoxComesFirstAndNoneOutlastsIt) {
    Headless h;
    KeyPresser k(h);
    Input& in = h.rt.input;
    in.handle_key_press(key::pause);
    h.rt.errors.raise_runtime_error(error::file_not_found);
    bool box_saw_the_pause = true;
    h.box.on_show = [&](const BoxRecord&) {
        box_saw_the_pause = h.rt.errors.pause_flag.load();
        k.press({}, key::pause);
        k.press({key::left_alt}, 13);
        k.release({key::left_alt}, 13);
        k.press({key::left_ctrl}, key::num_lock);
        k.release({key::left_ctrl}, key::num_lock);
        // A Pause key that the window side handled just as the box opened, past the box check.
        h.rt.errors.request_pause();
    };
    StatementEndOnItsThread program(h.rt.errors, 1);
    EXPECT_TRUE(program.held_in_the_pause()) << "the pause comes first";
    EXPECT_TRUE(h.box.shown.empty()) << "the box waits for the pause to end";
    in.handle_key_press('l');
    EXPECT_EQ(program.finish(), StatementEndOnItsThread::Outcome::passed);
    EXPECT_EQ(h.box.shown.size(), 1u);
    EXPECT_FALSE(box_saw_the_pause);
    EXPECT_FALSE(h.rt.errors.check_flag.load()) << "nothing owed to the next statement's end";
    EXPECT_EQ(shown(k.effect()), shown(KeyEffect{})) << "the key that ended the pause, and those behind the box";
    in.handle_key_press('l');
    EXPECT_EQ(in.read_key_string(), "l");
}

// A pause asked for after the statement's end has looked at the pause, just before its box is
// marked as waiting, still comes before the box: the key that ends it would be dropped once the
// box is up, and the pause would outlast the box.
TEST(KeyBuffer, APauseAskedForAsTheBoxOpensComesFirst) {
    Headless h;
    std::atomic<bool> box_up{false};
    bool paused_under_the_box = true;
    h.box.on_show = [&](const BoxRecord&) {
        paused_under_the_box = h.rt.errors.pause_flag.load();
        box_up = true;
    };
    h.rt.errors.raise_runtime_error(error::file_not_found);
    h.rt.input.handle_key_press(key::pause);
    std::thread program([&] { h.rt.errors.show_error_dialog(1); });
    EXPECT_TRUE(eventually([&] { return h.rt.errors.pause_sleeps.load() >= 2 || box_up; }));
    EXPECT_FALSE(box_up) << "the box came before the pause";
    h.rt.input.handle_key_press(' ');
    program.join();
    EXPECT_TRUE(box_up);
    EXPECT_FALSE(paused_under_the_box);
    EXPECT_EQ(h.rt.input.read_key_string(), "") << "the key that ended the pause";
}

// A box tells when it has its answer, before it goes away: a key typed into the window from
// then on (once the box has gone, the keyboard is the window's again) is the editor's, while one
// typed before the answer is the box's.
class AnsweringBox final : public MessageBox {
public:
    Input* input = nullptr;
    BoxAnswer show(const std::string&, const std::string&, BoxButtons) override { return BoxAnswer::yes; }
    BoxAnswer show(const std::string&, const std::string&, BoxButtons, const std::function<void()>& answered) override {
        input->handle_key_press('u');
        answered();
        input->handle_key_press('l');
        return BoxAnswer::yes;
    }
};

TEST(KeyBuffer, AKeyTypedOnceTheBoxHasItsAnswerIsTheEditors) {
    AnsweringBox box;
    ThrowingProcess process;
    Runtime rt{box, process, false};
    box.input = &rt.input;
    rt.errors.raise_runtime_error(error::file_not_found);
    rt.errors.per_statement_check(1);
    EXPECT_EQ(rt.input.read_key_string(), "l");
    EXPECT_EQ(rt.input.read_key_string(), "");
}

TEST(KeyHandler, ModifiersLocksAndReleasesNeverReachTheBuffer) {
    Headless h;
    Input& in = h.rt.input;
    for (int32_t code = key::left_shift; code <= key::scroll_lock; ++code) in.handle_key_press(code);
    EXPECT_EQ(in.read_key_string(), "");
    for (int32_t code = key::left_shift; code <= key::scroll_lock; ++code) in.handle_key_release(code);
    in.handle_key_release('a');
    EXPECT_EQ(in.read_key_string(), "");
    EXPECT_FALSE(in.held.has(key::left_shift));
    in.handle_key_press('a');
    EXPECT_TRUE(in.held.has('a'));
    in.handle_key_release('a');
    EXPECT_FALSE(in.held.has('a'));
    EXPECT_EQ(in.read_key_string(), "a");
}

TEST(KeyHandler, ModifiersFollowTheStateOfEachKeyEvent) {
    Headless h;
    Input& in = h.rt.input;
    // Alt went down here and up in another window: the next event reports it up.
    in.handle_key_press(key::left_alt);
    in.held.follow_modifiers({});
    in.handle_key_press(key::right);
    EXPECT_EQ(in.read_key_string(), "\0M"s);
    // Ctrl went down elsewhere: counted as the left key; both sides go when it is up again.
    in.held.follow_modifiers({false, true, false});
    EXPECT_TRUE(in.held.has(key::left_ctrl));
    in.handle_key_press('w');
    EXPECT_EQ(in.read_key_string(), "\x17");
    in.handle_key_press(key::right_ctrl);
    in.held.follow_modifiers({true, true, false});
    EXPECT_TRUE(in.held.has(key::right_ctrl));
    EXPECT_TRUE(in.held.has(key::left_shift));
    in.held.follow_modifiers({true, false, false});
    EXPECT_FALSE(in.held.has(key::left_ctrl) || in.held.has(key::right_ctrl));
    EXPECT_TRUE(in.held.has(key::left_shift));
}

TEST(KeyHandler, PauseSwallowsTheNextKeyOnly) {
    Headless h;
    Input& in = h.rt.input;
    in.handle_key_press(key::pause);
    in.handle_key_release(key::pause);
    EXPECT_TRUE(h.rt.errors.pause_flag.load());
    EXPECT_TRUE(h.rt.errors.check_flag.load());
    in.handle_key_press(key::pause);  // Pause again keeps the pause
    EXPECT_TRUE(h.rt.errors.pause_flag.load());
    in.handle_key_press(key::left_shift);  // even a modifier ends it, and is swallowed
    EXPECT_FALSE(h.rt.errors.pause_flag.load());
    in.handle_key_release(key::left_shift);
    EXPECT_EQ(in.read_key_string(), "");
    in.handle_key_press('b');
    EXPECT_EQ(in.read_key_string(), "b");

    // Ctrl with Num Lock going on pauses too; the next key is swallowed.
    in.handle_key_press(key::left_ctrl);
    in.handle_key_press(key::num_lock);
    EXPECT_TRUE(h.rt.errors.pause_flag.load());
    in.handle_key_press('c');
    EXPECT_FALSE(h.rt.errors.pause_flag.load());
    EXPECT_EQ(in.read_key_string(), "");
}

TEST(KeyHandler, PauseHoldsTheProgramThreadUntilTheNextKey) {
    Headless h;
    h.rt.input.handle_key_press(key::pause);
    StatementEndOnItsThread program(h.rt.errors, 1);
    EXPECT_TRUE(program.held_in_the_pause()) << "the statement's end must wait";
    h.rt.input.handle_key_press(' ');
    EXPECT_EQ(program.finish(), StatementEndOnItsThread::Outcome::passed);
    EXPECT_EQ(h.rt.input.read_key_string(), "");
}

TEST(KeyHandler, BreakAsksForTheEndAndBuffersNothing) {
    Headless h;
    h.rt.input.handle_key_press(key::pause);
    h.rt.input.handle_key_press(key::break_key);  // also during a pause
    EXPECT_TRUE(h.rt.errors.stop_request.load());
    EXPECT_EQ(h.rt.input.read_key_string(), "");
}

TEST(KeyHandler, AltEnterStepsFullScreenAndBuffersNothing) {
    Headless h;
    Input& in = h.rt.input;
    FullScreen fs;
    in.full_screen_step = [&] { fs.step(); };
    in.handle_key_press(key::right_alt);
    in.handle_key_press(13);
    EXPECT_EQ(fs.request, 1);
    EXPECT_TRUE(h.rt.display.force_picture.load());
    EXPECT_EQ(in.read_key_string(), "");
    in.handle_key_release(key::right_alt);
    in.handle_key_press(13);  // Enter alone is a key
    EXPECT_EQ(in.read_key_string(), "\r");
    EXPECT_EQ(fs.request, 1);
}

// ---- Mouse ----

struct MouseFixture : ::testing::Test {
    Headless h;
    Input& in = h.rt.input;
    void SetUp() override { h.rt.display.set_screen(h.rt.images.new_image(1280, 900, 32)); }
    // Every waiting event, as (x, y, left, wheel) of the current event after each step.
    std::vector<std::array<int, 4>> drain() {
        std::vector<std::array<int, 4>> seen;
        while (in.next_mouse_event() == -1)
            seen.push_back({static_cast<int>(in.mouse_x()), static_cast<int>(in.mouse_y()), in.mouse_button_down(1),
                            in.mouse_wheel_step()});
        return seen;
    }
};

TEST_F(MouseFixture, StartsAtTheOriginWithNoButton) {
    EXPECT_EQ(in.next_mouse_event(), 0);
    EXPECT_EQ(in.mouse_x(), 0);
    EXPECT_EQ(in.mouse_y(), 0);
    EXPECT_EQ(in.mouse_button_down(1), 0);
    EXPECT_EQ(in.mouse_wheel_step(), 0);
}

TEST_F(MouseFixture, ClickWithoutMovementThenDrain) {
    in.mouse_button(GLUT_LEFT_BUTTON, true, 100, 50);
    in.mouse_button(GLUT_LEFT_BUTTON, false, 100, 50);
    const std::vector<std::array<int, 4>> expected = {{100, 50, -1, 0}, {100, 50, 0, 0}};
    EXPECT_EQ(drain(), expected);
    // An empty queue keeps the last event.
    EXPECT_EQ(in.next_mouse_event(), 0);
    EXPECT_EQ(in.mouse_x(), 100);
    EXPECT_EQ(in.mouse_button_down(1), 0);
}

TEST_F(MouseFixture, ButtonsAndErrorFive) {
    in.mouse_button(GLUT_RIGHT_BUTTON, true, 1, 2);
    in.mouse_button(GLUT_MIDDLE_BUTTON, true, 1, 2);
    drain();
    EXPECT_EQ(in.mouse_button_down(1), 0);
    EXPECT_EQ(in.mouse_button_down(2), -1);
    EXPECT_EQ(in.mouse_button_down(3), -1);
    EXPECT_EQ(in.mouse_button_down(4), 0);
    EXPECT_FALSE(h.rt.errors.error_pending());
    EXPECT_EQ(in.mouse_button_down(0), 0);
    EXPECT_EQ(h.rt.errors.pending_error(), 5u);
}

TEST_F(MouseFixture, MovementGivesTwoEventsWithTheHeldButtons) {
    in.mouse_button(GLUT_LEFT_BUTTON, true, 10, 10);
    in.mouse_motion(20, 30);
    const std::vector<std::array<int, 4>> expected = {{10, 10, -1, 0}, {20, 30, -1, 0}, {20, 30, -1, 0}};
    EXPECT_EQ(drain(), expected);
}

TEST_F(MouseFixture, WheelStepAtTheLastPointerPosition) {
    in.mouse_motion(300, 200);
    in.mouse_wheel(1);
    in.mouse_wheel(-1);
    const std::vector<std::array<int, 4>> expected = {
        {300, 200, 0, 0}, {300, 200, 0, 0}, {300, 200, 0, -1}, {300, 200, 0, 0}, {300, 200, 0, 1}, {300, 200, 0, 0}};
    EXPECT_EQ(drain(), expected);
}

TEST_F(MouseFixture, DragLeavingTheWindowClampsToTheImage) {
    in.mouse_button(GLUT_LEFT_BUTTON, true, 5, 5);
    in.mouse_motion(-40, -3);
    in.mouse_motion(5000, 40000);
    const std::vector<std::array<int, 4>> expected = {
        {5, 5, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}, {1279, 899, -1, 0}, {1279, 899, -1, 0}};
    EXPECT_EQ(drain(), expected);
}

TEST_F(MouseFixture, FullQueueDropsTheNewestAndKeepsTheButtonState) {
    // 65535 events wait: the next ones are dropped, the waiting ones stay intact.
    in.mouse_button(GLUT_LEFT_BUTTON, true, 1, 1);
    for (int i = 1; i < 65535; ++i) in.mouse_button(GLUT_LEFT_BUTTON, i % 2 == 0, i % 1280, i % 900);
    // These arrive with the queue full: a press at (7, 7) and a release are lost...
    in.mouse_button(GLUT_LEFT_BUTTON, true, 7, 7);
    in.mouse_button(GLUT_LEFT_BUTTON, false, 7, 7);
    int count = 0;
    bool in_order = true;
    while (in.next_mouse_event() == -1) {
        in_order = in_order && in.mouse_x() == static_cast<float>(count % 1280) + (count == 0 ? 1 : 0) &&
                   in.mouse_button_down(1) == (count % 2 == 0 ? -1 : 0);
        ++count;
    }
    EXPECT_EQ(count, 65535);
    EXPECT_TRUE(in_order);
    // ...but the state they left counts for the next event: the button is up.
    in.mouse_motion(9, 9);
    drain();
    EXPECT_EQ(in.mouse_button_down(1), 0);
    EXPECT_EQ(in.mouse_x(), 9);
}

struct MapCase {
    const char* what;
    int mode;
    int window_w, window_h;
    int x, y;
    float expected_x, expected_y;
};

TEST_F(MouseFixture, PositionsMapBackThroughTheFramePlacement) {
    const MapCase cases[] = {
        {"windowed", 0, 1280, 900, 640, 450, 640, 450},
        {"windowed, far edge", 0, 1280, 900, 1279, 899, 1279, 899},
        {"windowed, larger window clamps to the picture", 0, 1600, 1200, 1500, 1100, 1279, 899},
        {"stretched 1600x1200: left edge", 1, 1600, 1200, 0, 0, 0, 0},
        {"stretched 1600x1200: right edge", 1, 1600, 1200, 1599, 1199, 1279, 899},
        {"stretched 1600x1200: middle", 1, 1600, 1200, 800, 600, 640, 450},
        // (x + 0.5) / scale - 0.5 exactly half way: halves go to the even number.
        {"stretched 1600x1200: 1.5 rounds to 2", 1, 1600, 1200, 2, 2, 2, 1},
        {"stretched 1920x1080: 2.5 rounds to 2", 1, 1920, 1080, 4, 0, 2, 0},
        {"stretched 1920x1080: 0.5 rounds to 0", 1, 1920, 1080, 1, 0, 0, 0},
        // Kept proportions on 1600x1200: 1600 / (1280 / 900 in single precision) truncates to
        // a drawn height of 1124, with bars of 38 rows above (0 to 37) and below.
        {"kept: bar above clamps to 0", 2, 1600, 1200, 10, 20, 8, 0},
        {"kept: last row of the bar above", 2, 1600, 1200, 0, 37, 0, 0},
        {"kept: first picture row", 2, 1600, 1200, 0, 38, 0, 0},
        {"kept: second picture row", 2, 1600, 1200, 0, 39, 0, 1},
        {"kept: bar below clamps to the last row", 2, 1600, 1200, 1599, 1190, 1279, 899},
        // 1920x1080: drawn 1536 x 1080 with bars of 192 left and right.
        {"kept 1920x1080: left bar", 2, 1920, 1080, 100, 540, 0, 450},
        {"kept 1920x1080: first column", 2, 1920, 1080, 192, 0, 0, 0},
        {"kept 1920x1080: right bar", 2, 1920, 1080, 1800, 1079, 1279, 899},
        {"stretched 1920x1080: right edge", 1, 1920, 1080, 1919, 0, 1279, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in.set_frame_placement(compute_viewport(1280, 900, c.window_w, c.window_h, c.mode, false));
        in.mouse_motion(c.x, c.y);
        drain();
        EXPECT_EQ(in.mouse_x(), c.expected_x);
        EXPECT_EQ(in.mouse_y(), c.expected_y);
    }
}

}  // namespace
}  // namespace tav::test
