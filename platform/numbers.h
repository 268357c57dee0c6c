#pragma once
// Number kinds and the rules by which computed values are stored: the 16-bit storing rule,
// the colour component conversion, and the conversions between numbers and text.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace tav {

// Every intermediate value of the editor's arithmetic: the x87 80-bit format.
using ext = long double;
static_assert(std::numeric_limits<long double>::digits == 64, "long double must have a 64-bit significand");

// Texts are byte strings of any length; any byte may occur.
using Text = std::string;

// 16-bit storing rule, case 1: a value computed from 16-bit integers and whole constants with
// + - * and negation is formed in 32 bits and its low 16 bits are kept.
constexpr int16_t wrap16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value))); }

// Nearest 32-bit integer, ties to even; NaN, infinities and values out of range give INT32_MIN.
int32_t round_single_to_int32(float value);
// 16-bit storing rule, case 2: to single precision, then round_single_to_int32, then the low
// 16 bits.
int16_t store16(ext value);

// Nearest 64-bit integer, ties to even, keeping the low bits of values up to 2^64; NaN and
// values out of range give 0x8000000000000000.
uint64_t round_extended_to_uint64(ext value);
// Colour component conversion: the low 32 bits of round_extended_to_uint64, signed.
int32_t colour_component(ext value);

// Text to number: decimal with sign, point and D/E exponent, blanks ignored, or &H/&O/&B based
// numbers. A based number too long for 64 bits raises 6 and gives 0.
ext text_to_number(ErrorModel& errors, std::string_view text);

// " 7", "-2", " 0": the sign byte (a space when not negative) and the digits.
Text integer16_to_text(int16_t value);
// The double text form: up to 16 significant digits, fixed or with a "D" exponent.
Text double_to_text(double value);
Text trim_leading_spaces(std::string_view text);

// Truth values are -1 and 0.
int32_t strings_equal(std::string_view a, std::string_view b);
int32_t strings_differ(std::string_view a, std::string_view b);
Text concatenate_strings(std::string_view a, std::string_view b);
// A one-byte text; a code outside 0 to 255 raises 5 and gives the empty text.
Text string_from_character_code(ErrorModel& errors, int32_t code);

ext abs_of_double(double value);
// Sine and cosine rounded to double; NaN for NaN or infinite arguments.
double sin(double value);
double cos(double value);

}  // namespace tav
