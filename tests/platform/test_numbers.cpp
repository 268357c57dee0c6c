// Number kinds, the storing rules and the conversions between numbers and text.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/numbers.h"
#include "platform/runtime.h"
#include "tests/support/headless.h"

namespace tav {
namespace {

// The program thread's arithmetic, also on the test thread.
class ArithmeticEnvironment : public ::testing::Environment {
public:
    // Runs once before the first test, so every test below does its arithmetic the way the program
    // thread is prepared to do it.
    void SetUp() override { prepare_program_thread_arithmetic(); }
};
// Registering from a namespace-scope initializer makes the environment part of the run before main
// starts the tests; the pointer itself is never read, hence the attribute.
[[maybe_unused]] ::testing::Environment* const arithmetic_environment =
    ::testing::AddGlobalTestEnvironment(new ArithmeticEnvironment);

// The extended infinity and quiet NaN, used as inputs and as expected results in the tables below.
constexpr ext inf = std::numeric_limits<ext>::infinity();
constexpr ext nan_ext = std::numeric_limits<ext>::quiet_NaN();

// Each test gets its own box, process and ErrorModel, so an error left pending by one test never
// shows in another. Members are built in declaration order, so box and process exist before errors
// takes them.
class Numbers : public ::testing::Test {
protected:
    test::ScriptedMessageBox box;
    test::ThrowingProcess process;
    ErrorModel errors{box, process};

