// Objective coverage: which learning objectives the pool can assess and where it is thin, as one
// row per assessed objective and the six kinds of gap (objectives, then lectures, then items).
#include <set>
#include <utility>

#include <fmt/format.h>

#include "model/catalog.h"

namespace quillbrook::model::catalog {

// Counts, for each assessed objective, the entries that list it and the usable ones among them,
// then derives the gaps from those counts. Catalog::coverage maps objective ids to entries, builds
// the rows in the course's objective order and reads the objective gaps off the finished rows;
// lecture and item gaps come from later passes over the entries. A Gap is built from a kind and an
// id, and message and severity put the kind into words on demand, so a new kind needs a case in
// both.
std::string Gap::message() const {
    switch (kind) {
        case GapKind::NoItems:
            return fmt::format("objective `{}` has no items", id);
        case GapKind::NoneApproved:
            return fmt::format("objective `{}` has items but none are approved", id);
        case GapKind::SingleItem:
            return fmt::format("objective `{}` rests on a single item; one bad item hides it", id);
        case GapKind::LevelOneOnly:
            return fmt::format("objective `{}` is assessed only at level 1", id);
        case GapKind::LectureWithoutItems:
            return fmt::format("lecture `{}` has no usable items", id);
        case GapKind::NoObjective:
            return fmt::format("item `{}` has no learning objective, so it cannot appear in a report", id);
    }
    return {};
}

std::string_view Gap::severity() const {
    switch (kind) {
        case GapKind::NoItems:
        case GapKind::NoneApproved:
            return "high";
        case GapKind::LevelOneOnly:
        case GapKind::NoObjective:
            return "medium";
        case GapKind::SingleItem:
        case GapKind::LectureWithoutItems:
            return "low";
    }
    // Reached only by a value outside the listed kinds; with no default case, a compiler can warn
    // when a new kind is left out above.
    return "low";
}

Coverage Catalog::coverage() const {
    Coverage result;
    const auto level_one = CognitiveLevel::from_number(1);

    // Objective id -> the entries listing it, in pool order (an item listing an id twice once).
    std::map<std::string_view, std::vector<const Entry*>> listing;
    // The map borrows its keys and pointers from the entries, so the entries must stay in place
    // until the rows are built.
    for (const auto& entry : entries) {
        std::set<std::string_view> seen;
        for (const auto& objective : entry.item.learning_objectives) {
            if (seen.insert(objective).second) {
                listing[objective].push_back(&entry);
            }
        }
    }

    for (const auto& id : course.objectives_in_order()) {
        auto found = course.learning_objectives.find(id);
        // Objectives that are not assessed get no row, and therefore none of the four objective
        // gaps either.
        if (found == course.learning_objectives.end() || !found->second.assessed) {
            continue;
        }
        const auto& objective = found->second;
        CoverageRow row;
        row.objective = id;
        row.text = objective.text;
        row.unit = objective.unit;
        row.level_ceiling = objective.level_ceiling;
        std::set<CognitiveLevel> levels;
        if (auto it = listing.find(id); it != listing.end()) {
            for (const Entry* entry : it->second) {
                // Counts every listing entry, usable or not: three entries with one usable give
                // items 3 and approved 1, which later reads as SingleItem.
                ++row.items;
                if (is_usable(entry->item)) {
                    ++row.approved;
                    levels.insert(entry->item.level);
                }
            }
        }
        row.levels.assign(levels.begin(), levels.end());
        if (!row.levels.empty()) {
            // The set hands its levels over in ascending order, so the last one is the highest.
            row.max_level = row.levels.back();
        }
        result.rows.push_back(std::move(row));
    }

    for (const auto& row : result.rows) {
        if (row.items == 0) {
            result.gaps.push_back(Gap{GapKind::NoItems, row.objective});
        } else if (row.approved == 0) {
            result.gaps.push_back(Gap{GapKind::NoneApproved, row.objective});
        } else if (row.approved == 1) {
            result.gaps.push_back(Gap{GapKind::SingleItem, row.objective});
        }
        // Stands apart from the chain above, so one usable item at level 1 yields both SingleItem
        // and LevelOneOnly. An objective whose ceiling is level 1 is exempt, since nothing higher
        // is expected of it.
        if (row.approved >= 1 && row.max_level == level_one && row.level_ceiling != level_one) {
            result.gaps.push_back(Gap{GapKind::LevelOneOnly, row.objective});
        }
    }

    std::set<std::string_view> taught;  // lectures with at least one usable item
    for (const auto& entry : entries) {
        if (!is_usable(entry.item)) {
            continue;
        }
        for (const auto& source : entry.item.sources) {
            taught.insert(source.lecture);
        }
    }
    for (const auto& [lecture, _] : course.lectures) {
        if (!taught.contains(lecture)) {
            result.gaps.push_back(Gap{GapKind::LectureWithoutItems, lecture});
        }
    }

    for (const auto& entry : entries) {
        if (is_usable(entry.item) && entry.item.learning_objectives.empty()) {
            result.gaps.push_back(Gap{GapKind::NoObjective, entry.global_id});
        }
    }
    return result;
}

}  // namespace quillbrook::model::catalog
