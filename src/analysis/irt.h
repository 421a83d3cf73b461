// Item response theory: Rasch, 2PL and 3PL item parameters by marginal maximum likelihood (EM over
// a fixed 41-point ability grid, optionally penalised by priors on ln a and b), standard errors
// from the final expected counts, and each student's EAP ability with its posterior spread. The fit
// is a pure, deterministic computation that never fails: whatever the instructor should know about
// it becomes a note.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/item.h"

namespace quillbrook::data::responses {
struct Matrix;
}

namespace quillbrook::analysis::irt {

using model::item::IrtModel;

// One correctness cell: 1 correct, 0 incorrect, absent when unknown.
using Cell = std::optional<uint8_t>;

// Number of quadrature nodes: theta from -4 to 4 in steps of 0.2.
inline constexpr size_t kNodes = 41;

// The places to which abilities, and the parameters a calibration stores, are rounded.
inline constexpr int kDecimals = 6;

struct Options {
    // Candidate lower asymptotes of the 3PL, tried in this order.
    std::vector<double> guessing_grid{0.00, 0.05, 0.10, 0.15, 0.20, 0.25, 0.30, 0.35, 0.40};
    std::pair<double, double> prior_log_a{0.0, 0.5};  // normal prior on ln a: (mean, sd)
    std::pair<double, double> prior_b{0.0, 2.0};      // normal prior on b: (mean, sd)
    bool priors = true;
    uint32_t max_iterations = 200;
    // Converged once the largest parameter change of an iteration is below this.
    double tolerance = 0.00001;
    IrtModel model = IrtModel::TwoPl;

    // The values above: 2PL with priors.
    static Options default_();
};

struct ItemFit {
    std::optional<double> c;  // 3PL only
    std::optional<double> se_a;
    std::optional<double> se_b;
    std::vector<std::string> notes;
    double a = 1.0;  // in [0.02, 4]; exactly 1 for Rasch
    double b = 0.0;  // in [-8, 8]
    uint64_t n = 0;  // students with a known correctness
    uint32_t number = 0;
    bool bayesian = false;
    IrtModel model = IrtModel::TwoPl;
};

struct Ability {
    std::string student;
    double theta = 0.0;  // EAP, rounded to kDecimals places
    double sd = 0.0;     // posterior standard deviation, rounded to kDecimals places
    uint64_t n = 0;      // questions with a known correctness
};

struct Fit {
    std::vector<ItemFit> items;      // matrix question order
    std::vector<Ability> abilities;  // matrix student order
    std::vector<std::string> notes;
    uint32_t iterations = 0;
    double log_likelihood = 0.0;  // NaN when nothing was fitted
    bool converged = false;

    // The ability where the items together measure most precisely, and the test information
    // there; (-4, 0) without items.
    static std::pair<double, double> peak_information(const Fit& fit);
};

// Expected counts of one item at one node: students who answered it, and those who answered it
// correctly.
struct NodeCount {
    double n = 0.0;
    double r = 0.0;
};

// The logistic with hard cut-offs: 0 below -40, 1 above 40.
double logistic(double x);

// The probability of a correct answer, c + (1 - c) L, from an item's logistic curve
// L = logistic(a (theta - b)) at some ability and its lower asymptote c (0 but in the 3PL).
inline double with_guessing(double curve, double c) {
    return c + (1.0 - c) * curve;
}

// The probability of a correct answer at ability theta to an item with parameters (a, b, c).
inline double p_correct(double theta, double a, double b, double c) {
    return with_guessing(logistic(a * (theta - b)), c);
}

// The 41 nodes and their normalised standard-normal weights.
const std::vector<double>& nodes();
const std::vector<double>& weights();

// Fits the correctness grid of a response matrix.
Fit fit(const data::responses::Matrix& matrix, const Options& options);
// The same over a plain grid: correct[s][q] belongs to students[s] and numbers[q]. Rows shorter
// than `numbers` have unknown cells at the end.
Fit fit(std::span<const std::string> students, std::span<const uint32_t> numbers,
        std::span<const std::vector<Cell>> correct, const Options& options);

// The M-step of one item with c held fixed: Newton steps on (a, b), at most 30. Reads only the
// priors and their switch from `options`.
std::pair<double, double> newton_2pl(std::span<const double> nodes, std::span<const NodeCount> counts,
                                     const Options& options, double a, double b, double c);

// The Rasch M-step: Newton steps on b alone, at most 30.
double newton_rasch(std::span<const double> nodes, std::span<const NodeCount> counts, const Options& options, double b);

}  // namespace quillbrook::analysis::irt
