// Tests of the scored grid: its rows, columns and cells agree with the response set's own matrix
// and groupings, whatever order the rows come in and whatever the table holds that no row uses.
#include "analysis/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/classical.h"
#include "analysis/students.h"
#include "testing/responses.h"

namespace quillbrook::analysis::grid {
namespace {

using data::responses::Matrix;
using data::responses::Response;
using data::responses::ResponseSet;
using data::responses::Table;

Response make(std::string student, uint32_t item, double credit, bool dropped = false,
              std::vector<std::string> selected = {}) {
    Response r;
    r.administration_id = "C/T/a";
    r.student_key = std::move(student);
    r.item_number = item;
    r.credit = credit;
    r.points_possible = 1.0;
    r.score = credit;
    r.dropped = dropped;
    r.selected = std::move(selected);
    r.level = model::taxonomy::CognitiveLevel::from_number(static_cast<uint8_t>(item % 3 + 1));
    r.learning_objectives = {item % 2 == 0 ? "even" : "odd"};
    return r;
}

// Students out of key order (upper case sorts first, "s-10" before "s-9"), a student answering
// one question twice, questions out of order, a question whose every response is dropped, one
// question number spelled by two different questions, and a correctness left unknown.
ResponseSet mixed() {
    ResponseSet set;
    set.responses = {make("s-9", 3, 1.0, false, {"A"}),  make("s-10", 2, 0.0, false, {"B"}),
                     make("S-1", 1, 1.0, false, {"A"}),  make("s-10", 1, 0.5, false, {"C"}),
                     make("s-9", 4, 1.0, true, {"A"}),   make("s-10", 3, 0.0, false, {}),
                     make("s-10", 2, 1.0, false, {"A"}), make("S-1", 3, 0.0, false, {"B", "C"}),
                     make("s-9", 1, 0.0, false, {"D"}),  make("S-1", 2, 1.0, false, {"A"})};
    set.responses[7].item_ref = "bank::other";  // same number, another question of the table
    set.responses[8].correct = false;
    return set;
}

TEST(Grid, MatrixAndStudentRowsAgreeWithTheResponseSet) {
    const ResponseSet set = mixed();
    const Table table = testing::responses::table_of(set);
    const Grid grid = build(table);
    for (const bool skip_dropped : {false, true}) {
        const data::responses::Matrix expected = testing::responses::matrix_of(set, skip_dropped);
        const data::responses::Matrix got = matrix(grid, skip_dropped);
        EXPECT_EQ(got.students, expected.students);
        EXPECT_EQ(got.items, expected.items);
        EXPECT_EQ(got.credit, expected.credit);
        EXPECT_EQ(got.correct, expected.correct);
    }
    ASSERT_EQ(grid.rows(), 3u);
    EXPECT_EQ(grid.numbers, (std::vector<uint32_t>{1, 2, 3, 4}));
    // Each student's rows are theirs, by ascending question number, stable.
    for (size_t row = 0; row < grid.rows(); ++row) {
        std::vector<const Response*> expected;
        for (const Response& r : set.responses) {
            if (r.student_key == grid.key(row)) expected.push_back(&r);
        }
        std::ranges::stable_sort(expected, {}, [](const Response* r) { return r->item_number; });
        std::vector<const Response*> got;
        for (const uint32_t i : grid.student_rows(row)) got.push_back(&set.responses[i]);
        EXPECT_EQ(got, expected) << grid.key(row);
    }
}

TEST(Grid, ValuesNoRowUsesTakeNoRowOrColumn) {
    Table table = testing::responses::table_of(mixed());
    table.students.push_back("a-unused");
    data::responses::Question unused;
    unused.number = 99;
    table.questions.push_back(unused);
    const Grid grid = build(table);
    EXPECT_EQ(grid.rows(), 3u);
    EXPECT_EQ(grid.numbers, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(grid.row_of_student.back(), kNone);
    EXPECT_EQ(grid.column_of_question.back(), kNone);

    // Left ungrouped, the grid keeps its rows, columns and cells.
    const Grid lean = build(table, StudentRows::Skipped);
    EXPECT_EQ(lean.students, grid.students);
    EXPECT_EQ(lean.cells, grid.cells);
    EXPECT_TRUE(lean.by_student.empty());

    // The grid points at its table, which must outlive it.
    const Table none;
    const Grid empty = build(none);
    EXPECT_EQ(empty.rows(), 0u);
    EXPECT_EQ(empty.columns(), 0u);
    EXPECT_TRUE(matrix(empty, false).students.empty());
}

// The analyses read from one grid, its student rows grouped, give what they give for the table,
// whose own grid leaves them out.
TEST(Grid, AnalysesFromTheGridMatchThoseOfTheResponses) {
    const ResponseSet set = mixed();
    const Table table = testing::responses::table_of(set);
    const Grid grid = build(table);

    const classical::Analysis by_set = classical::analyze(table, {}, nullptr, nullptr);
    const classical::Analysis by_grid = classical::analyze(grid, {}, nullptr, nullptr);
    ASSERT_EQ(by_grid.items.size(), by_set.items.size());
    for (size_t i = 0; i < by_set.items.size(); ++i) {
        const classical::ItemAnalysis& x = by_set.items[i];
        const classical::ItemAnalysis& y = by_grid.items[i];
        EXPECT_EQ(y.number, x.number);
        EXPECT_EQ(y.answered, x.answered);
        EXPECT_EQ(y.p_value, x.p_value);
        EXPECT_EQ(y.point_biserial, x.point_biserial);
        EXPECT_EQ(y.key, x.key);
        EXPECT_EQ(y.options.size(), x.options.size());
        EXPECT_EQ(y.notes, x.notes);
    }
    EXPECT_EQ(by_grid.reliability.kr20, by_set.reliability.kr20);
    EXPECT_EQ(by_grid.notes, by_set.notes);

    model::course::CourseFile course;
    course.policy.min_items_for_mastery = 1;
    const students::Cohort cohort = students::summarize(grid, course, nullptr, nullptr);
    ASSERT_EQ(cohort.students.size(), 3u);
    EXPECT_EQ(cohort.students[0].student, "S-1");
    EXPECT_EQ(cohort.students[1].student, "s-10");
    // s-10: question 1 half right, 2 twice (0 then 1), 3 wrong; dropped question 4 is not theirs.
    EXPECT_EQ(cohort.students[1].points, 1.5);
    EXPECT_EQ(cohort.students[1].scored, 4u);
    ASSERT_EQ(cohort.students[1].missed.size(), 3u);
    EXPECT_EQ(cohort.students[1].missed[0].number, 1u);
    EXPECT_EQ(cohort.students[1].missed[1].selected, (std::vector<std::string>{"B"}));
    EXPECT_EQ(cohort.students[2].points, 1.0);  // s-9's dropped question counts for nothing
    EXPECT_EQ(cohort.objective_rates.size(), 2u);

    // Leaving the missed questions out changes nothing else.
    const students::Cohort lean = students::summarize(grid, course, nullptr, nullptr, students::Missed::Left);
    ASSERT_EQ(lean.students.size(), cohort.students.size());
    for (size_t i = 0; i < lean.students.size(); ++i) {
        const students::StudentSummary& x = cohort.students[i];
        const students::StudentSummary& y = lean.students[i];
        EXPECT_TRUE(y.missed.empty());
        EXPECT_EQ(y.points, x.points);
        EXPECT_EQ(y.percent, x.percent);
        EXPECT_EQ(y.standing, x.standing);
        EXPECT_EQ(y.focus, x.focus);
        EXPECT_EQ(y.strengths, x.strengths);
        EXPECT_EQ(y.objectives.size(), x.objectives.size());
        EXPECT_EQ(y.levels.size(), x.levels.size());
    }
    EXPECT_EQ(lean.mean_percent, cohort.mean_percent);
    EXPECT_EQ(lean.archetypes.size(), cohort.archetypes.size());
}

// The matrix of a set's grid is the set's own, with and without dropped items, whether or not the
// grid placed its cells; without credit it holds the same correctness.
void expect_table_matrix(const ResponseSet& set) {
    const Table table = testing::responses::table_of(set);
    for (bool skip : {false, true}) {
        const Matrix expected = testing::responses::matrix_of(set, skip);
        const Matrix got = matrix(build(table, StudentRows::Skipped, Cells::Skipped), skip);
        EXPECT_EQ(matrix(build(table), skip).correct, got.correct);
        const Matrix correct_only = matrix(build(table), skip, Credit::Skipped);
        EXPECT_TRUE(correct_only.credit.empty());
        EXPECT_EQ(correct_only.correct, expected.correct);
        EXPECT_EQ(got.students, expected.students);
        EXPECT_EQ(got.items, expected.items);
        EXPECT_EQ(got.credit.size(), expected.credit.size());
        for (size_t row = 0; row < std::min(got.credit.size(), expected.credit.size()); ++row) {
            // NaN credits compare by their presence.
            for (size_t column = 0; column < expected.credit[row].size(); ++column) {
                EXPECT_EQ(got.credit[row][column].has_value(), expected.credit[row][column].has_value());
                if (expected.credit[row][column] && !std::isnan(*expected.credit[row][column])) {
                    EXPECT_EQ(got.credit[row][column], expected.credit[row][column]);
                }
            }
        }
        EXPECT_EQ(got.correct, expected.correct);
    }
}

TEST(Matrix, EmptySet) {
    expect_table_matrix(ResponseSet{});
    Matrix m = matrix(build(Table{}), false);
    EXPECT_TRUE(m.students.empty());
    EXPECT_TRUE(m.items.empty());
    EXPECT_TRUE(m.credit.empty());
    EXPECT_TRUE(m.correct.empty());
}

TEST(Matrix, ColumnsKeepBonusAndDropOnlyAllDroppedItemsWhenAsked) {
    auto flagged = [](std::string student, uint32_t item, bool bonus, bool dropped) {
        Response r = make(std::move(student), item, 1.0);
        r.bonus = bonus;
        r.dropped = dropped;
        return r;
    };
    ResponseSet set;
    set.responses = {flagged("b", 3, false, true), flagged("a", 3, false, false), flagged("a", 2, true, false),
                     flagged("a", 5, false, true), flagged("b", 5, false, true),  flagged("c", 5, false, true)};
    expect_table_matrix(set);
    Matrix kept = matrix(build(testing::responses::table_of(set)), false);
    EXPECT_EQ(kept.students, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(kept.items, (std::vector<uint32_t>{2, 3, 5}));

    Matrix skipped = matrix(build(testing::responses::table_of(set)), true);
    EXPECT_EQ(skipped.items, (std::vector<uint32_t>{2, 3}));
    // Student c answered only the dropped item: the row stays, every cell absent.
    ASSERT_EQ(skipped.students.size(), 3u);
    EXPECT_EQ(skipped.credit[2], (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(skipped.correct[2], (std::vector<std::optional<uint8_t>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(skipped.credit[1], (std::vector<std::optional<double>>{std::nullopt, 1.0}));
}

TEST(Matrix, CorrectnessCells) {
    struct Case {
        std::optional<bool> correct;
        double credit;
        std::optional<uint8_t> cell;
    };
    const Case cases[] = {
        {std::nullopt, 0.999, 1},
        {std::nullopt, 0.998, 0},
        {std::nullopt, 0.0, std::nullopt},
        {std::nullopt, -0.5, std::nullopt},
        {std::nullopt, std::nan(""), std::nullopt},
        {false, 1.0, 0},
        {true, 0.0, 1},
    };
    for (const Case& c : cases) {
        ResponseSet set;
        set.responses = {make("s", 1, c.credit)};
        set.responses[0].correct = c.correct;
        expect_table_matrix(set);
        Matrix m = matrix(build(testing::responses::table_of(set)), false);
        EXPECT_EQ(m.correct[0][0], c.cell) << c.credit;
    }
}

TEST(Matrix, LaterResponseOverwritesTheCellIncludingAnAbsentCorrectness) {
    ResponseSet set;
    Response first = make("s", 1, 1.0);
    first.correct = true;
    set.responses = {first, make("s", 1, 0.0)};
    expect_table_matrix(set);
    Matrix m = matrix(build(testing::responses::table_of(set)), false);
    EXPECT_EQ(m.credit[0][0], 0.0);
    EXPECT_EQ(m.correct[0][0], std::nullopt);
}

}  // namespace
}  // namespace quillbrook::analysis::grid
