// Pooling the observations of one bank item: every statistic is the mean over the administrations
// weighted by their examinees, taken over those administrations that have the value.
#include <cmath>
#include <set>

#include "analysis/calibrate.h"
#include "analysis/stats.h"

namespace quillbrook::analysis::calibrate {

namespace {

// A weighted mean built up value by value; absent while no value has weight.
struct Mean {
    double sum = 0.0;
    double weight = 0.0;

    // A missing value adds neither sum nor weight, so it does not pull the mean towards zero: 0.2
    // from 6 examinees and nothing from 3 others gives 1.2 / 6 = 0.2, not 1.2 / 9.
    void add(std::optional<double> value, double n) {
        if (value) {
            sum += n * *value;
            weight += n;
        }
    }
    // The test for zero weight also avoids 0 / 0 when values came only from administrations
    // without examinees.
    std::optional<double> value() const { return weight == 0.0 ? std::nullopt : std::optional<double>(sum / weight); }
    std::optional<double> rounded() const { return stats::rounded(value(), kStatisticDecimals); }
};

struct OptionSums {
    // A plain sum, not a `Mean`: an administration with no row for the option still counts in the
    // divisor, as zero selections.
    double selected = 0.0;  // Σ n · share
    Mean point_biserial;
    Mean upper;
    Mean lower;
};

}  // namespace

Pooled pool(const std::vector<Observation>& observations) {
    Pooled out;
    double correct = 0.0;
    Mean point_biserial;
    Mean discrimination;
    // The set drops repeated flags and fixes their order, whatever the order of the observations.
    std::set<model::taxonomy::Flag> flags;
    std::map<std::string, OptionSums> options;
    for (const Observation& observation : observations) {
        const classical::ItemAnalysis& item = observation.item;
        const double n = static_cast<double>(item.examinees);
        out.n += item.examinees;
        correct += n * item.p_value;
        point_biserial.add(item.point_biserial, n);
        discrimination.add(item.discrimination_index, n);
        flags.insert(item.flags.begin(), item.flags.end());
        for (const auto& [label, option] : item.options) {
            OptionSums& sums = options[label];
            sums.selected += n * option.share;
            sums.point_biserial.add(option.point_biserial, n);
            sums.upper.add(option.upper_share, n);
            sums.lower.add(option.lower_share, n);
        }
    }
    // With no examinees the divisor becomes 1, so the p-value is 0 instead of NaN.
    const double total = std::max(static_cast<double>(out.n), 1.0);
    // The item's own figures leave here unrounded; only the option rows below are rounded.
    out.p_value = correct / total;
    out.point_biserial = point_biserial.value();
    out.discrimination_index = discrimination.value();
    out.flags.assign(flags.begin(), flags.end());
    for (const auto& [label, sums] : options) {
        model::item::OptionStat& stat = out.option_stats[label];
        // An option chosen by half of 6 examinees and absent among 3 others gets 6 · 0.5 / 9 =
        // 0.3333.
        stat.selection_rate = stats::rounded(sums.selected / total, kStatisticDecimals);
        stat.point_biserial = sums.point_biserial.rounded();
        stat.upper_group_rate = sums.upper.rounded();
        stat.lower_group_rate = sums.lower.rounded();
    }
    return out;
}

}  // namespace quillbrook::analysis::calibrate
