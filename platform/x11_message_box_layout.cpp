/*
 * Works out the message box's layout and input without touching an X server. Text is split at
 * newlines, each line is wrapped by measuring ever longer prefixes through the caller's
 * MeasureText, and layout_box then cuts the lines to the height available and centres one row of
 * equal-width buttons below them. translate_key turns KeySyms into Keys, and Input turns those
 * keys and pointer presses into focus moves and an answer. RaisePolicy uses the times of covers to
 * decide whether to raise the box again or give in for a doubling quiet spell.
 */
#include "platform/x11_message_box_layout.h"

#include <algorithm>

#include <X11/X.h>
#include <X11/keysym.h>

namespace tav::box {

// A trailing newline leaves a final empty line, so "a\nb\n" gives "a", "b" and "".
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (;;) {
        const size_t cut = text.find('\n');
        lines.emplace_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return lines;
        text.remove_prefix(cut + 1);
    }
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the longest prefix of `line` (ending on a character boundary) that fits; at
// least one whole character.
size_t fitting_prefix(std::string_view line, int max_width, const MeasureText& measure) {
    // The first whole character counts as fitting even when it alone is too wide; this guarantees
    // that wrap_line always makes progress.
    size_t first = 1;
    while (first < line.size() && continuation_byte(line[first])) ++first;
    size_t fits = first;
    // Only character boundaries are tried, and the loop stops at the first prefix that is too
    // wide, on the assumption that width grows with length.
    for (size_t end = first + 1; end <= line.size(); ++end) {
        if (end < line.size() && continuation_byte(line[end])) continue;
        if (measure(line.substr(0, end)) > max_width) break;
        fits = end;
    }
    return fits;
}

}  // namespace

std::vector<std::string> wrap_line(std::string_view line, int max_width, const MeasureText& measure) {
    std::vector<std::string> pieces;
    while (!line.empty() && measure(line) > max_width) {
        const size_t fits = fitting_prefix(line, max_width, measure);
        // Prefer to break after a space; the space itself goes nowhere.
        const size_t space = line.substr(0, fits + 1).find_last_of(' ');
        // A space at 0 would make an empty piece, so the code cuts inside the word instead.
        if (space != std::string_view::npos && space > 0) {
            pieces.emplace_back(line.substr(0, space));
            line.remove_prefix(space + 1);
        } else {
            pieces.emplace_back(line.substr(0, fits));
            line.remove_prefix(fits);
        }
    }
    // An empty line still yields one empty piece, so a blank line keeps its height.
    if (!line.empty() || pieces.empty()) pieces.emplace_back(line);
    return pieces;
}

Layout layout_box(std::string_view text, BoxButtons buttons, const MeasureText& measure, FontMetrics font,
                  int max_width, int max_height, int title_width) {
    Layout out;
    // Keeping ascent at least 1 keeps line_height positive for the division that fits the lines.
    out.ascent = std::max(font.ascent, 1);
    out.line_height = out.ascent + std::max(font.descent, 0);

    if (buttons == BoxButtons::ok) {
        out.buttons.push_back({BoxAnswer::ok, "OK", {}});
    } else {
        out.buttons.push_back({BoxAnswer::yes, "Yes", {}});
        out.buttons.push_back({BoxAnswer::no, "No", {}});
    }
    const int button_height = out.line_height + 2 * button_padding_y;
    int button_width = button_min_width;
    // Every button takes the widest width. For Yes/No with labels 20 pixels wide, 20 + 24 is less
    // than 80, so each is 80 and the row is 2·80 + 10 = 170.
    for (const Button& b : out.buttons) button_width = std::max(button_width, measure(b.label) + 2 * button_padding_x);
    const int count = static_cast<int>(out.buttons.size());
    const int row_width = count * button_width + (count - 1) * button_gap;

    // The text may use the full width of the button row even when max_width is narrower.
    const int text_room = std::max(max_width - 2 * margin, row_width);
    int text_width = 0;
    for (const std::string& line : split_lines(text))
        for (std::string& piece : wrap_line(line, text_room, measure)) {
            text_width = std::max(text_width, measure(piece));
            out.lines.push_back(std::move(piece));
        }

    const int fixed_height = 2 * margin + text_button_gap + button_height;
    // With max_height 200, line_height 15 and button_height 27, the fixed part is 32 + 16 + 27 =
    // 75, so (200 − 75) / 15 gives 8 lines; at least one line always stays.
    const int room_lines = std::max(1, (max_height - fixed_height) / out.line_height);
    if (static_cast<int>(out.lines.size()) > room_lines) out.lines.resize(static_cast<size_t>(room_lines));

    out.width = std::max({min_width, text_width + 2 * margin, row_width + 2 * margin});
    // A title bar cut to "Unhan...or #76" hides what the box is about; the box grows for it,
    // but never past the room the screen gives.
    if (title_width > 0) out.width = std::max(out.width, std::min(title_width + title_bar_reserve, max_width));
    out.text_x = margin;
    out.text_top = margin;
    const int button_top = margin + static_cast<int>(out.lines.size()) * out.line_height + text_button_gap;
    out.height = button_top + button_height + margin;
    // Centres the button row, rounding down.
    int x = (out.width - row_width) / 2;
    for (Button& b : out.buttons) {
        b.rect = {x, button_top, button_width, button_height};
        x += button_width + button_gap;
    }
    return out;
}

