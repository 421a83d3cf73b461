// The texts of calibration: the change lines of one item and the whole text of a plan.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/calibrate.h"
#include "util/num.h"

namespace quillbrook::analysis::calibrate {

namespace {

using model::item::Calibration;
using model::taxonomy::Flag;

// Smaller moves than these are rounding noise, not change.
constexpr double kStatisticTolerance = 0.0005;
// Both tolerances are half a unit of the last printed digit: IRT parameters print with two
// decimals, the other statistics with three.
constexpr double kIrtTolerance = 0.005;

// The change lines print NaN and the infinities as printf spells them, as they always have.
constexpr auto kNonFinite = util::num::NonFinite::Printf;

// The flags of `from` missing in `other`, by name, in declaration order.
std::string missing_flags(const std::vector<Flag>& from, const std::vector<Flag>& other) {
    std::vector<Flag> missing;
    for (Flag flag : from) {
        if (std::find(other.begin(), other.end(), flag) == other.end()) {
            missing.push_back(flag);
        }
    }
    // `unique` removes only neighbouring duplicates, so the sort has to come first; it also puts
    // the flags in the order of their enum values.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    std::string out;
    for (Flag flag : missing) {
        out += (out.empty() ? "" : ", ") + std::string(model::taxonomy::name(flag));
    }
    return out;
}

// True when the two differ by more than the tolerance; a NaN on either side is no difference.
bool moved(double old, double now, double tolerance) {
    // Two equal infinities give NaN when subtracted and so count as unmoved, while a step from a
    // finite value to infinity counts as a move.
    return std::fabs(old - now) > tolerance;
}

}  // namespace

// Appends at most one line. A statistic absent from `now` gives none even if `old` has it: it was
// not computed this time, and the write-back keeps the old value.
void diff_calibration(std::string_view label, std::optional<double> old, std::optional<double> now,
                      std::vector<std::string>& lines) {
    if (!now) {
        return;
    }
    const std::string printed = util::num::fixed(*now, 3, kNonFinite);
    if (!old) {
        lines.push_back(fmt::format("{}: (none) -> {}", label, printed));
        return;
    }
    // A move that does not show at the printed precision tells the reader nothing.
    const std::string before = util::num::fixed(*old, 3, kNonFinite);
    // Both tests are needed. 0.1234 to 0.1240 moves by 0.0006 and prints 0.123 -> 0.124, so it is
    // listed. 0.12349 to 0.12351 prints differently but moves by only 0.00002. 0.1236 to 0.1244
    // moves by 0.0008 but prints 0.124 both times.
    if (moved(*old, *now, kStatisticTolerance) && before != printed) {
        lines.push_back(fmt::format("{}: {} -> {}", label, before, printed));
    }
}

// Stricter than `diff_calibration`: a value that disappears counts as a move here, just as one
// that appears does, because this compares rows that are replaced as a whole.
bool options_moved(const std::map<std::string, model::item::OptionStat>& old,
                   const std::map<std::string, model::item::OptionStat>& now) {
    const auto value_moved = [](const std::optional<double>& before, const std::optional<double>& after) {
        return before.has_value() != after.has_value() || (before && moved(*before, *after, kStatisticTolerance));
    };
    // Besides settling the answer early, equal sizes let the loop advance both iterators while
    // testing only one for the end.
    if (old.size() != now.size()) {
        return true;
    }
    // Both maps are sorted by key, so equal sets of options line up pair by pair, and the first
    // unequal key proves that the sets differ.
    for (auto a = old.begin(), b = now.begin(); a != old.end(); ++a, ++b) {
        if (a->first != b->first || value_moved(a->second.selection_rate, b->second.selection_rate) ||
            value_moved(a->second.point_biserial, b->second.point_biserial) ||
            value_moved(a->second.upper_group_rate, b->second.upper_group_rate) ||
            value_moved(a->second.lower_group_rate, b->second.lower_group_rate)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> change_lines(const std::optional<Calibration>& old, const Calibration& now) {
    // An empty block stands in for a missing one, so a first calibration takes the same path and
    // its statistics print as `(none) -> value`.
    const Calibration none;
    const Calibration& before = old ? *old : none;
    std::vector<std::string> lines;
    diff_calibration("p-value", before.p_value, now.p_value, lines);
    diff_calibration("point-biserial", before.point_biserial, now.point_biserial, lines);
    diff_calibration("discrimination index", before.discrimination_index, now.discrimination_index, lines);
    // A missing count reads as 0, so a first calibration of 12 examinees prints `examinees: 0 ->
    // 12`, and absent against 0 prints nothing.
    const uint64_t old_n = before.n_examinees.value_or(0);
    const uint64_t new_n = now.n_examinees.value_or(0);
    if (old_n != new_n) {
        lines.push_back(fmt::format("examinees: {} -> {}", old_n, new_n));
    }
    // The same helper serves both directions: new flags missing from the old block were added, and
    // with the arguments swapped, old flags missing from the new block were cleared.
    if (const std::string added = missing_flags(now.flags, before.flags); !added.empty()) {
        lines.push_back("flags added: " + added);
    }
    if (const std::string cleared = missing_flags(before.flags, now.flags); !cleared.empty()) {
        lines.push_back("flags cleared: " + cleared);
    }
    // Without a new fit there is no line, even if the old block has one, since the old parameters
    // are kept.
    if (now.irt) {
        if (!before.irt) {
            lines.push_back(fmt::format("IRT: (none) -> a {}, b {}", util::num::fixed(now.irt->a, 2, kNonFinite),
                                        util::num::signed_fixed(now.irt->b, 2, kNonFinite)));
        } else if (moved(before.irt->a, now.irt->a, kIrtTolerance) || moved(before.irt->b, now.irt->b, kIrtTolerance)) {
            const std::string old_a = util::num::fixed(before.irt->a, 2, kNonFinite);
            const std::string new_a = util::num::fixed(now.irt->a, 2, kNonFinite);
            const std::string old_b = util::num::signed_fixed(before.irt->b, 2, kNonFinite);
            const std::string new_b = util::num::signed_fixed(now.irt->b, 2, kNonFinite);
            // As with the other statistics, a move past the tolerance must also show in print. One
            // visible move is enough to print both parameters.
            if (old_a != new_a || old_b != new_b) {
                lines.push_back(fmt::format("IRT: a {} -> {}, b {} -> {}", old_a, new_a, old_b, new_b));
            }
        }
    }
    // Also true for a first calibration or an old block without a fingerprint. It has to stay the
    // last line, an order the tests check.
    if (!old || !before.fingerprint || before.fingerprint != now.fingerprint) {
        lines.emplace_back("fingerprint updated to the current item text");
    }
    return lines;
}

// Builds the text section by section: pooled administrations, warnings, changes, untraceable
// items. An empty section is left out, except that a plan without changes says so in a line of its
// own.
std::string Plan::render() const {
    std::string out;
    if (!administrations.empty()) {
        out += fmt::format("Pooling {} administration(s): {}\n\n", administrations.size(),
                           fmt::join(administrations.begin(), administrations.end(), ", "));
    }
    if (!warnings.empty()) {
        for (const std::string& warning : warnings) {
            out += fmt::format("! {}\n", warning);
        }
        out += "\n";
    }
    if (changes.empty()) {
        out += "No calibration changes.\n";
    }
    for (const Change& change : changes) {
        // `is_new` is tested first, so a new item is never marked as calibrated from different
        // text.
        const char* marker = change.is_new         ? " (new)"
                             : change.text_changed ? " (previous calibration was computed from different text)"
                                                   : "";
        out += fmt::format("{}{}\n", change.global_id, marker);
        for (const std::string& line : change.lines) {
            out += fmt::format("    {}\n", line);
        }
        out += "\n";
    }
    // Printed even when there are no changes, so a plan that came out empty for want of item
    // references still shows which questions were skipped.
    if (!untraceable.empty()) {
        out += fmt::format("{} analyzed item(s) could not be traced to a bank item and were skipped: {}\n",
                           untraceable.size(), fmt::join(untraceable.begin(), untraceable.end(), ", "));
    }
    return out;
}

}  // namespace quillbrook::analysis::calibrate
