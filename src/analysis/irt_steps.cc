// The building blocks of the fit: the logistic, the quadrature grid, one student's posterior, the
// Newton M-steps and the test information curve.
#include <cmath>
#include <limits>

#include "analysis/irt.h"
#include "analysis/irt_internal.h"

namespace quillbrook::analysis::irt {

// Beyond 40 in either direction the result is exactly 0 or 1; -40 itself still goes through the
// exponential and gives about 4e-18. A NaN passes both comparisons and comes out as NaN.
double logistic(double x) {
    if (x < -40.0) return 0.0;
    if (x > 40.0) return 1.0;
    return 1.0 / (1.0 + std::exp(-x));
}

// Built once, on the first call, and shared from then on. Multiplying before dividing keeps the
// middle node exact: k = 20 gives 160 / 40 - 4 = 0.
const std::vector<double>& nodes() {
    static const std::vector<double> grid = [] {
        std::vector<double> out(kNodes);
        for (size_t k = 0; k < kNodes; ++k) {
            out[k] = static_cast<double>(k) * 8.0 / 40.0 - 4.0;
        }
        return out;
    }();
    return grid;
}

// Standard normal density at each node, scaled to sum to 1; the density's constant factor is left
// out because the division by the total cancels it.
const std::vector<double>& weights() {
    static const std::vector<double> grid = [] {
        std::vector<double> out(kNodes);
        double total = 0.0;
        for (size_t k = 0; k < kNodes; ++k) {
            double theta = nodes()[k];
            out[k] = std::exp(-theta * theta / 2.0);
            total += out[k];
        }
        for (double& w : out) w /= total;
        return out;
    }();
    return grid;
}

namespace detail {

double clamp_p(double p) {
    return std::clamp(p, kPMin, kPMax);
}

// Largest value that is a number; -inf when there is none (a comparison with NaN is false).
double max_number(std::span<const double> values) {
    double largest = -std::numeric_limits<double>::infinity();
    for (double value : values) largest = value > largest ? value : largest;
    return largest;
}

// Both `weights` and `posterior` must hold at least as many values as `loglik`. Log-likelihoods of
// -800 and -801 become 0 and -1 before the exponential, so their ratio survives although e^-800
// itself would be 0.
double normalise_posterior(std::span<const double> loglik, std::span<const double> weights,
                           std::span<double> posterior) {
    size_t count = loglik.size();
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    double largest = max_number(loglik);
    for (size_t k = 0; k < count; ++k) posterior[k] = exp_nonpositive(loglik[k] - largest) * weights[k];
    double total = 0.0;
    for (size_t k = 0; k < count; ++k) total += posterior[k];
    // A NaN log-likelihood, or a list of nothing but -inf (where -inf minus -inf is NaN), makes
    // the total NaN and ends in the fallback below.
    if (std::isfinite(total) && total > 0.0) {
        for (size_t k = 0; k < count; ++k) posterior[k] /= total;
        return largest + std::log(total);
    }
    std::copy(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(count), posterior.begin());
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace detail

// Newton's method for the difficulty alone, with the slope fixed at 1. With one node at theta = b,
// n = 100 and r = 40, the gradient is 10 and the curvature -25, so b rises by 0.4: fewer right
// answers than expected mean a harder item.
double newton_rasch(std::span<const double> nodes, std::span<const NodeCount> counts, const Options& options,
                    double b) {
    auto [mean_b, sd_b] = options.prior_b;
    for (int step = 0; step < 30; ++step) {
        // The first and second derivatives of the (penalised) log-likelihood in b.
        double gradient = 0.0;
        double curvature = 0.0;
        for (size_t k = 0; k < nodes.size(); ++k) {
            const NodeCount& at = counts[k];
            if (!(at.n > 0.0)) continue;
            double p = logistic(nodes[k] - b);
            gradient += at.n * p - at.r;
            curvature -= at.n * p * (1.0 - p);
        }
        if (options.priors) {
            curvature -= 1.0 / (sd_b * sd_b);
            gradient -= (b - mean_b) / (sd_b * sd_b);
        }
        // Without counts and priors the curvature is 0; returning here avoids the division and
        // leaves b as it was.
        if (std::abs(curvature) < 1e-12) return b;
        double next = std::clamp(b - gradient / curvature, -kBMax, kBMax);
        if (std::abs(next - b) < 1e-8) return next;
        b = next;
    }
    return b;
}

std::pair<double, double> newton_2pl(std::span<const double> nodes, std::span<const NodeCount> counts,
                                     const Options& options, double a, double b, double c) {
    auto [mean_la, sd_la] = options.prior_log_a;
    auto [mean_b, sd_b] = options.prior_b;
    for (int step = 0; step < 30; ++step) {
        double s_v = 0.0, s_vd = 0.0, s_vdd = 0.0, s_e = 0.0, s_ed = 0.0;
        for (size_t k = 0; k < nodes.size(); ++k) {
            const NodeCount& at = counts[k];
            if (!(at.n > 0.0)) continue;
            double d = nodes[k] - b;
            double l = logistic(a * d);
            double p = detail::clamp_p(with_guessing(l, c));
            double q = 1.0 - p;
            // Derivative of p with respect to a * d, divided by p * q. Without guessing p equals l
            // and the ratio is exactly 1.
            double weight = c <= 0.0 ? 1.0 : (1.0 - c) * l * (1.0 - l) / (p * q);
            double e = at.r - at.n * p;
            double v = at.n * weight * weight * p * q;
            s_v += v;
            s_vd += v * d;
            s_vdd += v * d * d;
            s_e += e * weight;
            s_ed += e * weight * d;
        }
        double g_a = s_ed;
        double g_b = -a * s_e;
        double h_aa = -s_vdd;
        double h_bb = -a * a * s_v;
        double h_ab = a * s_vd - s_e;
        if (options.priors) {
            double u = std::log(a) - mean_la;
            double var_la = sd_la * sd_la;
            // Log-normal prior on the slope, differentiated in a itself, hence the extra -1 / a.
            // Its mode is exp(mean_la - var_la), not exp(mean_la).
            g_a += -1.0 / a - u / (var_la * a);
            h_aa += (u - 1.0) / (var_la * a * a) + 1.0 / (a * a);
            g_b -= (b - mean_b) / (sd_b * sd_b);
            h_bb -= 1.0 / (sd_b * sd_b);
        }
        double det = h_aa * h_bb - h_ab * h_ab;
        if (std::abs(det) < 1e-12) return {a, b};
        // Solves the two-by-two system H * delta = -g by Cramer's rule.
        double delta_a = (h_ab * g_b - h_bb * g_a) / det;
        double delta_b = (h_ab * g_a - h_aa * g_b) / det;
        // The longest step, halving from the whole one down to 1/512, that stays inside the bounds;
        // else 1/1024.
        double fraction = 1.0 / 1024.0;
        for (double trial = 1.0; trial >= 1.0 / 512.0; trial /= 2.0) {
            // With a = 0.1 and delta_a = -0.3, the trials 1 and 1/2 give negative slopes and 1/4
            // gives 0.025, which is accepted. The upper slope bound is left to the clamp below.
            if (a + trial * delta_a > kAMin && std::abs(b + trial * delta_b) <= kBMax) {
                fraction = trial;
                break;
            }
        }
        double next_a = std::clamp(a + fraction * delta_a, kAMin, kAMax);
        double next_b = std::clamp(b + fraction * delta_b, -kBMax, kBMax);
        bool settled = std::max(std::abs(next_a - a), std::abs(next_b - b)) < 1e-8;
        a = next_a;
        b = next_b;
        if (settled) break;
    }
    return {a, b};
}

std::pair<double, double> Fit::peak_information(const Fit& fit) {
    double best_theta = -4.0;
    double best = 0.0;
    bool have = false;
    for (int j = 0; j <= 80; ++j) {
        double theta = -4.0 + 0.1 * j;
        double info = 0.0;
        for (const ItemFit& item : fit.items) {
            double c = item.c.value_or(0.0);
            double p = p_correct(theta, item.a, item.b, c);
            double scale = (1.0 - c) * (1.0 - c) * p;
            // Skipped items add nothing; a probability of exactly 0 would otherwise divide by
            // zero.
            if (p <= 0.0 || p >= 1.0 || c >= 1.0 || scale <= 0.0) continue;
            info += item.a * item.a * (p - c) * (p - c) * (1.0 - p) / scale;
        }
        if (std::isnan(info)) continue;
        // The strict comparison keeps the lowest theta among equal values, so a fit without items
        // yields -4 and 0.
        if (!have || info > best) {
            best = info;
            best_theta = theta;
            have = true;
        }
    }
    return {best_theta, best};
}

}  // namespace quillbrook::analysis::irt
