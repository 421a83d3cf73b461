// The console text of `analyze items`: notes, reliability, the item table, and the flagged items
// worst first.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "commands/analyze.h"
#include "model/taxonomy.h"
#include "util/num.h"

namespace quillbrook::commands::analysis {

namespace {

using quillbrook::analysis::classical::ItemAnalysis;
using model::taxonomy::Flag;

// At most this many flagged items are listed.
constexpr size_t kWorstShown = 10;

// "+0.31", "-0.05": two decimals, the sign always written ("NaN" has none).
std::string signed_two(double value) {
    std::string text = util::num::fixed(value, 2);
    return text.starts_with('-') || std::isnan(value) ? text : "+" + text;
}

// Flags that point at a fault in the item or its key rather than a weak item.
bool serious(const ItemAnalysis& item) {
    return std::ranges::any_of(item.flags, [](Flag flag) {
        return flag == Flag::NegativeDiscrimination || flag == Flag::DistractorOutperformsKey ||
               flag == Flag::KeyUnderperforms || flag == Flag::Ambiguous;
    });
}

// Serious items first, then ascending point-biserial (none counts as 1.0), then question number. A
// point-biserial that is not a number sorts after every number, so the order stays total.
auto worst_first_rank(const ItemAnalysis& item) {
    const double r = item.point_biserial.value_or(1.0);
    const bool not_a_number = std::isnan(r);
    return std::tuple(!serious(item), not_a_number, not_a_number ? 0.0 : r, item.number);
}

}  // namespace

ItemsReport items_report(const quillbrook::analysis::classical::Analysis& analysis) {
    ItemsReport report;
    std::string& out = report.text;
    for (const std::string& note : analysis.notes) {
        out += fmt::format("! {}\n\n", note);
    }
    out += fmt::format("{}\n\n", analysis.reliability.interpretation());
    out += fmt::format("{:>3} {:>5} {:>6} {:>6} {:>6}  FLAGS\n", "Q", "p", "r", "D", "blank");
    std::vector<const ItemAnalysis*> flagged;
    for (const ItemAnalysis& item : analysis.items) {
        std::vector<std::string_view> flags;
        for (Flag flag : item.flags) {
            flags.push_back(model::taxonomy::name(flag));
        }
        out += fmt::format("{:>3} {:>5} {:>6} {:>6} {:>5}%  {}\n", item.number, util::num::fixed(item.p_value, 2),
                           item.point_biserial ? signed_two(*item.point_biserial) : "n/a",
                           item.discrimination_index ? signed_two(*item.discrimination_index) : "-",
                           util::num::fixed(item.blank_rate * 100.0, 0), fmt::join(flags, " "));
        if (!item.flags.empty()) {
            flagged.push_back(&item);
        }
    }
    if (flagged.empty()) {
        return report;
    }
    std::ranges::stable_sort(flagged, {}, [](const ItemAnalysis* item) { return worst_first_rank(*item); });
    out += fmt::format("\n{} item(s) to look at, worst first:\n", flagged.size());
    for (size_t i = 0; i < flagged.size() && i < kWorstShown; ++i) {
        const ItemAnalysis& item = *flagged[i];
        out += fmt::format("  q{:<3} {}\n", item.number, item.notes.empty() ? std::string() : item.notes.front());
    }
    report.findings = true;
    return report;
}

}  // namespace quillbrook::commands::analysis
