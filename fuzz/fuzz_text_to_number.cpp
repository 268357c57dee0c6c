// Arbitrary bytes through text_to_number, the storing rules and the double text form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/numbers.h"

namespace {

class SilentBox final : public tav::MessageBox {
public:
    tav::BoxAnswer show(const std::string&, const std::string&, tav::BoxButtons) override {
        return tav::BoxAnswer::yes;
    }
};

class AbortingProcess final : public tav::ProcessControl {
public:
    [[noreturn]] void end_process(int) override { std::abort(); }
};

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "invariant broken: %s; text (%zu bytes): \"", what, text.size());
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '"' && c != '\\') std::fputc(c, stderr);
        else std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool same(tav::ext a, tav::ext b) { return a == b && std::signbit(a) == std::signbit(b); }

// An optional sign, digits with at most one point (at least one digit), and an optional e/E
// exponent with an optional sign and 1 to 18 digits: the syntax strtold reads the same way.
bool plain_decimal(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    size_t mantissa_digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (is_digit(static_cast<unsigned char>(t[i]))) ++mantissa_digits;
        else if (t[i] == '.' && !point) point = true;
        else break;
    }
    if (mantissa_digits == 0) return false;
    if (i == t.size()) return true;
    if (t[i] != 'e' && t[i] != 'E') return false;
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    const size_t exponent_start = i;
    while (i < t.size() && is_digit(static_cast<unsigned char>(t[i]))) ++i;
    const size_t exponent_digits = i - exponent_start;
    return i == t.size() && exponent_digits >= 1 && exponent_digits <= 18;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SilentBox box;
    AbortingProcess process;
    tav::ErrorModel errors{box, process};

    const tav::ext value = tav::text_to_number(errors, text);

    // Errors: only 6, only for a based number, and then the value 0.
    size_t first = 0;
    while (first < size && (text[first] == ' ' || text[first] == '\t')) ++first;
    const bool based = first < size && text[first] == '&';
    if (errors.error_pending()) {
        if (errors.pending_error() != tav::error::overflow) fail("an error other than 6", text);
        if (!based) fail("an error for a text that is not a based number", text);
        if (!same(value, 0)) fail("a based overflow that does not give 0", text);
    }
    if (std::isnan(value)) fail("a NaN", text);

    // Only digits, up to 18 of them: exactly the integer.
    if (size >= 1 && size <= 18) {
        bool digits_only = true;
        uint64_t whole = 0;
        for (unsigned char c : text) {
            if (!is_digit(c)) { digits_only = false; break; }
            whole = whole * 10 + (c - '0');
        }
        if (digits_only && !same(value, static_cast<tav::ext>(whole))) fail("a digit text that is not its integer", text);
    }

    // No non-zero digit anywhere and no based number: +0, never -0.
    bool nonzero_digit = false;
    for (unsigned char c : text) nonzero_digit = nonzero_digit || (c >= '1' && c <= '9');
    if (!nonzero_digit && !based && !same(value, 0)) fail("not +0 for a text without a non-zero digit", text);

    // A byte that every state refuses ends the scan without changing the value.
    {
        std::string longer(text);
        longer += 'Z';
        tav::ErrorModel other{box, process};
        if (!same(tav::text_to_number(other, longer), value)) fail("a trailing refused byte changes the value", text);
    }

    // The common syntax reads as the C library reads it.
    if (plain_decimal(text)) {
        const std::string copy(text);
        const tav::ext expected = std::strtold(copy.c_str(), nullptr);
        if (expected != value) fail("a plain decimal that strtold reads differently", text);
    }

    // The storing rules take any value without a trap and agree on whole numbers in range.
    const int16_t stored = tav::store16(value);
    const int32_t component = tav::colour_component(value);
    if (!std::isfinite(value) && (stored != 0 || component != 0)) fail("an infinity not stored as 0", text);
    if (value == std::floor(value) && std::fabs(value) < 16777216.0L) {
        const auto whole = static_cast<int32_t>(value);
        if (stored != tav::wrap16(whole)) fail("store16 of a small whole number", text);
        if (component != whole) fail("colour_component of a small whole number", text);
    }

    // The double text form reads back within half a unit of its fifteenth digit.
    const bool in_double_range = std::fabs(value) <= static_cast<tav::ext>(std::numeric_limits<double>::max());
    const double as_double = in_double_range ? static_cast<double>(value) : 0.0;
    const tav::Text written = tav::double_to_text(as_double);
    if (std::isfinite(as_double) && as_double != 0) {
        tav::ErrorModel other{box, process};
        const tav::ext back = tav::text_to_number(other, written);
        if (std::fabs(back - as_double) > std::fabs(static_cast<tav::ext>(as_double)) * 5E-15L)
            fail("a double text that does not read back", written);
    }
    return 0;
}
