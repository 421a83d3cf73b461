// The usage history of items: where and when each item was given, rebuilt on demand from every
// assessment record and never stored. The draw asks it when an item was last used and whether that
// use lies inside a reuse cooldown; the `usage` commands list it. Items are known only by the item
// text written in the placements; the catalog is not consulted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "model/assessment.h"
#include "util/date.h"

namespace quillbrook::model::history {

// One appearance of an item in an assessment record.
struct Usage {
    std::string item;        // the placement's item text as written
    std::string assessment;  // the record's id
    std::string title;       // the record's title
    std::optional<std::string> fingerprint;
    std::optional<util::date::Date> date;  // absent when the record has no date
    uint32_t number = 0;
    assessment::Kind kind = assessment::Kind::Exam;
};

struct History {
    // One usage per placement of every record, in history order: undated first, then by date,
    // then assessment id bytes, then question number (stable).
    std::vector<Usage> usages;
    // The latest dated use of each item text, built together with `usages` by from_records so
    // that look-ups during a draw do not scan every usage (when empty, last_used scans).
    std::map<std::string, util::date::Date, std::less<>> latest;

    // Reads every record of the assessments directory (AssessmentFile::load_all) and builds the
    // history; its error is returned unchanged. A missing directory gives an empty history.
    static Result<History> load(const std::filesystem::path& dir);
    // Builds the history from records already read (every placement counts: bonus, dropped,
    // every kind of record).
    static History from_records(const std::vector<assessment::AssessmentFile>& records);

    // The latest date among the dated usages whose item equals `reference` byte for byte.
    std::optional<util::date::Date> last_used(std::string_view reference) const;
    // True when the item was last used fewer than `days` days before `today` (a use dated after
    // today counts as inside any cooldown of 0 days or more). Never used, or used only in
    // undated records: false.
    bool in_cooldown(std::string_view reference, int64_t days, const util::date::Date& today) const;
};

}  // namespace quillbrook::model::history
