// KR-20, the standard error of measurement and the descriptive figures of the total score, and the
// paragraph that explains them to the instructor.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/classical.h"
#include "analysis/stats.h"
#include "util/num.h"

namespace quillbrook::analysis::classical {

namespace {

struct Band {
    double at_least;
    const char* wording;
};

// The first band whose bound the coefficient reaches.
constexpr Band kBands[] = {
    {0.9, "very high, typical of a long standardized test"},
    {0.8, "high"},
    {0.7, "acceptable for a classroom exam"},
    {0.6, "modest, which is common for a short exam in a small class"},
    {0.5, "low; treat individual student scores as rough"},
};
constexpr const char* kLowest = "very low; the total score is not measuring one thing consistently";

// Below this many questions the paragraph reminds that alpha grows with test length.
constexpr uint64_t kShortTest = 20;

const char* band_wording(double kr20) {
    for (const Band& band : kBands) {
        if (kr20 >= band.at_least) {
            return band.wording;
        }
    }
    return kLowest;
}

}  // namespace

Reliability Reliability::from_scores(std::span<const double> totals, std::span<const double> p_values,
                                     std::span<const double> point_biserials) {
    Reliability out;
    if (totals.empty() || p_values.empty()) {
        return out;
    }
    const auto k = static_cast<double>(p_values.size());
    out.examinees = totals.size();
    out.items = p_values.size();
    out.mean_score = stats::mean(totals);
    if (totals.size() > 1) {
        const double variance = stats::population_variance(totals, out.mean_score);
        out.sd = std::sqrt(variance);
        // A NaN variance fails the comparison and leaves KR-20 absent.
        if (p_values.size() >= 2 && variance > 0.0) {
            double pq = 0.0;
            for (double p : p_values) {
                pq += p * (1.0 - p);
            }
            const double kr20 = k / (k - 1.0) * (1.0 - pq / variance);
            out.kr20 = kr20;
            out.sem = out.sd * std::sqrt(std::max(1.0 - kr20, 0.0));
        }
    }
    out.mean_p = stats::mean(p_values);
    if (!point_biserials.empty()) {
        out.mean_point_biserial = stats::mean(point_biserials);
    }
    return out;
}

std::string Reliability::interpretation() const {
    if (!kr20 && items == 1) {
        // A lone question has no internal consistency to measure, however much the totals vary.
        return "Reliability needs at least two scored items.";
    }
    if (!kr20) {
        return "Reliability could not be computed: there is not enough variation in total scores.";
    }
    std::string text = fmt::format("KR-20 is {} ({}).", util::num::fixed(*kr20, 2), band_wording(*kr20));
    if (sem) {
        text += fmt::format(
            " The standard error of measurement is {} items, so a student's true score is roughly within "
            "±{} items of what they scored.",
            util::num::fixed(*sem, 1), util::num::fixed(*sem * 1.96, 0));
    }
    if (items < kShortTest) {
        text += " Alpha rises with test length, so a short test understates how well its items work.";
    }
    return text;
}

}  // namespace quillbrook::analysis::classical
