// The roster table.
#include <algorithm>
#include <compare>

#include <fmt/format.h>

#include "export/report.h"

namespace quillbrook::export_::report {

// Renders one Markdown table row per summary under a fixed header, best percent first. It sorts
// pointers, so the caller's summaries are neither copied nor reordered, and an empty span gives
// the header alone.
std::string roster(std::span<const analysis::students::StudentSummary> summaries) {
    using analysis::students::StudentSummary;
    std::string out = "| Student | Points | % | Correct | Focus |\n|:--|--:|--:|--:|:--|\n";
    std::vector<const StudentSummary*> order;
    order.reserve(summaries.size());
    for (const StudentSummary& summary : summaries) order.push_back(&summary);
    std::ranges::stable_sort(order, [](const StudentSummary* x, const StudentSummary* y) {
        // The arguments are swapped for a descending order. std::weak_order also ranks NaN, where
        // a plain < would break the strict weak ordering the sort requires.
        auto by_percent = std::weak_order(y->percent, x->percent);
        if (by_percent != 0) return by_percent < 0;
        return x->student < y->student;
    });
    for (const StudentSummary* summary : order) {
        // Caps the join below so that it cannot run past a shorter focus.
        size_t shown = std::min<size_t>(summary->focus.size(), 2);
        fmt::format_to(
            std::back_inserter(out), "| {} | {} | {}% | {}/{} | {} |\n", summary->name.value_or(summary->student),
            util::num::fixed(summary->points, 1, kNonFinite), util::num::fixed(summary->percent, 0, kNonFinite),
            summary->correct, summary->scored,
            fmt::join(summary->focus.begin(), summary->focus.begin() + static_cast<std::ptrdiff_t>(shown), ", "));
    }
    return out;
}

}  // namespace quillbrook::export_::report
