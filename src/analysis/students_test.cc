// Tests of the student summaries: scores and standing, mastery rows with their Wilson intervals
// and statuses, level rows against the class, missed questions with feedback and review places,
// the class figures, and the archetypes.
#include "analysis/students.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/grid.h"
#include "analysis/irt.h"
#include "model/catalog.h"
#include "testing/responses.h"

namespace quillbrook::analysis::students {
namespace {

using data::responses::Response;
using data::responses::ResponseSet;

CognitiveLevel level(uint8_t number) {
    return CognitiveLevel::from_number(number);
}

// A one-point response scored by its credit.
Response answer(std::string student, uint32_t number, double credit, std::optional<uint8_t> lvl = {},
                std::vector<std::string> objectives = {}) {
    // With one point possible, score and credit are the same number. Tests that need a bonus, a
    // dropped response or another score change the returned value. Without `lvl` the response
    // carries no level and so adds to no level row.
    Response r;
    r.student_key = std::move(student);
    r.item_number = number;
    r.credit = credit;
    r.points_possible = 1.0;
    r.score = credit;
    // The same bound shows in the missed questions tested further down: credit 0.999 is not
    // listed, 0.998 is.
    r.correct = credit >= 0.999;
    if (lvl) r.level = level(*lvl);
    r.learning_objectives = std::move(objectives);
    return r;
}

model::course::CourseFile course_with(std::vector<std::string> objectives, double threshold = 0.75,
                                      uint64_t min_items = 2) {
    model::course::CourseFile course;
    // Indexing creates the entry, and the text is derived from the id so that a test can tell a
    // course text from a bare id.
    for (const std::string& id : objectives) course.learning_objectives[id].text = "Text of " + id;
    course.policy.mastery_threshold = threshold;
    course.policy.min_items_for_mastery = min_items;
    return course;
}

// Takes the responses through the same steps for each test: response set, table, grid, summary. No
// ability fit is passed, so tests of theta have to call summarize() themselves.
Cohort summarize_set(std::vector<Response> responses, const model::course::CourseFile& course,
                     const model::catalog::Catalog* catalog = nullptr) {
    ResponseSet set;
    set.responses = std::move(responses);
    return summarize(grid::build(testing::responses::table_of(set)), course, catalog, nullptr);
}

// Returns a reference into `summary`, so the caller must keep the cohort alive while using the
// row.
const ObjectiveMastery& row_of(const StudentSummary& summary, std::string_view id) {
    for (const ObjectiveMastery& row : summary.objectives) {
        if (row.objective == id) return row;
    }
    // Records a failure without leaving the test, so a value still has to be returned.
    ADD_FAILURE() << "no row for " << id;
    // Static, so that the returned reference stays valid after the function ends.
    static const ObjectiveMastery none;
    return none;
}

// The course has an objective but nobody answered, so no rate is reported for it, and the class
// figures are plain zeros rather than the NaN of a division by no students.
TEST(StudentSummary, EmptySet) {
    Cohort cohort = summarize_set({}, course_with({"o1"}));
    EXPECT_TRUE(cohort.students.empty());
    EXPECT_TRUE(cohort.objective_rates.empty());
    EXPECT_TRUE(cohort.level_rates.empty());
    EXPECT_TRUE(cohort.unmet_objectives.empty());
    EXPECT_TRUE(cohort.archetypes.empty());
    EXPECT_EQ(cohort.mean_percent, 0.0);
    EXPECT_EQ(cohort.sd_percent, 0.0);
}

// The place of a score is the number of scores below it plus half the number of others equal to
// it, divided by the class size. For 40, 60, 80, 90 that gives 0, 0.25, 0.5 and 0.75, so each
// quarter includes its lower bound.
TEST(StudentSummary, StandingByMeanRankAmongScores) {
    struct Case {
        std::vector<double> percents;  // one student each, in key order
        std::vector<std::string> standings;
    };
    // Expected for one and for three students; the four-student cases are the smallest that get a
    // real placement.
    const std::string small = "the class is too small to place this meaningfully";
    const Case cases[] = {
        {{50}, {small}},
        {{10, 50, 90}, {small, small, small}},
        {{40, 60, 80, 90},
         {"bottom quarter of the class", "lower middle of the class", "upper middle of the class",
          "top quarter of the class"}},
        {{70, 70, 20, 90},
         {"lower middle of the class", "lower middle of the class", "bottom quarter of the class",
          "top quarter of the class"}},
        // Ties stand at the mean of their ranks: 62.5 x 6 at (2 + 2.5) / 12, 87.5 x 4 at (8 + 1.5) / 12.
        {{25, 25, 62.5, 62.5, 62.5, 62.5, 62.5, 62.5, 87.5, 87.5, 87.5, 87.5},
         {"bottom quarter of the class", "bottom quarter of the class", "lower middle of the class",
          "lower middle of the class", "lower middle of the class", "lower middle of the class",
          "lower middle of the class", "lower middle of the class", "top quarter of the class",
          "top quarter of the class", "top quarter of the class", "top quarter of the class"}},
        // Everybody tied: (0 + 1.5) / 4, just below the middle, not the bottom quarter.
        {{50, 50, 50, 50},
         {"lower middle of the class", "lower middle of the class", "lower middle of the class",
          "lower middle of the class"}},
        // A score that is not a number stands below, above and level with nobody; it still counts
        // in the class size.
        {{std::nan(""), 40, INFINITY, 80},
         {"bottom quarter of the class", "bottom quarter of the class", "upper middle of the class",
          "lower middle of the class"}},
    };
    for (const Case& c : cases) {
        std::vector<Response> responses;
        for (size_t s = 0; s < c.percents.size(); ++s) {
            // Ten one-point questions; the score is spread over the first question.
            std::string key = (s < 10 ? "s0" : "s") + std::to_string(s);  // keys sort as they are numbered
            Response first = answer(key, 1, 1.0);
            // Ten points are available, so a tenth of the percentage is the score that produces
            // it: 62.5 becomes 6.25 of 10. Only the score is replaced; the credit stays 1.0.
            first.score = c.percents[s] / 10.0;
            responses.push_back(first);
            // These nine add a possible point each and no score, which makes the denominator 10.
            for (uint32_t q = 2; q <= 10; ++q) responses.push_back(answer(key, q, 0.0));
        }
        Cohort cohort = summarize_set(responses, course_with({}));
        // Stops the test here on a wrong size, because the loop below indexes `students` by
        // position.
        ASSERT_EQ(cohort.students.size(), c.percents.size());
        for (size_t s = 0; s < c.percents.size(); ++s) {
            // EXPECT_NEAR cannot pass for NaN, nor for two infinities, whose difference is NaN.
            // The standing is still checked for those students.
            if (std::isfinite(c.percents[s])) {
                EXPECT_NEAR(cohort.students[s].percent, c.percents[s], 1e-9);
            }
            EXPECT_EQ(cohort.students[s].standing, c.standings[s]) << c.percents[s];
        }
        // A single score has no deviation from its own mean, so the spread has to be 0 and not
        // NaN.
        if (c.percents.size() == 1) {
            EXPECT_EQ(cohort.sd_percent, 0.0);
        }
    }
}

// Student a earns 1 + 0.5 + 0 = 1.5 of 3 points, or 50 percent. The two bonus points are kept
// apart and raise neither the points nor the points available.
TEST(StudentSummary, PointsPercentAndCounts) {
    std::vector<Response> responses = {
        answer("a", 1, 1.0), answer("a", 2, 0.5), answer("a", 3, 0.0), answer("b", 1, 0.0), answer("b", 2, 1.0),
    };
    Response bonus = answer("a", 4, 1.0);
    bonus.bonus = true;
    bonus.score = 2.0;
    // Copied once the bonus flag and score are set, so if dropping had no effect the bonus points
    // would come to 4.0 instead of 2.0.
    Response dropped_bonus = bonus;
    dropped_bonus.item_number = 5;
    dropped_bonus.dropped = true;
    Response dropped = answer("b", 3, 1.0);
    dropped.dropped = true;
    responses.insert(responses.end(), {bonus, dropped_bonus, dropped});
    Cohort cohort = summarize_set(responses, course_with({}));
    const StudentSummary& a = cohort.students[0];
    EXPECT_EQ(a.points, 1.5);
    EXPECT_EQ(a.points_available, 3.0);
    EXPECT_EQ(a.percent, 50.0);
    EXPECT_EQ(a.bonus_points, 2.0);
    EXPECT_EQ(a.correct, 1u);
    EXPECT_EQ(a.scored, 3u);
    // Half credit counts as missed: questions 2 and 3 are listed, the right answer to question 1
    // is not.
    ASSERT_EQ(a.missed.size(), 2u);
    EXPECT_EQ(a.missed[0].number, 2u);
    EXPECT_EQ(a.missed[0].credit, 0.5);
    const StudentSummary& b = cohort.students[1];
    EXPECT_EQ(b.scored, 2u);
    // One point out of three, although only two responses are scored: question 3 still counts in
    // the denominator when b's response to it is dropped.
    EXPECT_NEAR(b.percent, 100.0 / 3.0, 1e-12);
    EXPECT_NEAR(cohort.mean_percent, (50.0 + 100.0 / 3.0) / 2.0, 1e-12);
    // For two values the population deviation is half their difference, here about 8.33. Dividing
    // by n - 1 would give about 11.79 and fail.
    EXPECT_NEAR(cohort.sd_percent, (50.0 - 100.0 / 3.0) / 2.0, 1e-12);
}

// Nothing in this class has points available: one question is worth 0 and the other is a bonus.
// The percentages must come out as 0 instead of a division by zero, while the point earned by a is
// still reported.
TEST(StudentSummary, NoPointsAvailableOrOnlyUncountedResponses) {
    Response free_point = answer("a", 1, 1.0);
    free_point.points_possible = 0.0;
    Response bonus = answer("b", 2, 1.0, 3, {"o1"});
    bonus.bonus = true;
    Cohort cohort = summarize_set({free_point, bonus}, course_with({"o1"}));
    EXPECT_EQ(cohort.students[0].points, 1.0);
    EXPECT_EQ(cohort.students[0].percent, 0.0);
    const StudentSummary& b = cohort.students[1];
    EXPECT_EQ(b.points, 0.0);
    EXPECT_EQ(b.scored, 0u);
    EXPECT_EQ(b.bonus_points, 1.0);
    // The bonus response names objective o1 and level 3, yet it produces neither row, since rows
    // need at least one counted response.
    EXPECT_TRUE(b.objectives.empty());
    EXPECT_TRUE(b.levels.empty());
    EXPECT_TRUE(b.missed.empty());
    EXPECT_EQ(b.percent, 0.0);
    // Even a student without any scored response gets a standing text.
    EXPECT_FALSE(b.standing.empty());
}

// Each case puts one student at or beside a bound. Three right of four is exactly 0.75 and counts
// as met, so the threshold is inclusive. One right answer with a minimum of two stays at
// insufficient evidence even though its rate is 1.0: the item count is decided before the rate.
TEST(StudentSummary, MasteryStatusAtItsBounds) {
    struct Case {
        std::vector<double> credits;
        double threshold;
        uint64_t min_items;
        MasteryStatus status;
    };
    const Case cases[] = {
        {{1, 1, 1, 0}, 0.75, 2, MasteryStatus::Met},                          // rate exactly T
        {{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 0.5, 2, MasteryStatus::Developing},  // exactly D = 0.3
        {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0.5, 2, MasteryStatus::NotMet},
        {{1}, 0.75, 2, MasteryStatus::InsufficientEvidence},
        {{0}, 0.75, 2, MasteryStatus::InsufficientEvidence},
        {{1}, 0.75, 0, MasteryStatus::Met},  // 0 items asked behaves as 1
        {{0}, 0.75, 1, MasteryStatus::NotMet},
    };
    for (const Case& c : cases) {
        std::vector<Response> responses;
        for (size_t q = 0; q < c.credits.size(); ++q) {
            // Each credit gets a question number of its own, so the item count equals the number
            // of credits.
            responses.push_back(answer("a", static_cast<uint32_t>(q + 1), c.credits[q], {}, {"o1"}));
        }
        Cohort cohort = summarize_set(responses, course_with({"o1"}, c.threshold, c.min_items));
        const ObjectiveMastery& row = row_of(cohort.students[0], "o1");
        EXPECT_EQ(row.status, c.status) << c.credits.size() << " items, T " << c.threshold;
        EXPECT_EQ(row.items, c.credits.size());
    }
}

TEST(StudentSummary, WilsonIntervalOfOneRightAnswer) {
    Cohort cohort = summarize_set({answer("a", 1, 1.0, {}, {"o1"})}, course_with({"o1"}, 0.75, 1));
    const StudentSummary& a = cohort.students[0];
    const ObjectiveMastery& row = row_of(a, "o1");
    // With z = 1.96, one right answer of one gives a low bound of 1 / (1 + 1.96 * 1.96) = 1 /
    // 4.8416, about 0.2065. The rate of 1.0 meets the threshold, but the low bound is far below
    // 0.75, so the row is met without being confident.
    EXPECT_NEAR(row.wilson_low, 0.2065, 1e-4);
    EXPECT_EQ(row.wilson_high, 1.0);
    EXPECT_EQ(row.status, MasteryStatus::Met);
    EXPECT_FALSE(row.confident);
    EXPECT_TRUE(a.strengths.empty());

    // Twenty right answers are enough to be confident.
    std::vector<Response> many;
    // The same formula gives 20 / (20 + 3.8416), about 0.839, which lies above the threshold of
    // 0.75. The objective now appears among the strengths, where the single right answer did not
    // put it.
    for (uint32_t q = 1; q <= 20; ++q) many.push_back(answer("a", q, 1.0, {}, {"o1"}));
    Cohort sure = summarize_set(many, course_with({"o1"}));
    EXPECT_TRUE(row_of(sure.students[0], "o1").confident);
    EXPECT_EQ(sure.students[0].strengths, std::vector<std::string>{"o1"});
}

// For student a the rates are 0 for aa-extra and 0.25 for each of o1, o2 and zz-extra. That makes
// one clear weakest objective and a three-way tie, which the focus list has to settle by id.
TEST(StudentSummary, ObjectiveRowsOrderTextsLevelsAndFocus) {
    // Given in reverse so that the expected order cannot come from the order of insertion.
    model::course::CourseFile course = course_with({"o2", "o1"});
    // Full credit at a level no other o1 response has, so the test can see whether the bonus
    // reaches the levels, the items or the rate.
    Response bonus = answer("a", 9, 1.0, 5, {"o1"});
    bonus.bonus = true;
    std::vector<Response> responses = {
        answer("a", 1, 0.0, 2, {"zz-extra", "o1"}),
        answer("a", 2, 0.5, 3, {"o1"}),
        answer("a", 3, 0.0, 1, {"o2"}),
        answer("a", 4, 0.5, {}, {"o2", "zz-extra"}),
        answer("a", 5, 0.0, 1, {"aa-extra"}),
        answer("a", 6, 0.0, 1, {"aa-extra"}),
        bonus,
        answer("b", 1, 1.0, 2, {"o1"}),
    };
    Cohort cohort = summarize_set(responses, course);
    const StudentSummary& a = cohort.students[0];
    // The course's objectives in teaching order (by id without units), then the others by id.
    std::vector<std::string> ids;
    for (const ObjectiveMastery& row : a.objectives) ids.push_back(row.objective);
    EXPECT_EQ(ids, (std::vector<std::string>{"o1", "o2", "aa-extra", "zz-extra"}));
    EXPECT_EQ(a.objectives[0].text, "Text of o1");
    EXPECT_EQ(a.objectives[2].text, "aa-extra");
    // Levels come from every response listing the objective, the bonus one included.
    EXPECT_EQ(a.objectives[0].levels, (std::vector<CognitiveLevel>{level(2), level(3), level(5)}));
    // Questions 1 and 2 only; the bonus adds its level to the row but is not counted as an item.
    EXPECT_EQ(a.objectives[0].items, 2u);
    // Taken over the responses of both students: (0 + 0.5 + 1) / 3 = 0.5. Student a alone would
    // stand at 0.25.
    EXPECT_EQ(a.objectives[0].class_rate, 0.5);
    // All four rows are below the developing bound; weakest first, ties by id.
    EXPECT_EQ(a.focus, (std::vector<std::string>{"aa-extra", "o1", "o2", "zz-extra"}));
}

// Student c answers at level 1 only, so the two levels have different numbers of students behind
// them: three at level 1 and two at level 2.
TEST(StudentSummary, LevelRowsAgainstTheClass) {
    std::vector<Response> responses = {
        answer("a", 1, 1.0, 1), answer("a", 2, 1.0, 2), answer("b", 1, 0.0, 1),
        answer("b", 2, 0.5, 2), answer("c", 1, 1.0, 1),
    };
    Cohort cohort = summarize_set(responses, course_with({}));
    EXPECT_NEAR(cohort.level_rates.at(level(1)), 2.0 / 3.0, 1e-12);
    // The mean of 1 and 0.5. Counting c as 0 would give 0.5 instead.
    EXPECT_EQ(cohort.level_rates.at(level(2)), 0.75);
    const StudentSummary& a = cohort.students[0];
    ASSERT_EQ(a.levels.size(), 2u);
    EXPECT_EQ(a.levels[0].level, level(1));
    EXPECT_EQ(a.levels[0].items, 1u);
    EXPECT_EQ(a.levels[0].rate, 1.0);
    // Level 1 spread: rates 1, 0, 1 around 2/3.
    EXPECT_NEAR(*a.levels[0].z, (1.0 - 2.0 / 3.0) / std::sqrt(2.0 / 9.0), 1e-12);
    EXPECT_NEAR(*a.levels[1].z, 1.0, 1e-12);  // rates 1 and 0.5 around 0.75
    // A level without responses has no row at all, which differs from a row with rate 0. Only
    // cluster() turns the absence into 0.0.
    EXPECT_EQ(cohort.students[2].levels.size(), 1u);

    // One student: no spread, so no z.
    Cohort alone = summarize_set({answer("a", 1, 1.0, 1)}, course_with({}));
    EXPECT_FALSE(alone.students[0].levels[0].z.has_value());
}

// Three right of four is exactly 0.75 and therefore not unmet. The other objectives are not in the
// course but are still listed under their ids, each on a single item, so the evidence minimum of
// two does not hold them back. b-half is answered before a-half to show that ties are ordered by
// id.
TEST(StudentSummary, UnmetObjectivesBelowTheThreshold) {
    std::vector<Response> responses = {
        answer("a", 1, 1.0, {}, {"at-threshold"}), answer("a", 2, 1.0, {}, {"at-threshold"}),
        answer("a", 3, 1.0, {}, {"at-threshold"}), answer("a", 4, 0.0, {}, {"at-threshold"}),
        answer("a", 5, 0.5, {}, {"b-half"}),       answer("a", 6, 0.5, {}, {"a-half"}),
        answer("a", 7, 0.2, {}, {"unknown"}),
    };
    Cohort cohort = summarize_set(responses, course_with({"at-threshold"}));
    using Unmet = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(cohort.unmet_objectives, (Unmet{{"unknown", 0.2}, {"a-half", 0.5}, {"b-half", 0.5}}));
}

TEST(StudentSummary, MissedQuestionsWithFeedbackAndReviewPlaces) {
    model::course::CourseFile course = course_with({});
    // Only this lecture has a title in the course. The source that names lec-missing must fall
    // back to the id.
    course.lectures["lec-known"].title = "Tides";
    model::item::Item item;
    item.id = "q1";
    // The three choices carry different texts so that each step of the fallback shows: B has a
    // misconception and an explanation, C an explanation alone, D a text meant for the student.
    model::item::Choice b;
    b.id = "B";
    b.misconception = "thinks tides follow the sun";
    b.explanation = "the moon dominates";
    model::item::Choice c;
    c.id = "C";
    c.explanation = "only the explanation";
    model::item::Choice d;
    d.id = "D";
    d.feedback_student = "look again at D";
    item.options = {b, c, d};
    item.sources = {{"lec-missing", {4, 7}, {"Chapter 3"}, {}}, {"lec-known", {}, {}, {}}};
    model::catalog::Catalog catalog;
    catalog.entries.push_back(model::catalog::Entry{item, "bank::q1", "bank", {}, 0});
    // The index holds the position in `entries`, so it must match the order of the pushes.
    catalog.index["bank::q1"] = 0;

    // The reference defaults to the one catalogued item, and a case can name another to test a
    // failed lookup.
    auto missed = [](uint32_t number, double credit, std::vector<std::string> selected,
                     std::optional<std::string> ref = "bank::q1") {
        Response r = answer("a", number, credit);
        r.selected = std::move(selected);
        r.item_ref = std::move(ref);
        return r;
    };
    std::vector<Response> responses = {
        missed(1, 0.0, {"b", "D"}),
        missed(2, 0.999, {"A"}),
        missed(3, 0.998, {"C"}),
        missed(4, 0.0, {"D"}),
        missed(5, 0.0, {"X"}),
        missed(6, 0.0, {}),
        missed(7, 0.0, {"B"}, "bank::other"),
    };
    Cohort cohort = summarize_set(responses, course, &catalog);
    const std::vector<MissedItem>& list = cohort.students[0].missed;
    // Seven responses give six entries, since the one with credit 0.999 is not missed. From the
    // second entry on, the list position and the question number differ by two.
    ASSERT_EQ(list.size(), 6u);
    // The first source yields two places, its slides and its chapter, and the second yields the
    // title of its lecture.
    const std::vector<std::string> review = {"lec-missing, slides 4, 7", "Chapter 3", "Tides"};

    EXPECT_EQ(list[0].number, 1u);
    // The tick was recorded as a lower-case b and still finds choice B. D is ticked as well, but
    // the misconception comes from B. It also serves as the feedback, ahead of B's explanation.
    EXPECT_EQ(list[0].misconception, "thinks tides follow the sun");
    EXPECT_EQ(list[0].feedback, "thinks tides follow the sun");
    // The ticks are reported as recorded, not in the catalog's spelling.
    EXPECT_EQ(list[0].selected, (std::vector<std::string>{"b", "D"}));
    EXPECT_EQ(list[0].review, review);

    EXPECT_EQ(list[1].number, 3u);
    EXPECT_EQ(list[1].credit, 0.998);
    EXPECT_FALSE(list[1].misconception.has_value());
    // C has no misconception, so its explanation is the text that remains.
    EXPECT_EQ(list[1].feedback, "only the explanation");

    EXPECT_EQ(list[2].feedback, "look again at D");
    for (size_t i : {3u, 4u}) {  // a letter the item lacks, and a blank
        EXPECT_FALSE(list[i].misconception.has_value());
        EXPECT_FALSE(list[i].feedback.has_value());
        // The places to review depend on the item and not on the tick, so they are present even
        // when no choice matches.
        EXPECT_EQ(list[i].review, review);
    }
    // The reference is kept although the catalog has no such item; only what would be looked up
    // stays empty.
    EXPECT_EQ(list[5].item_ref, "bank::other");
    EXPECT_TRUE(list[5].review.empty());

    // Without a catalog nothing is looked up.
    Cohort bare = summarize_set(responses, course);
    // The first response ticked B, which has feedback when the catalog is given, so an empty value
    // here can only come from the absent catalog.
    EXPECT_FALSE(bare.students[0].missed[0].feedback.has_value());
    EXPECT_TRUE(bare.students[0].missed[0].review.empty());
}

TEST(StudentSummary, MissedMultipleResponseQuestionsSpeakOfTickedDistractors) {
    // Keyed A and C; B and D are distractors, D explained only by its misconception. Every keyed
    // option carries a text that must never be shown.
    model::item::Item item;
    item.id = "mr";
    item.format = model::taxonomy::Format::MultipleResponse;
    for (const char* id : {"A", "B", "C", "D"}) {
        // The reference is used only within this iteration, because the next emplace_back may move
        // the options.
        model::item::Choice& choice = item.options.emplace_back();
        choice.id = id;
        choice.correct = id == std::string("A") || id == std::string("C");
        choice.feedback_student = choice.correct ? std::optional<std::string>("Right.") : std::nullopt;
    }
    item.options[1].feedback_student = "B is about the sun";
    // B has both texts, so the expected feedback is the student text while the misconception is
    // reported separately. D has only its misconception, which then fills both places.
    item.options[1].misconception = "sun";
    item.options[3].misconception = "thinks D";
    model::catalog::Catalog catalog;
    catalog.entries.push_back(model::catalog::Entry{item, "bank::mr", "bank", {}, 0});
    catalog.index["bank::mr"] = 0;

    struct Case {
        std::vector<std::string> selected;
        std::vector<std::string> feedback;
        bool left_out;
        std::optional<std::string> misconception;
    };
    // The first two cases also leave a keyed option unticked, yet expect no left-out flag: it is
    // raised only when something was ticked and no distractor was among it. An unknown letter such
    // as X does not count as a distractor.
    const Case cases[] = {
        {{"d", "A", "B"}, {"B is about the sun", "thinks D"}, false, "sun"},  // option order, not ticking order
        {{"C", "D"}, {"thinks D"}, false, "thinks D"},
        {{"A"}, {}, true, std::nullopt},  // only keys ticked, one left out
        {{}, {}, false, std::nullopt},    // a blank: nothing, as ever
        {{"X", "A"}, {}, true, std::nullopt},
    };
    std::vector<Response> responses;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        // Zero credit puts every response on the missed list, and rising question numbers keep
        // entry i in step with case i.
        Response r = answer("a", i + 1, 0.0);
        r.selected = cases[i].selected;
        r.item_ref = "bank::mr";
        responses.push_back(r);
    }
    const Cohort cohort = summarize_set(responses, course_with({}), &catalog);
    const std::vector<MissedItem>& list = cohort.students[0].missed;
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i) {
        // For this format the texts go to the distractor list, and the single feedback field stays
        // empty.
        EXPECT_FALSE(list[i].feedback.has_value()) << i;
        EXPECT_EQ(list[i].distractor_feedback, cases[i].feedback) << i;
        EXPECT_EQ(list[i].left_out_key, cases[i].left_out) << i;
        EXPECT_EQ(list[i].misconception, cases[i].misconception) << i;
    }
}

// The response to question 2 comes first in the set with a different name. The expected name is
// that of question 1, so the order of the input must not decide it.
TEST(StudentSummary, NameSidAndAbilityCarriedOver) {
    Response first = answer("a", 1, 1.0);
    first.name = "Ada";
    first.sid = "100";
    Response later = answer("a", 2, 1.0);
    later.name = "Other";
    ResponseSet set;
    set.responses = {later, first, answer("b", 1, 0.0)};
    irt::Fit fit;
    // Two entries for the same student: the expected values are those of the last one. Student b
    // has none and must end up without a theta rather than with 0.
    fit.abilities = {{"a", 0.5, 0.3, 2}, {"a", 0.75, 0.25, 2}};
    Cohort cohort = summarize(grid::build(testing::responses::table_of(set)), course_with({}), nullptr, &fit);
    EXPECT_EQ(cohort.students[0].name, "Ada");
    EXPECT_EQ(cohort.students[0].sid, "100");
    EXPECT_EQ(cohort.students[0].theta, 0.75);
    EXPECT_EQ(cohort.students[0].theta_sd, 0.25);
    EXPECT_FALSE(cohort.students[1].theta.has_value());
    EXPECT_FALSE(cohort.students[1].name.has_value());
}

// ---- Archetypes ---------------------------------------------------------------------------------

// A summary with the given rate at each level number (0 = no row at that level).
StudentSummary profile(std::string key, std::vector<std::pair<uint8_t, double>> rates) {
    StudentSummary summary;
    summary.student = std::move(key);
    // cluster() reads only the level and the rate, so the other fields can be fixed. A pair with
    // rate 0.0 still adds a row; a level is absent only when its pair is left out.
    for (auto [number, rate] : rates) summary.levels.push_back({level(number), 1, rate, 0.0, {}});
    return summary;
}

std::vector<StudentSummary> alike(size_t count, std::vector<std::pair<uint8_t, double>> rates) {
    std::vector<StudentSummary> out;
    // The keys differ while the rates are the same, so members can be told apart although no
    // distance separates them.
    for (size_t s = 0; s < count; ++s) out.push_back(profile("s" + std::to_string(s), rates));
    return out;
}

// The calls isolate one guard each. Zero groups are refused, eight students are one short of 3 *
// 3, and nine are just enough. Twelve students pass the size check, so the last result is empty
// because there is only one level.
TEST(Archetypes, GuardsReturnNothing) {
    EXPECT_TRUE(cluster(alike(9, {{1, 1.0}, {3, 0.5}}), 0).empty());
    EXPECT_TRUE(cluster(alike(8, {{1, 1.0}, {3, 0.5}}), 3).empty());
    EXPECT_FALSE(cluster(alike(9, {{1, 1.0}, {3, 0.5}}), 3).empty());
    EXPECT_TRUE(cluster(alike(12, {{2, 1.0}}), 3).empty());
}

// Without spread every z-score is 0, so all students lie on the first centre. The seeding then
// stops with one centre although three were asked for, and the single group takes everyone.
TEST(Archetypes, IdenticalStudentsFormOneLabelledGroup) {
    struct Case {
        std::vector<std::pair<uint8_t, double>> rates;
        const char* label;
    };
    // Levels 1 and 2 form the recall side. In the last case 1.0 and 0.0 are both on the other
    // side, so no gap is taken and the mean of 0.5 decides the label.
    const Case cases[] = {
        {{{1, 1.0}, {3, 0.5}}, "knows the material, struggles to apply it"},
        {{{1, 1.0}, {3, 0.75}}, "consistently strong"},  // gap exactly 0.25
        {{{2, 0.5}, {4, 0.9}}, "reasons well, gaps in recall"},
        {{{2, 0.15}, {4, 0.3}}, "behind across the board"},  // gap exactly -0.15
        {{{3, 0.83}, {4, 0.87}}, "consistently strong"},     // no recall level: overall 0.85
        {{{3, 0.65}, {4, 0.65}}, "solid with scattered gaps"},
        {{{3, 1.0}, {4, 0.0}}, "behind across the board"},
    };
    // (Rates whose mean over nine students is the rate itself, so the bounds are met exactly.)
    for (const Case& c : cases) {
        std::vector<Archetype> groups = cluster(alike(9, c.rates), 3);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].label, c.label);
        EXPECT_EQ(groups[0].members.size(), 9u);
        // Members are listed in input order.
        EXPECT_EQ(groups[0].members.front(), "s0");
        EXPECT_EQ(groups[0].profile.size(), 2u);
    }
}

