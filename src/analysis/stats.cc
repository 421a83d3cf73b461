// Mean, population spread and rounding.
#include "analysis/stats.h"

#include <algorithm>
#include <cmath>

namespace quillbrook::analysis::stats {

double mean(std::span<const double> values) {
    double sum = 0.0;
    for (double value : values) {
        sum += value;
    }
    return sum / static_cast<double>(values.size());
}

double population_variance(std::span<const double> values, double mean) {
    double squares = 0.0;
    for (double value : values) {
        squares += (value - mean) * (value - mean);
    }
    return squares / static_cast<double>(values.size());
}

double population_sd(std::span<const double> values) {
    if (values.size() < 2) {
        return 0.0;
    }
    return std::sqrt(population_variance(values, mean(values)));
}

double rounded(double value, int decimals) {
    // Exact powers of ten, so that scaling is the same multiplication as writing the power out.
    static constexpr double kScale[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double scale = kScale[std::clamp(decimals, 0, 9)];
    const double result = std::round(value * scale) / scale;
    // A small negative value rounds to -0, which files and reports would spell "-0.0".
    return result == 0.0 ? 0.0 : result;
}

std::optional<double> rounded(std::optional<double> value, int decimals) {
    return value ? std::optional<double>(rounded(*value, decimals)) : std::nullopt;
}

}  // namespace quillbrook::analysis::stats
