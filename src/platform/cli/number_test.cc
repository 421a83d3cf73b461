// Strict decimal numbers: what is read and what is refused.
#include "platform/cli/number.h"

#include <gtest/gtest.h>

namespace quillbrook::platform::cli {
namespace {

// Pins down which strings the two number parsers read and which they refuse, on both sides of the
// 64-bit limits.
TEST(CliNumber, Unsigned) {
    EXPECT_EQ(parse_unsigned("0"), 0u);
    EXPECT_EQ(parse_unsigned("+7"), 7u);
    EXPECT_EQ(parse_unsigned("007"), 7u);
    EXPECT_EQ(parse_unsigned("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-1", "-0", " 1", "1 ", "0x10", "1.5", "1e3", "18446744073709551616",
                            "99999999999999999999999", "++1"}) {
        EXPECT_FALSE(parse_unsigned(bad)) << bad;
    }
    EXPECT_EQ(parse_unsigned("255", 255), 255u);
    // The bound is inclusive. At the last digit of 256 the check sees 25 > (255 - 6) / 10 = 24 and
    // refuses, while 255 gives 25 > 25 and passes.
    EXPECT_FALSE(parse_unsigned("256", 255));
}

TEST(CliNumber, Signed) {
    EXPECT_EQ(parse_signed("-5"), -5);
    EXPECT_EQ(parse_signed("+5"), 5);
    EXPECT_EQ(parse_signed("-0"), 0);
    EXPECT_EQ(parse_signed("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parse_signed("-9223372036854775808"), INT64_MIN);
    for (const char* bad : {"", "-", "--1", "9223372036854775808", "-9223372036854775809", "1_000", "0b1"}) {
        EXPECT_FALSE(parse_signed(bad)) << bad;
    }
}

}  // namespace
}  // namespace quillbrook::platform::cli