    // Converts through the fixture's ErrorModel, so any error the text raises stays pending in
    // errors for the test to check.
    ext read(const std::string& text) { return text_to_number(errors, text); }
};

// Same value and same sign (so that 0 and -0 differ); NaN never expected here.
::testing::AssertionResult Identical(ext expected, ext actual) {
    // Plain == treats 0 and -0 as equal, so the sign bits are compared as well; a NaN would always
    // fail here because NaN never equals itself.
    if (expected == actual && std::signbit(expected) == std::signbit(actual))
        return ::testing::AssertionSuccess();
    char buffer[128];
    // Twenty-one significant digits are printed so that two neighbouring extended values never
    // print alike in the failure message.
    std::snprintf(buffer, sizeof buffer, "expected %.21Lg, got %.21Lg", expected, actual);
    return ::testing::AssertionFailure() << buffer;
}

// ---------------------------------------------------------------------------------------------
// Text to number

struct TextCase {
    const char* text;
    // Compared through Identical, so a case expecting 0 also fails on -0.
    ext value;
};

TEST_F(Numbers, TextToNumberReadsDecimalNumbers) {
    // Reading stops at the first character that cannot continue the number: "12abc" gives 12,
    // "5-3" gives 5, "1.2.3" gives 1.2 and "1e5e5" stops at the second mark. Text with no digit
    // gives 0. The 2^64 + 5 exponent shows that only 18 significant exponent digits are read, so
    // it stays huge and gives inf instead of wrapping to a small number.
    const TextCase cases[] = {
        {" 12", 12}, {"-7", -7}, {"+3", 3}, {"1 2", 12}, {"- 5", -5}, {"3.75", 3.75L},
        {".5", 0.5L}, {"0.05", 0.05L}, {"1.5E3", 1500}, {"2d2", 200}, {"15E-3", 0.015L},
        {"12abc", 12}, {"5-3", 5}, {"1.2.3", 1.2L}, {"1e5e5", 100000}, {"abc", 0}, {"", 0},
        {"E5", 0}, {"-", 0},
        // blanks anywhere, tabs too, also between mark, sign and digits
        {"\t1\t2 .\t5", 12.5L}, {"1 e - 2", 0.01L}, {"1.5 D+ 3", 1500},
        // readers of the offsets file
        {" 3", 3}, {"-2", -2}, {"1.49999999", 1.49999999L},
        // the mark and sign rules
        {"1E", 1}, {"1E-", 1}, {"1E+", 1}, {"1E.5", 1}, {"1EE5", 1}, {"1E5+3", 100000},
        {"1E5.5", 100000}, {".", 0}, {"+.E", 0}, {"1..5", 1}, {"--5", 0}, {"+-5", 0},
        {"1&H10", 1}, {"007", 7}, {"0.000", 0}, {"00.0012500", 0.00125L},
        // exponent digits: leading zeros skipped, at most 18 significant
        {"1E0000000000000000000005", 100000}, {"5E-0000000000000000000000001", 0.5L},
        {"1E99999999999999999999999", inf}, {"-1E99999999999999999999999", -inf},
        {"1E-99999999999999999999999", 0},
        {"1E18446744073709551621", inf},  // 2^64 + 5: only 18 digits are taken, no wrap-around
        // beyond the extended range
        {"1E5000", inf}, {"-1D5000", -inf}, {"1E-5000", 0},
        {"1.18973149535723176502E4932", std::numeric_limits<ext>::max()},
        {"1.2E4932", inf},
        {"3.6451995318824746025E-4951", std::numeric_limits<ext>::denorm_min()},
        {"1E-4950", 1E-4950L},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Identical(c.value, read(c.text))) << "text \"" << c.text << '"';
    }
    // Decimal overflow to infinity and underflow to zero raise no error, unlike the based overflow
    // below.
    EXPECT_FALSE(errors.error_pending());
}

TEST_F(Numbers, TextWithoutNonZeroMantissaDigitGivesPositiveZero) {
    // EXPECT_EQ cannot tell -0 from 0, so the sign is checked separately: even "-0E999" and " -00
    // " must give positive zero.
    for (const char* text : {"-", "-0", "- 0.000", "-.", "-E5", "-0E999", "0E5", "-D-5", "+0", " -00 "}) {
        const ext value = read(text);
        EXPECT_EQ(value, 0) << text;
        EXPECT_FALSE(std::signbit(value)) << text;
    }
}

// Decimal reading rounds to the nearest extended value, halves to even, however many digits
// the mantissa has.
TEST_F(Numbers, TextToNumberRoundsToNearestExtended) {
    // The extended mantissa has 64 bits, so from 2^64 upward only every second integer is
    // representable.
    const ext two64 = 18446744073709551616.0L;  // spacing 2 above 2^64
    // 2^64 + 1 lies exactly between 2^64 and 2^64 + 2 and goes to 2^64, whose mantissa ends in 0.
    // 2^64 + 3 lies between +2 and +4 and goes up to +4. Any non-zero digit after the point moves
    // a halfway case to the side it leans toward.
    const TextCase cases[] = {
        {"18446744073709551617", two64},       // halfway: to even
        {"18446744073709551619", two64 + 4},   // halfway: to even, upward
        {"18446744073709551617.0000000000000000000000000000001", two64 + 2},  // just above half
        {"18446744073709551618.9999999999999999999999999999999", two64 + 2},  // just below half
        {"18446744073709551619.0000000000000000000000000000001", two64 + 4},
        {"0.1", 0.1L},
        {"2.2250738585072014E-308", 2.2250738585072014E-308L},
        {"9999999999999999999", 9999999999999999999.0L},  // 19 digits, still exact
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Identical(c.value, read(c.text))) << "text \"" << c.text << '"';
    }
}

TEST_F(Numbers, WholeNumbersReadTheSameWithAndWithoutFractionOrExponent) {
    // 123456789012345678 has 18 digits and is below 2^63, so it is exact in extended. Every
    // spelling, whether scaled by E2, E-2 or E18, must give that exact value, so no rounding may
    // enter through the power of ten.
    const ext expected = 123456789012345678.0L;
    for (const char* text : {"123456789012345678", "123456789012345678.", "123456789012345678.000",
                             "1234567890123456.78E2", "12345678901234567800E-2", "0.123456789012345678E18",
                             "000123456789012345678"}) {
        EXPECT_TRUE(Identical(expected, read(text))) << text;
    }
    EXPECT_TRUE(Identical(999999999999999999.0L, read("999999999999999999")));
    EXPECT_TRUE(Identical(-999999999999999999.0L, read("-999999999999999999")));
}

