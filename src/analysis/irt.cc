// The EM fit. Students who answered alike share one response pattern, and every pattern is
// worked once per iteration with its head count as weight. Per iteration the log-probabilities
// of every node and item are tabulated once. Each item has a usual answer: correct when most of
// its known answers are, else incorrect. A pattern's log-likelihood at all nodes starts from the
// sum over all items of the log-probability of their usual answer, then corrects it for each
// unusual answer and removes each unknown cell; its posterior is likewise added only to the
// rows of its unusual and unknown cells, and the expected counts follow from those sums and the
// total. The work per student is thus proportional to its unusual and unknown cells, and the node
// loops run over contiguous rows. The Rasch model goes further: patterns with the same unknown
// cells and the same number right share their posterior, so it is worked once per such class.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "analysis/irt.h"
#include "analysis/irt_internal.h"
#include "analysis/stats.h"
#include "data/responses.h"
#include "util/num.h"

namespace quillbrook::analysis::irt {

Options Options::default_() {
    return Options{};
}

namespace {

// Rows of the E-step tables are padded with zeros from kNodes to a multiple of the vector width, so
// the compiler turns the row loops into whole vector operations.
constexpr size_t kRow = 42;

// The E-step runs its row loops four nodes at a time where the processor has AVX2 and two at a time
// elsewhere. Both versions do the same operations in the same order (no fused multiply-add), so
// the fit is the same on every machine.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QB_IRT_WIDE [[gnu::target_clones("avx2", "default")]]
#else
#define QB_IRT_WIDE
#endif

// The node weights as a padded row.
const double* padded_weights() {
    static const auto row = [] {
        std::array<double, kRow> out{};
        std::copy(weights().begin(), weights().end(), out.begin());
        return out;
    }();
    return row.data();
}

// The posterior of one pattern in a padded row: the same operations in the same order as
// detail::normalise_posterior, in loops over whole rows.
[[gnu::always_inline]] inline void pattern_posterior(const double* __restrict loglik, double* __restrict posterior) {
    const double* weight = padded_weights();
    double largest = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < kNodes; ++k) largest = loglik[k] > largest ? loglik[k] : largest;
    static_assert(kRow % 4 == 2);
    for (size_t k = 0; k + 4 <= kRow; k += 4) {
        detail::Quad scaled = {loglik[k] - largest, loglik[k + 1] - largest, loglik[k + 2] - largest,
                               loglik[k + 3] - largest};
        detail::exp_nonpositive_lanes<detail::Quad, detail::QuadBits>(scaled);
        for (size_t lane = 0; lane < 4; ++lane) posterior[k + lane] = scaled[lane] * weight[k + lane];
    }
    detail::Pair last = {loglik[kRow - 2] - largest, loglik[kRow - 1] - largest};
    detail::exp_nonpositive_lanes<detail::Pair, detail::PairBits>(last);
    posterior[kRow - 2] = last[0] * weight[kRow - 2];
    posterior[kRow - 1] = last[1] * weight[kRow - 1];
    double total = 0.0;
    for (size_t k = 0; k < kNodes; ++k) total += posterior[k];
    if (std::isfinite(total) && total > 0.0) {
        for (size_t k = 0; k < kRow; ++k) posterior[k] /= total;
    } else {
        std::copy(weight, weight + kRow, posterior);
    }
}

// dst[k] += src[k] and dst[k] -= src[k] over one padded row.
[[gnu::always_inline]] inline void add_row(double* __restrict dst, const double* __restrict src) {
    for (size_t k = 0; k < kRow; ++k) dst[k] += src[k];
}
[[gnu::always_inline]] inline void subtract_row(double* __restrict dst, const double* __restrict src) {
    for (size_t k = 0; k < kRow; ++k) dst[k] -= src[k];
}
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The students grouped by identical rows. Group g has the items answered other than usual
// unusual[unusual_at[g] .. unusual_at[g + 1]) and likewise the unknown ones.
struct Patterns {
    std::vector<double> weight;
    std::vector<uint32_t> unusual_at{0};
    std::vector<uint32_t> unusual;
    std::vector<uint32_t> unknown_at{0};
    std::vector<uint32_t> unknown;
    std::vector<uint32_t> group_of;   // per student
    std::vector<uint32_t> first_row;  // per group: a student with that row
};

// The grid as the fit reads it: 0 incorrect, 1 correct, 2 unknown.
struct Grid {
    size_t students = 0;
    size_t items = 0;
    std::vector<uint8_t> cells;  // row-major

