// The E-step of one student worked out plainly, one node at a time (header only, for the tests):
// what the fit's E-step loops, four nodes at a time where the processor allows, must give.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "analysis/irt.h"
#include "analysis/irt_internal.h"

namespace quillbrook::testing::irt {

using analysis::irt::Cell;

// The posterior over the nodes and the log marginal likelihood of one student's row. `p` holds one
// row per node with one probability per question.
inline std::pair<std::vector<double>, double> posterior_and_marginal(std::span<const Cell> row,
                                                                     std::span<const std::vector<double>> p,
                                                                     std::span<const double> weights) {
    namespace detail = analysis::irt::detail;
    const size_t count = std::min(p.size(), weights.size());
    std::vector<double> loglik(count, 0.0);
    for (size_t k = 0; k < count; ++k) {
        const std::vector<double>& at = p[k];
        double sum = 0.0;
        for (size_t i = 0; i < row.size() && i < at.size(); ++i) {
            if (!row[i]) continue;
            const double pk = detail::clamp_p(at[i]);
            sum += *row[i] ? std::log(pk) : std::log(1.0 - pk);
        }
        loglik[k] = sum;
    }
    std::vector<double> posterior(count);
    const double marginal = detail::normalise_posterior(loglik, weights.first(count), posterior);
    return {std::move(posterior), marginal};
}

}  // namespace quillbrook::testing::irt
