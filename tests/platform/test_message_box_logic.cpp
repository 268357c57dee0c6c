// The message box's layout and its keyboard and mouse rules, without an X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/keysym.h>

#include "platform/x11_message_box_layout.h"

namespace tav::box {
namespace {

// A 6 x 13 monospaced font, as the core "fixed" font is; one cell per UTF-8 character.
int measure_fixed(std::string_view run) {
    int cells = 0;
    for (char c : run) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return cells * 6;
}
constexpr FontMetrics fixed_metrics{10, 3};

TEST(MessageBoxLines, SplitAtEveryNewline) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {""}},
        {"Out of memory", {"Out of memory"}},
        {"Line: 439 (in main module)\nInvalid handle\nContinue?",
         {"Line: 439 (in main module)", "Invalid handle", "Continue?"}},
        {"a\n", {"a", ""}},
        {"\n\nb", {"", "", "b"}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << text;
}

TEST(MessageBoxLines, WrapAtSpacesThenInsideWords) {
    struct Case {
        std::string line;
        int width;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"Invalid handle", 84, {"Invalid handle"}},               // exactly fits
        {"Invalid handle", 83, {"Invalid", "handle"}},            // the space goes nowhere
        {"one two three four", 60, {"one two", "three four"}},    // the last space that fits
        {"abcdefghij", 24, {"abcd", "efgh", "ij"}},               // a word wider than the room
        {"ab cdefghijk", 30, {"ab", "cdefg", "hijk"}},
        {"h\xC3\xA9h\xC3\xA9", 12, {"h\xC3\xA9", "h\xC3\xA9"}},   // never inside a UTF-8 sequence
        {"abc", 1, {"a", "b", "c"}},                              // too narrow: one character each
        {"abc def", 18, {"abc", "def"}},
        {"abc ", 18, {"abc"}},                                    // no empty piece after the break
        {"", 0, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_line(c.line, c.width, measure_fixed), c.pieces) << c.line;
}

// Every line inside the window, the buttons below the text and inside the window, side by
// side without overlapping, and the row centred.
void expect_sound(const Layout& l) {
    SCOPED_TRACE(::testing::Message() << "box " << l.width << "x" << l.height);
    for (const std::string& line : l.lines) EXPECT_LE(l.text_x + measure_fixed(line), l.width - margin) << line;
    const int text_bottom = l.text_top + static_cast<int>(l.lines.size()) * l.line_height;
    ASSERT_FALSE(l.buttons.empty());
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        const Rect& r = l.buttons[i].rect;
        EXPECT_GE(r.y, text_bottom);
        EXPECT_GE(r.x, margin);
        EXPECT_LE(r.x + r.width, l.width - margin);
        EXPECT_LE(r.y + r.height, l.height - margin);
        EXPECT_GE(r.width, measure_fixed(l.buttons[i].label));
        if (i > 0) {
            EXPECT_GE(r.x, l.buttons[i - 1].rect.x + l.buttons[i - 1].rect.width);
        }
    }
    const int left = l.buttons.front().rect.x;
    const int right = l.width - (l.buttons.back().rect.x + l.buttons.back().rect.width);
    EXPECT_LE(std::abs(left - right), 1);
}

TEST(MessageBoxLayout, ErrorDialogAndCriticalBox) {
    const Layout dialog = layout_box("Line: 439 (in main module)\nInvalid handle\nContinue?", BoxButtons::yes_no,
                                     measure_fixed, fixed_metrics, 1200, 1136);
    expect_sound(dialog);
    EXPECT_EQ(dialog.lines, (std::vector<std::string>{"Line: 439 (in main module)", "Invalid handle", "Continue?"}));
    ASSERT_EQ(dialog.buttons.size(), 2u);
    EXPECT_EQ(dialog.buttons[0].label, "Yes");
    EXPECT_EQ(dialog.buttons[0].answer, BoxAnswer::yes);
    EXPECT_EQ(dialog.buttons[1].label, "No");
    EXPECT_EQ(dialog.buttons[1].answer, BoxAnswer::no);
    EXPECT_EQ(dialog.buttons[0].rect.y, dialog.buttons[1].rect.y);
    EXPECT_EQ(dialog.line_height, 13);

    const Layout critical = layout_box("Out of memory", BoxButtons::ok, measure_fixed, fixed_metrics, 1200, 1136);
    expect_sound(critical);
    ASSERT_EQ(critical.buttons.size(), 1u);
    EXPECT_EQ(critical.buttons[0].label, "OK");
    EXPECT_EQ(critical.buttons[0].answer, BoxAnswer::ok);
    EXPECT_LT(critical.height, dialog.height);  // one line of text instead of three
}