    uint8_t at(size_t s, size_t i) const { return cells[s * items + i]; }
};

Grid read_grid(size_t students, size_t items, std::span<const std::vector<Cell>> correct) {
    Grid grid{students, items, std::vector<uint8_t>(students * items, 2)};
    for (size_t s = 0; s < students && s < correct.size(); ++s) {
        const std::vector<Cell>& row = correct[s];
        for (size_t i = 0; i < items && i < row.size(); ++i) {
            if (row[i]) grid.cells[s * items + i] = *row[i] ? 1 : 0;
        }
    }
    return grid;
}

// `usual[i]` is the usual answer to item i (1 correct, 0 incorrect).
Patterns group_patterns(const Grid& grid, const std::vector<uint8_t>& usual) {
    Patterns out;
    out.group_of.resize(grid.students);
    std::unordered_map<std::string_view, uint32_t> seen;
    seen.reserve(grid.students);
    for (size_t s = 0; s < grid.students; ++s) {
        std::string_view key(reinterpret_cast<const char*>(grid.cells.data() + s * grid.items), grid.items);
        auto [it, added] = seen.try_emplace(key, static_cast<uint32_t>(out.weight.size()));
        out.group_of[s] = it->second;
        if (!added) {
            out.weight[it->second] += 1.0;
            continue;
        }
        out.weight.push_back(1.0);
        out.first_row.push_back(static_cast<uint32_t>(s));
        for (size_t i = 0; i < grid.items; ++i) {
            uint8_t cell = grid.at(s, i);
            if (cell == 2) {
                out.unknown.push_back(static_cast<uint32_t>(i));
            } else if (cell != usual[i]) {
                out.unusual.push_back(static_cast<uint32_t>(i));
            }
        }
        out.unusual_at.push_back(static_cast<uint32_t>(out.unusual.size()));
        out.unknown_at.push_back(static_cast<uint32_t>(out.unknown.size()));
    }
    return out;
}

struct Params {
    std::vector<double> a, b, c;
};

// ln P and ln(1 - P) of every item at every node (P clamped), item-major padded rows, and the
// rows the E-step adds for an unusual answer and removes for an unknown cell.
struct Tables {
    std::vector<double> log_p;
    std::vector<double> log_q;
    std::vector<double> unusual;         // log-probability of the unusual answer minus the usual one
    std::vector<double> usual;           // log-probability of the usual answer
    alignas(32) double base[kRow] = {};  // sum of `usual` over all items
};

// The log-likelihood of a group's row at every node: the usual answers of all items, less those of
// the items it left unknown, plus the difference of each unusual answer.
[[gnu::always_inline]] inline void pattern_loglik(const Patterns& patterns, const Tables& tables, uint32_t group,
                                                  double* __restrict loglik) {
    std::copy(std::begin(tables.base), std::end(tables.base), loglik);
    for (uint32_t j = patterns.unknown_at[group]; j < patterns.unknown_at[group + 1]; ++j) {
        subtract_row(loglik, &tables.usual[patterns.unknown[j] * kRow]);
    }
    for (uint32_t j = patterns.unusual_at[group]; j < patterns.unusual_at[group + 1]; ++j) {
        add_row(loglik, &tables.unusual[patterns.unusual[j] * kRow]);
    }
}

Tables tabulate(const Params& params, const std::vector<uint8_t>& usual_answer) {
    size_t items = params.a.size();
    Tables tables;
    tables.log_p.resize(items * kRow);
    tables.log_q.resize(items * kRow);
    tables.unusual.resize(items * kRow);
    tables.usual.resize(items * kRow);
    const std::vector<double>& theta = nodes();
    for (size_t i = 0; i < items; ++i) {
        double a = params.a[i], b = params.b[i], c = params.c[i];
        bool correct_usual = usual_answer[i] == 1;
        for (size_t k = 0; k < kNodes; ++k) {
            double p = detail::clamp_p(p_correct(theta[k], a, b, c));
            double lp = std::log(p);
            double lq = std::log(1.0 - p);
            tables.log_p[i * kRow + k] = lp;
            tables.log_q[i * kRow + k] = lq;
            tables.usual[i * kRow + k] = correct_usual ? lp : lq;
            tables.unusual[i * kRow + k] = correct_usual ? lq - lp : lp - lq;
        }
    }
    for (size_t i = 0; i < items; ++i) add_row(tables.base, &tables.usual[i * kRow]);
    return tables;
}

// Expected counts, item-major padded rows: n (answered) and r (answered correctly).
struct Counts {
    std::vector<double> n;
    std::vector<double> r;
};

QB_IRT_WIDE Counts expected_counts(const Patterns& patterns, const Tables& tables, const std::vector<uint8_t>& usual) {
    size_t items = usual.size();
    Counts out{std::vector<double>(items * kRow, 0.0), std::vector<double>(items * kRow, 0.0)};
    std::vector<double> unknown_mass(items * kRow, 0.0);
    std::vector<double> unusual_mass(items * kRow, 0.0);
    alignas(32) double total[kRow] = {};
    alignas(32) double loglik[kRow];
    alignas(32) double posterior[kRow] = {};
    for (size_t group = 0; group < patterns.weight.size(); ++group) {
        pattern_loglik(patterns, tables, group, loglik);
        pattern_posterior(loglik, posterior);
        double heads = patterns.weight[group];
        for (size_t k = 0; k < kNodes; ++k) posterior[k] *= heads;
        add_row(total, posterior);
        for (uint32_t j = patterns.unknown_at[group]; j < patterns.unknown_at[group + 1]; ++j) {
            add_row(&unknown_mass[patterns.unknown[j] * kRow], posterior);
        }
        for (uint32_t j = patterns.unusual_at[group]; j < patterns.unusual_at[group + 1]; ++j) {
            add_row(&unusual_mass[patterns.unusual[j] * kRow], posterior);
        }
    }
    // The unknown mass is a sum of a subsequence of the terms of the total, in the same order,
    // so the difference is never negative and is exactly 0 where nobody answered. Where most
    // answered correctly the unusual mass is that of the incorrect answers.
    for (size_t i = 0; i < items; ++i) {
        for (size_t k = 0; k < kNodes; ++k) {
            size_t at = i * kRow + k;
            out.n[at] = total[k] - unknown_mass[at];
            out.r[at] = usual[i] == 1 ? out.n[at] - unusual_mass[at] : unusual_mass[at];
        }
    }
    return out;
}

// Under the Rasch model ln P - ln(1 - P) = theta - b at every node, so a student's likelihood is a
// factor free of theta times a function of the number right among the answered items alone: every
// pattern with the same unknown cells and the same number right has the same posterior. Such
// patterns form one class, worked once per iteration from one of its patterns; the correct
// answers of its members are kept per item as counts.
struct ScoreClasses {
    std::vector<double> weight;         // students in the class
    std::vector<uint32_t> pattern;      // a pattern of the class
    std::vector<uint32_t> right_at{0};  // class c: right_item/right_count[right_at[c] .. right_at[c + 1])
    std::vector<uint32_t> right_item;   // items some member answered correctly
    std::vector<double> right_count;    // members who did
};

ScoreClasses score_classes(const Patterns& patterns, const Grid& grid) {
    size_t groups = patterns.weight.size();
    // Class of each pattern, keyed by its unknown items and its number right.
    std::vector<uint32_t> class_of(groups);
    std::vector<uint32_t> first_pattern;
    std::unordered_map<std::string, uint32_t> seen;
    std::string key;
    for (size_t g = 0; g < groups; ++g) {
        uint32_t known_right = 0;
        const uint8_t* row = grid.cells.data() + patterns.first_row[g] * grid.items;
        for (size_t i = 0; i < grid.items; ++i) known_right += row[i] == 1;
        key.assign(reinterpret_cast<const char*>(&known_right), sizeof known_right);
        key.append(reinterpret_cast<const char*>(patterns.unknown.data() + patterns.unknown_at[g]),
                   (patterns.unknown_at[g + 1] - patterns.unknown_at[g]) * sizeof(uint32_t));
        auto [it, added] = seen.try_emplace(key, static_cast<uint32_t>(first_pattern.size()));
        if (added) first_pattern.push_back(static_cast<uint32_t>(g));
        class_of[g] = it->second;
    }
    // Members of each class in pattern order.
    size_t classes = first_pattern.size();
    std::vector<uint32_t> member_at(classes + 1, 0);
    for (uint32_t c : class_of) ++member_at[c + 1];
    for (size_t c = 0; c < classes; ++c) member_at[c + 1] += member_at[c];
    std::vector<uint32_t> members(groups);
    std::vector<uint32_t> fill(member_at.begin(), member_at.end() - 1);
    for (size_t g = 0; g < groups; ++g) members[fill[class_of[g]]++] = static_cast<uint32_t>(g);

    ScoreClasses out;
    out.weight.resize(classes, 0.0);
    out.pattern = first_pattern;
    std::vector<double> right(grid.items);
    for (size_t c = 0; c < classes; ++c) {
        std::fill(right.begin(), right.end(), 0.0);
        for (uint32_t m = member_at[c]; m < member_at[c + 1]; ++m) {
            uint32_t g = members[m];
            double heads = patterns.weight[g];
            out.weight[c] += heads;
            const uint8_t* row = grid.cells.data() + patterns.first_row[g] * grid.items;
            for (size_t i = 0; i < grid.items; ++i) right[i] += row[i] == 1 ? heads : 0.0;
        }
        for (size_t i = 0; i < grid.items; ++i) {
            if (right[i] == 0.0) continue;
            out.right_item.push_back(static_cast<uint32_t>(i));
            out.right_count.push_back(right[i]);
        }
        out.right_at.push_back(static_cast<uint32_t>(out.right_item.size()));
    }
    return out;
}

// The expected counts of the Rasch model, one posterior per score class.
QB_IRT_WIDE Counts expected_counts(const ScoreClasses& classes, const Patterns& patterns, const Tables& tables,
                                   size_t items) {
    Counts out{std::vector<double>(items * kRow, 0.0), std::vector<double>(items * kRow, 0.0)};
    std::vector<double> unknown_mass(items * kRow, 0.0);
    alignas(32) double total[kRow] = {};
    alignas(32) double loglik[kRow];
    alignas(32) double posterior[kRow] = {};
    alignas(32) double scaled[kRow] = {};
    for (size_t c = 0; c < classes.weight.size(); ++c) {
        uint32_t group = classes.pattern[c];
        pattern_loglik(patterns, tables, group, loglik);
        pattern_posterior(loglik, posterior);
        double heads = classes.weight[c];
        for (size_t k = 0; k < kRow; ++k) scaled[k] = posterior[k] * heads;
        add_row(total, scaled);
        for (uint32_t j = patterns.unknown_at[group]; j < patterns.unknown_at[group + 1]; ++j) {
            add_row(&unknown_mass[patterns.unknown[j] * kRow], scaled);
        }
        for (uint32_t j = classes.right_at[c]; j < classes.right_at[c + 1]; ++j) {
            double* r = &out.r[classes.right_item[j] * kRow];
            double count = classes.right_count[j];
            for (size_t k = 0; k < kRow; ++k) r[k] += posterior[k] * count;
        }
    }
    for (size_t i = 0; i < items; ++i) {
        for (size_t k = 0; k < kNodes; ++k) out.n[i * kRow + k] = total[k] - unknown_mass[i * kRow + k];
    }
    return out;
}

std::vector<NodeCount> counts_of(const Counts& counts, size_t item) {
    std::vector<NodeCount> out(kNodes);
    for (size_t k = 0; k < kNodes; ++k) {
        out[k] = {counts.n[item * kRow + k], counts.r[item * kRow + k]};
    }
    return out;
}

// Expected complete-data log-likelihood of one item under (a, b, c).
double expected_loglik(std::span<const NodeCount> counts, double a, double b, double c) {
    double sum = 0.0;
    const std::vector<double>& theta = nodes();
    for (size_t k = 0; k < kNodes; ++k) {
        double p = detail::clamp_p(p_correct(theta[k], a, b, c));
        sum += counts[k].r * std::log(p) + (counts[k].n - counts[k].r) * std::log(1.0 - p);
    }
    return sum;
}

struct Step {
    double a, b, c;
};

Step m_step(std::span<const NodeCount> counts, const Options& options, double a, double b) {
    const std::vector<double>& theta = nodes();
    switch (options.model) {
        case IrtModel::Rasch:
            return {1.0, newton_rasch(theta, counts, options, b), 0.0};
        case IrtModel::TwoPl: {
            auto [a2, b2] = newton_2pl(theta, counts, options, a, b, 0.0);
            return {a2, b2, 0.0};
        }
        case IrtModel::ThreePl:
            break;
    }
    std::optional<Step> best;
    double best_loglik = 0.0;
    for (double guess : options.guessing_grid) {
        auto [a2, b2] = newton_2pl(theta, counts, options, a, b, guess);
        double loglik = expected_loglik(counts, a2, b2, guess);
        if (std::isnan(loglik)) continue;
        if (!best || loglik > best_loglik) {
            best = Step{a2, b2, guess};
            best_loglik = loglik;
        }
    }
    return best.value_or(Step{a, b, 0.0});
}

struct Errors {
    std::optional<double> se_a, se_b;
};

// Standard errors from the observed information of the final expected counts.
Errors standard_errors(std::span<const NodeCount> counts, const Options& options, double a, double b, double c) {
    const std::vector<double>& theta = nodes();
    double s_w = 0.0, s_wd = 0.0, s_wdd = 0.0, s_e = 0.0;
    for (size_t k = 0; k < kNodes; ++k) {
        const NodeCount& at = counts[k];
        if (!(at.n > 0.0)) continue;
        double d = theta[k] - b;
        double l = logistic(a * d);
        double p = detail::clamp_p(with_guessing(l, c));
        double w = at.n * l * (1.0 - l);
        s_w += w;
        s_wd += w * d;
        s_wdd += w * d * d;
        s_e += at.r - at.n * p;
    }
    auto [mean_la, sd_la] = options.prior_log_a;
    double sd_b = options.prior_b.second;
    double h_aa = -s_wdd;
    double h_bb = -a * a * s_w;
    double h_ab = a * s_wd - s_e;
    if (options.priors) {
        double u = std::log(a) - mean_la;
        h_aa += (u - 1.0) / (sd_la * sd_la * a * a) + 1.0 / (a * a);
        h_bb -= 1.0 / (sd_b * sd_b);
    }
    Errors out;
    if (options.model == IrtModel::Rasch) {
        // No slope is estimated, so b's error comes from its own information alone.
        double var_b = -1.0 / h_bb;
        if (std::isfinite(var_b) && var_b > 0.0) out.se_b = std::sqrt(var_b);
        return out;
    }
    double det = h_aa * h_bb - h_ab * h_ab;
    if (!std::isfinite(det) || det <= 0.0) return out;
    double var_a = -h_bb / det;
    double var_b = -h_aa / det;
    if (var_a > 0.0) out.se_a = std::sqrt(var_a);
    if (var_b > 0.0) out.se_b = std::sqrt(var_b);
    return out;
}

std::string_view model_phrase(IrtModel model) {
    switch (model) {
        case IrtModel::Rasch:
            return "the Rasch model";
        case IrtModel::TwoPl:
            return "a 2PL model";
        case IrtModel::ThreePl:
            return "a 3PL model";
    }
    return "";
}

size_t small_sample_threshold(IrtModel model) {
    switch (model) {
        case IrtModel::Rasch:
            return 100;
        case IrtModel::TwoPl:
            return 200;
        case IrtModel::ThreePl:
            return 1000;
    }
    return 0;
}

// A number in the shortest exponent form: 1e-5, 2.5e3 (one significant digit, no padding).
std::string short_exponent(double value) {
    std::string text = fmt::format("{:.0e}", value);
    size_t marker = text.find('e');
    if (marker == std::string::npos) return text;
    std::string mantissa = text.substr(0, marker);
    std::string_view exponent = std::string_view(text).substr(marker + 1);
    bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    return fmt::format("{}e{}{}", mantissa, negative ? "-" : "", exponent);
}

// Each pattern's EAP ability, its posterior spread (both rounded) and its log marginal likelihood,
// from the log-likelihood summed cell by cell from the final tables.
struct PatternAbilities {
    std::vector<double> theta, sd, marginal;
};

QB_IRT_WIDE PatternAbilities pattern_abilities(const Patterns& patterns, const Grid& grid, const Tables& tables) {
    const std::vector<double>& theta = nodes();
    size_t groups = patterns.weight.size();
    PatternAbilities out{std::vector<double>(groups), std::vector<double>(groups), std::vector<double>(groups)};
    std::vector<double> loglik(kNodes);
    std::vector<double> posterior(kNodes);
    for (size_t group = 0; group < groups; ++group) {
        size_t student = patterns.first_row[group];
        std::fill(loglik.begin(), loglik.end(), 0.0);
        for (size_t i = 0; i < grid.items; ++i) {
            uint8_t cell = grid.at(student, i);
            if (cell == 2) continue;
            const double* row = cell == 1 ? &tables.log_p[i * kRow] : &tables.log_q[i * kRow];
            for (size_t k = 0; k < kNodes; ++k) loglik[k] += row[k];
        }
        out.marginal[group] = detail::normalise_posterior(loglik, weights(), posterior);
        double mean = 0.0;
        for (size_t k = 0; k < kNodes; ++k) mean += posterior[k] * theta[k];
        double variance = 0.0;
        for (size_t k = 0; k < kNodes; ++k) variance += posterior[k] * (theta[k] - mean) * (theta[k] - mean);
        out.theta[group] = stats::rounded(mean, kDecimals);
        out.sd[group] = stats::rounded(std::sqrt(std::max(variance, 0.0)), kDecimals);
    }
    return out;
}

std::vector<std::string> item_notes(const Grid& grid, size_t item, double a, double b) {
    std::vector<std::string> notes;
    bool seen_correct = false, seen_wrong = false;
    for (size_t s = 0; s < grid.students; ++s) {
        uint8_t cell = grid.at(s, item);
        seen_correct |= cell == 1;
        seen_wrong |= cell == 0;
    }
    if (seen_correct != seen_wrong) {
        notes.push_back(
            fmt::format("every examinee answered this item the same way, so its parameters come from the "
                        "prior rather than from the data; b = {} means only \"outside the range this "
                        "class could resolve\"",
                        util::num::fixed(b, 2, util::num::NonFinite::Printf)));
    }
    if (a <= kAAtLowerBound) {
        notes.emplace_back(
            "discrimination hit its lower bound, which means the responses carry no information "
            "about ability ordering");
    }
    if (std::abs(b) >= kBAtBound) {
        notes.emplace_back("difficulty hit its bound and should be read as \"off the scale\"");
    }
    return notes;
}

}  // namespace