// More significant digits than the editor ever writes: all of them count.
TEST_F(Numbers, LongMantissasKeepEveryDigit) {
    // prefix, a run of one byte, suffix
    const auto text = [](const char* prefix, size_t count, char fill, const char* suffix) {
        std::string t(prefix);
        t.append(count, fill);
        t.append(suffix);
        return t;
    };
    // "1" followed by 300 zeros is 1E300; the mantissa alone is far longer than any fixed digit
    // buffer.
    EXPECT_TRUE(Identical(1E300L, read(text("1", 300, '0', ""))));
    // A point, 300 zeros and then 1: the value 1E-301.
    EXPECT_TRUE(Identical(1E-301L, read(text(".", 300, '0', "1"))));
    // 5000 zeros after the 1 are cancelled exactly by E-5000.
    EXPECT_TRUE(Identical(1, read(text("1", 5000, '0', "E-5000"))));
    // 1.999... with 400 nines is 1E-400 below 2, far less than half the spacing at 2, so the
    // result is 2.
    EXPECT_TRUE(Identical(2, read(text("1.", 400, '9', ""))));
    // A halfway value decided by a non-zero digit far behind the 232nd.
    EXPECT_TRUE(Identical(18446744073709551618.0L, read(text("18446744073709551617.", 1000, '0', "1"))));
    // Without the trailing 1 the value is exactly halfway and goes to the even 2^64.
    EXPECT_TRUE(Identical(18446744073709551616.0L, read(text("18446744073709551617.", 1000, '0', ""))));
    // 5000 nines is about 1E5000, beyond the extended range, so the result is infinity.
    EXPECT_TRUE(Identical(inf, read(text("", 5000, '9', ""))));
}

// The same texts as strtold reads them, for random texts in the common syntax.
TEST_F(Numbers, TextToNumberAgreesWithStrtoldOnPlainDecimals) {
    // A fixed seed makes a failing text reproducible.
    std::mt19937_64 random(20240613);
    const char* const exponents[] = {"", "e", "E+", "e-"};
    // Each text is an optional minus sign, 0 to 24 integer digits, a point, 1 to 25 fraction
    // digits and one of four exponent endings.
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (random() % 3 == 0) text += '-';
        const auto digit = [&] { return static_cast<char>('0' + random() % 10); };
        for (auto n = random() % 25; n > 0; --n) text += digit();
        text += '.';
        for (auto n = random() % 25 + 1; n > 0; --n) text += digit();
        text += exponents[random() % 4];
        // The fraction always ends in a digit, so this adds exponent digits (0 to 4999) only when
        // an exponent mark was appended.
        if (text.back() != '.' && !std::isdigit(static_cast<unsigned char>(text.back())))
            text += std::to_string(random() % 5000);
        const ext expected = std::strtold(text.c_str(), nullptr);
        const ext actual = read(text);
        // ASSERT_EQ is used here rather than Identical: strtold keeps the sign of "-.0", read
        // gives +0, and == counts the two as equal.
        ASSERT_EQ(expected, actual) << text;
    }
}

struct BasedCase {
    std::string text;
    ext value;
    // Whether the conversion must leave pending error 6 behind.
    bool overflow;
};

