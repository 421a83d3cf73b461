// Limits and small shared pieces of the IRT fit, private to analysis/irt*.cc.
#pragma once

#include <algorithm>
#include <span>

namespace quillbrook::analysis::irt {

// Probabilities are clamped here before any logarithm, so every logarithm is finite.
inline constexpr double kPMin = 1e-12;
inline constexpr double kPMax = 0.999999999999;
// Bounds of the item parameters.
inline constexpr double kAMin = 0.02;
inline constexpr double kAMax = 4.0;
inline constexpr double kBMax = 8.0;

namespace detail {

double clamp_p(double p);

// Turns per-node log-likelihoods into the posterior (times `weights`, normalised) in place of
// `posterior` and returns the log marginal likelihood; when the sum is not a positive finite
// number the posterior is a copy of the weights and the result NaN. The largest log-likelihood is
// subtracted before exponentiating, so long tests do not underflow.
double normalise_posterior(std::span<const double> loglik, std::span<const double> weights,
                           std::span<double> posterior);

}  // namespace detail
}  // namespace quillbrook::analysis::irt
