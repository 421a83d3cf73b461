// Tests of totals of points kept to the decimals they were written with.
#include "model/points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillbrook::model::points {
namespace {

double total_of(const std::vector<double>& terms) {
    Total total;
    for (double term : terms) {
        total.add(term);
    }
    return total.value();
}

TEST(Points, TotalIsTheDecimalSum) {
    struct Case {
        std::vector<double> terms;
        double total;
    };
    const Case cases[] = {
        {{1.1, 2.2}, 3.3},                    // the float sum is 3.3000000000000003
        {{0.1, 0.2}, 0.3},                    // 0.30000000000000004
        {std::vector<double>(10, 0.1), 1.0},  // 0.9999999999999999
        {std::vector<double>(3, 0.125), 0.375},
        {{0.0625, 1.0, 0.1}, 1.1625},  // the most decimals of any term count
        {std::vector<double>(8, 0.125), 1.0},
        {{2.0, 3.0}, 5.0},
        {{}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(total_of(c.terms), c.total) << c.terms.size() << " terms";
    }
}

TEST(Points, TotalThatIsNotFiniteStaysSo) {
    EXPECT_TRUE(std::isnan(total_of({1.0, std::numeric_limits<double>::quiet_NaN()})));
    EXPECT_EQ(total_of({1.5, std::numeric_limits<double>::infinity()}), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace quillbrook::model::points
