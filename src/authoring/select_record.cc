// The new record of a draw (header, blueprint copy, seeded forms, placements that capture each
// item as drawn) and the comparison of any record with the blueprint it carries.
#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "authoring/select.h"
#include "util/rng.h"

namespace quillbrook::authoring::select {

// Turns a finished selection into a record and later measures a record against the blueprint
// inside it. to_record places the scored ids, then the bonus ids, and gives each form a label from
// form_label and a seed from form_seed. Item data is copied into the placements, so
// check_blueprint works from the record alone and needs no catalog.
std::string form_label(uint64_t k) {
    // Bijective base 26, built from the last letter backwards.
    std::string label;
    for (;;) {
        // For k = 27 the first round writes B (27 % 26 = 1), k becomes 27 / 26 - 1 = 0, and the
        // second round puts A in front: AB.
        label.insert(label.begin(), static_cast<char>('A' + k % 26));
        if (k < 26) {
            break;
        }
        // The - 1 is needed because the letters have no zero digit. Without it k = 26 would give
        // BA instead of AA.
        k = k / 26 - 1;
    }
    return label;
}

// The seed depends on the id and label alone, so asking for more forms leaves the seeds of the
// earlier ones as they were.
uint64_t form_seed(std::string_view assessment_id, std::string_view label) {
    return util::rng::Rng::from_text(fmt::format("{}/form-{}", assessment_id, label)).next_u64();
}

Result<AssessmentFile> to_record(const Catalog& catalog, const Selection& selection, std::string_view id,
                                 std::string_view title, model::assessment::Kind kind, const util::date::Date& date,
                                 model::assessment::Platform platform, const Blueprint& blueprint, uint64_t forms) {
    // Checked first so that a mistyped count cannot make the record builder run out of memory.
    if (forms > max_forms) {
        return fail(Error::usage(fmt::format("`--forms` must be at most {}", max_forms)));
    }

    AssessmentFile record;
    record.schema_version = "1.0";

    // Shared by both loops below, so bonus placements continue the numbering: two scored ids and
    // one bonus id get 1, 2 and 3.
    uint32_t number = 0;
    auto place = [&](const std::string& global_id, bool from_bonus) -> Status {
        QB_TRY_ASSIGN(entry, catalog.require(global_id));
        const auto& item = entry->item;
        Placement p;
        p.number = ++number;
        p.item = global_id;
        p.version = item.version;
        p.fingerprint = item.fingerprint();
        // The course default applies only when the item has no points of its own; an explicit 0 is
        // kept.
        p.points = item.points.value_or(catalog.course.policy.points_per_item);
        // An item flagged as bonus stays bonus even if its id arrives in the scored list.
        p.bonus = from_bonus || item.bonus;
        p.key = item.keyed_ids();
        std::sort(p.key.begin(), p.key.end());
        p.level = item.level;
        p.learning_objectives = item.learning_objectives;
        record.items.push_back(std::move(p));
        return {};
    };
    for (const std::string& global_id : selection.scored) {
        // The first failing id returns from to_record, and the partly filled local record is
        // dropped.
        QB_TRY(place(global_id, false));
    }
    for (const std::string& global_id : selection.bonus) {
        QB_TRY(place(global_id, true));
    }

    for (uint64_t k = 0; k < forms; ++k) {
        model::assessment::Form form;
        form.id = form_label(k);
        form.seed = form_seed(id, form.id);
        form.shuffle_items = false;
        form.shuffle_options = true;
        record.forms.push_back(std::move(form));
    }

    auto& header = record.assessment;
    header.id = std::string(id);
    header.title = std::string(title);
    header.term = catalog.course.course.term;
    header.kind = kind;
    header.date = date;
    header.platform = platform;
    record.blueprint = blueprint;
    return record;
}

std::vector<std::string> check_blueprint(const AssessmentFile& record) {
    if (!record.blueprint) {
        return {"the record carries no blueprint to check against"};
    }
    const Blueprint& blueprint = *record.blueprint;
    std::vector<std::string> texts;

    const auto counts = record.level_counts();
    // Walks all levels rather than just those asked for, so items on a level the blueprint leaves
    // out are reported against 0.
    for (CognitiveLevel level : CognitiveLevel::all()) {
        auto asked_it = blueprint.level_counts.find(level);
        auto has_it = counts.find(level);
        uint64_t asked = asked_it == blueprint.level_counts.end() ? 0 : asked_it->second;
        uint64_t has = has_it == counts.end() ? 0 : has_it->second;
        // Level counts must match exactly, so an excess is reported as well as a shortage.
        // Objectives below are minimums, where more than asked is fine.
        if (asked != has) {
            texts.push_back(
                fmt::format("level {}: blueprint asks for {}, the form has {}", level.number(), asked, has));
        }
    }

    for (const auto& [objective, need] : blueprint.objective_minimums) {
        // Bonus and dropped placements count here, whereas the draw meets an objective with
        // non-bonus items only. A record can thus pass this check although its draw left a
        // shortfall note.
        uint64_t has =
            static_cast<uint64_t>(std::count_if(record.items.begin(), record.items.end(), [&](const Placement& p) {
                return std::find(p.learning_objectives.begin(), p.learning_objectives.end(), objective) !=
                       p.learning_objectives.end();
            }));
        if (has < need) {
            texts.push_back(
                fmt::format("objective `{}`: blueprint asks for {} item(s), the form has {}", objective, need, has));
        }
    }
    return texts;
}

}  // namespace quillbrook::authoring::select