Fit fit(std::span<const std::string> students, std::span<const uint32_t> numbers,
        std::span<const std::vector<Cell>> correct, const Options& options) {
    Fit out;
    if (students.empty() || numbers.empty()) {
        out.notes.emplace_back("there is nothing to fit: the response matrix is empty");
        out.log_likelihood = kNaN;
        return out;
    }
    size_t threshold = small_sample_threshold(options.model);
    if (students.size() < threshold) {
        out.notes.push_back(
            fmt::format("fitting {} to {} examinees. This model usually wants {} or more, so treat the "
                        "parameters as a ranking of items rather than as absolute values, and pool several "
                        "administrations before acting on any single number",
                        model_phrase(options.model), students.size(), threshold));
    }
    if (!options.priors) {
        out.notes.emplace_back(
            "priors are disabled. Any item answered the same way by every examinee has no finite "
            "maximum likelihood estimate, and its difficulty will be pinned at the bound instead "
            "of estimated");
    }

    Grid grid = read_grid(students.size(), numbers.size(), correct);
    size_t items = grid.items;

    std::vector<uint64_t> known(items, 0);
    std::vector<uint64_t> right(items, 0);
    for (size_t s = 0; s < grid.students; ++s) {
        for (size_t i = 0; i < items; ++i) {
            uint8_t cell = grid.at(s, i);
            known[i] += cell != 2;
            right[i] += cell == 1;
        }
    }
    std::vector<uint8_t> usual(items, 0);
    for (size_t i = 0; i < items; ++i) usual[i] = 2 * right[i] > known[i] ? 1 : 0;
    Patterns patterns = group_patterns(grid, usual);
    const bool rasch = options.model == IrtModel::Rasch;
    ScoreClasses classes = rasch ? score_classes(patterns, grid) : ScoreClasses{};
    Params params{std::vector<double>(items, 1.0), std::vector<double>(items, 0.0), std::vector<double>(items, 0.0)};
    for (size_t i = 0; i < items; ++i) {
        if (known[i] == 0) continue;
        double p = static_cast<double>(right[i]) / static_cast<double>(known[i]);
        p = std::clamp(p, 0.03, 0.97);
        params.b[i] = -std::log(p / (1.0 - p));
    }

    for (uint32_t iteration = 0; iteration < options.max_iterations; ++iteration) {
        Counts counts = rasch ? expected_counts(classes, patterns, tabulate(params, usual), items)
                              : expected_counts(patterns, tabulate(params, usual), usual);
        ++out.iterations;
        double change = 0.0;
        for (size_t i = 0; i < items; ++i) {
            Step next = m_step(counts_of(counts, i), options, params.a[i], params.b[i]);
            for (double delta :
                 {std::abs(next.a - params.a[i]), std::abs(next.b - params.b[i]), std::abs(next.c - params.c[i])}) {
                if (!std::isnan(delta)) change = std::max(change, delta);
            }
            params.a[i] = next.a;
            params.b[i] = next.b;
            params.c[i] = next.c;
        }
        if (options.tolerance > change) {
            out.converged = true;
            break;
        }
    }
    if (!out.converged) {
        out.notes.push_back(
            fmt::format("estimation stopped at the iteration limit ({}) without meeting the tolerance of {}. "
                        "The parameters are usable but not fully settled; a near-degenerate item is the usual "
                        "cause",
                        options.max_iterations, short_exponent(options.tolerance)));
    }

    Tables tables = tabulate(params, usual);
    Counts final_counts =
        rasch ? expected_counts(classes, patterns, tables, items) : expected_counts(patterns, tables, usual);
    out.items.reserve(items);
    for (size_t i = 0; i < items; ++i) {
        ItemFit item;
        Errors errors = standard_errors(counts_of(final_counts, i), options, params.a[i], params.b[i], params.c[i]);
        if (options.model == IrtModel::ThreePl) item.c = params.c[i];
        item.se_a = errors.se_a;
        item.se_b = errors.se_b;
        item.notes = item_notes(grid, i, params.a[i], params.b[i]);
        item.a = params.a[i];
        item.b = params.b[i];
        item.n = known[i];
        item.number = numbers[i];
        item.bayesian = options.priors;
        item.model = options.model;
        out.items.push_back(std::move(item));
    }

    // Abilities: the log-likelihood of each pattern summed cell by cell from the final tables.
    const PatternAbilities group = pattern_abilities(patterns, grid, tables);
    out.log_likelihood = 0.0;
    out.abilities.reserve(grid.students);
    for (size_t s = 0; s < grid.students; ++s) {
        uint32_t at = patterns.group_of[s];
        out.log_likelihood += group.marginal[at];
        uint64_t answered = 0;
        for (size_t i = 0; i < items; ++i) answered += grid.at(s, i) != 2;
        out.abilities.push_back({students[s], group.theta[at], group.sd[at], answered});
    }
    return out;
}

Fit fit(const data::responses::Matrix& matrix, const Options& options) {
    return fit(matrix.students, matrix.items, matrix.correct, options);
}

}  // namespace quillbrook::analysis::irt
