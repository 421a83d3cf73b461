// How amounts of points, and of credit (points earned over points possible), are compared and
// added up.
#pragma once

namespace quillbrook::model::points {

// Two amounts of points or credit that differ by no more than this are the same amount: they come
// from decimal texts and from sums and quotients whose last bits may differ.
inline constexpr double kTolerance = 1e-9;

// A total of points as the author wrote them: the sum is kept to the largest number of decimals
// among its terms, so 1.1 + 2.2 totals 3.3 (not 3.3000000000000003) and 0.0625 stays exact.
struct Total {
    double sum = 0.0;
    int decimals = 0;  // the most decimals of any term so far

    void add(double points);
    // The float sum rounded to `decimals` decimal places, read back as the nearest double; a sum
    // that is not finite is returned as it is.
    double value() const;
};

}  // namespace quillbrook::model::points
