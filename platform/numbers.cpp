#include "platform/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tav {

namespace {

// Nearest whole number, halves to even, in the argument's own format. v - floor(v) is exact
// for every binary float, so the comparison with 0.5 is exact too.
template <class F>
F round_half_even(F value) {
    F whole = std::floor(value);
    const F fraction = value - whole;
    if (fraction > F(0.5) || (fraction == F(0.5) && std::fmod(whole, F(2)) != 0)) whole += 1;
    return whole;
}

constexpr ext two_pow_63 = 9223372036854775808.0L;
constexpr uint64_t bit_63 = uint64_t{1} << 63;

}  // namespace

int32_t round_single_to_int32(float value) {
    if (!std::isfinite(value)) return INT32_MIN;
    // Every single is exact as a double, and so is its rounded value.
    const double rounded = round_half_even(static_cast<double>(value));
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

int16_t store16(ext value) {
    // Far beyond the 32-bit range the result is INT32_MIN, whose low 16 bits are 0; the test
    // also keeps the conversion to single inside the single range, and catches NaN.
    if (!(std::fabs(value) < 4294967296.0L)) return 0;
    return wrap16(round_single_to_int32(static_cast<float>(value)));
}

uint64_t round_extended_to_uint64(ext value) {
    if (std::isnan(value) || std::isinf(value)) return bit_63;
    if (value > 9223372036854775807.0L) {
        // Values from 2^63 up keep their low bits: subtract 2^63 (exact below 2^64, where the
        // spacing is 1), round, put bit 63 back.
        const ext rounded = round_half_even(value - two_pow_63);
        if (rounded >= two_pow_63) return bit_63;
        return static_cast<uint64_t>(static_cast<int64_t>(rounded)) | bit_63;
    }
    const ext rounded = round_half_even(value);
    if (rounded < -two_pow_63) return bit_63;
    return static_cast<uint64_t>(static_cast<int64_t>(rounded));
}

int32_t colour_component(ext value) {
    return static_cast<int32_t>(static_cast<uint32_t>(round_extended_to_uint64(value)));
}

// ---------------------------------------------------------------------------------------------
// Text to number

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_exponent_mark(unsigned char c) { return c == 'D' || c == 'd' || c == 'E' || c == 'e'; }

// The largest extended value is about 1.19e4932 and the smallest (subnormal) about 3.65e-4951,
// so a value of 10^4933 or more is an infinity and one below 10^-4951 rounds to zero.
constexpr int64_t decimal_top_overflow = 4933;
constexpr int64_t decimal_top_underflow = -4951;
constexpr int64_t max_exponent_digits = 18;
constexpr size_t max_exact_digits = 18;

// &H, &O, &B: digits shifted into 64 bits; too many significant digits is error 6 and 0.
ext based_number(ErrorModel& errors, std::string_view rest) {
    if (rest.size() < 2) return 0;
    unsigned shift;
    size_t limit;
    switch (rest[0]) {
    case 'H': case 'h': shift = 4; limit = 16; break;
    case 'O': case 'o': shift = 3; limit = 22; break;
    case 'B': case 'b': shift = 1; limit = 64; break;
    default: return 0;
    }
    const unsigned base = 1u << shift;
    uint64_t value = 0;
    size_t counted = 0;
    unsigned first = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        unsigned digit;
        if (is_digit(c)) digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else break;
        if (digit >= base) break;
        if (counted == 0 && digit == 0) continue;  // leading zeros are not counted
        if (counted == 0) first = digit;
        ++counted;
        // 22 octal digits hold 66 bits: only a leading 1 keeps them within 64.
        if (counted > limit || (shift == 3 && counted == limit && first != 1)) {
            errors.raise_runtime_error(error::overflow);
            return 0;
        }
        value = (value << shift) | digit;
    }
    return static_cast<ext>(static_cast<int64_t>(value));
}

// digits: the significant digits, without leading or trailing zeros (at least one);
// the value is digits * 10^scale, rounded to the nearest extended value.
ext decimal_value(const std::string& digits, int64_t scale) {
    const auto count = static_cast<int64_t>(digits.size());
    if (scale >= 0 && count + scale <= static_cast<int64_t>(max_exact_digits)) {
        // Below 10^18 < 2^64: exact in 64-bit integers and in the 64-bit significand.
        uint64_t whole = 0;
        for (char c : digits) whole = whole * 10 + static_cast<unsigned>(c - '0');
        for (int64_t i = 0; i < scale; ++i) whole *= 10;
        return static_cast<ext>(whole);
    }
    // The value lies in [10^(top-1), 10^top).
    const int64_t top = count + scale;
    if (top > decimal_top_overflow) return std::numeric_limits<ext>::infinity();
    if (top <= decimal_top_underflow) return 0;
    // glibc's strtold rounds correctly to nearest for any number of digits. The text has no
    // decimal point, so the locale cannot change its reading.
    std::string normalised = digits;
    normalised += 'e';
    normalised += std::to_string(scale);
    const int saved_errno = errno;
    const ext value = std::strtold(normalised.c_str(), nullptr);
    errno = saved_errno;  // ERANGE for subnormal and infinite results is expected here
    return value;
}

enum class ScanState { start, mantissa, fraction, exponent_mark, exponent };

}  // namespace