// A window manager shows the whole title only when the box leaves room for it beside its
// title bar buttons; the text and buttons stay centred in the wider box, and the screen
// still caps the width.
TEST(MessageBoxLayout, WideEnoughForTheWholeTitle) {
    const std::string text = "Line: 7 (in main module)\nPath not found\nContinue?";
    const Layout plain = layout_box(text, BoxButtons::yes_no, measure_fixed, fixed_metrics, 1200, 1136);
    struct Case {
        int title_width, expected_width;
    };
    for (const Case c : {Case{0, plain.width}, Case{40, plain.width}, Case{200, 200 + title_bar_reserve},
                         Case{5000, 1200}}) {
        const Layout l = layout_box(text, BoxButtons::yes_no, measure_fixed, fixed_metrics, 1200, 1136, c.title_width);
        EXPECT_EQ(l.width, c.expected_width) << "title " << c.title_width;
        EXPECT_EQ(l.lines, plain.lines);
        EXPECT_EQ(l.height, plain.height);
        expect_sound(l);
    }
}

TEST(MessageBoxLayout, StaysWithinTheScreen) {
    // A line far wider than the room wraps; a text far taller is cut, the buttons kept.
    std::string words;
    for (int i = 0; i < 100; ++i) words += (i ? " word" : "word") + std::to_string(i);
    const Layout wrapped = layout_box(words, BoxButtons::yes_no, measure_fixed, fixed_metrics, 400, 1000);
    expect_sound(wrapped);
    EXPECT_LE(wrapped.width, 400);
    EXPECT_GT(wrapped.lines.size(), 1u);
    std::string joined;  // nothing lost but the spaces at the breaks
    for (const std::string& line : wrapped.lines) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, words);

    std::string tall;
    for (int i = 0; i < 200; ++i) tall += "line\n";
    const Layout cut = layout_box(tall, BoxButtons::ok, measure_fixed, fixed_metrics, 400, 300);
    expect_sound(cut);
    EXPECT_LE(cut.height, 300);
    EXPECT_GE(cut.lines.size(), 1u);
    EXPECT_LT(cut.lines.size(), 201u);
}

TEST(MessageBoxLayout, CentredOnTheScreen) {
    EXPECT_EQ(centred_origin(202, 112, 1600, 1200), std::make_pair(699, 544));
    EXPECT_EQ(centred_origin(640, 480, 640, 480), std::make_pair(0, 0));
    EXPECT_EQ(centred_origin(900, 100, 640, 480), std::make_pair(0, 190));  // never off the left edge
}

std::optional<BoxAnswer> type(BoxButtons buttons, const std::vector<Key>& keys) {
    Input input(buttons);
    for (Key k : keys)
        if (auto answer = input.key(k)) return answer;
    return std::nullopt;
}