// Three groups fit because 14 students exceed the minimum of nine. The gaps between recall and
// application are 0.025 for the strong group, about 0.715 for the second and -0.55 for the third.
// The first is inside both bounds, so its overall mean of about 0.917 gives the label.
TEST(Archetypes, SeparatesDistinctGroupsLargestFirst) {
    std::vector<StudentSummary> students;
    // Six strong students, four who recall but cannot apply, three who apply but cannot recall;
    // interleaved so that input order is not group order.
    const std::vector<std::pair<uint8_t, double>> strong = {{1, 0.95}, {2, 0.9}, {3, 0.9}};
    const std::vector<std::pair<uint8_t, double>> recall = {{1, 0.9}, {2, 0.85}, {3, 0.2}};
    const std::vector<std::pair<uint8_t, double>> apply = {{1, 0.3}, {2, 0.2}, {3, 0.8}};
    const std::vector<std::pair<uint8_t, double>>* plan[] = {&strong, &recall, &apply,  &strong, &recall,
                                                             &apply,  &strong, &recall, &apply,  &strong,
                                                             &recall, &strong, &strong};
    for (size_t s = 0; s < std::size(plan); ++s) {
        // Starting at 10 gives keys of two digits, s10 to s22, so a key shows the position in the
        // plan: s11 is its second entry.
        students.push_back(profile("s" + std::to_string(10 + s), *plan[s]));
    }
    // One student with no row at level 3 counts 0.0 there.
    students.push_back(profile("s99", {{1, 0.9}, {2, 0.85}}));
    std::vector<Archetype> groups = cluster(students, 3);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].label, "consistently strong");
    EXPECT_EQ(groups[0].members.size(), 6u);
    EXPECT_EQ(groups[1].label, "knows the material, struggles to apply it");
    // s99 joins this group because its absent level counts as 0.0, close to the 0.2 of the others.
    EXPECT_EQ(groups[1].members, (std::vector<std::string>{"s11", "s14", "s17", "s20", "s99"}));
    // The sum is divided by all five members, s99 included: 0.8 / 5 = 0.16.
    EXPECT_NEAR(groups[1].profile.at(level(3)), (0.2 * 4 + 0.0) / 5.0, 1e-12);
    EXPECT_EQ(groups[2].label, "reasons well, gaps in recall");
    EXPECT_EQ(groups[2].members, (std::vector<std::string>{"s12", "s15", "s18"}));
    // The same class gives the same groups every time.
    std::vector<Archetype> again = cluster(students, 3);
    // Each call to cluster() makes its own generator, so nothing carries over from the first call
    // to the second.
    for (size_t g = 0; g < groups.size(); ++g) EXPECT_EQ(again[g].members, groups[g].members);
}

}  // namespace
}  // namespace quillbrook::analysis::students
