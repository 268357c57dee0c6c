/*
 * Turns key events from freeglut into the program's key codes and then into {character, scan code}
 * pairs for the key buffer. The two key_code_from_* functions produce a code: a character from 0
 * to 255, an extended key as scan * 256, or a modifier code above 65535. translate_key then looks
 * that code up in a 512-row table that is built at compile time. Rows 0 to 255 are indexed by
 * character and rows 256 to 511 by 256 + scan code. Each row gives one result for each modifier
 * column.
 */
#include "platform/key_table.h"

#include <array>

#include <GL/freeglut.h>  // the special-key numbers only

namespace tav {

namespace {

// An entry with any of bits 8 to 15 set is an extended key with that scan code; any other
// non-zero entry is a character; 0 drops the key.
constexpr int32_t ext(int32_t scan) { return scan * 256; }

// One row of the table; the four entry fields share the encoding described just above ext.
struct Row {
    int32_t row;  // a character code, or 256 + scan code for an extended key
    // The scan code paired with a character entry; 0 on a character row means translate_key passes
    // the character through without looking at any column.
    uint8_t scan;
    // One column per modifier; translate_key picks exactly one of them, and a 0 drops the key.
    int32_t plain, shift, ctrl, alt;
};

// Scan codes are those of the US-layout key that carries the character. Every row not
// listed has scan code 0: the character passes through unchanged.
constexpr Row rows[] = {
    // row  scan plain Shift    Ctrl      Alt
    {8,     14, 8,    8,       127,      ext(14)},  // Backspace
    {9,     15, 9,    ext(15), ext(148), 0},        // Tab
    {13,    28, 13,   13,      10,       0},        // Enter
    {27,     1, 27,   27,      27,       0},        // Esc
    {' ',   57, ' ',  ' ',     ' ',      0},        // space
    {'!',    2, '!',  '!',  0,       ext(120)},
    {'"',   40, '"',  '"',  0,       ext(40)},
    {'#',    4, '#',  '#',  0,       ext(122)},
    {'$',    5, '$',  '$',  0,       ext(123)},
    {'%',    6, '%',  '%',  0,       ext(124)},
    {'&',    8, '&',  '&',  0,       ext(126)},
    {'\'',  40, '\'', '\'', 0,       ext(40)},
    {'(',   10, '(',  '(',  0,       ext(128)},
    {')',   11, ')',  ')',  0,       ext(129)},
    {'*',    9, '*',  '*',  0,       ext(127)},
    {'+',   13, '+',  '+',  0,       ext(131)},
    {',',   51, ',',  ',',  0,       ext(51)},
    {'-',   12, '-',  '-',  31,      ext(130)},
    {'.',   52, '.',  '.',  0,       ext(52)},
    {'/',   53, '/',  '/',  0,       ext(53)},
    {'0',   11, '0',  '0',  0,       ext(129)},
    {'1',    2, '1',  '1',  0,       ext(120)},
    {'2',    3, '2',  '2',  ext(3),  ext(121)},
    {'3',    4, '3',  '3',  0,       ext(122)},
    {'4',    5, '4',  '4',  0,       ext(123)},
    {'5',    6, '5',  '5',  0,       ext(124)},
    {'6',    7, '6',  '6',  30,      ext(125)},
    {'7',    8, '7',  '7',  0,       ext(126)},
    {'8',    9, '8',  '8',  0,       ext(127)},
    {'9',   10, '9',  '9',  0,       ext(128)},
    {':',   39, ':',  ':',  0,       ext(39)},
    {';',   39, ';',  ';',  0,       ext(39)},
    {'<',   51, '<',  '<',  0,       ext(51)},
    {'=',   13, '=',  '=',  0,       ext(131)},
    {'>',   52, '>',  '>',  0,       ext(52)},
    {'?',   53, '?',  '?',  0,       ext(53)},
    {'@',    3, '@',  '@',  ext(3),  ext(121)},
    {'A',   30, 'A',  'A',  1,       ext(30)},
    {'B',   48, 'B',  'B',  2,       ext(48)},
    {'C',   46, 'C',  'C',  3,       ext(46)},
    {'D',   32, 'D',  'D',  4,       ext(32)},
    {'E',   18, 'E',  'E',  5,       ext(18)},
    {'F',   33, 'F',  'F',  6,       ext(33)},
    {'G',   34, 'G',  'G',  7,       ext(34)},
    {'H',   35, 'H',  'H',  8,       ext(35)},
    {'I',   23, 'I',  'I',  9,       ext(23)},
    {'J',   36, 'J',  'J',  10,      ext(36)},
    {'K',   37, 'K',  'K',  11,      ext(37)},
    {'L',   38, 'L',  'L',  12,      ext(38)},
    {'M',   50, 'M',  'M',  13,      ext(50)},
    {'N',   49, 'N',  'N',  14,      ext(49)},
    {'O',   24, 'O',  'O',  15,      ext(24)},
    {'P',   25, 'P',  'P',  16,      ext(25)},
    {'Q',   16, 'Q',  'Q',  17,      ext(16)},
    {'R',   19, 'R',  'R',  18,      ext(19)},
    {'S',   31, 'S',  'S',  19,      ext(31)},
    {'T',   20, 'T',  'T',  20,      ext(20)},
    {'U',   22, 'U',  'U',  21,      ext(22)},
    {'V',   47, 'V',  'V',  22,      ext(47)},
    {'W',   17, 'W',  'W',  23,      ext(17)},
    {'X',   45, 'X',  'X',  24,      ext(45)},
    {'Y',   21, 'Y',  'Y',  25,      ext(21)},
    {'Z',   44, 'Z',  'Z',  26,      ext(44)},
    {'[',   26, '[',  '[',  27,      ext(26)},
    {'\\',  43, '\\', '\\', 28,      ext(43)},
    {']',   27, ']',  ']',  29,      ext(27)},
    {'^',    7, '^',  '^',  30,      ext(125)},
    {'_',   12, '_',  '_',  31,      ext(130)},
    {'`',   41, '`',  '`',  0,       ext(41)},
    {'a',   30, 'a',  'a',  1,       ext(30)},
    {'b',   48, 'b',  'b',  2,       ext(48)},
    {'c',   46, 'c',  'c',  3,       ext(46)},
    {'d',   32, 'd',  'd',  4,       ext(32)},
    {'e',   18, 'e',  'e',  5,       ext(18)},
    {'f',   33, 'f',  'f',  6,       ext(33)},
    {'g',   34, 'g',  'g',  7,       ext(34)},
    {'h',   35, 'h',  'h',  8,       ext(35)},
    {'i',   23, 'i',  'i',  9,       ext(23)},
    {'j',   36, 'j',  'j',  10,      ext(36)},
    {'k',   37, 'k',  'k',  11,      ext(37)},
    {'l',   38, 'l',  'l',  12,      ext(38)},
    {'m',   50, 'm',  'm',  13,      ext(50)},
    {'n',   49, 'n',  'n',  14,      ext(49)},
    {'o',   24, 'o',  'o',  15,      ext(24)},
    {'p',   25, 'p',  'p',  16,      ext(25)},
    {'q',   16, 'q',  'q',  17,      ext(16)},
    {'r',   19, 'r',  'r',  18,      ext(19)},
    {'s',   31, 's',  's',  19,      ext(31)},
    {'t',   20, 't',  't',  20,      ext(20)},
    {'u',   22, 'u',  'u',  21,      ext(22)},
    {'v',   47, 'v',  'v',  22,      ext(47)},
    {'w',   17, 'w',  'w',  23,      ext(17)},
    {'x',   45, 'x',  'x',  24,      ext(45)},
    {'y',   21, 'y',  'y',  25,      ext(21)},
    {'z',   44, 'z',  'z',  26,      ext(44)},
    {'{',   26, '{',  '{',  27,      ext(26)},
    {'|',   43, '|',  '|',  28,      ext(43)},
    {'}',   27, '}',  '}',  29,      ext(27)},
    {'~',   41, '~',  '~',  0,       ext(41)},

    // Extended keys: row 256 + scan code.
    {256 + 59, 59, ext(59), ext(84), ext(94),  ext(104)},  // F1
    {256 + 60, 60, ext(60), ext(85), ext(95),  ext(105)},  // F2
    {256 + 61, 61, ext(61), ext(86), ext(96),  ext(106)},  // F3
    {256 + 62, 62, ext(62), ext(87), ext(97),  ext(107)},  // F4
    {256 + 63, 63, ext(63), ext(88), ext(98),  ext(108)},  // F5
    {256 + 64, 64, ext(64), ext(89), ext(99),  ext(109)},  // F6
    {256 + 65, 65, ext(65), ext(90), ext(100), ext(110)},  // F7
    {256 + 66, 66, ext(66), ext(91), ext(101), ext(111)},  // F8
    {256 + 67, 67, ext(67), ext(92), ext(102), ext(112)},  // F9
    {256 + 68, 68, ext(68), ext(93), ext(103), ext(113)},  // F10
    {256 + 71, 71, ext(71), ext(71), ext(119), ext(151)},  // Home
    {256 + 72, 72, ext(72), ext(72), ext(141), ext(152)},  // Up
    {256 + 73, 73, ext(73), ext(73), ext(132), ext(153)},  // Page Up
    {256 + 75, 75, ext(75), ext(75), ext(115), ext(155)},  // Left
    {256 + 77, 77, ext(77), ext(77), ext(116), ext(157)},  // Right
    {256 + 79, 79, ext(79), ext(79), ext(117), ext(159)},  // End
    {256 + 80, 80, ext(80), ext(80), ext(145), ext(160)},  // Down
    {256 + 81, 81, ext(81), ext(81), ext(118), ext(161)},  // Page Down
    {256 + 82, 82, ext(82), ext(82), ext(146), ext(162)},  // Insert
    {256 + 83, 83, ext(83), ext(83), ext(147), ext(163)},  // Delete
    {256 + 133, 87, ext(133), ext(133), ext(137), ext(139)},  // F11
    {256 + 134, 88, ext(134), ext(134), ext(138), ext(140)},  // F12
};

// Every one of the 512 slots first gets an empty row whose row field equals its index, and then
// each listed row overwrites the slot named by its row field.
constexpr std::array<Row, 512> make_table() {
    std::array<Row, 512> table{};
    for (int32_t i = 0; i < 512; ++i) table[static_cast<size_t>(i)] = Row{i, 0, 0, 0, 0, 0};
    for (const Row& r : rows) table[static_cast<size_t>(r.row)] = r;
    return table;
}

// Built once during compilation, so lookups never pay for building the table.
constexpr std::array<Row, 512> table = make_table();

}  // namespace

// Works out a table index from the code, handles rows the table does not list, and otherwise
// decodes the entry in the column chosen by the held modifiers.
std::optional<KeyPair> translate_key(int32_t code, ModifierState held) {
    int32_t index;
    // Characters index the first half of the table directly.
    if (code >= 0 && code < 256) {
        index = code;
        // An unlisted character, such as 'é' (233), comes back as {233, 0} whatever modifiers are
        // held.
        if (table[static_cast<size_t>(index)].scan == 0) return KeyPair{static_cast<uint8_t>(code), 0};
    } else if (code >= 256 && code < 65536 && code % 256 == 0) {
        // Extended codes index the second half of the table; for example, key::up is 72 * 256 =
        // 18432, which gives index 256 + 72 = 328.
        index = 256 + code / 256;
        // An unlisted extended key keeps its scan code: 90 * 256 gives {0, 90}.
        if (table[static_cast<size_t>(index)].plain == 0) return KeyPair{0, static_cast<uint8_t>(code / 256)};
    } else {
        return std::nullopt;  // not a key of the table (modifier, lock, Pause, Break)
    }
    const Row& r = table[static_cast<size_t>(index)];
    // Alt wins over Ctrl and Ctrl over Shift, so holding Ctrl+Shift on 'a' reads the ctrl column
    // and gives 1.
    const int32_t entry = held.alt ? r.alt : held.ctrl ? r.ctrl : held.shift ? r.shift : r.plain;
    // Zero entries drop the key, as with Alt+Tab or Ctrl+'!'.
    if (entry == 0) return std::nullopt;
    // An extended entry gives a zero character with the entry's scan code; Shift+F1 is ext(84),
    // which gives {0, 84}.
    if (entry & 0xFF00) return KeyPair{0, static_cast<uint8_t>(entry / 256)};
    // A character entry is paired with the row's own scan code: Ctrl+'a' gives {1, 30}, and
    // Ctrl+Backspace gives {127, 14} because 127 has no bits in 8 to 15.
    return KeyPair{static_cast<uint8_t>(entry), r.scan};
}

// Undoes the control codes that freeglut reports under Ctrl, so that translate_key finds the
// letter's row and applies its ctrl column itself.
int32_t key_code_from_character(unsigned char character, bool ctrl, bool shift) {
    if (character == 127) return key::del;  // freeglut's report of the Delete key
    if (ctrl) {
        // Ctrl turns letters into control codes; the table wants the letter back.
        if (character == 10) return 13;
        // Shift picks the upper-case row. For example, 3 with Shift gives 3 + 64 = 'C', and
        // without Shift it gives 3 + 96 = 'c'; both rows have 3 in their ctrl column.
        if (character >= 1 && character <= 26) return character + (shift ? 64 : 96);
    }
    // Characters outside these cases are used unchanged as the key code.
    return character;
}

// Maps freeglut's special-key numbers onto the extended codes that match the table's extended
// rows, or onto the modifier codes.
int32_t key_code_from_special(int glut_key) {
    switch (glut_key) {
    case GLUT_KEY_F1: case GLUT_KEY_F2: case GLUT_KEY_F3: case GLUT_KEY_F4: case GLUT_KEY_F5:
    case GLUT_KEY_F6: case GLUT_KEY_F7: case GLUT_KEY_F8: case GLUT_KEY_F9: case GLUT_KEY_F10:
        // Relies on freeglut numbering F1 to F10 consecutively. F3 is two steps past F1, so it
        // gives key::f1 + 2 * 256, which is 61 * 256, the F3 row.
        return key::f1 + (glut_key - GLUT_KEY_F1) * 256;
    // F11 and F12 use codes 133 and 134, which are the table's extended rows 256 + 133 and 256 +
    // 134 even though those rows carry scan codes 87 and 88.
    case GLUT_KEY_F11: return key::f11;
    case GLUT_KEY_F12: return key::f12;
    case GLUT_KEY_LEFT: return key::left;
    case GLUT_KEY_UP: return key::up;
    case GLUT_KEY_RIGHT: return key::right;
    case GLUT_KEY_DOWN: return key::down;
    case GLUT_KEY_HOME: return key::home;
    case GLUT_KEY_END: return key::end;
    case GLUT_KEY_PAGE_UP: return key::page_up;
    case GLUT_KEY_PAGE_DOWN: return key::page_down;
    case GLUT_KEY_INSERT: return key::insert;
    case GLUT_KEY_DELETE: return key::del;
    // The modifier codes lie above 65535, so translate_key returns nothing for them, and
    // key::is_modifier_or_lock recognises them.
    case GLUT_KEY_SHIFT_L: return key::left_shift;
    case GLUT_KEY_SHIFT_R: return key::right_shift;
    case GLUT_KEY_CTRL_L: return key::left_ctrl;
    case GLUT_KEY_CTRL_R: return key::right_ctrl;
    case GLUT_KEY_ALT_L: return key::left_alt;
    case GLUT_KEY_ALT_R: return key::right_alt;
    default: return 0;  // keypad 5 with Num Lock off (Begin), Num Lock, Super, ...
    }
}

}  // namespace tav
