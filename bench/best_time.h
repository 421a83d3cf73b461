// Shared by the benchmark programs: the best wall time of three runs of a step.
#pragma once

#include <algorithm>
#include <chrono>

namespace quillbrook::bench {

// Best of three, in seconds.
template <class F>
double best_time(F&& f) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

}  // namespace quillbrook::bench
