// The console text of `analyze items`: notes, reliability, the item table, and the flagged items
// worst first.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "commands/analyze.h"
#include "model/taxonomy.h"
#include "util/num.h"

namespace quillbrook::commands::results {

namespace {

using analysis::classical::ItemAnalysis;
using model::taxonomy::Flag;

// At most this many flagged items are listed.
constexpr size_t kWorstShown = 10;

}  // namespace

// The text is complete in either case; findings turns true only when at least one item is flagged,
// which is also when the worst-first list is added.
ItemsReport items_report(const analysis::classical::Analysis& analysis) {
    ItemsReport report;
    std::string& out = report.text;
    for (const std::string& note : analysis.notes) {
        out += fmt::format("! {}\n\n", note);
    }
    out += fmt::format("{}\n\n", analysis.reliability.interpretation());
    out += fmt::format("{:>3} {:>5} {:>6} {:>6} {:>6}  FLAGS\n", "Q", "p", "r", "D", "blank");
    for (const ItemAnalysis& item : analysis.items) {
        std::vector<std::string_view> flags;
        for (Flag flag : item.flags) {
            flags.push_back(model::taxonomy::name(flag));
        }
        // The blank rate gets five columns plus its percent sign, matching the six of the header.
        // A missing r prints "n/a" and a missing D prints "-".
        out += fmt::format("{:>3} {:>5} {:>6} {:>6} {:>5}%  {}\n", item.number, util::num::fixed(item.p_value, 2),
                           item.point_biserial ? util::num::signed_fixed(*item.point_biserial, 2) : "n/a",
                           item.discrimination_index ? util::num::signed_fixed(*item.discrimination_index, 2) : "-",
                           util::num::fixed(item.blank_rate * 100.0, 0), fmt::join(flags, " "));
    }
    // These are pointers, not copies, so the analysis must stay alive and unchanged while the list
    // is printed.
    const std::vector<const ItemAnalysis*> flagged = quillbrook::analysis::classical::worst_first(analysis.items);
    if (flagged.empty()) {
        return report;
    }
    out += fmt::format("\n{} item(s) to look at, worst first:\n", flagged.size());
    // The line above counts every flagged item, while this loop stops at the limit: with 25
    // flagged, the heading says 25 and ten rows follow.
    for (size_t i = 0; i < flagged.size() && i < kWorstShown; ++i) {
        const ItemAnalysis& item = *flagged[i];
        out += fmt::format("  q{:<3} {}\n", item.number, item.notes.empty() ? std::string() : item.notes.front());
    }
    report.findings = true;
    return report;
}

}  // namespace quillbrook::commands::results