ext text_to_number(ErrorModel& errors, std::string_view text) {
    ScanState state = ScanState::start;
    bool negative = false;
    std::string digits;            // significant mantissa digits, from the first non-zero one
    int64_t fraction_digits = 0;   // every digit read after the point, zeros included
    bool exponent_negative = false;
    int64_t exponent = 0;
    int64_t exponent_digits = 0;   // significant exponent digits

    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_blank(c)) continue;
        bool ends = false;
        switch (state) {
        case ScanState::start:
            if (c == '-') { negative = true; state = ScanState::mantissa; }
            else if (c == '+') state = ScanState::mantissa;
            else if (is_digit(c)) { if (c != '0' || !digits.empty()) digits += static_cast<char>(c); state = ScanState::mantissa; }
            else if (c == '.') state = ScanState::fraction;
            else if (is_exponent_mark(c)) state = ScanState::exponent_mark;
            else if (c == '&') return based_number(errors, text.substr(i + 1));
            else ends = true;
            break;
        case ScanState::mantissa:
            if (is_digit(c)) { if (c != '0' || !digits.empty()) digits += static_cast<char>(c); }
            else if (c == '.') state = ScanState::fraction;
            else if (is_exponent_mark(c)) state = ScanState::exponent_mark;
            else ends = true;
            break;
        case ScanState::fraction:
            if (is_digit(c)) {
                if (c != '0' || !digits.empty()) digits += static_cast<char>(c);
                ++fraction_digits;
            } else if (is_exponent_mark(c)) state = ScanState::exponent_mark;
            else ends = true;
            break;
        case ScanState::exponent_mark:
        case ScanState::exponent:
            if (state == ScanState::exponent_mark && (c == '-' || c == '+')) {
                exponent_negative = c == '-';
                state = ScanState::exponent;
            } else if (is_digit(c)) {
                state = ScanState::exponent;
                if (exponent_digits == 0 && c == '0') break;  // leading zeros are skipped
                if (exponent_digits == max_exponent_digits) { ends = true; break; }
                exponent = exponent * 10 + (c - '0');
                ++exponent_digits;
            } else ends = true;
            break;
        }
        if (ends) break;
    }

    // No non-zero mantissa digit: 0, never -0, whatever the sign and exponent.
    if (digits.empty()) return 0;
    // Trailing zeros only move the decimal exponent.
    const size_t last = digits.find_last_not_of('0');
    const auto trailing = static_cast<int64_t>(digits.size() - 1 - last);
    digits.resize(last + 1);
    // |exponent| < 10^18 and the digit counts are bounded by the text's length: no overflow.
    const int64_t scale = (exponent_negative ? -exponent : exponent) - fraction_digits + trailing;
    const ext magnitude = decimal_value(digits, scale);
    return negative ? -magnitude : magnitude;
}

// ---------------------------------------------------------------------------------------------
// Numbers to text

Text integer16_to_text(int16_t value) {
    const int32_t wide = value;
    Text text(1, wide < 0 ? '-' : ' ');
    text += std::to_string(wide < 0 ? -wide : wide);
    return text;
}

namespace {

// The significant digits of |value| rounded to `count` digits, and the power of ten of the
// first one, from printf's exact and correctly rounded %e form. Only the digits are taken,
// so the locale's decimal point does not matter.
void decimal_digits(double magnitude, int count, std::string& digits, int& power) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", count - 1, magnitude);
    digits.clear();
    const char* p = buffer;
    for (; *p != '\0' && *p != 'e'; ++p)
        if (is_digit(static_cast<unsigned char>(*p))) digits += *p;
    power = (*p == 'e') ? std::atoi(p + 1) : 0;
}

}  // namespace

Text double_to_text(double value) {
    if (value == 0) return " 0";
    if (std::isnan(value)) return " nan";
    const char sign = std::signbit(value) ? '-' : ' ';
    if (std::isinf(value)) return Text(1, sign) + "inf";

    std::string digits;
    int power;
    decimal_digits(std::fabs(value), 16, digits, power);
    if (digits.size() == 16 && digits[15] == '9') {
        // A 9 in the 16th place is taken as noise: 15 digits of the value itself, then a 0.
        decimal_digits(std::fabs(value), 15, digits, power);
        digits += '0';
    }
    digits.resize(digits.find_last_not_of('0') + 1);
    const int n = static_cast<int>(digits.size());

    Text text(1, sign);
    if (power >= 16 || power - n < -17) {
        text += digits[0];
        if (n > 1) {
            text += '.';
            text.append(digits, 1, std::string::npos);
        }
        text += 'D';
        text += power < 0 ? '-' : '+';
        const int magnitude = power < 0 ? -power : power;
        if (magnitude < 10) text += '0';
        text += std::to_string(magnitude);
        return text;
    }
    if (power >= 0) {
        const int whole = power + 1;
        if (n <= whole) {
            text += digits;
            text.append(static_cast<size_t>(whole - n), '0');
        } else {
            text.append(digits, 0, static_cast<size_t>(whole));
            text += '.';
            text.append(digits, static_cast<size_t>(whole), std::string::npos);
        }
    } else {
        text += '.';
        text.append(static_cast<size_t>(-power - 1), '0');
        text += digits;
    }
    return text;
}

Text trim_leading_spaces(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    return Text(text.substr(first));
}

// ---------------------------------------------------------------------------------------------
// Texts

int32_t strings_equal(std::string_view a, std::string_view b) { return a == b ? -1 : 0; }
int32_t strings_differ(std::string_view a, std::string_view b) { return a != b ? -1 : 0; }

Text concatenate_strings(std::string_view a, std::string_view b) {
    Text text;
    text.reserve(a.size() + b.size());
    text.append(a);
    text.append(b);
    return text;
}

Text string_from_character_code(ErrorModel& errors, int32_t code) {
    if (code < 0 || code > 255) {
        errors.raise_runtime_error(error::illegal_function_call);
        return Text();
    }
    return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

// ---------------------------------------------------------------------------------------------
// Arithmetic functions

ext abs_of_double(double value) { return static_cast<ext>(std::fabs(value)); }

double sin(double value) {
    if (!std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
    return std::sin(value);
}

double cos(double value) {
    if (!std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
    return std::cos(value);
}

}  // namespace tav
