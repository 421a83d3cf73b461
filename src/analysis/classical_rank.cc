// Which flagged items to look at first: shared by the console listing and the cohort report.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "analysis/classical.h"

namespace quillbrook::analysis::classical {

using model::taxonomy::Flag;

// One of these four flags is enough. An item flagged for something else, such as TooEasy, yields
// false.
bool needs_attention(const ItemAnalysis& item) {
    return std::ranges::any_of(item.flags, [](Flag flag) {
        return flag == Flag::NegativeDiscrimination || flag == Flag::DistractorOutperformsKey ||
               flag == Flag::KeyUnderperforms || flag == Flag::Ambiguous;
    });
}

// The result points into the caller's items, so it must not outlive them.
std::vector<const ItemAnalysis*> worst_first(std::span<const ItemAnalysis> items) {
    std::vector<const ItemAnalysis*> flagged;
    for (const ItemAnalysis& item : items) {
        if (!item.flags.empty()) {
            flagged.push_back(&item);
        }
    }
    std::ranges::stable_sort(flagged, {}, [](const ItemAnalysis* item) {
        // A missing correlation ranks as 1.0, behind lower ones.
        const double r = item->point_biserial.value_or(1.0);
        const bool not_a_number = std::isnan(r);
        // False sorts before true, so items needing attention lead. NaN would break the ordering,
        // so it becomes 0.0 behind its own marker.
        return std::tuple(!needs_attention(*item), not_a_number, not_a_number ? 0.0 : r, item->number);
    });
    return flagged;
}

}  // namespace quillbrook::analysis::classical
