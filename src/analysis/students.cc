// The per-student and class summaries.
#include "analysis/students.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <map>
#include <ranges>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "analysis/grid.h"
#include "analysis/irt.h"
#include "analysis/stats.h"
#include "model/catalog.h"

namespace quillbrook::analysis::students {

using data::responses::Row;
using data::responses::Table;

namespace {

// Decides which responses enter the figures: tallies, points, scored counts, missed lists and
// points available all leave out bonus and dropped questions. points_available repeats the same
// test on questions directly, so a change here must be made there too, or points earned and points
// possible would cover different questions.
bool counted(const Row& row) {
    const data::responses::Question& question = row.question();
    return !question.bonus && !question.dropped;
}

// Limits one response to the range 0 to 1 before it is tallied, so a credit of 1.5 adds 1 and a
// credit of -0.5 adds 0. This keeps a rate built from a Tally within the range the mastery
// thresholds are compared with.
double clamped_credit(const Row& row) {
    return std::clamp(row.credit(), 0.0, 1.0);
}

// Mean credit per response. An empty tally gives 0 instead of dividing by zero.
double rate_of(const Tally& tally) {
    return tally.responses == 0 ? 0.0 : tally.credit / static_cast<double>(tally.responses);
}

// Reals sorted by a total order, so a NaN has a place instead of breaking the sort.
bool total_less(double a, double b) {
    // Unlike the plain < operator, weak_order places NaN at one end of the order, while -0 and +0
    // stay equivalent.
    return std::weak_order(a, b) < 0;
}

struct Wilson {
    double low, high;
};

// Wilson score interval for a rate over `items` responses, at z = 1.96 (about 95%). `items` must
// not be 0, because n is a divisor. Full credit on 4 items gives centre 1.4802, half 0.4802 and
// denominator 1.9604, so the interval runs from about 0.51 to 1: a perfect rate on few items still
// has a modest lower bound.
Wilson wilson(double rate, uint64_t items) {
    const double z = 1.96;
    const double z2 = 1.96 * 1.96;
    double n = static_cast<double>(items);
    double p = std::clamp(rate, 0.0, 1.0);
    double centre = p + z2 / (2.0 * n);
    double half = z * std::sqrt(z2 / (4.0 * n * n) + p * (1.0 - p) / n);
    double denominator = 1.0 + z2 / n;
    // The clamps absorb rounding that could push a bound slightly outside 0 to 1.
    return {std::clamp((centre - half) / denominator, 0.0, 1.0), std::clamp((centre + half) / denominator, 0.0, 1.0)};
}

// `sorted_percents` holds every student's percent but the NaNs, ascending; `n` counts them all.
std::string standing_of(double percent, const std::vector<double>& sorted_percents, size_t n) {
    // With fewer than four students the quarters cannot each hold someone. This test also keeps n
    // = 0 away from the division below.
    if (n < 4) return "the class is too small to place this meaningfully";
    // Tied students share the mean of their ranks: (lower + (tied - 1) / 2) / n, so a large group
    // with one score stands in the middle of the places it takes, not at their bottom. A NaN is
    // below, above and equal to nothing.
    size_t lower = 0;
    size_t tied = 0;
    // Both < comparisons against a NaN are false, so equal_range would report the whole list as
    // tied with it. Skipping the search leaves both counts at 0.
    if (!std::isnan(percent)) {
        const auto [first, last] = std::ranges::equal_range(sorted_percents, percent);
        lower = static_cast<size_t>(first - sorted_percents.begin());
        tied = static_cast<size_t>(last - first);
    }
    // The test for 0 comes before the subtraction because `tied` is unsigned and would wrap
    // around.
    const double others_tied = tied == 0 ? 0.0 : static_cast<double>(tied - 1);
    // In a class of 8 with percents 50, 60, 60, 60, 70, 80, 90 and 95, a student at 60 has lower =
    // 1 and tied = 3, so the share is (1 + 1) / 8 = 0.25, which is the lower middle. Each bound
    // belongs to the group above it.
    double share = (static_cast<double>(lower) + others_tied / 2.0) / static_cast<double>(n);
    if (share >= 0.75) return "top quarter of the class";
    if (share >= 0.5) return "upper middle of the class";
    if (share >= 0.25) return "lower middle of the class";
    return "bottom quarter of the class";
}

// Where to review an item: each source's lecture (by title when the course knows it) with its
// slides, then each reading on its own.
std::vector<std::string> review_places(const model::item::Item& item, const model::course::CourseFile& course) {
    std::vector<std::string> out;
    for (const model::item::Source& source : item.sources) {
        auto lecture = course.lectures.find(source.lecture);
        // A lecture id the course does not know is shown as it stands, so the student still gets a
        // place to look.
        std::string label = lecture != course.lectures.end() ? lecture->second.title : source.lecture;
        if (source.slides.empty()) {
            out.push_back(std::move(label));
        } else {
            out.push_back(fmt::format("{}, slides {}", label, fmt::join(source.slides, ", ")));
        }
        for (const std::string& reading : source.readings) out.push_back(reading);
    }
    return out;
}

// Declared ahead because missed_items calls it before its definition.
MissedItem missed_item(const Row& response, const model::course::CourseFile& course,
                       const model::catalog::Catalog* catalog);

// The counted responses among `responses` short of full credit, in their order.
std::vector<MissedItem> missed_items(const Table& table, std::span<const uint32_t> responses,
                                     const model::course::CourseFile& course, const model::catalog::Catalog* catalog) {
    std::vector<MissedItem> out;
    for (const uint32_t i : responses) {
        const Row response = table.row(i);
        // Written as a negated >= so that a NaN credit, for which the comparison is false, is
        // listed as missed. Partial credit is listed too.
        if (counted(response) && !(response.credit() >= data::responses::kFullCredit)) {
            out.push_back(missed_item(response, course, catalog));
        }
    }
    return out;
}

// What a student is told about choosing an option: its feedback, else its misconception, else its
// explanation.
std::optional<std::string> feedback_of(const model::item::Choice& choice) {
    if (choice.feedback_student) {
        return choice.feedback_student;
    }
    if (choice.misconception) {
        return choice.misconception;
    }
    return choice.explanation;
}

// A missed multiple-response question: a word on each ticked distractor, never on a keyed option
// (that would give the key away), or that a keyed option was left out.
void explain_selection(MissedItem& out, const model::item::Item& item) {
    // Compares addresses, so `choice` must be a reference to an element of item.options; a copy
    // would never match. A selected letter for which option() gives null matches no choice.
    const auto ticked = [&](const model::item::Choice& choice) {
        return std::ranges::any_of(out.selected,
                                   [&](const std::string& letter) { return item.option(letter) == &choice; });
    };
    bool distractor = false;
    bool left_out = false;
    for (const model::item::Choice& choice : item.options) {
        if (choice.correct) {
            // A missing keyed option is only noted here. Whether the student is told depends on
            // the distractors, which are not all known until the loop ends.
            left_out = left_out || !ticked(choice);
            continue;
        }
        if (!ticked(choice)) {
            continue;
        }
        distractor = true;
        // Keeps the first misconception found in option order. A ticked distractor without one
        // leaves the field empty for a later distractor to fill.
        if (!out.misconception) {
            out.misconception = choice.misconception;
        }
        if (std::optional<std::string> text = feedback_of(choice)) {
            out.distractor_feedback.push_back(std::move(*text));
        }
    }
    // With A and C keyed, ticking only A sets this flag. Ticking A and B does not: B is a
    // distractor, and its own text is the explanation given.
    out.left_out_key = !distractor && left_out;
}

// Builds the entry in two stages: first what the response and its question hold, then what needs
// the catalogue entry. If there is no catalogue, no item reference or no matching entry, the first
// stage is returned alone, with feedback, misconception and review empty.
MissedItem missed_item(const Row& response, const model::course::CourseFile& course,
                       const model::catalog::Catalog* catalog) {
    const data::responses::Question& question = response.question();
    MissedItem out;
    out.number = question.number;
    out.item_ref = question.item_ref;
    out.selected = response.selected();
    // The credit as stored, not limited to 0 to 1 as it is in the tallies.
    out.credit = response.credit();
    out.level = question.level;
    out.objectives = question.learning_objectives;
    if (catalog == nullptr || !question.item_ref) return out;
    const model::catalog::Entry* entry = catalog->find(*question.item_ref);
    if (entry == nullptr) return out;
    if (entry->item.format == model::taxonomy::Format::MultipleResponse) {
        // An empty selection must not reach explain_selection: with nothing ticked, any keyed
        // option would count as left out and set left_out_key.
        if (!out.selected.empty()) {
            explain_selection(out, entry->item);
        }
    } else if (!out.selected.empty()) {
        // Other formats are explained by the first selected letter alone; a letter that finds no
        // option leaves both texts absent.
        if (const model::item::Choice* choice = entry->item.option(out.selected.front())) {
            out.misconception = choice->misconception;
            out.feedback = feedback_of(*choice);
        }
    }
    // Review places depend on the item and not on the answer, so a question left blank gets them
    // as well.
    out.review = review_places(entry->item, course);
    return out;
}

// Inputs shared by every student's summary.
struct ClassFigures {
    // The course and catalogue are borrowed and must outlive this struct; `catalog` may be null.
    const model::course::CourseFile* course = nullptr;
    const model::catalog::Catalog* catalog = nullptr;
    std::map<std::string, double> objective_rates;
    std::map<CognitiveLevel, double> level_rates;
    std::map<CognitiveLevel, double> level_spread;
    std::vector<std::string> objectives_in_order;
    std::vector<double> sorted_percents;  // but the NaNs
    // Counts students with a NaN percent too, so it can exceed the size of sorted_percents.
    size_t students = 0;
    // The pointers lead into the abilities of the caller's fit, which must stay unchanged while
    // the summaries are built.
    std::map<std::string, const irt::Ability*> abilities;  // by student key
    double points_available = 0.0;
    double threshold = 0.0;
    double developing = 0.0;
    uint64_t min_items = 1;
    Missed missed = Missed::Listed;
};

// Builds one row per objective that the student's counted responses list. Rows follow the course's
// order, and objectives the course does not name come after them in byte order.
std::vector<ObjectiveMastery> objective_rows(const Table& table, std::span<const uint32_t> responses,
                                             const ClassFigures& figures) {
    std::map<std::string, Tally> own = counts_by_objective(table, responses);
    std::vector<std::string> candidates = figures.objectives_in_order;
    // Adds all of the student's own ids, including those already in the course list; the `seen`
    // set below drops the repeats and keeps the earlier position.
    for (const auto& [id, tally] : own) candidates.push_back(id);
    std::set<std::string> seen;
    std::vector<ObjectiveMastery> rows;
    rows.reserve(own.size());
    for (const std::string& id : candidates) {
        if (!seen.insert(id).second) continue;
        auto found = own.find(id);
        // The student had no counted response on this objective. Skipping it also ensures that
        // row.items is at least 1 for the divisions below.
        if (found == own.end()) continue;
        ObjectiveMastery row;
        row.objective = id;
        row.text = figures.course->objective_text(id);
        row.items = found->second.responses;
        row.earned = found->second.credit;
        row.rate = row.earned / static_cast<double>(row.items);
        auto class_rate = figures.objective_rates.find(id);
        row.class_rate = class_rate != figures.objective_rates.end() ? class_rate->second : 0.0;
        Wilson interval = wilson(row.rate, row.items);
        row.wilson_low = interval.low;
        row.wilson_high = interval.high;
        // The evidence test comes first, so too few items hide even a perfect or a zero rate. With
        // a threshold of 0.7 the developing bound is 0.42, so a rate of 0.5 on enough items is
        // Developing and 0.4 is NotMet.
        if (row.items < figures.min_items) {
            row.status = MasteryStatus::InsufficientEvidence;
        } else if (row.rate >= figures.threshold) {
            row.status = MasteryStatus::Met;
        } else if (row.rate >= figures.developing) {
            row.status = MasteryStatus::Developing;
        } else {
            row.status = MasteryStatus::NotMet;
        }
        // Set independently of the status. With a threshold of 0.7, 4 out of 4 has a lower bound
        // of about 0.51 and is not confident, although its rate is 1.
        row.confident = row.wilson_low >= figures.threshold;
        // The set removes repeats and puts the levels in enum order.
        std::set<CognitiveLevel> levels;
        for (const uint32_t i : responses) {
            const data::responses::Question& question = table.row(i).question();
            if (question.level &&
                std::ranges::find(question.learning_objectives, id) != question.learning_objectives.end()) {
                levels.insert(*question.level);
            }
        }
        row.levels.assign(levels.begin(), levels.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Builds one row per level that the student's counted responses carry, in enum order, with levels
// not met left out instead of shown as 0.
std::vector<LevelStanding> level_rows(const Table& table, std::span<const uint32_t> responses,
                                      const ClassFigures& figures) {
    const std::map<CognitiveLevel, Tally> counts = counts_by_level(table, responses);
    // Kept for every student of the class: room for the rows alone, not for doubling.
    std::vector<LevelStanding> rows;
    rows.reserve(counts.size());
    for (const auto& [level, tally] : counts) {
        if (tally.responses == 0) continue;
        LevelStanding row{level, tally.responses, rate_of(tally), 0.0, std::nullopt};
        auto class_rate = figures.level_rates.find(level);
        if (class_rate != figures.level_rates.end()) row.class_rate = class_rate->second;
        auto spread = figures.level_spread.find(level);
        // Without a real spread z stays absent, which avoids dividing by zero or by a rounding
        // residue. A rate of 0.9 against a class rate of 0.6 with a spread of 0.15 gives z = 2.
        if (spread != figures.level_spread.end() && spread->second > stats::kNoSpread) {
            row.z = (row.rate - row.class_rate) / spread->second;
        }
        rows.push_back(row);
    }
    return rows;
}

// Assembles one student from figures already worked out for the class. Points and percent are
// passed in because the standing needs the whole class's percents before any single summary can be
// written.
StudentSummary summarize_student(const std::string& key, const Table& table, std::span<const uint32_t> responses,
                                 double points, double percent, const ClassFigures& figures) {
    StudentSummary out;
    out.student = key;
    out.points = points;
    out.points_available = figures.points_available;
    out.percent = percent;
    for (const uint32_t i : responses) {
        const Row response = table.row(i);
        // Bonus scores are kept apart: they enter neither `points` nor `percent`. A question that
        // is both bonus and dropped adds nothing.
        if (response.question().bonus && !response.question().dropped) out.bonus_points += response.score();
        if (!counted(response)) continue;
        ++out.scored;
        if (response.correct() == true) ++out.correct;
    }
    out.objectives = objective_rows(table, responses, figures);
    out.levels = level_rows(table, responses, figures);
    // Holds pointers into out.objectives, so that vector must not grow or be reordered until the
    // focus list has been filled.
    std::vector<const ObjectiveMastery*> weak;
    for (const ObjectiveMastery& row : out.objectives) {
        // Strengths need both the rate and the confident lower bound. An objective that is Met
        // without confidence, or has insufficient evidence, goes into neither strengths nor focus.
        if (row.status == MasteryStatus::Met && row.confident) out.strengths.push_back(row.objective);
        if (row.status == MasteryStatus::Developing || row.status == MasteryStatus::NotMet) {
            weak.push_back(&row);
        }
    }
    // Lowest rate first, with equal rates ordered by objective id, so the focus list does not
    // depend on the order of the rows.
    std::ranges::stable_sort(weak, [](const ObjectiveMastery* x, const ObjectiveMastery* y) {
        auto order = std::weak_order(x->rate, y->rate);
        if (order != 0) return order < 0;
        return x->objective < y->objective;
    });
    for (const ObjectiveMastery* row : weak) out.focus.push_back(row->objective);
    if (figures.missed == Missed::Listed) {
        out.missed = missed_items(table, responses, *figures.course, figures.catalog);
    }
    // Name and sid come from the student's first response; with no responses both stay absent.
    if (!responses.empty()) {
        const data::responses::Identity& identity = table.row(responses.front()).identity();
        out.name = identity.name;
        out.sid = identity.sid;
    }
    out.standing = standing_of(percent, figures.sorted_percents, figures.students);
    // A student the fit has no ability for, or a run without a fit, keeps theta and its sd absent.
    auto ability = figures.abilities.find(key);
    if (ability != figures.abilities.end()) {
        out.theta = ability->second->theta;
        out.theta_sd = ability->second->sd;
    }
    return out;
}

// Sum over question numbers of the largest points possible among the counted rows (negative and
// NaN values count as 0).
double points_available(const Table& table) {
    std::map<uint32_t, double> largest;
    std::vector<char> used(table.questions.size(), 0);
    // Marks the questions that at least one row refers to, so a question nobody has a row for adds
    // no points. Each index in rows.question must be below the number of questions.
    for (const uint32_t q : table.rows.question) used[q] = 1;
    for (size_t q = 0; q < table.questions.size(); ++q) {
        const data::responses::Question& question = table.questions[q];
        if (used[q] == 0 || question.bonus || question.dropped) continue;
        // Table questions that share a number count once, at their largest value: number 3 worth 2
        // points in one and 3 in another adds 3, not 5.
        double& kept = largest.try_emplace(question.number, 0.0).first->second;
        if (question.points_possible > kept) kept = question.points_possible;  // false for NaN
    }
    double sum = 0.0;
    for (const auto& [number, points] : largest) sum += points;
    return sum;
}

}  // namespace

// Produces one student's list on demand through the same missed_items path as the summaries, for
// callers that summarised with Missed::Left. `row` must be a valid row of the grid.
std::vector<MissedItem> missed(const grid::Grid& grid, size_t row, const model::course::CourseFile& course,
                               const model::catalog::Catalog* catalog) {
    return missed_items(*grid.table, grid.student_rows(row), course, catalog);
}

namespace {

// The tallies of the rows `responses` names, in its order: a span of row indices, or every row.
template <class Rows>
std::map<CognitiveLevel, Tally> level_counts(const Table& table, const Rows& responses) {
    std::map<CognitiveLevel, Tally> out;
    for (const uint32_t i : responses) {
        const Row response = table.row(i);
        // Tested before the map is touched, so a level gets a key only once it has a counted
        // response and no tally in the result is empty.
        if (!counted(response) || !response.question().level) continue;
        Tally& tally = out[*response.question().level];
        tally.responses += 1;
        tally.credit += clamped_credit(response);
    }
    return out;
}

// Objectives are numbered when their question is first met, so a response adds to its tallies by
// number, not by a look-up of the objective's text; each tally still sums in row order.
template <class Rows>
std::map<std::string, Tally> objective_counts(const Table& table, const Rows& responses) {
    constexpr uint32_t kUnseen = UINT32_MAX;
    std::vector<uint32_t> first_slot(table.questions.size(), kUnseen);  // per question, into `slots`
    std::vector<uint32_t> slots;                                        // per question, its tallies
    // The keys are views of the ids held by the table's questions, which avoids copying them while
    // counting. The table must not change before the result is built.
    std::map<std::string_view, uint32_t> numbers;
    std::vector<Tally> tallies;
    for (const uint32_t i : responses) {
        const Row response = table.row(i);
        if (!counted(response)) continue;
        const uint32_t question = table.rows.question[i];
        const auto& objectives = response.question().learning_objectives;
        // On a question's first counted row its objectives are turned into a run of tally numbers.
        // If question 0 lists A and B and question 1 lists B and C, `slots` becomes 0, 1, 1, 2 and
        // first_slot becomes 0, 2.
        if (first_slot[question] == kUnseen) {
            first_slot[question] = static_cast<uint32_t>(slots.size());
            for (const std::string& id : objectives) {
                // The next number is the current size of `tallies`, and one tally is appended
                // exactly when the id is new, so numbers and positions stay in step.
                auto [at, added] = numbers.try_emplace(id, static_cast<uint32_t>(tallies.size()));
                if (added) tallies.emplace_back();
                slots.push_back(at->second);
            }
        }
        const double credit = clamped_credit(response);
        for (size_t k = 0; k < objectives.size(); ++k) {
            // Continuing that example, a row of question 1 reads slots[2] and slots[3] and adds to
            // tallies 1 and 2, which are B and C.
            Tally& tally = tallies[slots[first_slot[question] + k]];
            tally.responses += 1;
            tally.credit += credit;
        }
    }
    std::map<std::string, Tally> out;
    // Copies each id into an owned string, so the result does not depend on the table's lifetime.
    for (const auto& [id, number] : numbers) out.emplace(std::string(id), tallies[number]);
    return out;
}

}  // namespace

// Applied to one student's rows, this counts exactly as summarize does for the whole class, since
// both use the same template; student and class rates are therefore comparable.
std::map<CognitiveLevel, Tally> counts_by_level(const Table& table, std::span<const uint32_t> responses) {
    return level_counts(table, responses);
}

std::map<std::string, Tally> counts_by_objective(const Table& table, std::span<const uint32_t> responses) {
    return objective_counts(table, responses);
}

// Works in stages that depend on each other: class rates and spreads, points available, each
// student's points and percent, then the sorted percents and policy limits, and only then the
// summaries, which read all of these through ClassFigures. Unmet objectives and archetypes come
// last.
Cohort summarize(const grid::Grid& grid, const model::course::CourseFile& course,
                 const model::catalog::Catalog* catalog, const irt::Fit* fit, Missed missed) {
    const Table& table = *grid.table;
    Cohort cohort;
    const auto all = std::views::iota(uint32_t{0}, static_cast<uint32_t>(table.size()));

    ClassFigures figures;
    figures.course = &course;
    figures.catalog = catalog;
    figures.missed = missed;
    // Class rates pool the responses of all students, so a student with more responses weighs more
    // than one with few.
    for (const auto& [id, tally] : objective_counts(table, all)) figures.objective_rates[id] = rate_of(tally);
    for (const auto& [level, tally] : level_counts(table, all)) figures.level_rates[level] = rate_of(tally);
    {
        // A rate per student and level, let go once the spreads are known.
        std::map<CognitiveLevel, std::vector<double>> student_level_rates;
        for (size_t row = 0; row < grid.rows(); ++row) {
            for (const auto& [level, tally] : counts_by_level(table, grid.student_rows(row))) {
                // A student without a counted response at a level adds no rate there, so the
                // absence does not widen the spread as a 0 would.
                student_level_rates[level].push_back(rate_of(tally));
            }
        }
        for (const auto& [level, rates] : student_level_rates) {
            figures.level_spread[level] = stats::population_sd(rates);
        }
    }
    figures.points_available = points_available(table);

    std::vector<double> points;
    std::vector<double> percents;
    for (size_t row = 0; row < grid.rows(); ++row) {
        double sum = 0.0;
        for (const uint32_t i : grid.student_rows(row)) {
            const Row response = table.row(i);
            if (counted(response)) sum += response.score();
        }
        points.push_back(sum);
        // 17 points out of 20 give 85. When nothing can be earned the percent is 0 instead of a
        // division by zero.
        percents.push_back(figures.points_available > 0.0 ? sum * 100.0 / figures.points_available : 0.0);
    }
    // The mean of no values would be NaN, so an empty class keeps the cohort's defaults of 0.
    if (!percents.empty()) {
        cohort.mean_percent = stats::mean(percents);
        cohort.sd_percent = stats::population_sd(percents);
    }
    if (fit != nullptr) {
        for (const irt::Ability& ability : fit->abilities) {
            // If the fit lists a student key twice, the later ability replaces the earlier one.
            figures.abilities[ability.student] = &ability;
        }
    }
    figures.objectives_in_order = course.objectives_in_order();
    figures.threshold = course.policy.mastery_threshold;
    figures.developing = 0.6 * figures.threshold;
    // A policy of 0 is raised to 1.
    figures.min_items = std::max<uint64_t>(course.policy.min_items_for_mastery, 1);
    figures.students = percents.size();
    for (const double percent : percents) {
        // NaN has no consistent place under <, so it would break both the sort here and the search
        // in standing_of. These students still count in figures.students.
        if (!std::isnan(percent)) figures.sorted_percents.push_back(percent);
    }
    std::ranges::sort(figures.sorted_percents);

    cohort.students.reserve(grid.rows());
    for (size_t row = 0; row < grid.rows(); ++row) {
        cohort.students.push_back(
            summarize_student(grid.key(row), table, grid.student_rows(row), points[row], percents[row], figures));
    }
    // What only the summaries read goes before the archetypes are found.
    figures.abilities = {};
    figures.sorted_percents = {};
    points = {};
    percents = {};

    for (const auto& [id, rate] : figures.objective_rates) {
        // The comparison is strict: an objective exactly at the threshold is met, and a NaN rate
        // is not listed.
        if (rate < figures.threshold) cohort.unmet_objectives.emplace_back(id, rate);
    }
    // The rates are read from a map ordered by id, and the stable sort keeps that order among
    // equal rates.
    std::ranges::stable_sort(cohort.unmet_objectives,
                             [](const auto& x, const auto& y) { return total_less(x.second, y.second); });
    // Clustering reads the finished summaries, so it has to follow the loop that fills them.
    cohort.archetypes = cluster(cohort.students, 3);
    // The maps are moved out only now, because the summaries and the unmet list read them above.
    cohort.objective_rates = std::move(figures.objective_rates);
    cohort.level_rates = std::move(figures.level_rates);
    return cohort;
}

}  // namespace quillbrook::analysis::students
