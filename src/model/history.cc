// The usage history of items (see history.h).
#include "model/history.h"

#include <algorithm>
#include <utility>

namespace quillbrook::model::history {

// Flattens assessment records into one sorted list of usages plus an index of the latest date per
// item text. load hands the records it read to from_records, which fills the list, sorts it and
// then builds the index; in_cooldown asks last_used, which prefers the index.
Result<History> History::load(const std::filesystem::path& dir) {
    QB_TRY_ASSIGN(records, assessment::AssessmentFile::load_all(dir));
    return from_records(records);
}

History History::from_records(const std::vector<assessment::AssessmentFile>& records) {
    History history;
    for (const auto& record : records) {
        const auto& header = record.assessment;
        for (const auto& placement : record.items) {
            history.usages.push_back(Usage{
                .item = placement.item,
                .assessment = header.id,
                .title = header.title,
                .fingerprint = placement.fingerprint,
                .date = header.date,
                .number = placement.number,
                .kind = header.kind,
            });
        }
    }
    std::stable_sort(history.usages.begin(), history.usages.end(), [](const Usage& a, const Usage& b) {
        // Settles dated against undated first, so the date comparison below only ever sees two
        // dates or none.
        if (a.date.has_value() != b.date.has_value()) {
            return !a.date.has_value();
        }
        if (a.date && *a.date != *b.date) {
            return *a.date < *b.date;
        }
        if (a.assessment != b.assessment) {
            return a.assessment < b.assessment;
        }
        return a.number < b.number;
    });
    for (const auto& usage : history.usages) {
        if (!usage.date) {
            continue;
        }
        // Undated usages never enter the index, so an item given only in undated records is not
        // found there.
        auto [it, inserted] = history.latest.try_emplace(usage.item, *usage.date);
        if (!inserted && it->second < *usage.date) {
            it->second = *usage.date;
        }
    }
    return history;
}

std::optional<util::date::Date> History::last_used(std::string_view reference) const {
    // Also true when every usage is undated; the scan then finds no date and returns nothing. Once
    // the index has an entry it alone answers, so usages added later must be entered there too.
    if (latest.empty()) {
        // A history put together by hand carries no index: scan the usages.
        std::optional<util::date::Date> last;
        for (const auto& usage : usages) {
            if (usage.item == reference && usage.date && (!last || *last < *usage.date)) {
                last = usage.date;
            }
        }
        return last;
    }
    auto it = latest.find(reference);
    if (it == latest.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool History::in_cooldown(std::string_view reference, int64_t days, const util::date::Date& today) const {
    auto last = last_used(reference);
    if (!last) {
        return false;
    }
    // Day numbers of 32-bit years stay far inside the 64-bit range, so the difference is exact.
    int64_t elapsed = util::date::days_from_civil(today) - util::date::days_from_civil(*last);
    // Strictly less, so a use exactly `days` days ago is outside: 179 elapsed of 180 is inside,
    // 180 is not.
    return elapsed < days;
}

}  // namespace quillbrook::model::history
