// The descriptive statistics the analyses share: mean, population spread, and rounding of the
// figures they store.
#pragma once

#include <optional>
#include <span>

namespace quillbrook::analysis::stats {

// A standard deviation at most this is no spread: the values are equal but for rounding, and
// nothing is standardised against it.
inline constexpr double kNoSpread = 1e-9;

// The arithmetic mean, summed in order; NaN for no values.
double mean(std::span<const double> values);

// The population variance (divisor n) around `mean`, summed in order.
double population_variance(std::span<const double> values, double mean);

// The population standard deviation (divisor n); 0 for fewer than two values.
double population_sd(std::span<const double> values);

// The value rounded half away from zero to `decimals` places (0 to 9), zero always as +0; absent stays
// absent.
double rounded(double value, int decimals);
std::optional<double> rounded(std::optional<double> value, int decimals);

}  // namespace quillbrook::analysis::stats