TEST_F(Numbers, BasedNumbers) {
    // Based texts are read as 64-bit two's complement: &HFFFFFFFFFFFFFFFF is -1 and
    // &H8000000000000000 is -2^63. A 65th significant bit gives 0 with error 6. A sign or a blank
    // after the & gives 0, and reading stops at the first digit the base does not allow: &B102 is
    // 2, while in &H10E2 the E is a hex digit.
    const BasedCase cases[] = {
        {"&HFF", 255, false}, {"&h7fff", 32767, false}, {"&O17", 15, false}, {"&B101", 5, false},
        {" &H10", 16, false}, {"\t&H10", 16, false}, {"-&H10", 0, false}, {"+&H10", 0, false},
        {"&H1 0", 1, false}, {"&H", 0, false}, {"&", 0, false}, {"&HFFFF", 65535, false},
        {"&HFFFFFFFFFFFFFFFF", -1, false}, {"&H10000000000000000", 0, true},
        {"&H8000000000000000", -9223372036854775807.0L - 1, false},
        {"&H0000000000FFFFFFFFFFFFFFFF", -1, false},  // leading zeros are not counted
        {"&H 10", 0, false}, {"& H10", 0, false}, {"&X10", 0, false}, {"&HG", 0, false},
        {"&O8", 0, false}, {"&B2", 0, false}, {"&B102", 2, false}, {"&HaBc", 2748, false},
        {"&H10.5", 16, false}, {"&H10E2", 0x10E2, false}, {"&O1777777777777777777777", -1, false},
        {"&O2000000000000000000000", 0, true}, {"&O777777777777777777777", 9223372036854775807.0L, false},
        {"&O17777777777777777777777", 0, true},
        {"&B" + std::string(64, '1'), -1, false}, {"&B" + std::string(65, '1'), 0, true},
        {"&B1" + std::string(63, '0'), -9223372036854775807.0L - 1, false},
        {"&B" + std::string(100, '0') + "11", 3, false},
        {"&B00000000001", 1, false}, {"&H11111111111111111", 0, true},
    };
    for (const auto& c : cases) {
        // A fresh ErrorModel for each case, because an error already pending would be kept and
        // hide the error this case raises.
        test::ScriptedMessageBox local_box;
        ErrorModel local{local_box, process};
        EXPECT_TRUE(Identical(c.value, text_to_number(local, c.text))) << c.text;
        // 0 means no error is pending.
        EXPECT_EQ(local.pending_error(), c.overflow ? 6u : 0u) << c.text;
    }
}

TEST_F(Numbers, BasedOverflowKeepsAnEarlierError) {
    // Leaves error 9 pending before the overflowing conversion.
    errors.raise_runtime_error(error::subscript_out_of_range);
    EXPECT_TRUE(Identical(0, read("&H10000000000000000")));
    // The overflow's error 6 does not replace the earlier error 9.
    EXPECT_EQ(errors.pending_error(), 9u);
    // A pending error does not stop the conversion itself.
    EXPECT_TRUE(Identical(255, read("&HFF")));
    EXPECT_TRUE(Identical(2.5L, read("2.5")));
}

// ---------------------------------------------------------------------------------------------
// The storing rules

struct StoreCase {
    ext value;
    // The 16-bit result: the low bits of the rounded value, as the cases show.
    int16_t stored;
};

TEST(StoringRule, SixteenBitStoreThroughSingle) {
    // The value is first rounded to single, then to a 32-bit integer with halves to even, and its
    // low 16 bits are kept. For example, 1.49999999 becomes the single 1.5 and then 2; 40000
    // becomes 40000 - 65536 = -25536; 16777217 becomes the single 2^24, whose low bits are 0.
    // Values out of the 32-bit range, including -2^31 itself, infinities and NaN all store 0.
    const StoreCase cases[] = {
        {2.5L, 2}, {3.5L, 4}, {-1.5L, -2}, {-2.5L, -2}, {-0.5L, 0}, {1.4999999L, 1},
        {1.49999999L, 2}, {32767.5L, -32768}, {40000, -25536}, {65537, 1}, {-32769, 32767},
        {16777217, 0}, {3000000000.0L, 0}, {inf, 0}, {-inf, 0}, {nan_ext, 0},
        {65536, 0}, {1E10L, 0}, {0.5L * 65535, -32768}, {2147483520.0L, -128},
        {2147483583.0L, -128},     // rounds to the single 2147483520
        {2147483584.0L, 0},        // rounds to the single 2^31: beyond the 32-bit range
        {-2147483648.0L, 0}, {-2147483649.0L, 0}, {4294967296.0L, 0}, {1E4000L, 0},
        {std::numeric_limits<ext>::denorm_min(), 0}, {-0.0L, 0}, {131070, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store16(c.value), c.stored) << static_cast<double>(c.value);
    }
}