TEST(MessageBoxInput, Keys) {
    using K = Key;
    struct Case {
        BoxButtons buttons;
        std::vector<Key> keys;
        std::optional<BoxAnswer> answer;
    };
    const std::vector<Case> cases = {
        {BoxButtons::yes_no, {K::enter}, BoxAnswer::yes},
        {BoxButtons::yes_no, {K::space}, BoxAnswer::yes},
        {BoxButtons::yes_no, {K::tab, K::enter}, BoxAnswer::no},
        {BoxButtons::yes_no, {K::tab, K::space}, BoxAnswer::no},
        {BoxButtons::yes_no, {K::tab, K::tab, K::enter}, BoxAnswer::yes},
        {BoxButtons::yes_no, {K::back_tab, K::enter}, BoxAnswer::no},
        {BoxButtons::yes_no, {K::tab, K::back_tab, K::enter}, BoxAnswer::yes},
        {BoxButtons::yes_no, {K::tab, K::letter_y}, BoxAnswer::yes},
        {BoxButtons::yes_no, {K::letter_n}, BoxAnswer::no},
        {BoxButtons::yes_no, {K::escape, K::other}, std::nullopt},  // the user must choose
        {BoxButtons::yes_no, {K::escape, K::tab, K::enter}, BoxAnswer::no},
        {BoxButtons::ok, {K::enter}, BoxAnswer::ok},
        {BoxButtons::ok, {K::space}, BoxAnswer::ok},
        {BoxButtons::ok, {K::escape}, BoxAnswer::ok},
        {BoxButtons::ok, {K::tab, K::back_tab, K::enter}, BoxAnswer::ok},
        {BoxButtons::ok, {K::letter_y, K::letter_n, K::other}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(type(cases[i].buttons, cases[i].keys), cases[i].answer) << i;
}

// What the keyboard layout names a key, with the event's modifiers, as the box's key.
TEST(MessageBoxInput, KeySymsBecomeTheBoxKeys) {
    struct Case {
        unsigned long keysym;
        unsigned int modifiers;
        Key key;
    };
    const Case cases[] = {
        {XK_Return, 0, Key::enter},
        {XK_KP_Enter, 0, Key::enter},
        {XK_KP_Enter, Mod2Mask, Key::enter},  // with Num Lock on
        {XK_KP_Enter, ShiftMask, Key::enter},
        {XK_space, 0, Key::space},
        {XK_Tab, 0, Key::tab},
        {XK_Tab, ShiftMask, Key::back_tab},
        {XK_Tab, Mod2Mask | LockMask, Key::tab},
        {XK_ISO_Left_Tab, ShiftMask, Key::back_tab},  // Shift+Tab as most layouts name it
        {XK_Escape, 0, Key::escape},
        {XK_y, 0, Key::letter_y},
        {XK_Y, ShiftMask, Key::letter_y},
        {XK_n, 0, Key::letter_n},
        {XK_N, LockMask, Key::letter_n},
        {XK_KP_Space, 0, Key::other},
        {XK_a, 0, Key::other},
        {NoSymbol, 0, Key::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate_key(c.keysym, c.modifiers), c.key) << std::hex << "keysym 0x" << c.keysym << ", modifiers 0x"
                                                               << c.modifiers;
}

TEST(MessageBoxInput, FocusMarkFollowsTab) {
    Input input(BoxButtons::yes_no);
    EXPECT_EQ(input.focus(), 0);
    input.key(Key::tab);
    EXPECT_EQ(input.focus(), 1);
    input.key(Key::escape);
    EXPECT_EQ(input.focus(), 1);
    input.key(Key::back_tab);
    EXPECT_EQ(input.focus(), 0);
}

TEST(MessageBoxInput, CloseButtonAnswersOnlyAnOkBox) {
    EXPECT_EQ(Input(BoxButtons::yes_no).close_button(), std::nullopt);
    EXPECT_EQ(Input(BoxButtons::ok).close_button(), BoxAnswer::ok);
}

TEST(MessageBoxInput, ClickNeedsPressAndReleaseOnTheSameButton) {
    Input input(BoxButtons::yes_no);
    input.press(1);
    EXPECT_EQ(input.shown_pressed(), 1);
    EXPECT_EQ(input.focus(), 1);
    input.motion(-1);  // dragged off: drawn raised, still held
    EXPECT_EQ(input.shown_pressed(), -1);
    input.motion(0);
    EXPECT_EQ(input.shown_pressed(), -1);
    EXPECT_EQ(input.release(0), std::nullopt);  // released on the other button
    EXPECT_EQ(input.shown_pressed(), -1);

    input.press(-1);  // pressed beside the buttons
    EXPECT_EQ(input.release(0), std::nullopt);
    EXPECT_EQ(input.release(0), std::nullopt);  // a release without a press

    input.press(1);
    input.motion(-1);
    input.motion(1);
    EXPECT_EQ(input.shown_pressed(), 1);
    EXPECT_EQ(input.release(1), BoxAnswer::no);

    Input ok(BoxButtons::ok);
    ok.press(0);
    EXPECT_EQ(ok.release(0), BoxAnswer::ok);
}

TEST(MessageBoxRaise, GivesInToAWindowThatKeepsCoveringIt) {
    RaisePolicy policy;
    EXPECT_TRUE(policy.covered(1000));   // covered once: back on top
    EXPECT_TRUE(policy.covered(5000));   // again, long after: back on top
    // Another window that raises itself whenever covered: a few rounds, then the box gives in.
    long long now = 10000;
    int raises = 0;
    for (int round = 0; round < 20; ++round, now += 5) raises += policy.covered(now);
    EXPECT_EQ(raises, RaisePolicy::contests);  // the first raise, then contests - 1 more
    EXPECT_FALSE(policy.covered(now + 5));
    // Once the contest is over, a cover much later raises it again.
    EXPECT_TRUE(policy.covered(now + 10000));
}

// The box never gives in for good: after a quiet moment it looks again. Each row is a cover (the
// answer: raise or not) or a look again (with what the box found there), then the moment at
// which it means to look again next (-1: none).
TEST(MessageBoxRaise, LooksAgainAfterAQuietMomentThatGrowsWhileTheContestGoesOn) {
    using Found = RaisePolicy::Found;
    enum What { cover, look };
    struct Step {
        long long at;
        What what;
        Found found;  // for a look
        bool raises;  // for a cover
        long long next_look;
    };
    const Step steps[] = {
        // Four raises of another window 120 ms apart (a user's clicks): the fourth wins.
        {1000, cover, {}, true, -1},
        {1120, cover, {}, true, -1},
        {1240, cover, {}, true, -1},
        {1360, cover, {}, false, 1760},
        // A cover meanwhile, again right after the last raise: the quiet moment starts again.
        {1480, cover, {}, false, 1880},
        // Quiet: the box takes its place back; nobody contests it.
        {1880, look, Found::taken_back, false, -1},
        // Long after, a contest that goes on: given in after three, the first look back is
        // lost at once, and so on, with twice the quiet moment each time, up to a bound.
        {9000, cover, {}, true, -1},
        {9010, cover, {}, true, -1},
        {9020, cover, {}, true, -1},
        {9030, cover, {}, false, 9430},
        {9430, look, Found::taken_back, false, -1},
        {9440, cover, {}, false, 10240},
        {10240, look, Found::taken_back, false, -1},
        {10250, cover, {}, false, 11850},
        {11850, look, Found::taken_back, false, -1},
        {11860, cover, {}, false, 15060},
        {15060, look, Found::taken_back, false, -1},
        {15070, cover, {}, false, 18270},
        // The window that holds the place insists on it too: the box leaves it and looks again
        // a quiet moment later; finding its place its own again, it stops looking.
        {18270, look, Found::withheld, false, 21470},
        {21470, look, Found::in_place, false, -1},
        // A cover long after the last raise is answered at once, and the next contest starts
        // with the first quiet moment again.
        {30000, cover, {}, true, -1},
        {30010, cover, {}, true, -1},
        {30020, cover, {}, true, -1},
        {30030, cover, {}, false, 30430},
    };
    RaisePolicy policy;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        if (step.what == cover)
            EXPECT_EQ(policy.covered(step.at), step.raises);
        else
            policy.looked_again(step.at, step.found);
        EXPECT_EQ(policy.look_again_at(), step.next_look);
    }
}

}  // namespace
}  // namespace tav::box