std::pair<int, int> centred_origin(int width, int height, int screen_width, int screen_height) {
    return {std::max(0, (screen_width - width) / 2), std::max(0, (screen_height - height) / 2)};
}

Key translate_key(unsigned long keysym, unsigned int modifiers) {
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter: return Key::enter;
    case XK_space: return Key::space;
    // Some layouts report Shift+Tab as ISO_Left_Tab rather than as Tab with Shift held, so both
    // forms are handled.
    case XK_Tab: return (modifiers & ShiftMask) ? Key::back_tab : Key::tab;
    case XK_ISO_Left_Tab: return Key::back_tab;
    case XK_Escape: return Key::escape;
    case XK_y:
    case XK_Y: return Key::letter_y;
    case XK_n:
    case XK_N: return Key::letter_n;
    default: return Key::other;
    }
}

// Indices follow layout_box's button order, so index 0 is Yes or OK.
Input::Input(BoxButtons buttons) : buttons_(buttons), count_(buttons == BoxButtons::ok ? 1 : 2) {}

BoxAnswer Input::answer_of(int index) const {
    if (buttons_ == BoxButtons::ok) return BoxAnswer::ok;
    return index == 0 ? BoxAnswer::yes : BoxAnswer::no;
}

std::optional<BoxAnswer> Input::key(Key k) {
    switch (k) {
    case Key::enter:
    case Key::space: return answer_of(focus_);
    // Focus wraps around; with two buttons, Tab and Shift+Tab both toggle it.
    case Key::tab: focus_ = (focus_ + 1) % count_; return std::nullopt;
    case Key::back_tab: focus_ = (focus_ + count_ - 1) % count_; return std::nullopt;
    case Key::escape: return close_button();
    case Key::letter_y:
        if (buttons_ == BoxButtons::yes_no) return BoxAnswer::yes;
        return std::nullopt;
    case Key::letter_n:
        if (buttons_ == BoxButtons::yes_no) return BoxAnswer::no;
        return std::nullopt;
    case Key::other: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<BoxAnswer> Input::close_button() {
    if (buttons_ == BoxButtons::ok) return BoxAnswer::ok;
    return std::nullopt;
}

void Input::press(int index) {
    // A press off every button clears the press and leaves the focus unchanged.
    pressed_ = index >= 0 && index < count_ ? index : -1;
    under_ = pressed_;
    if (pressed_ >= 0) focus_ = pressed_;
}

void Input::motion(int index) { under_ = index; }

std::optional<BoxAnswer> Input::release(int index) {
    const int pressed = pressed_;
    pressed_ = -1;
    under_ = -1;
    // The answer comes only from a release over the pressed button; dragging off before releasing
    // cancels the click.
    if (pressed >= 0 && index == pressed) return answer_of(pressed);
    return std::nullopt;
}

bool RaisePolicy::covered(long long now_ms) {
    // With raises at 0, 100 and 200 ms, each followed by a quick cover, quick_ reaches 3 at a
    // cover at 300. The box then gives in and looks again at 700.
    if (raised_ && now_ms - last_raise_ms_ < quick_ms) {
        ++quick_;
    } else {
        // The box held its place for a while: whatever it met before is over.
        quick_ = 0;
        quiet_ms_ = first_quiet_ms;
    }
    if (quick_ >= contests) {
        look_again_ms_ = now_ms + quiet_ms_;  // every cover meanwhile moves the moment on
        return false;
    }
    raise_at(now_ms);
    return true;
}

void RaisePolicy::looked_again(long long now_ms, Found found) {
    switch (found) {
    case Found::in_place: look_again_ms_ = -1; break;
    case Found::taken_back:
        raise_at(now_ms);
        // Lost again at once, and the box gives in again, for twice as long.
        quick_ = contests - 1;
        quiet_ms_ = std::min(quiet_ms_ * 2, longest_quiet_ms);
        break;
    // The box stays yielded and looks again after the same quiet spell.
    case Found::withheld: look_again_ms_ = now_ms + quiet_ms_; break;
    }
}

void RaisePolicy::raise_at(long long now_ms) {
    raised_ = true;
    last_raise_ms_ = now_ms;
    // Any pending look again is dropped, because the box holds its place again.
    look_again_ms_ = -1;
}

}  // namespace tav::box
