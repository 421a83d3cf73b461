// Tests of response-set queries, the matrix, and the store-row conversions.
#include "data/responses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/store_columns.h"
#include "testing/store.h"

namespace quillbrook::data::responses {
namespace {

using testing::store::FlatResponse;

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

// The matrix of a set's table is the set's own, with and without dropped items.
void expect_table_matrix(const ResponseSet& set) {
    for (bool skip : {false, true}) {
        const Matrix expected = set.matrix(skip);
        const Matrix got = matrix(to_table(set), skip);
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
    expect_table_matrix(set);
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
        expect_table_matrix(set);
        Matrix m = set.matrix(false);
        EXPECT_EQ(m.correct[0][0], c.cell) << c.credit;
    }
}

TEST(Matrix, LaterResponseOverwritesTheCellIncludingAnAbsentCorrectness) {
    ResponseSet set;
    Response first = make("s", 1, 1.0);
    first.correct = true;
    set.responses = {first, make("s", 1, 0.0)};
    expect_table_matrix(set);
    Matrix m = set.matrix(false);
    EXPECT_EQ(m.credit[0][0], 0.0);
    EXPECT_EQ(m.correct[0][0], std::nullopt);
}

Response full() {
    Response r = make("s-0123456789ab", 7, 0.5);
    r.date = util::date::Date{2025, 3, 5};
    r.form = "B";
    r.sid = "1234";
    r.email = "a@b.c";
    r.section = "L01";
    r.item_ref = "bio::q-cell-001";
    r.item_version = 3;
    r.selected = {"A", "C"};
    r.eliminated = {"D"};
    r.correct = false;
    r.points_possible = 2.0;
    r.score = 1.0;
    r.response_time_seconds = 12.5;
    r.level = model::taxonomy::CognitiveLevel::from_number(4);
    r.learning_objectives = {"lo-1", "lo-2"};
    r.topics = {"cells"};
    r.bonus = true;
    return r;
}

TEST(FlatResponse, RoundTripsFullAndEmptyResponsesWithoutTheName) {
    Response bare = make("s", 1, 0.0);
    bare.name = "Ada";
    Response expected_bare = bare;
    expected_bare.name.reset();
    FlatResponse row = FlatResponse::from_response(bare);
    EXPECT_EQ(row.date, "");
    EXPECT_EQ(row.item_version, 0u);
    EXPECT_EQ(row.correct, "");
    EXPECT_EQ(row.level, 0);
    EXPECT_EQ(row.response_time_seconds, "");
    EXPECT_EQ(row.to_response(), expected_bare);

    Response rich = full();
    FlatResponse rich_row = FlatResponse::from_response(rich);
    EXPECT_EQ(rich_row.date, "2025-03-05");
    EXPECT_EQ(rich_row.selected, "A,C");
    EXPECT_EQ(rich_row.correct, "0");
    EXPECT_EQ(rich_row.response_time_seconds, "12.5");
    EXPECT_EQ(rich_row.level, 4);
    EXPECT_EQ(rich_row.to_response(), rich);
}

TEST(FlatResponse, ListsAreJoinedBareAndSplitTrimmed) {
    Response r = make("s", 1);
    r.topics = {"a,b", " c ", ""};
    FlatResponse row = FlatResponse::from_response(r);
    EXPECT_EQ(row.topics, "a,b, c ,");
    EXPECT_EQ(row.to_response().topics, (std::vector<std::string>{"a", "b", "c"}));

    r.topics = {""};
    EXPECT_EQ(FlatResponse::from_response(r).topics, "");
    row.topics = " ,\u3000, x\t";
    EXPECT_EQ(row.to_response().topics, std::vector<std::string>{"x"});
}

// A run of rows where each converted text repeats, changes back and forth, or turns empty: every
// response must be what its row alone converts to, never a value left over from the row before.
TEST(RowConverter, RowsMatchTheirOwnConversionWhateverTheRowBeforeHeld) {
    struct Texts {
        std::string date, selected, eliminated, time, topics;
    };
    const Texts cases[] = {
        {"2024-03-05", "A", "", "12.5", "x, y"}, {"2024-03-05", "A", "", "12.5", "x, y"},
        {"2024-03-06", "A,B", "C", "", "x,y"},   {"", "", "C", "", ""},
        {"2024-3-5", " A ", "C", "nan", "x"},    {"2024-03-05", "A", ",", "nan", "x"},
        {"2024-03-05", "A", "", "1.0", "x, y"},
    };
    std::vector<FlatResponse> rows;
    for (const Texts& t : cases) {
        FlatResponse row = FlatResponse::from_response(make("s" + std::to_string(rows.size()), 1));
        row.date = t.date;
        row.selected = t.selected;
        row.eliminated = t.eliminated;
        row.response_time_seconds = t.time;
        row.topics = t.topics;
        row.learning_objectives = t.topics;
        rows.push_back(std::move(row));
    }
    std::vector<Response> out;  // no room reserved, so appending moves the earlier responses
    store_columns::RowConverter converter;
    for (const FlatResponse& row : rows) {
        converter.append(row, out);
    }
    ASSERT_EQ(out.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Response alone = rows[i].to_response();
        // NaN never equals itself, so times are compared by their text.
        EXPECT_EQ(out[i].response_time_seconds.has_value(), alone.response_time_seconds.has_value()) << i;
        if (alone.response_time_seconds && !std::isnan(*alone.response_time_seconds)) {
            EXPECT_EQ(out[i].response_time_seconds, alone.response_time_seconds) << i;
        }
        out[i].response_time_seconds.reset();
        Response expected = alone;
        expected.response_time_seconds.reset();
        EXPECT_EQ(out[i], expected) << i;
    }
    EXPECT_EQ(out[1].topics, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(out[3].selected.empty());
}

// The compact table holds the same rows as the converter's responses, each shared value once,
// whatever the row before held: students, sittings and questions that repeat, return or change.
TEST(TableConverter, RowsReadBackAsTheirResponsesWithSharedValuesOnce) {
    std::vector<Response> responses;
    for (const char* student : {"s1", "s1", "s1", "s2", "s2", "s1", "s3"}) {
        for (uint32_t item : {1u, 2u}) {
            Response r = item == 1 ? full() : make(student, item, 0.5);
            r.student_key = student;
            r.selected = item == 2 ? std::vector<std::string>{"B"} : r.selected;
            responses.push_back(r);
        }
    }
    responses[4].date.reset();        // a sitting of its own, then back
    responses[6].topics = {"other"};  // another question 1
    responses[7].response_time_seconds = 3.0;
    responses[8].name = "never stored";
    std::vector<FlatResponse> rows;
    for (const Response& r : responses) {
        rows.push_back(FlatResponse::from_response(r));
    }
    std::vector<Response> expected;
    store_columns::RowConverter by_response;
    responses::TableBuilder builder;
    store_columns::TableConverter by_table(builder);
    // Two rows taken in turn, as a reader's records are: a text of the row before last is gone.
    FlatResponse turn[2];
    for (size_t i = 0; i < rows.size(); ++i) {
        by_response.append(rows[i], expected);
        turn[i % 2] = rows[i];
        by_table.append(turn[i % 2]);
    }
    const responses::Table table = builder.finish();
    EXPECT_EQ(table.responses(), expected);
    EXPECT_EQ(table.students, (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(table.questions.size(), 3u);

    // A builder that takes over the table adds only what it lacks.
    responses::TableBuilder again{responses::Table(table)};
    again.absorb(table);
    const responses::Table doubled = again.finish();
    EXPECT_EQ(doubled.size(), 2 * table.size());
    EXPECT_EQ(doubled.students.size(), 3u);
    EXPECT_EQ(doubled.row(table.size() + 3).response(), expected[3]);
}

TEST(FlatResponse, ResponseTimeKeepsOneDecimalRoundingHalvesToEven) {
    const std::pair<double, std::string> cases[] = {{12.34, "12.3"}, {30.0, "30.0"}, {0.25, "0.2"}, {0.75, "0.8"}};
    for (const auto& [seconds, text] : cases) {
        Response r = make("s", 1);
        r.response_time_seconds = seconds;
        EXPECT_EQ(FlatResponse::from_response(r).response_time_seconds, text) << seconds;
    }
}

TEST(FlatResponse, MalformedStoredValuesReadAsAbsent) {
    FlatResponse row = FlatResponse::from_response(make("s", 1));

    const std::pair<std::string, std::optional<bool>> corrects[] = {
        {"1", true},           {"true", true},       {"0", false},       {"false", false}, {"TRUE", std::nullopt},
        {"yes", std::nullopt}, {" 1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, value] : corrects) {
        row.correct = text;
        EXPECT_EQ(row.to_response().correct, value) << text;
    }

    const std::pair<uint8_t, std::optional<uint8_t>> levels[] = {{0, std::nullopt}, {6, std::nullopt}, {3, 3}, {5, 5}};
    for (const auto& [stored, number] : levels) {
        row.level = stored;
        auto level = row.to_response().level;
        EXPECT_EQ(level ? std::optional<uint8_t>(level->number()) : std::nullopt, number) << int(stored);
    }

    row.date = "2024-3-5";
    EXPECT_EQ(row.to_response().date, (util::date::Date{2024, 3, 5}));
    EXPECT_EQ(FlatResponse::from_response(row.to_response()).date, "2024-03-05");
    row.date = "2023-02-29";
    EXPECT_EQ(row.to_response().date, std::nullopt);

    row.form = " ";
    EXPECT_EQ(row.to_response().form, " ");
    row.form = "";
    EXPECT_EQ(row.to_response().form, std::nullopt);
    row.item_version = 0;
    EXPECT_EQ(row.to_response().item_version, std::nullopt);

    const std::pair<std::string, std::optional<double>> times[] = {
        {"12.3", 12.3},           {"-1e2", -100.0},         {"+4", 4.0},           {".5", 0.5},
        {"INF", HUGE_VAL},        {"-Infinity", -HUGE_VAL}, {"", std::nullopt},    {" 1", std::nullopt},
        {"1 ", std::nullopt},     {"1e", std::nullopt},     {"++1", std::nullopt}, {"0x10", std::nullopt},
        {"nan(1)", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& [text, value] : times) {
        row.response_time_seconds = text;
        EXPECT_EQ(row.to_response().response_time_seconds, value) << text;
    }
    row.response_time_seconds = "NaN";
    ASSERT_TRUE(row.to_response().response_time_seconds);
    EXPECT_TRUE(std::isnan(*row.to_response().response_time_seconds));
}

}  // namespace
}  // namespace quillbrook::data::responses
