// Enrichment attaches what the assessment record and the item pool know about each question to the
// responses a grading export gave; pseudonymisation replaces every student identifier by a keyed
// pseudonym so that no id, name or e-mail address reaches the store.
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/points.h"
#include "util/hash.h"

namespace quillbrook::data::responses {

namespace {

using model::assessment::Placement;

}  // namespace

// Works per response in an order that matters: the placement's points first, then the pool item's
// as a fallback, and credit overrides last, because an override's score is computed from the
// points settled before it.
std::vector<std::string> ResponseSet::enrich(const model::assessment::AssessmentFile& record,
                                             const model::catalog::Catalog& catalog) {
    // The first placement of each number, and the pool entry of each placed item, looked up once.
    std::map<uint32_t, const Placement*> placements;
    for (const Placement& placement : record.items) {
        // emplace keeps the first placement when a number repeats. The map points into
        // record.items, so nothing here may copy or reorder that list.
        placements.emplace(placement.number, &placement);
    }
    std::map<const Placement*, const model::catalog::Entry*> entries;
    for (const auto& [number, placement] : placements) {
        // A null result is stored as well, so the at() in the loop below finds a key for every
        // placement and the null test there handles items the pool does not have.
        entries.emplace(placement, catalog.find(placement->item));
    }
    const double policy_points = catalog.course.policy.points_per_item;
    std::set<uint32_t> unmatched;
    for (Response& response : responses) {
        auto found = placements.find(response.item_number);
        if (found == placements.end()) {
            unmatched.insert(response.item_number);
            // A response the record does not place keeps everything the export gave it; only its
            // number is noted for the warning.
            continue;
        }
        const Placement& placement = *found->second;
        response.item_ref = placement.item;
        response.item_version = placement.version;
        // Marks are only ever added: one already set on the response survives a placement without
        // it.
        response.bonus = response.bonus || placement.bonus;
        response.dropped = response.dropped || placement.dropped;
        if (placement.points) {
            const double points = *placement.points;
            // The record's points win over a differing export total, and the score is rescaled
            // from the unchanged credit: credit 0.5 out of 2 points, placed at 4, becomes score 2.
            if (response.points_possible > 0 &&
                std::fabs(response.points_possible - points) > model::points::kTolerance) {
                response.points_possible = points;
                response.score = response.credit * points;
            }
            if (response.points_possible == 0) {
                response.points_possible = points;
            }
        }
        if (const model::catalog::Entry* entry = entries.at(&placement)) {
            const auto& item = entry->item;
            response.level = item.level;
            // Objectives named on the placement replace the item's whole list rather than extend
            // it, while level and topics come from the item alone.
            response.learning_objectives =
                placement.learning_objectives.empty() ? item.learning_objectives : placement.learning_objectives;
            response.topics = item.topics;
            // Reached with zero only when neither export nor placement gave points. The item's own
            // points come next, then the course policy's; a bonus question stays at zero.
            if (response.points_possible == 0 && !placement.bonus) {
                response.points_possible = item.points.value_or(policy_points);
            }
        }
        // Overrides are keyed by a single option, so a blank or multiple selection keeps its
        // credit. With 4 points possible, an override of 0.5 gives score 2 and marks the response
        // incorrect, as 0.5 is below kFullCredit. A credit already within tolerance leaves the
        // recorded correctness alone too.
        if (response.selected.size() == 1) {
            auto override_ = placement.credit_overrides.find(response.selected.front());
            if (override_ != placement.credit_overrides.end() &&
                std::fabs(override_->second - response.credit) > model::points::kTolerance) {
                const double credit = override_->second;
                response.credit = credit;
                response.score = response.points_possible * credit;
                response.correct = credit >= kFullCredit;
            }
        }
    }
    std::vector<std::string> raised;
    if (!unmatched.empty()) {
        raised.push_back(fmt::format(
            "question number(s) {} appear in the export but not in the assessment record; they will be analyzed "
            "without item metadata",
            fmt::join(unmatched, ", ")));
    }
    // Copied rather than moved, since the same warnings are also returned.
    warnings.insert(warnings.end(), raised.begin(), raised.end());
    return raised;
}

std::string pseudonym(std::string_view salt, std::string_view key) {
    return util::hash::pseudonym(salt, key, 12);
}

// Builds new student and identity lists with a map from old index to new, then rewrites the rows
// through those maps. The rows' identity column is read, so the table must hold Field::Identity.
void pseudonymize(Table& table, std::string_view salt) {
    // Each student's key is hashed once; two keys that hash alike, such as one address in two
    // spellings before it was folded, become one student.
    std::vector<std::string> students;
    std::unordered_map<std::string, uint32_t> student_of;  // pseudonym -> its place in `students`
    std::vector<uint32_t> renamed_student;
    renamed_student.reserve(table.students.size());
    for (const std::string& key : table.students) {
        std::string hashed = pseudonym(salt, key);
        // The size offered is the index a new pseudonym will get. If the first and third of three
        // keys hash alike, renamed_student is 0, 1, 0 and two students remain.
        auto [named, added] = student_of.try_emplace(hashed, static_cast<uint32_t>(students.size()));
        if (added) {
            students.push_back(std::move(hashed));
        }
        renamed_student.push_back(named->second);
    }
    // Identities keep only the section.
    std::vector<Identity> identities;
    std::map<std::optional<std::string>, uint32_t> identity_of;  // section -> its place in `identities`
    std::vector<uint32_t> renamed_identity;
    renamed_identity.reserve(table.identities.size());
    for (const Identity& who : table.identities) {
        // An absent section is a key of its own, so all identities without one merge into a single
        // entry.
        auto [kept, added] = identity_of.try_emplace(who.section, static_cast<uint32_t>(identities.size()));
        if (added) {
            identities.push_back(Identity{std::nullopt, std::nullopt, std::nullopt, who.section});
        }
        renamed_identity.push_back(kept->second);
    }
    auto& rows = table.rows;
    for (size_t i = 0; i < table.size(); ++i) {
        // Each row's old index is read once and overwritten, so this pass must run exactly once
        // per table.
        rows.student[i] = renamed_student[rows.student[i]];
        rows.identity[i] = renamed_identity[rows.identity[i]];
    }
    table.students = std::move(students);
    table.identities = std::move(identities);
}

std::optional<std::string> missing_questions(const model::assessment::AssessmentFile& record,
                                             const std::set<uint32_t>& held) {
    // A set, so a number placed twice counts once and the warning lists numbers in ascending
    // order.
    std::set<uint32_t> placed;
    for (const Placement& placement : record.items) {
        if (!placement.dropped) {
            placed.insert(placement.number);
        }
    }
    std::vector<uint32_t> missing;
    for (uint32_t number : placed) {
        if (!held.contains(number)) {
            missing.push_back(number);
        }
    }
    if (missing.empty()) {
        return std::nullopt;
    }
    std::string text =
        fmt::format("questions {} of the record are not in this export; their stored responses, if any, are kept",
                    fmt::join(missing, ", "));
    // Counts the record's questions found in the export, not everything in `held`. Of 10 placed, 5
    // found adds the second clause (5 * 2 <= 10) and 6 found does not.
    const size_t holds = placed.size() - missing.size();
    if (holds * 2 <= placed.size()) {
        text += fmt::format("; it holds {} of the record's {} questions and may be the export of another assessment",
                            holds, placed.size());
    }
    return text;
}

}  // namespace quillbrook::data::responses
