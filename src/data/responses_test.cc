// Tests of response-set queries and the matrix.
#include "data/responses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillbrook::data::responses {
namespace {

Response make(std::string student, uint32_t item, double credit = 1.0) {
    Response r;
    r.administration_id = "C/T/a";
    r.course = "C";
    r.term = "T";
    r.assessment_id = "a";
    r.student_key = std::move(student);
    r.item_number = item;
    r.credit = credit;
    r.points_possible = 1.0;
    r.score = credit;
    return r;
}

std::vector<std::string> keys(const Refs& refs) {
    std::vector<std::string> out;
    for (const Response* r : refs) {
        out.push_back(r->student_key + "#" + std::to_string(r->item_number) + "@" + std::to_string(r->credit));
    }
    return out;
}

TEST(ResponseSet, ForStudentAndForItemOrderStablyAndMatchExactly) {
    ResponseSet set;
    set.responses = {make("s-10", 2, 0.1), make("s-9", 1),       make("S-1", 1),
                     make("s-10", 1),      make("s-10", 2, 0.2), make("s-1", 3)};
    EXPECT_EQ(keys(set.for_student("s-10")),
              (std::vector<std::string>{"s-10#1@1.000000", "s-10#2@0.100000", "s-10#2@0.200000"}));
    EXPECT_EQ(keys(set.for_item(1)), (std::vector<std::string>{"S-1#1@1.000000", "s-10#1@1.000000", "s-9#1@1.000000"}));
    EXPECT_TRUE(set.for_student("s-").empty());
    EXPECT_TRUE(set.for_student("S-10").empty());
    EXPECT_TRUE(set.for_item(7).empty());

    // The grouped forms give, for every key, what the single query gives.
    auto by_student = set.by_student();
    ASSERT_EQ(by_student.size(), 4u);
    for (const auto& [key, refs] : by_student) {
        EXPECT_EQ(refs, set.for_student(key)) << key;
    }
    auto by_item = set.by_item();
    ASSERT_EQ(by_item.size(), 3u);
    for (const auto& [number, refs] : by_item) {
        EXPECT_EQ(refs, set.for_item(number)) << number;
    }
}

TEST(ResponseSet, PointsAvailableCountsTheLargestOfEachScoredItem) {
    auto with_points = [](uint32_t item, double points, bool bonus = false, bool dropped = false) {
        Response r = make("s", item);
        r.points_possible = points;
        r.bonus = bonus;
        r.dropped = dropped;
        return r;
    };
    ResponseSet set;
    set.responses = {
        with_points(1, 2.0),  with_points(1, 3.0), with_points(2, 5.0, true),    with_points(3, 4.0, false, true),
        with_points(4, -1.0), with_points(5, 1.5), with_points(5, std::nan("")), with_points(6, std::nan(""))};
    EXPECT_EQ(set.points_available(), 4.5);

    const double empty = ResponseSet{}.points_available();
    EXPECT_EQ(empty, 0.0);
    EXPECT_FALSE(std::signbit(empty));
}

TEST(ResponseSet, AbsorbAppendsResponsesThenWarnings) {
    ResponseSet into;
    into.responses = {make("a", 1), make("b", 1)};
    ResponseSet other;
    other.responses = {make("c", 1), make("d", 1), make("e", 1)};
    other.warnings = {"w"};
    into.absorb(std::move(other));
    ASSERT_EQ(into.responses.size(), 5u);
    EXPECT_EQ(into.responses[0].student_key, "a");
    EXPECT_EQ(into.responses[2].student_key, "c");
    EXPECT_EQ(into.warnings, std::vector<std::string>{"w"});
}

TEST(Responses, AdministrationIdJoinsThePartsAsTheyAre) {
    EXPECT_EQ(administration_id("BIO 101", "2025-fall", "quiz-1"), "BIO 101/2025-fall/quiz-1");
    EXPECT_EQ(administration_id("", "", ""), "//");
    EXPECT_EQ(administration_id("a/b", " t ", "x"), "a/b/ t /x");
}

TEST(Matrix, EmptySet) {
    Matrix m = ResponseSet{}.matrix(false);
    EXPECT_TRUE(m.students.empty());
    EXPECT_TRUE(m.items.empty());
    EXPECT_TRUE(m.credit.empty());
    EXPECT_TRUE(m.correct.empty());
}

TEST(Matrix, ColumnsKeepBonusAndDropOnlyAllDroppedItemsWhenAsked) {
    auto flagged = [](std::string student, uint32_t item, bool bonus, bool dropped) {
        Response r = make(std::move(student), item);
        r.bonus = bonus;
        r.dropped = dropped;
        return r;
    };
    ResponseSet set;
    set.responses = {flagged("b", 3, false, true), flagged("a", 3, false, false), flagged("a", 2, true, false),
                     flagged("a", 5, false, true), flagged("b", 5, false, true),  flagged("c", 5, false, true)};
    Matrix kept = set.matrix(false);
    EXPECT_EQ(kept.students, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(kept.items, (std::vector<uint32_t>{2, 3, 5}));

    Matrix skipped = set.matrix(true);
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
        Matrix m = set.matrix(false);
        EXPECT_EQ(m.correct[0][0], c.cell) << c.credit;
    }
}

TEST(Matrix, LaterResponseOverwritesTheCellIncludingAnAbsentCorrectness) {
    ResponseSet set;
    Response first = make("s", 1, 1.0);
    first.correct = true;
    set.responses = {first, make("s", 1, 0.0)};
    Matrix m = set.matrix(false);
    EXPECT_EQ(m.credit[0][0], 0.0);
    EXPECT_EQ(m.correct[0][0], std::nullopt);
}

}  // namespace
}  // namespace quillbrook::data::responses
