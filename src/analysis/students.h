// Student summaries of one administration: each student's score, mastery per learning objective
// (with a Wilson interval), rates per cognitive level against the class, strengths and objectives
// to focus on, what went wrong on each missed question and where to review it, and a plain
// standing within the class; for the class, rates per objective and level, unmet objectives, the
// spread of scores and groups of students who performed alike (archetypes). Pure and never fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/responses.h"
#include "model/course.h"
#include "model/taxonomy.h"

namespace quillbrook::model::catalog {
struct Catalog;
}
namespace quillbrook::analysis::irt {
struct Fit;
}
namespace quillbrook::analysis::grid {
struct Grid;
}

namespace quillbrook::analysis::students {

using model::taxonomy::CognitiveLevel;

enum class MasteryStatus { Met, Developing, NotMet, InsufficientEvidence };

// One objective for one student.
struct ObjectiveMastery {
    std::string objective;
    std::string text;  // the course's text, or the id when the course lacks it
    std::vector<CognitiveLevel> levels;
    uint64_t items = 0;  // counted responses listing the objective
    double earned = 0.0;
    double rate = 0.0;
    double wilson_low = 0.0;
    double wilson_high = 0.0;
    double class_rate = 0.0;
    bool confident = false;  // wilson_low reaches the mastery threshold
    MasteryStatus status = MasteryStatus::InsufficientEvidence;
};

// One cognitive level for one student.
struct LevelStanding {
    CognitiveLevel level;
    uint64_t items = 0;
    double rate = 0.0;
    double class_rate = 0.0;
    std::optional<double> z;  // against the class spread at this level, when there is one
};

// One question the student did not get fully right.
struct MissedItem {
    uint32_t number = 0;
    std::optional<std::string> item_ref;
    std::vector<std::string> selected;
    double credit = 0.0;
    std::optional<CognitiveLevel> level;
    std::vector<std::string> objectives;
    std::optional<std::string> misconception;
    std::optional<std::string> feedback;
    // A multiple-response question has no one chosen option: `feedback` stays absent, these are
    // the texts of the distractors the student ticked, in the item's option order, and
    // `left_out_key` says a keyed option was left out while no distractor was ticked.
    std::vector<std::string> distractor_feedback;
    bool left_out_key = false;
    std::vector<std::string> review;
};

struct StudentSummary {
    std::string student;
    std::optional<std::string> name;
    std::optional<std::string> sid;
    double points = 0.0;
    double points_available = 0.0;
    double percent = 0.0;  // 0 to 100, neither rounded nor capped
    double bonus_points = 0.0;
    uint64_t correct = 0;
    uint64_t scored = 0;
    std::string standing;
    std::optional<double> theta;
    std::optional<double> theta_sd;
    std::vector<ObjectiveMastery> objectives;
    std::vector<LevelStanding> levels;
    std::vector<std::string> strengths;
    std::vector<std::string> focus;  // weakest first
    std::vector<MissedItem> missed;
};

// A group of students who performed alike across the cognitive levels.
struct Archetype {
    std::string label;
    std::vector<std::string> members;          // in input order
    std::map<CognitiveLevel, double> profile;  // mean rate of the members per level
};

struct Cohort {
    std::vector<StudentSummary> students;                          // byte order of the key
    std::vector<std::pair<std::string, double>> unmet_objectives;  // weakest first
    std::vector<Archetype> archetypes;
    std::map<std::string, double> objective_rates;
    std::map<CognitiveLevel, double> level_rates;
    double mean_percent = 0.0;
    double sd_percent = 0.0;
};

// What the counted responses (neither bonus nor dropped) of one level or objective add up to.
struct Tally {
    uint64_t responses = 0;
    double credit = 0.0;  // the sum of their credits, each limited to 0..1
};

// Per level, over the counted responses (rows of the table) that carry one.
std::map<CognitiveLevel, Tally> counts_by_level(const data::responses::Table& table, std::span<const uint32_t> rows);
// Per objective id; an id listed twice by one response counts twice.
std::map<std::string, Tally> counts_by_objective(const data::responses::Table& table, std::span<const uint32_t> rows);

// Whether the summaries list each student's missed questions: only a student's own report shows
// them, and for a large class they are most of the summaries' memory.
enum class Missed { Listed, Left };

// The summaries of the rows of a table placed in its grid (analysis/grid.h). `catalog` (for option
// feedback and review places) and `fit` (for abilities) may be null. With Missed::Left every
// `missed` list stays empty.
Cohort summarize(const grid::Grid& grid, const model::course::CourseFile& course,
                 const model::catalog::Catalog* catalog, const irt::Fit* fit, Missed missed = Missed::Listed);
// The missed list of the student of grid row `row`, as summarize with Missed::Listed gives it.
std::vector<MissedItem> missed(const grid::Grid& grid, size_t row, const model::course::CourseFile& course,
                               const model::catalog::Catalog* catalog);

// At most k groups by deterministic k-means++ over the standardised rates per level, largest group
// first; empty when k is 0, when there are fewer than 3k students or fewer than two levels.
std::vector<Archetype> cluster(std::span<const StudentSummary> summaries, size_t k);

}  // namespace quillbrook::analysis::students
