// Tests of the shared descriptive statistics.
#include "analysis/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace quillbrook::analysis::stats {
namespace {

TEST(Stats, MeanAndPopulationSpread) {
    const std::vector<double> values{2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0};
    EXPECT_DOUBLE_EQ(mean(values), 5.0);
    EXPECT_DOUBLE_EQ(population_variance(values, 5.0), 4.0);  // divisor n, not n - 1
    EXPECT_DOUBLE_EQ(population_sd(values), 2.0);

    EXPECT_TRUE(std::isnan(mean({})));
    EXPECT_EQ(population_sd({}), 0.0);
    EXPECT_EQ(population_sd(std::vector<double>{3.5}), 0.0);  // one value has no spread
    // Equal values can leave a rounding residue; kNoSpread covers it.
    const double residue = population_sd(std::vector<double>{0.7, 0.7, 0.7});
    EXPECT_LE(residue, kNoSpread);
    EXPECT_TRUE(std::isnan(population_sd(std::vector<double>{1.0, NAN})));
}

TEST(Stats, RoundedHalfAwayFromZeroToThePlacesAsked) {
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    for (const Case& c : {Case{0.12345, 4, 0.1235}, Case{-0.12345, 4, -0.1235}, Case{2.5, 0, 3.0},
                          Case{1.23456789, 6, 1.234568}, Case{-0.00000049, 6, -0.0}, Case{7.0, 9, 7.0}}) {
        EXPECT_EQ(rounded(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    }
    // What rounds to zero from below is +0, so no file or report spells it "-0.0".
    EXPECT_FALSE(std::signbit(rounded(-0.00000049, 6)));
    EXPECT_FALSE(std::signbit(rounded(-0.0, 2)));
    EXPECT_EQ(rounded(std::optional<double>(0.66666), 2), std::optional<double>(0.67));
    EXPECT_EQ(rounded(std::optional<double>(), 2), std::nullopt);
}

}  // namespace
}  // namespace quillbrook::analysis::stats