TEST(StoringRule, WholeNumberArithmeticKeepsTheLowSixteenBits) {
    // Only the low 16 bits are kept: 200 * 300 = 60000, and 60000 - 65536 = -5536.
    EXPECT_EQ(wrap16(32767 + 1), -32768);
    EXPECT_EQ(wrap16(-(-32768)), -32768);
    EXPECT_EQ(wrap16(-32768 - 1), 32767);
    EXPECT_EQ(wrap16(200 * 300), -5536);
}

TEST(StoringRule, RoundSingleToInt32) {
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        int32_t result;
    } cases[] = {
        {0.5f, 0}, {1.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {0.49999997f, 0}, {8388607.5f, 8388608},
        {-2147483648.0f, INT32_MIN}, {2147483520.0f, 2147483520}, {2147483648.0f, INT32_MIN},
        {-2147483904.0f, INT32_MIN}, {fnan, INT32_MIN}, {finf, INT32_MIN}, {-finf, INT32_MIN},
        {1E30f, INT32_MIN}, {-7.0f, -7},
    };
    for (const auto& c : cases) EXPECT_EQ(round_single_to_int32(c.value), c.result) << c.value;
}

TEST(StoringRule, TextsThroughTheSixteenBitRule) {
    test::ScriptedMessageBox box;
    test::ThrowingProcess process;
    ErrorModel errors{box, process};
    const struct {
        const char* text;
        int16_t stored;
    } cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"1.49999999", 2}, {"40000", -25536}, {"65536", 0},
        {"1E10", 0}, {"1E5000", 0}, {"-1E5000", 0}, {"&HFFFF", -1}, {"2.5 ", 2}, {"abc", 0},
    };
    // The text is read first, then stored: "1E5000" reads as infinity and stores 0, and "&HFFFF"
    // reads as 65535 and stores -1.
    for (const auto& c : cases) EXPECT_EQ(store16(text_to_number(errors, c.text)), c.stored) << c.text;
}

