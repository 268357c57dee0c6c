#pragma once
// The parts of the message box that need no X server: where the text and the buttons go, and
// how keys, clicks and the close button become an answer. The X11 box measures text with its
// font and feeds events in; everything here is plain arithmetic and state.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace tav::box {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct FontMetrics {
    int ascent = 0;
    int descent = 0;
};

// Width in pixels of a run of text in the box's font.
using MeasureText = std::function<int(std::string_view)>;

inline constexpr int margin = 16;          // around the text and below the buttons
inline constexpr int text_button_gap = 16; // between the last text line and the buttons
inline constexpr int button_gap = 10;      // between two buttons
inline constexpr int button_min_width = 80;
inline constexpr int button_padding_x = 12;
inline constexpr int button_padding_y = 6;
inline constexpr int min_width = 180;
// Room a window manager's title bar takes beside the title itself: its buttons and the padding
// around the label. icewm's bar holds the most: six icons and buttons of about 20 pixels each.
inline constexpr int title_bar_reserve = 148;

struct Button {
    BoxAnswer answer;
    std::string label;
    Rect rect;
};

struct Layout {
    int width = 0;
    int height = 0;
    int text_x = 0;
    int text_top = 0;      // top of the first line's cell
    int line_height = 0;
    int ascent = 0;        // baseline of a line, from the top of its cell
    std::vector<std::string> lines;  // as drawn: split at "\n", wrapped, cut to fit
    std::vector<Button> buttons;     // left to right; the first is the default
};

// The text's lines, split at every "\n"; an empty text is one empty line.
std::vector<std::string> split_lines(std::string_view text);

// Breaks one line into pieces no wider than `max_width`: after the last space that fits, or
// inside a word that is wider on its own (never inside a UTF-8 sequence). Each piece holds at
// least one character, so a very narrow width still makes progress.
std::vector<std::string> wrap_line(std::string_view line, int max_width, const MeasureText& measure);

// The box's size and the places of its text and buttons. The window stays within
// max_width x max_height: long lines wrap, and lines that still do not fit are left out (the
// buttons always stay visible). `title_width` is the title's width in a window manager's title
// font: the box is made wide enough (title_bar_reserve more) for the whole title to show.
Layout layout_box(std::string_view text, BoxButtons buttons, const MeasureText& measure, FontMetrics font,
                  int max_width, int max_height, int title_width = 0);

// The top-left corner that centres a window on the screen (never left of or above it).
std::pair<int, int> centred_origin(int width, int height, int screen_width, int screen_height);

// The keys the box knows, already told apart from the keyboard layout by the caller.
enum class Key { enter, space, tab, back_tab, escape, letter_y, letter_n, other };

// The box's key for a key press: the KeySym the keyboard layout gives it and the event's
// modifier state (Shift turns Tab back). Both Enter keys answer, the keypad's as well.
Key translate_key(unsigned long keysym, unsigned int modifiers);

// Focus, the pressed look and the answer. Yes/No: Yes has the focus first; Escape and the
// close button do nothing, as the user must choose. OK: Escape and the close button answer OK.
class Input {
public:
    explicit Input(BoxButtons buttons);

    std::optional<BoxAnswer> key(Key k);
    std::optional<BoxAnswer> close_button();
    // The left mouse button, with the index of the button under the pointer (-1 for none).
    void press(int index);
    void motion(int index);
    std::optional<BoxAnswer> release(int index);

    int focus() const { return focus_; }
    // The button drawn pressed now: held down with the pointer still over it; -1 for none.
    int shown_pressed() const { return pressed_ >= 0 && pressed_ == under_ ? pressed_ : -1; }

private:
    BoxAnswer answer_of(int index) const;

    BoxButtons buttons_;
    int count_;
    int focus_ = 0;
    int pressed_ = -1;
    int under_ = -1;
};

// Whether to raise the box again when another window covers it (or to take the keyboard focus
// back when another window took it: the same rules, a policy of its own). A window that also
// insists on staying on top (a second box shown at the same time among them) would otherwise
// trade places with it for ever; so when covers keep coming right after the box's own raises,
// it gives in for a while. It never gives in for good: a cover that comes long after its last
// raise is answered at once, and once the contest has been quiet for a moment the box looks
// again and takes its place back if it still lacks it (the window that won may never cover it
// again, or send it anything). Each time that place is lost again at once, the quiet moment
// doubles, up to a bound, so that a window or a window manager that keeps insisting meets the
// box ever more rarely.
class RaisePolicy {
public:
    static constexpr long long quick_ms = 250;          // a cover this soon after a raise is a contest
    static constexpr int contests = 3;                  // contests in a row before giving in
    static constexpr long long first_quiet_ms = 400;    // quiet after the last cover before looking again
    static constexpr long long longest_quiet_ms = 3200;

    // Called when the box is found covered, with a steady time in milliseconds.
    bool covered(long long now_ms);

    // When the box that gave in should look again (a steady time in milliseconds); -1 while it
    // holds its place or is answering covers itself.
    long long look_again_at() const { return look_again_ms_; }

    // What the box found when it looked again at look_again_at().
    enum class Found {
        in_place,   // it has its place: nothing to do
        taken_back, // it lacked its place and took it back
        withheld,   // it lacked its place but left it to a window that insists on it too
    };
    void looked_again(long long now_ms, Found found);

private:
    void raise_at(long long now_ms);

    long long last_raise_ms_ = 0;
    bool raised_ = false;
    int quick_ = 0;
    long long quiet_ms_ = first_quiet_ms;
    long long look_again_ms_ = -1;
};

}  // namespace tav::box
