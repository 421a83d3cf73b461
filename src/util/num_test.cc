// Tests of the number forms: YAML floats, display forms, fixed rounding, strict parsing.
#include "util/num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillbrook::util::num {
namespace {

// The sign bit is clear here; the rows that need a negative NaN or infinity negate these
// constants.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Puts the YAML and display forms of one value side by side, because they part at the extremes:
// the YAML form switches to an exponent, while the display form writes out every zero.
TEST(Num, YamlAndDisplayForms) {
    struct Case {
        double value;
        std::string yaml;
        std::string display;
    };
    // The YAML switch points are pinned from both sides: 1e15 is still plain with ".0" and 1e16
    // has an exponent; 1e-5 is plain and 1.25e-6 is not. In the display column 1.5e300 has 301
    // digits, "15" and 299 zeros, and 5e-324 has 324 decimals, 323 zeros and the 5. Negative zero
    // keeps its sign in both forms, unlike in exact and fixed.
    const Case cases[] = {
        {1.0, "1.0", "1"},
        {0.75, "0.75", "0.75"},
        {1e-7, "1e-7", "0.0000001"},
        {1e16, "1e16", "10000000000000000"},
        {1.5e300, "1.5e300", "15" + std::string(299, '0')},
        {1e15, "1000000000000000.0", "1000000000000000"},
        {123456789.125, "123456789.125", "123456789.125"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {1e-5, "0.00001", "0.00001"},
        {1.25e-6, "1.25e-6", "0.00000125"},
        {0.0, "0.0", "0"},
        {-0.0, "-0.0", "-0"},
        {-2.5, "-2.5", "-2.5"},
        {5e-324, "5e-324", "0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
        {nan, ".nan", "NaN"},
        {inf, ".inf", "inf"},
        {-inf, "-.inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(yaml_float(c.value), c.yaml);
        EXPECT_EQ(display(c.value), c.display);
    }
}

// Rounding follows the binary value that is stored, not the decimal literal, so 1.25 is a true tie
// while 1.35 is not.
TEST(Num, FixedRounding) {
    EXPECT_EQ(fixed(1.0, 1), "1.0");
    EXPECT_EQ(fixed(1.25, 1), "1.2");  // exact binary tie rounds to even
    EXPECT_EQ(fixed(1.35, 1), "1.4");  // 1.35 is slightly above in binary
    EXPECT_EQ(fixed(2.0 / 3.0, 3), "0.667");
    // The rounded digit is not zero, so the minus stays; NoNegativeZero covers the values that
    // lose it.
    EXPECT_EQ(fixed(-0.06, 1), "-0.1");
    // With no decimals the point is left out too.
    EXPECT_EQ(fixed(12345.6789, 0), "12346");
    // No spelling is passed, so these two lines also pin Words as the default.
    EXPECT_EQ(fixed(nan, 2), "NaN");
    EXPECT_EQ(fixed(-inf, 2), "-inf");
}

// The decimals a value was written with, and its exact form with at least so many decimals.
TEST(Num, ExactForms) {
    struct Case {
        double value;
        int decimals;
        std::string one;  // exact(value, 1)
        std::string two;  // exact(value, 2)
    };
    // The minimum pads but never rounds: 0.0625 has four decimals and stays whole when one or two
    // are asked for, while 1200 has none and gains one or two zeros. Negative zero loses its sign
    // here, and the non-finite values report 0 decimals and ignore the padding.
    const Case cases[] = {
        {3.0, 0, "3.0", "3.00"},
        {2.5, 1, "2.5", "2.50"},
        {0.125, 3, "0.125", "0.125"},
        {0.0625, 4, "0.0625", "0.0625"},
        {1200.0, 0, "1200.0", "1200.00"},
        {1e-7, 7, "0.0000001", "0.0000001"},
        {1e16, 0, "10000000000000000.0", "10000000000000000.00"},
        {0.1 + 0.2, 17, "0.30000000000000004", "0.30000000000000004"},
        {-1.5, 1, "-1.5", "-1.50"},
        {-0.0, 0, "0.0", "0.00"},
        {nan, 0, "NaN", "NaN"},
        {-inf, 0, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        // The expected text with one decimal labels a failure, since decimals returns only a bare
        // count.
        EXPECT_EQ(decimals(c.value), c.decimals) << c.one;
        EXPECT_EQ(exact(c.value, 1), c.one);
        EXPECT_EQ(exact(c.value, 2), c.two);
    }
}

// A value that rounds to zero from below prints as zero, at every precision and under either sign
// form; one that rounds to a non-zero digit keeps its minus.
TEST(Num, NoNegativeZero) {
    struct Case {
        double value;
        int decimals;
        std::string_view plain, with_sign;
    };
    // The rows stand on both sides of the rounding edge. At no decimals -0.5 is a tie that goes to
    // the even 0 and loses its minus, while -0.6 becomes -1. At two decimals -0.004 gives zero and
    // -0.006 gives -0.01. -10.004 also ends in zeros but keeps its minus, because the whole number
    // is not zero.
    const Case cases[] = {
        {-0.0, 0, "0", "+0"},
        {-0.0, 2, "0.00", "+0.00"},
        {-0.4, 0, "0", "+0"},
        {-0.5, 0, "0", "+0"},
        {-0.04, 1, "0.0", "+0.0"},
        {-0.004, 2, "0.00", "+0.00"},
        {-0.0004, 3, "0.000", "+0.000"},
        {-1e-300, 2, "0.00", "+0.00"},
        {-0.006, 2, "-0.01", "-0.01"},
        {-0.6, 0, "-1", "-1"},
        {-10.004, 2, "-10.00", "-10.00"},
        {0.004, 2, "0.00", "+0.00"},
    };
    for (const Case& c : cases) {
        // The spelling may only affect values that are not finite, so both must give the same text
        // for these rows.
        for (NonFinite spelling : {NonFinite::Words, NonFinite::Printf}) {
            EXPECT_EQ(fixed(c.value, c.decimals, spelling), c.plain) << c.value << " " << c.decimals;
            EXPECT_EQ(signed_fixed(c.value, c.decimals, spelling), c.with_sign) << c.value << " " << c.decimals;
        }
    }
}

TEST(Num, NonFiniteSpellings) {
    struct Case {
        double value;
        std::string_view words, printf, signed_words, signed_printf;
    };
    // Negating nan sets its sign bit, which only the Printf columns show: "-nan" against "nan", or
    // "+nan" where the sign is always written. An infinity keeps its sign in all four columns. The
    // finite rows check that the spelling leaves ordinary numbers alone.
    const Case cases[] = {
        {0.314, "0.31", "0.31", "+0.31", "+0.31"}, {-0.001, "0.00", "0.00", "+0.00", "+0.00"},
        {0.0, "0.00", "0.00", "+0.00", "+0.00"},   {nan, "NaN", "nan", "NaN", "+nan"},
        {-nan, "NaN", "-nan", "NaN", "-nan"},      {inf, "inf", "inf", "+inf", "+inf"},
        {-inf, "-inf", "-inf", "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed(c.value, 2), c.words) << c.words;
        EXPECT_EQ(fixed(c.value, 2, NonFinite::Printf), c.printf) << c.words;
        EXPECT_EQ(signed_fixed(c.value, 2), c.signed_words) << c.words;
        EXPECT_EQ(signed_fixed(c.value, 2, NonFinite::Printf), c.signed_printf) << c.words;
    }
    EXPECT_EQ(non_finite_word(1.0), std::nullopt);
    EXPECT_EQ(non_finite_word(-inf), "-inf");
}

TEST(Num, StrictParsing) {
    EXPECT_EQ(parse_unsigned("0"), 0u);
    EXPECT_EQ(parse_unsigned("+42"), 42u);
    EXPECT_EQ(parse_unsigned("007"), 7u);
    EXPECT_EQ(parse_unsigned("18446744073709551615"), UINT64_MAX);
    // 18446744073709551616 is UINT64_MAX plus one and must be refused, not wrapped to 0.
    for (std::string_view bad : {"", "+", "-1", " 1", "1 ", "18446744073709551616", "1e3", "0x10", "++1", "1_0"}) {
        EXPECT_FALSE(parse_unsigned(bad).has_value()) << bad;
    }
    // The lowest value has a magnitude one larger than INT64_MAX, so it would be lost if the
    // digits were read as a positive int64_t and negated afterwards.
    EXPECT_EQ(parse_signed("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_signed("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parse_signed("+5"), 5);
    EXPECT_EQ(parse_signed("-0"), 0);
    // The two long numbers lie one step outside each end of the range.
    for (std::string_view bad : {"", "-", "+-1", "-+1", "9223372036854775808", "-9223372036854775809", "1.0"}) {
        EXPECT_FALSE(parse_signed(bad).has_value()) << bad;
    }
}

TEST(Num, StrictParsingWithinAMaximum) {
    EXPECT_EQ(parse_unsigned("0"), 0u);
    EXPECT_EQ(parse_unsigned("+7"), 7u);
    EXPECT_EQ(parse_unsigned("007"), 7u);
    EXPECT_EQ(parse_unsigned("18446744073709551615"), UINT64_MAX);
    // "-0" is refused here although parse_signed reads it as 0: the unsigned form takes no minus
    // at all.
    for (const char* bad : {"", "+", "-1", "-0", " 1", "1 ", "0x10", "1.5", "1e3", "18446744073709551616",
                            "99999999999999999999999", "++1"}) {
        EXPECT_FALSE(parse_unsigned(bad)) << bad;
    }
    // The maximum is inclusive and applies to the value, not to the number of digits, so "+00255"
    // fits under 255 and "256" does not.
    EXPECT_EQ(parse_unsigned("255", 255), 255u);
    EXPECT_EQ(parse_unsigned("+00255", 255), 255u);
    EXPECT_FALSE(parse_unsigned("256", 255));
    EXPECT_EQ(parse_signed("-5"), -5);
    for (const char* bad : {"--1", "1_000", "0b1"}) {
        EXPECT_FALSE(parse_signed(bad)) << bad;
    }
}

TEST(Num, DigitRunsInAnyRadix) {
    // Traced: the first f gives 15, the second 15 * 16 + 15 = 255.
    EXPECT_EQ(parse_digits<uint64_t>("ff", 16, UINT64_MAX), 255u);
    EXPECT_EQ(parse_digits<uint64_t>("FfF", 16, UINT64_MAX), 4095u);
    EXPECT_EQ(parse_digits<uint64_t>("101", 2, UINT64_MAX), 5u);
    EXPECT_EQ(parse_digits<uint64_t>("777", 8, UINT64_MAX), 511u);
    // The largest value that fits: before the last digit the value is 429496729, and (4294967295 -
    // 5) / 10 is also 429496729, so the 5 is accepted.
    EXPECT_EQ(parse_digits<uint64_t>("4294967295", 10, UINT32_MAX), UINT32_MAX);
    EXPECT_EQ(parse_digits<uint64_t>("", 10, UINT64_MAX), std::unexpected(DigitsFault::Empty));
    EXPECT_EQ(parse_digits<uint64_t>("12a", 10, UINT64_MAX), std::unexpected(DigitsFault::NotADigit));
    // An 8 is a digit character, but its value equals the radix, and a digit must be below it.
    EXPECT_EQ(parse_digits<uint64_t>("8", 8, UINT64_MAX), std::unexpected(DigitsFault::NotADigit));
    EXPECT_EQ(parse_digits<uint64_t>("+1", 10, UINT64_MAX), std::unexpected(DigitsFault::NotADigit));
    // One more than the maximum: (4294967295 - 6) / 10 is 429496728, less than the 429496729 read
    // so far, so the 6 is refused before the multiplication.
    EXPECT_EQ(parse_digits<uint64_t>("4294967296", 10, UINT32_MAX), std::unexpected(DigitsFault::TooLarge));
    // The first fault from the left is the one reported.
    EXPECT_EQ(parse_digits<uint64_t>("99999999999999999999x", 10, UINT64_MAX), std::unexpected(DigitsFault::TooLarge));
    // The x stands second, so the run is refused there and its length never matters.
    EXPECT_EQ(parse_digits<uint64_t>("9x9999999999999999999", 10, UINT64_MAX), std::unexpected(DigitsFault::NotADigit));
    // Wider types than 64 bits.
    __extension__ using U128 = unsigned __int128;
    // This is 2^64, the first value that needs a 65th bit; the maximum is all 128 bits set.
    const auto wide = parse_digits<U128>("18446744073709551616", 10, ~U128{0});
    // ASSERT ends the test on a failure, so the next line never reads a result that holds no
    // value.
    ASSERT_TRUE(wide);
    EXPECT_TRUE(*wide == (U128{1} << 64));
}

TEST(Num, DecimalParsing) {
    struct Case {
        std::string_view text;
        double value;
    };
    // ".5" and "3." leave one side of the point empty, which is allowed as long as the other side
    // has digits.
    for (const Case& c : {Case{"2", 2.0}, Case{"+0.5", 0.5}, Case{"-1.25e2", -125.0}, Case{".5", 0.5}, Case{"3.", 3.0},
                          Case{"1E-3", 0.001}, Case{"007", 7.0}}) {
        EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
    }
    // A number out of range is still well formed, so it gives a value, with its sign kept, and not
    // an empty result.
    EXPECT_EQ(parse_decimal("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_decimal("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_decimal("1e-999"), 0.0);
    // "." and "-." have no digits, and "1e" and "1e+" have an exponent without any. The words
    // "inf" and "nan" are left to parse_float.
    for (std::string_view bad :
         {"", "+", ".", "-.", "1e", "1e+", " 1", "1 ", "inf", "nan", "0x10", "1,5", "--1", "1.2.3", "e5"}) {
        EXPECT_FALSE(parse_decimal(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace quillbrook::util::num
