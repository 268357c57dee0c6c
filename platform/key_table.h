#pragma once
// Key codes and their translation into the {character, scan code} pairs of the key buffer.
// A key code is a character (0 to 255), an extended key as scan code * 256, or one of the
// codes above 65535 for the modifier, lock, Pause and Break keys.
#include <cstdint>
#include <optional>

namespace tav {

namespace key {
inline constexpr int32_t left_shift = 0x10000;
inline constexpr int32_t right_shift = 0x10001;
inline constexpr int32_t left_ctrl = 0x10002;
inline constexpr int32_t right_ctrl = 0x10003;
inline constexpr int32_t left_alt = 0x10004;
inline constexpr int32_t right_alt = 0x10005;
inline constexpr int32_t caps_lock = 0x10006;
inline constexpr int32_t num_lock = 0x10007;
inline constexpr int32_t scroll_lock = 0x10008;
inline constexpr int32_t pause = 0x10009;
inline constexpr int32_t break_key = 0x1000A;
inline constexpr int32_t last = break_key;

inline constexpr int32_t extended(int32_t scan) { return scan * 256; }
inline constexpr int32_t f1 = extended(59), f10 = extended(68), f11 = extended(133), f12 = extended(134);
inline constexpr int32_t home = extended(71), up = extended(72), page_up = extended(73), left = extended(75);
inline constexpr int32_t right = extended(77), end = extended(79), down = extended(80), page_down = extended(81);
inline constexpr int32_t insert = extended(82), del = extended(83);

// The modifier and lock keys, which never reach the key buffer.
inline constexpr bool is_modifier_or_lock(int32_t code) { return code >= left_shift && code <= scroll_lock; }
}  // namespace key

// One slot of the key buffer.
struct KeyPair {
    uint8_t character = 0;
    uint8_t scan = 0;
    bool operator==(const KeyPair&) const = default;
};

// Which column of the table applies; Alt wins over Ctrl, Ctrl over Shift.
struct ModifierState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The translation of one key code through the table, or nothing when its entry drops it.
std::optional<KeyPair> translate_key(int32_t code, ModifierState held);

// What the window library hands over, as key codes. A character arrives with the event's Ctrl
// and Shift state; a special key by freeglut's number. 0 means no key.
int32_t key_code_from_character(unsigned char character, bool ctrl, bool shift);
int32_t key_code_from_special(int glut_key);

}  // namespace tav
