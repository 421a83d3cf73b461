// Archetypes: k-means++ over the students' rates per cognitive level, standardised per level.
// Every random choice comes from one SplitMix64 generator with a fixed start, so a class always
// gives the same groups, in the same order, with the same labels.
#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <vector>

#include "analysis/stats.h"
#include "analysis/students.h"
#include "util/rng.h"

namespace quillbrook::analysis::students {

namespace {

// The generator state whose first output is 0x770e88b49cfa29fb.
constexpr uint64_t kSeed = 0xe675549d24051a0fULL;
// The passes normally end sooner, as soon as no student changes group; this bounds the loop if
// they keep moving.
constexpr int kPasses = 50;

using Row = std::vector<double>;

// One row of `width` values per student, in one block: a class of many students holds no list per
// student.
struct Rows {
    size_t width = 0;
    // Row after row: value j of row i sits at i * width + j.
    std::vector<double> values;

    // The zero fill matters: cluster() writes a rate only where a student has a row for the level,
    // so an absent level counts as 0.0.
    Rows(size_t n, size_t w) : width(w), values(n * w, 0.0) {}
    // The span views `values` without copying, so it must not outlive the Rows it came from.
    std::span<double> operator[](size_t i) { return std::span(values).subspan(i * width, width); }
    std::span<const double> operator[](size_t i) const { return std::span(values).subspan(i * width, width); }
};

// The squared distance, without a root: nearest() only compares distances, and the seeding in
// cluster() needs squares as its weights. `y` must hold at least as many values as `x`.
double distance(std::span<const double> x, std::span<const double> y) {
    double sum = 0.0;
    for (size_t j = 0; j < x.size(); ++j) sum += (x[j] - y[j]) * (x[j] - y[j]);
    return sum;
}

std::string label_of(const std::map<CognitiveLevel, double>& profile) {
    std::vector<double> all, recall, application;
    for (const auto& [level, rate] : profile) {
        all.push_back(rate);
        (level.number() <= 2 ? recall : application).push_back(rate);
    }
    // The gap exists only when both sides have a level; otherwise the overall mean decides alone.
    // Rates 1.0 at level 1 and 0.5 at level 3 give a gap of 0.5 and the first label. A gap of
    // exactly 0.25 or -0.15 falls through.
    if (!recall.empty() && !application.empty()) {
        double gap = stats::mean(recall) - stats::mean(application);
        if (gap > 0.25) return "knows the material, struggles to apply it";
        if (gap < -0.15) return "reasons well, gaps in recall";
    }
    double overall = stats::mean(all);
    if (overall >= 0.85) return "consistently strong";
    if (overall >= 0.65) return "solid with scattered gaps";
    return "behind across the board";
}

// Indices of the centre nearest to each row; ties go to the lower centre.
size_t nearest(std::span<const double> row, const std::vector<Row>& centres) {
    size_t best = 0;
    double best_distance = distance(row, centres[0]);
    for (size_t centre = 1; centre < centres.size(); ++centre) {
        double candidate = distance(row, centres[centre]);
        if (candidate < best_distance) {
            best = centre;
            best_distance = candidate;
        }
    }
    return best;
}

}  // namespace

std::vector<Archetype> cluster(std::span<const StudentSummary> summaries, size_t k) {
    size_t n = summaries.size();
    // At least three students are needed per requested group: k = 3 needs 9.
    if (k == 0 || n < 3 * k) return {};
    std::set<CognitiveLevel> level_set;
    for (const StudentSummary& summary : summaries) {
        for (const LevelStanding& row : summary.levels) level_set.insert(row.level);
    }
    if (level_set.size() < 2) return {};
    // The set yields distinct levels in ascending order, which fixes what column j means in
    // `rates`, `standardised` and every centre.
    std::vector<CognitiveLevel> levels(level_set.begin(), level_set.end());
    size_t level_count = levels.size();

    Rows rates(n, level_count);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < level_count; ++j) {
            auto row = std::ranges::find(summaries[i].levels, levels[j], &LevelStanding::level);
            if (row != summaries[i].levels.end()) rates[i][j] = row->rate;
        }
    }
    // Each level's rates as z-scores against the class; a level without spread contributes 0.
    Rows standardised = rates;
    Row column(n);
    for (size_t j = 0; j < level_count; ++j) {
        for (size_t i = 0; i < n; ++i) column[i] = rates[i][j];
        double column_mean = stats::mean(column);
        double sd = stats::population_sd(column);
        for (size_t i = 0; i < n; ++i)
            standardised[i][j] = sd > stats::kNoSpread ? (rates[i][j] - column_mean) / sd : 0.0;
    }

    util::rng::Rng rng = util::rng::Rng::from_seed(kSeed);
    const std::span<const double> first = standardised[rng.next_u64() % n];
    // The row is copied because the passes below move the centres, while `standardised` must stay
    // as it is.
    std::vector<Row> centres{Row(first.begin(), first.end())};
    std::vector<double> nearest_distance(n);
    while (centres.size() < k) {
        double total = 0.0;
        for (size_t i = 0; i < n; ++i) {
            double best = distance(standardised[i], centres[0]);
            for (size_t centre = 1; centre < centres.size(); ++centre) {
                best = std::min(best, distance(standardised[i], centres[centre]));
            }
            nearest_distance[i] = best;
            total += best;
        }
        // A zero total means that every student already sits on a centre, so there may be fewer
        // than k centres. The negated test also stops on NaN.
        if (!(total > 0.0)) break;
        // Draws a student with probability proportional to the squared distance. With distances 0,
        // 1, 3 and a draw of 0.5, the target 2 falls to 2, 1, then -2, so the third student is
        // chosen.
        double target = rng.next_f64() * total;
        // Used if rounding leaves the target just above zero after the last subtraction.
        size_t chosen = n - 1;
        for (size_t i = 0; i < n; ++i) {
            target -= nearest_distance[i];
            if (target <= 0.0) {
                chosen = i;
                break;
            }
        }
        const std::span<const double> chosen_row = standardised[chosen];
        centres.emplace_back(chosen_row.begin(), chosen_row.end());
    }

    std::vector<size_t> assigned(n, 0);
    for (int pass = 0; pass < kPasses; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            size_t best = nearest(standardised[i], centres);
            if (best != assigned[i]) {
                assigned[i] = best;
                changed = true;
            }
        }
        for (size_t centre = 0; centre < centres.size(); ++centre) {
            Row sum(level_count, 0.0);
            size_t members = 0;
            for (size_t i = 0; i < n; ++i) {
                if (assigned[i] != centre) continue;
                for (size_t j = 0; j < level_count; ++j) sum[j] += standardised[i][j];
                ++members;
            }
            // A centre that lost its members keeps its place, which avoids dividing by zero.
            if (members == 0) continue;
            for (size_t j = 0; j < level_count; ++j) centres[centre][j] = sum[j] / static_cast<double>(members);
        }
        // Checked after the centres are updated, since unchanged groups would only yield the same
        // means again.
        if (!changed) break;
    }

    std::vector<Archetype> out;
    for (size_t centre = 0; centre < centres.size(); ++centre) {
        Archetype group;
        std::vector<size_t> members;
        for (size_t i = 0; i < n; ++i) {
            if (assigned[i] == centre) members.push_back(i);
        }
        if (members.empty()) continue;
        for (size_t i : members) group.members.push_back(summaries[i].student);
        for (size_t j = 0; j < level_count; ++j) {
            double sum = 0.0;
            // The profile averages the raw rates, not the z-scores, because the bounds in
            // label_of() are in rate units.
            for (size_t i : members) sum += rates[i][j];
            group.profile[levels[j]] = sum / static_cast<double>(members.size());
        }
        group.label = label_of(group.profile);
        out.push_back(std::move(group));
    }
    // Stability keeps groups of equal size in centre order.
    std::ranges::stable_sort(
        out, [](const Archetype& x, const Archetype& y) { return x.members.size() > y.members.size(); });
    return out;
}

}  // namespace quillbrook::analysis::students