TEST(ColourComponent, LowThirtyTwoBitsOfTheRoundedValue) {
    const struct {
        ext value;
        int32_t component;
    } cases[] = {
        {127.5L, 128}, {128.5L, 128}, {200.7L, 201}, {-0.4L, 0}, {-3.6L, -4}, {300, 300},
        {255.5L, 256}, {4294967396.0L, 100}, {nan_ext, 0}, {-2147483648.5L, INT32_MIN},
        {2147483646.5L, 2147483646}, {2147483647.5L, INT32_MIN}, {-1, -1}, {inf, 0}, {-inf, 0},
        {-0.5L, 0}, {0.5L, 0}, {1.5L, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(colour_component(c.value), c.component) << static_cast<double>(c.value);
}

TEST(ColourComponent, RoundExtendedToUint64) {
    const uint64_t bit63 = uint64_t{1} << 63;
    const struct {
        ext value;
        uint64_t result;
    } cases[] = {
        {0, 0}, {-1, ~uint64_t{0}}, {2.5L, 2}, {-2.5L, ~uint64_t{0} - 1},
        {9223372036854775807.0L, 9223372036854775807u},
        {9223372036854775807.5L, bit63},               // 2^63 - 0.5: to even, 2^63
        {9223372036854775808.0L, bit63},
        {9223372036854775809.0L, bit63 | 1},
        {18446744073709551615.0L, ~uint64_t{0}},                // 2^64 - 1 keeps every bit
        {18446744073709551616.0L, bit63},                       // 2^64: out of range
        {-9223372036854775808.0L, bit63}, {-9223372036854775809.0L, bit63},
        {nan_ext, bit63}, {inf, bit63}, {-inf, bit63}, {1E30L, bit63}, {-1E30L, bit63},
        {-9223372036854775807.5L, bit63},                      // rounds to -2^63
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_extended_to_uint64(c.value), c.result) << static_cast<double>(c.value);
}

// ---------------------------------------------------------------------------------------------
// Numbers to text

TEST(NumberText, Integer16ToText) {
    const struct {
        int16_t value;
        const char* text;
    } cases[] = {{7, " 7"}, {0, " 0"}, {-2, "-2"}, {32767, " 32767"}, {-32768, "-32768"}, {10, " 10"}};
    for (const auto& c : cases) EXPECT_EQ(integer16_to_text(c.value), c.text);
}

// Every 16-bit value written by the offsets file reads back as itself.
TEST(NumberText, EveryIntegerTextReadsBack) {
    test::ScriptedMessageBox box;
    test::ThrowingProcess process;
    ErrorModel errors{box, process};
    // The counter is 32-bit because a 16-bit one could never exceed 32767 and the loop would never
    // end. ASSERT stops at the first failure instead of reporting thousands.
    for (int32_t v = -32768; v <= 32767; ++v) {
        const int16_t value = static_cast<int16_t>(v);
        const Text text = integer16_to_text(value);
        ASSERT_EQ(store16(text_to_number(errors, text)), value) << text;
    }
}

TEST(NumberText, DoubleToText) {
    const double inf_d = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {64, " 64"}, {-3, "-3"}, {2.5, " 2.5"}, {1234.5, " 1234.5"}, {0.5, " .5"}, {-0.5, "-.5"},
        {-0.25, "-.25"}, {1.0 / 3, " .3333333333333333"}, {0.1 + 0.2, " .3"}, {0.1 + 0.7, " .8"},
        {0.9999999999999999, " 1"}, {1000000, " 1000000"}, {1E15, " 1000000000000000"},
        {1E16, " 1D+16"}, {1.5E20, " 1.5D+20"}, {1E-16, " .0000000000000001"}, {1E-17, " 1D-17"},
        {-2.5E-300, "-2.5D-300"}, {-1E100, "-1D+100"}, {0.0, " 0"}, {-0.0, " 0"},
        {9999999999999998, " 9999999999999998"}, {9.999999999999999E20, " 1D+21"},
        {100, " 100"}, {131070, " 131070"}, {0.1, " .1"}, {123.456, " 123.456"},
        {1.2E-15, " .0000000000000012"},   // 16 decimals: still fixed
        {1.5E-16, " 1.5D-16"},              // 17 decimals would be needed
        {std::numeric_limits<double>::max(), " 1.797693134862316D+308"},
        {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324"},
        {1.0000152587890625, " 1.000015258789062"},  // exactly halfway: to even
        {1.0000457763671875, " 1.000045776367188"},  // exactly halfway: to even, upward
        {12345678901234567.0, " 1.234567890123457D+16"},
        {inf_d, " inf"}, {-inf_d, "-inf"}, {std::numeric_limits<double>::quiet_NaN(), " nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(double_to_text(c.value), c.text) << c.value;
}

// The editor's own use: whole numbers below 131072 read as their integer text form.
TEST(NumberText, WholeDoublesReadLikeIntegers) {
    // 131072 is 2^17; a step of 7 samples the range. The expected text is the sign character
    // followed by the magnitude's digits.
    for (int32_t v = -131072; v < 131072; v += 7) {
        const Text text = double_to_text(v);
        std::string expected(1, v < 0 ? '-' : ' ');
        expected += std::to_string(v < 0 ? -v : v);
        ASSERT_EQ(text, expected);
    }
}

// Sixteen digits (or fifteen) read back within half a unit of the fifteenth digit.
TEST_F(Numbers, DoubleTextReadsBackClosely) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 20000; ++round) {
        // Random bit patterns cover every exponent, subnormals included.
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN are skipped because their texts are not numbers to read back.
        if (!std::isfinite(value)) continue;
        const Text text = double_to_text(value);
        const ext back = read(text);
        // A relative bound of 5E-15; a value of 0 must therefore read back exactly.
        ASSERT_LE(std::fabs(back - value), std::fabs(static_cast<ext>(value)) * 5E-15L) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(Texts, TrimLeadingSpaces) {
    EXPECT_EQ(trim_leading_spaces(" 32"), "32");
    // Only the space character is trimmed; a leading tab keeps everything after it.
    EXPECT_EQ(trim_leading_spaces("\t 32"), "\t 32");
    EXPECT_EQ(trim_leading_spaces("   "), "");
    EXPECT_EQ(trim_leading_spaces(""), "");
    EXPECT_EQ(trim_leading_spaces("  a b "), "a b ");
    // The length-taking constructor keeps the zero byte, which must survive the trim.
    EXPECT_EQ(trim_leading_spaces(std::string(" \0x", 3)), std::string("\0x", 2));
}

TEST(Texts, ComparingAndJoining) {
    using std::string_literals::operator""s;
    // Equality answers -1 for equal and 0 for different. The comparison is case-sensitive, length
    // counts, and bytes after a zero byte still count; strings_differ answers the opposite way.
    EXPECT_EQ(strings_equal("", ""), -1);
    EXPECT_EQ(strings_equal("w", "W"), 0);
    EXPECT_EQ(strings_equal("ab", "abc"), 0);
    EXPECT_EQ(strings_equal("a\0b"s, "a\0c"s), 0);  // bytes after a 0 byte count
    EXPECT_EQ(strings_equal("\0M"s, "\0M"s), -1);
    EXPECT_EQ(strings_differ("", ""), 0);
    EXPECT_EQ(strings_differ("w", "W"), -1);
    EXPECT_EQ(strings_differ("ab", "abc"), -1);
    EXPECT_EQ(concatenate_strings("tiles/", "grass"), "tiles/grass");
    EXPECT_EQ(concatenate_strings("", ""), "");
    EXPECT_EQ(concatenate_strings("\0"s, "M"), "\0M"s);
}

TEST_F(Numbers, StringFromCharacterCode) {
    EXPECT_EQ(string_from_character_code(errors, 0), std::string(1, '\0'));
    EXPECT_EQ(string_from_character_code(errors, 77), "M");
    EXPECT_EQ(string_from_character_code(errors, 255), std::string(1, '\xff'));
    EXPECT_FALSE(errors.error_pending());
    // Codes outside 0 to 255 give an empty text and leave error 5 pending.
    EXPECT_EQ(string_from_character_code(errors, 256), "");
    EXPECT_EQ(errors.pending_error(), 5u);
    for (int32_t code : {-1, 1000, INT32_MIN, INT32_MAX}) {
        test::ScriptedMessageBox local_box;
        // A fresh ErrorModel for each code, since the error 5 already pending on errors would be
        // kept and hide a missing one.
        ErrorModel local{local_box, process};
        EXPECT_EQ(string_from_character_code(local, code), "") << code;
        EXPECT_EQ(local.pending_error(), 5u) << code;
    }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic functions

TEST(Arithmetic, AbsOfDouble) {
    EXPECT_TRUE(Identical(2.5L, abs_of_double(-2.5)));
    // Identical checks the sign, so abs must turn -0 into +0.
    EXPECT_TRUE(Identical(0, abs_of_double(-0.0)));
    EXPECT_TRUE(Identical(inf, abs_of_double(-std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(abs_of_double(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Arithmetic, SineAndCosine) {
    const double inf_d = std::numeric_limits<double>::infinity();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf_d, -inf_d}) {
        EXPECT_TRUE(std::isnan(tav::sin(bad))) << bad;
        EXPECT_TRUE(std::isnan(tav::cos(bad))) << bad;
    }
    EXPECT_EQ(tav::sin(0.0), 0.0);
    EXPECT_EQ(tav::cos(0.0), 1.0);
    // The double nearest pi/2 has a sine that rounds to exactly 1.0.
    EXPECT_EQ(tav::sin(1.5707963267948966), 1.0);
    // A large argument needs the exact reduction by pi.
    EXPECT_NEAR(tav::sin(1E22), -0.8522008497671888, 1E-15);
    EXPECT_NEAR(tav::cos(1E22), 0.5232147853951389, 1E-15);
    // Through the storing rules, as the editor uses them.
    EXPECT_EQ(store16(tav::sin(inf_d)), 0);
    EXPECT_EQ(colour_component(tav::cos(inf_d)), 0);
}

}  // namespace
}  // namespace tav
