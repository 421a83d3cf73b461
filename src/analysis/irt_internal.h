// Limits and small shared pieces of the IRT fit, private to analysis/irt*.cc.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace quillbrook::analysis::irt {

// Probabilities are clamped here before any logarithm, so every logarithm is finite.
inline constexpr double kPMin = 1e-12;
inline constexpr double kPMax = 0.999999999999;
// Bounds of the item parameters.
inline constexpr double kAMin = 0.02;
inline constexpr double kAMax = 4.0;
inline constexpr double kBMax = 8.0;
// A fitted parameter this close to its bound sits on it: the steps clamp to the bound itself, the
// margin only absorbs rounding. Slopes at most kAAtLowerBound and difficulties at least kBAtBound
// in size get a note.
inline constexpr double kAtBoundMargin = 1e-9;
inline constexpr double kAAtLowerBound = kAMin + kAtBoundMargin;
inline constexpr double kBAtBound = kBMax - kAtBoundMargin;

namespace detail {

double clamp_p(double p);

// Two doubles processed together (SSE2 on x86-64; other targets split them).
using Pair = double __attribute__((vector_size(16)));
using PairBits = uint64_t __attribute__((vector_size(16)));

// Four doubles processed together where the code is built for AVX; elsewhere as two pairs.
using Quad = double __attribute__((vector_size(32)));
using QuadBits = uint64_t __attribute__((vector_size(32)));

// e^x of every lane of x (a Pair or a Quad, with its bits type) in place, for the posterior
// weights, where x <= 0: within one unit in the last place of the library's exp, 0 below about
// -708 (where only subnormals are left), NaN for NaN; a positive x counts as 0. Written with plain
// operations and bit masks, without branches or library calls, so that the node loops run several
// nodes at a time and the result is the same on every machine and at every width.
template <class V, class Bits>
[[gnu::always_inline]] inline void exp_nonpositive_lanes(V& x) {
    const V zero = {};
    x = (V)((Bits)x & ~(Bits)(x > zero));
    // x = n ln 2 + r with n whole and |r| <= ln 2 / 2, e^x = 2^n e^r.
    const double log2e = 1.4426950408889634074;
    const double ln2_hi = 6.93147180369123816490e-01;  // ln 2 in two parts: n * ln2_hi is exact
    const double ln2_lo = 1.90821492927058770002e-10;
    const double round = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to a whole number
    const V floor = zero - 1100.0;
    V t = x * log2e;
    Bits low = (Bits)(t < floor);
    t = (V)(((Bits)floor & low) | ((Bits)t & ~low));
    V n = (t + round) - round;
    V r = (x - n * ln2_hi) - n * ln2_lo;
    // Taylor series of e^r to the 13th power: the first term left out is below 1e-17.
    V p = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // 2^n from its biased exponent n + 1023, placed in the exponent field; nothing below 2^-1022.
    V biased = n + (1023.0 + 4503599627370496.0);  // low bits hold n + 1023
    V scale = (V)((Bits)biased << 52);
    const V least = zero - 1022.0;
    x = (V)((Bits)(p * scale) & ~(Bits)(n < least));
}

// The same for both lanes of a pair.
[[gnu::always_inline]] inline Pair exp_nonpositive(Pair x) {
    exp_nonpositive_lanes<Pair, PairBits>(x);
    return x;
}

// The same for one value.
inline double exp_nonpositive(double x) {
    return exp_nonpositive(Pair{x, x})[0];
}

// Turns per-node log-likelihoods into the posterior (times `weights`, normalised) in place of
// `posterior` and returns the log marginal likelihood; when the sum is not a positive finite
// number the posterior is a copy of the weights and the result NaN. The largest log-likelihood is
// subtracted before exponentiating, so long tests do not underflow.
double normalise_posterior(std::span<const double> loglik, std::span<const double> weights,
                           std::span<double> posterior);

}  // namespace detail
}  // namespace quillbrook::analysis::irt
