#include "model/points.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "util/num.h"

namespace quillbrook::model::points {

void Total::add(double points) {
    sum += points;
    decimals = std::max(decimals, util::num::decimals(points));
}

double Total::value() const {
    if (!std::isfinite(sum)) {
        return sum;
    }
    // Rounded in decimal, not by scaling: sum * 10^d is itself inexact for many d.
    const std::string text = fmt::format("{:.{}f}", sum, decimals);
    double rounded = sum;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded == 0.0 ? 0.0 : rounded;
}

}  // namespace quillbrook::model::points
