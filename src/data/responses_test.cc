// Tests of the administration id, the compact table's builder and the store-row conversions.
#include "data/responses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/store.h"
#include "data/store_columns.h"
#include "testing/responses.h"
#include "testing/store.h"

namespace quillbrook::data::responses {
namespace {

using testing::store::FlatResponse;

// With one point possible, score and credit are the same number. The administration id is written
// out to match its three parts.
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

TEST(Responses, AdministrationIdJoinsThePartsAsTheyAre) {
    EXPECT_EQ(administration_id("BIO 101", "2025-fall", "quiz-1"), "BIO 101/2025-fall/quiz-1");
    EXPECT_EQ(administration_id("", "", ""), "//");
    // Slashes and spaces inside the parts are neither escaped nor trimmed, so an id cannot be
    // split back reliably: "a/b/ t /x" has three slashes for three parts.
    EXPECT_EQ(administration_id("a/b", " t ", "x"), "a/b/ t /x");
}

// Leaves out the name, since a stored row does not carry it and the round trip would not be equal.
// The score fits the rest: 0.5 of 2.0 points is 1.0.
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

// Absent values are stored as empty text or as zero and must come back absent, not as an empty
// string, version 0 or level 0.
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

// Joining does not protect commas, so the round trip is lossy: three topics become "a,b, c ," and
// read back as a, b and c, with the one holding a comma split and the empty one gone.
TEST(FlatResponse, ListsAreJoinedBareAndSplitTrimmed) {
    Response r = make("s", 1);
    r.topics = {"a,b", " c ", ""};
    FlatResponse row = FlatResponse::from_response(r);
    EXPECT_EQ(row.topics, "a,b, c ,");
    EXPECT_EQ(row.to_response().topics, (std::vector<std::string>{"a", "b", "c"}));

    // A list with one empty topic joins to the same text as an empty list, so the two cannot be
    // told apart once stored.
    r.topics = {""};
    EXPECT_EQ(FlatResponse::from_response(r).topics, "");
    // Trimming covers the tab and the wide space U+3000 as well as plain spaces; pieces left with
    // nothing are dropped, which leaves only x.
    row.topics = " ,\u3000, x\t";
    EXPECT_EQ(row.to_response().topics, std::vector<std::string>{"x"});
}

// A run of rows where each converted text repeats, changes back and forth, or turns empty: every
// response must be what its row alone converts to, never a value left over from the row before.
TEST(RowConverter, RowsMatchTheirOwnConversionWhateverTheRowBeforeHeld) {
    struct Texts {
        std::string date, selected, eliminated, time, topics;
    };
    // Neighbours are chosen to expose reuse: row 1 repeats row 0, row 3 empties every text but C,
    // row 4 spells the date of row 0 another way and pads its letter, and the lone comma in row 5
    // yields no letter at all.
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
    // One converter serves all rows, because what it carries from one row to the next is under
    // test; to_response below converts each row with no row before it.
    testing::store::RowConverter converter;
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
        // Cleared on both sides, since a single NaN would make otherwise equal responses compare
        // unequal.
        out[i].response_time_seconds.reset();
        Response expected = alone;
        expected.response_time_seconds.reset();
        EXPECT_EQ(out[i], expected) << i;
    }
    // The loop only compares two conversions with each other, so these checks pin results that
    // both could otherwise get wrong alike.
    EXPECT_EQ(out[1].topics, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(out[3].selected.empty());
}

// The compact table holds the same rows as the converter's responses, each shared value once,
// whatever the row before held: students, sittings and questions that repeat, return or change.
TEST(TableConverter, RowsReadBackAsTheirResponsesWithSharedValuesOnce) {
    std::vector<Response> responses;
    for (const char* student : {"s1", "s1", "s1", "s2", "s2", "s1", "s3"}) {
        // Two rows per student make 14 in all, with question 1 at even indices and question 2 at
        // odd ones. Index 4 is thus the third s1 with question 1, and 6 and 7 are the first s2.
        for (uint32_t item : {1u, 2u}) {
            // Question 1 comes from full() and question 2 from make(), so date, form, level and
            // time change with every row as well.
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
    // The same rows go through both converters, and the responses from this one serve as the
    // expected contents of the table.
    testing::store::RowConverter by_response;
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
    EXPECT_EQ(testing::responses::responses_of(table), expected);
    // Students stand in order of first appearance; s1 returning after s2 adds no entry.
    EXPECT_EQ(table.students, (std::vector<std::string>{"s1", "s2", "s3"}));
    // Question 1 as full() gives it, question 1 with the topic "other", and question 2.
    EXPECT_EQ(table.questions.size(), 3u);

    // A builder that takes over the table adds only what it lacks.
    responses::TableBuilder again{responses::Table(table)};
    again.absorb(table);
    const responses::Table doubled = again.finish();
    EXPECT_EQ(doubled.size(), 2 * table.size());
    EXPECT_EQ(doubled.students.size(), 3u);
    // The absorbed rows follow the original ones, so row 3 of the second half sits at the table's
    // size plus 3.
    EXPECT_EQ(testing::responses::response_of(doubled.row(table.size() + 3)), expected[3]);
}

// A table holds no time columns until a row is timed; from then on every row has its time, and
// the rows before, the rows after and rows moved, kept or dropped keep theirs.
TEST(Table, TimesAreHeldFromTheFirstTimedRowOn) {
    TableBuilder builder;
    // Refers to the builder's own table, so entries get their indices from the builder and are
    // appended here directly.
    Table& table = builder.table;
    const auto entry = [&](uint32_t item, std::optional<double> seconds) {
        Entry e;
        e.sitting = builder.sitting(Sitting{"C/T/a", "C", "T", "a", std::nullopt, std::nullopt});
        e.student = builder.student("s");
        e.identity = builder.identity(Identity{});
        e.question = builder.question(question_of(make("s", item)));
        e.seconds = seconds;
        return e;
    };
    const auto times = [&] {
        std::vector<std::optional<double>> out;
        for (size_t i = 0; i < table.size(); ++i) {
            out.push_back(table.row(i).seconds());
        }
        return out;
    };
    using Times = std::vector<std::optional<double>>;
    for (uint32_t item = 1; item <= 6; ++item) {
        table.append(entry(item, std::nullopt));
    }
    EXPECT_TRUE(table.rows.seconds.empty());
    EXPECT_TRUE(table.rows.timed.empty());
    // Moving and cutting rows while no time is known must not create the time columns; the six
    // rows become five.
    table.reorder_blocks(std::vector<size_t>{1, 0, 2}, 2);
    table.resize(5);
    // Parentheses make five absent times, the table's length after the cut.
    EXPECT_EQ(times(), Times(5));
    EXPECT_TRUE(table.rows.timed.empty());

    table.set(1, entry(2, 0.0));  // a time of zero is a time
    table.append(entry(6, std::nullopt));
    // This is row 6, after the five rows kept and one untimed row; with the next append there are
    // eight.
    table.append(entry(7, 7.5));
    table.append(entry(8, std::nullopt));
    EXPECT_EQ(times(),
              (Times{std::nullopt, 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 7.5, std::nullopt}));
    EXPECT_EQ(table.rows.seconds.size(), table.size());

    // Blocks of two in this order bring up the old rows 6, 7, 0, 1, 4, 5, 2, 3, which moves 7.5 to
    // the front and 0.0 to index 3.
    table.reorder_blocks(std::vector<size_t>{3, 0, 2, 1}, 2);
    EXPECT_EQ(times(),
              (Times{7.5, std::nullopt, std::nullopt, 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    // Keeps rows 0, 1, 3 and 7, so the zero time at index 3 closes up to index 2.
    const uint8_t kept[] = {1, 1, 0, 1, 0, 0, 0, 1};
    store::retain_rows(table, 0, kept);
    EXPECT_EQ(times(), (Times{7.5, std::nullopt, 0.0, std::nullopt}));
    // Writing an entry without a time clears the 7.5, and the next line times a row that had none.
    table.set(0, entry(7, std::nullopt));
    table.set_seconds(1, 1.5);
    EXPECT_EQ(times(), (Times{std::nullopt, 1.5, 0.0, std::nullopt}));

    // A table made of another's rows takes their times, and holds none when they have none.
    TableBuilder copy;
    copy.absorb(table);
    EXPECT_EQ(copy.table.row(1).seconds(), 1.5);
    EXPECT_EQ(copy.table.row(3).seconds(), std::nullopt);
    TableBuilder untimed;
    // Rows 0 and 3 are both untimed, so the copy holds no time columns even though its source
    // does.
    untimed.absorb(table, std::vector<uint32_t>{0, 3});
    EXPECT_TRUE(untimed.table.rows.timed.empty());
}

TEST(FlatResponse, ResponseTimeKeepsOneDecimalRoundingHalvesToEven) {
    // 0.25 and 0.75 are exact in binary and therefore true ties, going to the even digit: 0.2 and
    // 0.8. A whole number keeps its decimal, and 12.34 loses its second one for good.
    const std::pair<double, std::string> cases[] = {{12.34, "12.3"}, {30.0, "30.0"}, {0.25, "0.2"}, {0.75, "0.8"}};
    for (const auto& [seconds, text] : cases) {
        Response r = make("s", 1);
        r.response_time_seconds = seconds;
        EXPECT_EQ(FlatResponse::from_response(r).response_time_seconds, text) << seconds;
    }
}

TEST(FlatResponse, MalformedStoredValuesReadAsAbsent) {
    FlatResponse row = FlatResponse::from_response(make("s", 1));

    // Only these four spellings count; case is not folded and spaces are not trimmed, so "TRUE"
    // and " 1" read as unknown and not as false.
    const std::pair<std::string, std::optional<bool>> corrects[] = {
        {"1", true},           {"true", true},       {"0", false},       {"false", false}, {"TRUE", std::nullopt},
        {"yes", std::nullopt}, {" 1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, value] : corrects) {
        row.correct = text;
        EXPECT_EQ(row.to_response().correct, value) << text;
    }

    // 0 and 6 lie just outside the levels and read as none, rather than being moved to the nearest
    // one.
    const std::pair<uint8_t, std::optional<uint8_t>> levels[] = {{0, std::nullopt}, {6, std::nullopt}, {3, 3}, {5, 5}};
    for (const auto& [stored, number] : levels) {
        row.level = stored;
        auto level = row.to_response().level;
        // The cast makes the message print a number, as a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(level ? std::optional<uint8_t>(level->number()) : std::nullopt, number) << int(stored);
    }

    // Dates are read leniently but written with padding, so a round trip changes the text to
    // 2024-03-05 while the date stays the same.
    row.date = "2024-3-5";
    EXPECT_EQ(row.to_response().date, (util::date::Date{2024, 3, 5}));
    EXPECT_EQ(FlatResponse::from_response(row.to_response()).date, "2024-03-05");
    // 2023 is not a leap year: a date must exist in the calendar, not just have the right shape.
    row.date = "2023-02-29";
    EXPECT_EQ(row.to_response().date, std::nullopt);

    // A form is taken as it is, so a single space is a form and only the empty text means none.
    row.form = " ";
    EXPECT_EQ(row.to_response().form, " ");
    row.form = "";
    EXPECT_EQ(row.to_response().form, std::nullopt);
    row.item_version = 0;
    EXPECT_EQ(row.to_response().item_version, std::nullopt);

    // The whole text must be one decimal number. A single sign, a bare leading point, an exponent
    // and infinity in any case mix shown are accepted; spaces, an unfinished exponent, hexadecimal
    // and trailing characters make the time absent.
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
    // NaN is checked apart because it never compares equal, so it would fail in the list above
    // even when read correctly.
    row.response_time_seconds = "NaN";
    ASSERT_TRUE(row.to_response().response_time_seconds);
    EXPECT_TRUE(std::isnan(*row.to_response().response_time_seconds));
}

}  // namespace
}  // namespace quillbrook::data::responses
