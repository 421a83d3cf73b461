// Classical item analysis of response sets: degenerate sets, comparison groups, keys and option
// labels, the record and catalog, and the order of questions.
#include "analysis/classical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "analysis/grid.h"
#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "testing/responses.h"

namespace quillbrook::analysis::classical {
namespace {

using data::responses::Response;
using data::responses::ResponseSet;
using model::taxonomy::Flag;

// The analysis of whole responses: that of the table they make.
Analysis analyze(const ResponseSet& set, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog) {
    // The qualified name reaches the table overload of the enclosing namespace instead of calling
    // this helper again.
    return classical::analyze(testing::responses::table_of(set), options, record, catalog);
}

// The single note expected when a set holds no responses.
constexpr const char* kNoResponses =
    "there are no scored responses to analyze; check that ingest matched the assessment record";

// Leaving out `correct` makes the analysis derive correctness from the credit. In the tests below,
// near-full credit such as 0.9995 then counts as right, a part such as 0.2 as wrong, and zero
// credit leaves the correctness unknown.
Response answer(std::string student, uint32_t number, std::vector<std::string> selected, double credit,
                std::optional<bool> correct = std::nullopt) {
    Response out;
    out.assessment_id = "mid";
    out.student_key = std::move(student);
    out.item_number = number;
    out.selected = std::move(selected);
    out.credit = credit;
    out.correct = correct;
    return out;
}

// Students "s00".."s{n-1}"; question `number` answered correctly (B) by the first `right`, wrongly
// (C) by the rest.
void add_question(ResponseSet& set, size_t n, uint32_t number, size_t right) {
    // Two digits keep the keys in numeric order as text for up to 100 students. Calls with
    // different `right` values nest: a student's total is the number of questions whose `right`
    // exceeds their index, so low indices are the strong students.
    for (size_t s = 0; s < n; ++s) {
        const bool ok = s < right;
        // Letter, credit and recorded correctness agree here, so the figures of option B match
        // those of being right.
        set.responses.push_back(answer(fmt::format("s{:02}", s), number, {ok ? "B" : "C"}, ok ? 1.0 : 0.0, ok));
    }
}

// T is deduced from both arguments and must come out the same, which is why callers wrap a literal
// in std::string when they search notes.
template <class T>
bool has(const std::vector<T>& values, const T& value) {
    return std::ranges::find(values, value) != values.end();
}

// An empty key is allowed and means that the analysis has to infer it from the full-credit
// answers.
model::assessment::Placement placement(uint32_t number, std::string item, std::vector<std::string> key) {
    model::assessment::Placement out;
    out.number = number;
    out.item = std::move(item);
    out.key = std::move(key);
    return out;
}

// An empty set is not an error: the result has no items, a default reliability record and one note
// saying why.
TEST(Classical, NothingToAnalyze) {
    const Analysis analysis = analyze(ResponseSet{}, ClassicalOptions{}, nullptr, nullptr);
    EXPECT_EQ(analysis.notes, std::vector<std::string>{kNoResponses});
    EXPECT_TRUE(analysis.items.empty());
    EXPECT_EQ(analysis.reliability.items, 0u);
    EXPECT_FALSE(analysis.reliability.kr20);
}

TEST(Classical, ScoresAsTheResponseMatrixDoes) {
    // Recorded correctness over credit, credit rules, a later response replacing an earlier one,
    // students and questions out of order.
    ResponseSet set;
    // In question 2, s3 is right despite zero credit and s1 wrong despite full credit, because
    // recorded correctness wins. In question 1, s2 first earns 1.0 and then 0.2, and the later row
    // decides. The key s10 sorts as text between s1 and s2, so student order differs from numeric
    // order.
    set.responses = {
        answer("s3", 2, {"A"}, 0.0, true), answer("s1", 2, {"B"}, 1.0, false), answer("s2", 2, {"A"}, 0.5),
        answer("s1", 1, {"A"}, 0.0),       answer("s2", 1, {"A"}, 1.0),        answer("s3", 1, {"C"}, 0.9995),
        answer("s2", 1, {"B"}, 0.2),       answer("s4", 3, {}, -1.0),          answer("s10", 1, {"A"}, 1.0),
    };
    const data::responses::Matrix matrix = testing::responses::matrix_of(set, false);
    const Analysis analysis = analyze(set, ClassicalOptions{}, nullptr, nullptr);
    // The loop indexes both lists by column, so their sizes have to match before it starts.
    ASSERT_EQ(analysis.items.size(), matrix.items.size());
    for (size_t column = 0; column < matrix.items.size(); ++column) {
        const ItemAnalysis& item = analysis.items[column];
        EXPECT_EQ(item.number, matrix.items[column]);
        EXPECT_EQ(item.examinees, matrix.students.size());
        uint64_t answered = 0;
        double right = 0.0;
        // A cell that is present counts as answered even when it holds 0, while an absent one
        // stands for unknown correctness or a skipped question.
        for (const auto& row : matrix.correct) {
            answered += row[column] ? 1 : 0;
            right += row[column] == 1 ? 1.0 : 0.0;
        }
        EXPECT_EQ(item.answered, answered) << item.number;
        // The divisor is the whole class, so unknown and skipped answers lower the p-value:
        // question 1 has 2 right of 5 students, not 2 of 3.
        EXPECT_DOUBLE_EQ(item.p_value, right / static_cast<double>(matrix.students.size())) << item.number;
    }
    // Question 1: s10 right, s1 unknown, s2 wrong (its later response), s3 right; s4 skipped it.
    EXPECT_EQ(analysis.items[0].answered, 3u);
    EXPECT_DOUBLE_EQ(analysis.items[0].p_value, 2.0 / 5.0);
    // Replacement applies to a student's correctness but not to the option counts: A is counted
    // for s1, s10 and the earlier row of s2.
    EXPECT_EQ(analysis.items[0].options.at("A").count, 3u);
}

// What an analysis says, in one text: every figure of the test and of each question and option.
std::string spelled(const Analysis& a) {
    // Absent figures print as -9, which no correlation or proportion can be. Doubles print with
    // enough digits to tell different values apart, so equal texts mean equal figures, and two
    // NaNs compare alike, which they would not as numbers. Flags and item references are not part
    // of the text.
    std::string out = fmt::format("{} {} {} {} {} {} {}\n", a.reliability.kr20.value_or(-9),
                                  a.reliability.sem.value_or(-9), a.reliability.examinees, a.reliability.mean_score,
                                  a.reliability.sd, fmt::join(a.notes, "|"), a.items.size());
    for (const ItemAnalysis& item : a.items) {
        out += fmt::format("{} {} {} {} {} {} {} {} [{}] [{}]\n", item.number, item.examinees, item.answered,
                           item.p_value, item.point_biserial.value_or(-9), item.discrimination_index.value_or(-9),
                           item.blank_rate, item.mean_credit, fmt::join(item.key, "+"), fmt::join(item.notes, "|"));
        // The options print in their container's order, so a different order of labels shows up as
        // a difference too.
        for (const auto& [label, option] : item.options) {
            out += fmt::format("  {} {} {} {} {}\n", label, option.count, option.point_biserial.value_or(-9),
                               option.upper_share.value_or(-9), option.mean_credit);
        }
    }
    return out;
}

// A table analyses as its grid does, whether the grid groups each student's rows or not: rows out
// of student order, a later response replacing an earlier one, blanks, a selection of two letters,
// timed answers.
TEST(Classical, TableAnalysesAsItsResponses) {
    ResponseSet set;
    // Question 3 is added first, so the first thirty rows belong to it and the indices edited
    // below are its students. The correct counts are 23, 13 and 18 for questions 3, 1 and 2.
    for (uint32_t number : {3u, 1u, 2u}) {
        add_question(set, 30, number, 8 + number * 5);
    }
    // Only the selection is emptied; the row of s04 keeps its credit and its recorded correctness.
    set.responses[4].selected.clear();
    set.responses[7].selected = {"A", "C"};
    set.responses[9].response_time_seconds = 2.5;
    // s05 was right on question 3 at first, and this row, last in the table, turns that into
    // wrong.
    set.responses.push_back(answer("s05", 3, {"D"}, 0.0, false));
    // The first twenty rows, s00 to s19 of question 3, now run backwards, so their answers must be
    // sorted by student. The replacing row of s05 still comes after the one it replaces.
    std::ranges::reverse(set.responses.begin(), set.responses.begin() + 20);
    const data::responses::Table table = testing::responses::table_of(set);
    // The table overload builds its grid with student rows and cells skipped, whereas the
    // right-hand side uses build's defaults. Equal texts show that the analysis does not depend on
    // those parts of the grid.
    EXPECT_EQ(spelled(classical::analyze(table, ClassicalOptions{}, nullptr, nullptr)),
              spelled(classical::analyze(grid::build(table), ClassicalOptions{}, nullptr, nullptr)));
    // The same must hold with no rows at all. The analysis reads the table through the grid, so
    // the temporary table has to last until the call returns, which the end of the full expression
    // ensures.
    EXPECT_EQ(spelled(classical::analyze(data::responses::Table{}, ClassicalOptions{}, nullptr, nullptr)),
              spelled(classical::analyze(grid::build(data::responses::Table{}), ClassicalOptions{}, nullptr, nullptr)));
}

TEST(Classical, SmallClassesAndComparisonGroups) {
    // The standard errors expected below fit 1 / sqrt(n - 1): 0.16 for 40 examinees, 0.50 for 5
    // and 0.45 for 6.
    const auto small = [](size_t n, std::string se) {
        return fmt::format(
            "these statistics come from {} examinees. Point-biserials from a class this size have a standard error "
            "near {}, so treat anything between -0.2 and 0.2 as indistinguishable from zero and pool several "
            "administrations before retiring an item",
            n, se);
    };
    const auto overlap = [](size_t n) {
        return fmt::format(
            "with {} examinees the upper and lower comparison groups would overlap, so the discrimination index is "
            "omitted; the point-biserial uses the whole class and is reported instead",
            n);
    };
    {
        // 40 examinees: groups of round(10.8) = 11. Totals 3 (s00-s04), 2 (to s19), 1 (to s29), 0.
        ResponseSet set;
        add_question(set, 40, 1, 5);
        add_question(set, 40, 2, 20);
        add_question(set, 40, 3, 30);
        const Analysis analysis = analyze(set, ClassicalOptions{}, nullptr, nullptr);
        EXPECT_EQ(analysis.notes, std::vector<std::string>{small(40, "0.16")});
        ASSERT_EQ(analysis.items.size(), 3u);
        // The upper eleven are s00 to s04 with 3 points and s05 to s10 from those tied on 2.
        // Question 1 was answered correctly by the first five of them.
        EXPECT_DOUBLE_EQ(*analysis.items[0].upper_p, 5.0 / 11.0);
        // Ten students have no points, so the lower group takes one more from those tied on 1.
        // Ties go by key, which makes it s29, the last to have question 3 right.
        EXPECT_DOUBLE_EQ(*analysis.items[2].lower_p, 1.0 / 11.0);
        EXPECT_DOUBLE_EQ(*analysis.items[2].discrimination_index, 1.0 - 1.0 / 11.0);
        // B was chosen exactly by those who were right, so its share of the upper group equals
        // upper_p.
        EXPECT_EQ(analysis.items[0].options.at("B").upper_share, 5.0 / 11.0);
    }
    {
        ResponseSet set;
        add_question(set, 5, 1, 2);
        add_question(set, 5, 2, 3);
        const Analysis analysis = analyze(set, ClassicalOptions{}, nullptr, nullptr);
        // The class-size note comes before the overlap note, and the comparison is sensitive to
        // that order.
        EXPECT_EQ(analysis.notes, (std::vector<std::string>{small(5, "0.50"), overlap(5)}));
        for (const ItemAnalysis& item : analysis.items) {
            EXPECT_TRUE(item.point_biserial);
            // Without comparison groups the shares of the groups are absent, not zero, both here
            // and for the options. The correlation needs no groups and stays.
            EXPECT_FALSE(item.discrimination_index || item.upper_p || item.lower_p);
            for (const auto& [label, option] : item.options) {
                EXPECT_FALSE(option.upper_share || option.lower_share);
            }
        }
    }
    {
        // 6 examinees: groups of 2. b and c tie on 1 point; b, the smaller key, joins a in the upper group.
        ResponseSet set;
        // c is listed before b, so a tie broken by order of arrival would put c in the upper group
        // and swap the two upper p-values, giving 0.5 for question 1 and 1.0 for question 2.
        for (const auto& [student, q1, q2] :
             {std::tuple{"a", true, true}, std::tuple{"c", false, true}, std::tuple{"b", true, false},
              std::tuple{"d", false, false}, std::tuple{"e", false, false}, std::tuple{"f", false, false}}) {
            set.responses.push_back(answer(student, 1, {q1 ? "A" : "B"}, q1 ? 1.0 : 0.0, q1));
            set.responses.push_back(answer(student, 2, {q2 ? "A" : "B"}, q2 ? 1.0 : 0.0, q2));
        }
        const Analysis analysis = analyze(set, ClassicalOptions{}, nullptr, nullptr);
        EXPECT_EQ(analysis.notes, std::vector<std::string>{small(6, "0.45")});
        EXPECT_EQ(analysis.items[0].upper_p, 1.0);
        // The upper group is a and b, and of these a alone has question 2 right.
        EXPECT_EQ(analysis.items[1].upper_p, 0.5);
        EXPECT_EQ(analysis.items[1].lower_p, 0.0);
    }
}

// Six students; the record lists question 2 before 1 and has no placement for 3.
struct Fixture {
    ResponseSet set;
    model::assessment::AssessmentFile record;

    Fixture() {
        // The same id that answer() gives to its responses.
        record.assessment.id = "mid";
        // The order is deliberately not that of the numbers, so a placement has to be found by its
        // number and not by its position. Question 2 has no key, which leaves it to be inferred.
        record.items = {placement(2, "bank::q2", {}), placement(1, "bank::q1", {"B"})};
        auto& r = set.responses;
        // Question 1, keyed B: C was given full credit at grading time; s5 left it blank, s6 skipped it.
        r.push_back(answer("s1", 1, {"B"}, 1.0));
        r.push_back(answer("s2", 1, {"B"}, 1.0));
        // Full credit with no recorded correctness makes s3 right, although the key is B.
        r.push_back(answer("s3", 1, {"C"}, 1.0));
        r.push_back(answer("s4", 1, {"A"}, 0.0, false));
        r.push_back(answer("s5", 1, {}, 0.0));
        // Question 2, keyed by its full-credit responses (A and C).
        r.push_back(answer("s1", 2, {"A", "C"}, 1.0));
        r.push_back(answer("s2", 2, {"A", "C"}, 1.0));
        // Half credit counts as wrong and does not make this selection part of the inferred key,
        // which comes from the full-credit rows.
        r.push_back(answer("s3", 2, {"A"}, 0.5));
        r.push_back(answer("s4", 2, {"A", "B"}, 0.0));
        r.push_back(answer("s5", 2, {"B"}, 0.0));
        r.push_back(answer("s6", 2, {"A", "C"}, 1.0));
        // Question 3, dropped from scoring, still analysed.
        for (const char* student : {"s1", "s2", "s3", "s4", "s5", "s6"}) {
            r.push_back(answer(student, 3, {"D"}, 1.0));
            // The flag is set on the row just added, since answer() has no parameter for it.
            r.back().dropped = true;
        }
    }
};

TEST(Classical, KeysLabelsAndCounts) {
    const Fixture fixture;
    const Analysis analysis = analyze(fixture.set, ClassicalOptions{}, &fixture.record, nullptr);
    ASSERT_EQ(analysis.items.size(), 3u);
    const ItemAnalysis& q1 = analysis.items[0];
    EXPECT_EQ(q1.number, 1u);
    EXPECT_EQ(q1.item_ref, "bank::q1");
    // s6 has no row for question 1 but is still one of the class.
    EXPECT_EQ(q1.examinees, 6u);
    // s5's blank with zero credit has unknown correctness and is not counted, which leaves s1 to
    // s4.
    EXPECT_EQ(q1.answered, 4u);
    // Three right (s1, s2, s3) of six examinees, while the blank rate, mean credit and option
    // shares below divide by the five rows of the question: 1/5, 3/5 and 1/5.
    EXPECT_DOUBLE_EQ(q1.p_value, 0.5);
    EXPECT_DOUBLE_EQ(q1.blank_rate, 0.2);
    EXPECT_DOUBLE_EQ(q1.mean_credit, 0.6);
    EXPECT_EQ(q1.key, std::vector<std::string>{"B"});
    ASSERT_EQ(q1.options.size(), 3u);
    const OptionAnalysis& c = q1.options.at("C");
    EXPECT_FALSE(c.is_key);
    EXPECT_EQ(c.count, 1u);
    EXPECT_DOUBLE_EQ(c.share, 0.2);
    EXPECT_DOUBLE_EQ(c.mean_credit, 1.0);
    EXPECT_TRUE(q1.options.at("B").is_key);
    // C is outside the key yet earned full credit on average, which is what raises the flag.
    EXPECT_TRUE(has(q1.flags, Flag::Ambiguous));
    EXPECT_TRUE(has(q1.notes,
                    std::string("partial credit was awarded at grading time to C (100%), which records a decision that "
                                "the item admitted more than one reading. Rewrite the stem rather than re-deciding "
                                "this every term.")));

    const ItemAnalysis& q2 = analysis.items[1];
    EXPECT_EQ(q2.item_ref, "bank::q2");
    EXPECT_EQ(q2.key, (std::vector<std::string>{"A", "C"}));
    std::vector<std::pair<std::string, bool>> labels;
    for (const auto& [label, option] : q2.options) {
        labels.emplace_back(label, option.is_key);
    }
    // Question 2 is not treated as multiple response here, so a selection of two letters is one
    // option with a joined label. A alone is marked as key because its letter belongs to the key,
    // and A+B is not because B does not.
    EXPECT_EQ(labels,
              (std::vector<std::pair<std::string, bool>>{{"A", true}, {"A+B", false}, {"A+C", true}, {"B", false}}));
    // Three of six rows: s1, s2 and s6.
    EXPECT_DOUBLE_EQ(q2.options.at("A+C").share, 0.5);

    const ItemAnalysis& q3 = analysis.items[2];
    EXPECT_EQ(q3.number, 3u);
    // A question missing from the record is still analysed, just without a reference to an item.
    EXPECT_FALSE(q3.item_ref);
    EXPECT_DOUBLE_EQ(q3.p_value, 1.0);
    // All six were right, so the question does not vary and has no correlation.
    EXPECT_FALSE(q3.point_biserial);
    EXPECT_EQ(q3.key, std::vector<std::string>{"D"});
    EXPECT_EQ(q3.flags, std::vector<Flag>{Flag::TooEasy});

    // Totals 3, 3, 2, 1, 1, 2 for s1..s6: reliability is over the number-correct scores.
    EXPECT_DOUBLE_EQ(analysis.reliability.mean_score, 2.0);
    EXPECT_EQ(analysis.reliability.items, 3u);
}

TEST(Classical, RecordKeyOrInferredKey) {
    Fixture fixture;
    // Without a record both keys are inferred: question 1's full-credit letters are B and C.
    const Analysis inferred = analyze(fixture.set, ClassicalOptions{}, nullptr, nullptr);
    // C enters the inferred key through s3's full credit, so it is a key option here, whereas the
    // recorded key of the previous test left it outside.
    EXPECT_EQ(inferred.items[0].key, (std::vector<std::string>{"B", "C"}));
    EXPECT_FALSE(inferred.items[0].item_ref);
    EXPECT_TRUE(inferred.items[0].options.at("C").is_key);
    // An empty recorded key is inferred too.
    fixture.record.items[1].key.clear();
    const Analysis empty_key = analyze(fixture.set, ClassicalOptions{}, &fixture.record, nullptr);
    EXPECT_EQ(empty_key.items[0].key, (std::vector<std::string>{"B", "C"}));
}

TEST(Classical, CatalogAddsUnchosenOptionsAndDesign) {
    const Fixture fixture;
    model::catalog::Catalog catalog;
    model::catalog::Entry entry;
    // This id ties the entry to the placement of question 1 in the record. Questions 2 and 3 have
    // no entry.
    entry.global_id = "bank::q1";
    for (const char* id : {"A", "B", "C", "D"}) {
        model::item::Choice choice;
        choice.id = id;
        entry.item.options.push_back(choice);
    }
    // emplace() creates the optional design before its field is set.
    entry.item.design.emplace().expected_difficulty = 0.9;
    catalog.entries.push_back(entry);
    // The index maps an item's id to its position in entries, so 0 has to be the place of the
    // entry just added.
    catalog.index.emplace("bank::q1", 0);

    const Analysis with = analyze(fixture.set, ClassicalOptions{}, &fixture.record, &catalog);
    const ItemAnalysis& q1 = with.items[0];
    ASSERT_TRUE(q1.options.contains("D"));
    // D comes from the catalog alone. Having no ticks it does not vary, so its correlation is
    // absent while count and share are zero.
    EXPECT_EQ(q1.options.at("D").count, 0u);
    EXPECT_EQ(q1.options.at("D").share, 0.0);
    EXPECT_FALSE(q1.options.at("D").point_biserial);
    EXPECT_TRUE(has(q1.flags, Flag::NonfunctioningDistractor));
    // The design expects 0.9 and the p-value is 3/6 = 0.5.
    EXPECT_TRUE(has(q1.flags, Flag::DesignMismatch));
    EXPECT_TRUE(
        has(q1.notes, std::string("option D was chosen by 0% of students, so it is not doing any work. Replace it with "
                                  "a plausible error students actually make.")));
    EXPECT_TRUE(
        has(q1.notes, std::string("you expected about 90% correct and observed 50%. Worth knowing whether your model "
                                  "of the students or the item is off.")));

    const Analysis without = analyze(fixture.set, ClassicalOptions{}, &fixture.record, nullptr);
    // Without the catalog the options are just the ones somebody chose, so an unused distractor
    // cannot be noticed.
    EXPECT_FALSE(without.items[0].options.contains("D"));
    EXPECT_FALSE(has(without.items[0].flags, Flag::DesignMismatch));
}

// A "select all that apply" question keyed A and C, with D in the item and ticked by nobody; a
// second question gives every student a rest score.
struct MultipleResponse {
    ResponseSet set;
    model::assessment::AssessmentFile record;
    model::catalog::Catalog catalog;

    MultipleResponse() {
        record.assessment.id = "mid";
        // The second question has no catalog entry, and its key of one letter keeps it a
        // single-answer question.
        record.items = {placement(1, "bank::mr", {"A", "C"}), placement(2, "bank::sa", {"B"})};
        model::catalog::Entry entry;
        entry.global_id = "bank::mr";
        entry.item.format = model::taxonomy::Format::MultipleResponse;
        for (const char* id : {"A", "B", "C", "D"}) {
            // emplace_back returns the new choice, so its id can be set at once.
            entry.item.options.emplace_back().id = id;
        }
        catalog.entries.push_back(entry);
        catalog.index.emplace("bank::mr", 0);
        auto& r = set.responses;
        r.push_back(answer("s1", 1, {"A", "C"}, 1.0, true));
        // Partial credit goes to s2 and s3 for selections that include B, so B's mean credit is
        // above zero although B is not in the key.
        r.push_back(answer("s2", 1, {"A", "B", "C"}, 0.5, false));
        r.push_back(answer("s3", 1, {"A", "B"}, 0.5, false));
        r.push_back(answer("s4", 1, {"B"}, 0.0, false));
        // The same letters as s1 in the other order, which get a selection row of their own.
        r.push_back(answer("s5", 1, {"C", "A"}, 1.0, true));
        for (const char* student : {"s1", "s2", "s3", "s4", "s5"}) {
            // s4 alone misses question 2 and also scores nothing on question 1, so the rest scores
            // vary in step with the answers.
            const bool right = std::string(student) != "s4";
            r.push_back(answer(student, 2, {right ? "B" : "A"}, right ? 1.0 : 0.0, right));
        }
    }
};

TEST(Classical, MultipleResponseOptionsCountEveryTick) {
    const MultipleResponse fixture;
    // With the catalog the item's format says so; without it, the record's key of two letters does.
    for (const model::catalog::Catalog* catalog :
         {&fixture.catalog, static_cast<const model::catalog::Catalog*>(nullptr)}) {
        const Analysis analysis = analyze(fixture.set, ClassicalOptions{}, &fixture.record, catalog);
        const ItemAnalysis& q1 = analysis.items[0];
        EXPECT_TRUE(q1.multiple_response);
        struct Row {
            std::string label;
            uint64_t count;
            bool key;
            bool selection;
            // Lets EXPECT_EQ compare the two vectors of rows field by field.
            bool operator==(const Row&) const = default;
        };
        std::vector<Row> rows;
        for (const auto& [label, option] : q1.options) {
            rows.push_back({label, option.count, option.is_key, option.selection});
        }
        // Letters count once for each selection that contains them: A in those of s1, s2, s3 and
        // s5, B in those of s2, s3 and s4. s4 ticked one letter, so there is no separate selection
        // row for it. A+C and C+A both match the key, whatever the order of ticks. In text order
        // '+' sorts before the letters, which puts A+B before B.
        std::vector<Row> expected{{"A", 4, true, false},  {"A+B", 1, false, true}, {"A+B+C", 1, false, true},
                                  {"A+C", 1, true, true}, {"B", 3, false, false},  {"C", 3, true, false},
                                  {"C+A", 1, true, true}};
        if (catalog != nullptr) {
            // D sorts after the other labels, so appending it keeps the expected order.
            expected.push_back(Row{"D", 0, false, false});
        }
        EXPECT_EQ(rows, expected);
        // Three of five students ticked B. Shares of letters can add up to more than 1 here, since
        // one student may tick several.
        EXPECT_DOUBLE_EQ(q1.options.at("B").share, 0.6);
        // (0.5 + 0.5 + 0.0) / 3, from s2, s3 and s4.
        EXPECT_DOUBLE_EQ(q1.options.at("B").mean_credit, 1.0 / 3.0);
        // B was ticked by 3 of 5: no dead distractor, and no partial-credit reading from a letter's
        // mean credit; nobody ticked D, which is flagged; no note is about a selection.
        EXPECT_FALSE(has(q1.flags, Flag::Ambiguous));
        // D is known through the catalog alone, so the second pass has no distractor without
        // ticks.
        EXPECT_EQ(has(q1.flags, Flag::NonfunctioningDistractor), catalog != nullptr);
        for (const std::string& note : q1.notes) {
            EXPECT_EQ(note.find('+'), std::string::npos) << note;
            EXPECT_EQ(note.find("option B"), std::string::npos) << note;
        }
        // A single-answer question beside it keeps its labels.
        EXPECT_FALSE(analysis.items[1].multiple_response);
        EXPECT_FALSE(analysis.items[1].options.at("A").selection);
    }
}

TEST(Classical, SelectionRowsRaiseNoFlagAndLeaveTheKeyFigures) {
    // Ten students. Everyone who ticked the whole key did worst on the rest of the test, so a
    // selection row correlates better than the key's; the keyed letters themselves still carry
    // the key r, and no distractor flag names a selection.
    ResponseSet set;
    model::assessment::AssessmentFile record;
    record.assessment.id = "mid";
    // Two letters in the key are what makes this a multiple-response question, as no catalog is
    // passed.
    record.items = {placement(1, "bank::mr", {"A", "C"})};
    for (int s = 0; s < 10; ++s) {
        const std::string student = fmt::format("s{}", s);
        // s0 to s4 tick A and B, miss question 1 and get the other three right. s5 to s9 tick
        // exactly the key but get just question 2 right, so rest scores are 3 against 1 and
        // question 1 runs against them.
        const bool strong = s < 5;
        set.responses.push_back(answer(student, 1,
                                       strong ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{"A", "C"},
                                       strong ? 0.0 : 1.0, !strong));
        for (uint32_t q = 2; q <= 4; ++q) {
            // The condition reads (strong || q == 2) ? ..., so everybody has question 2 right.
            // That adds a point to each rest score and changes no correlation.
            set.responses.push_back(answer(student, q, {strong || q == 2 ? "B" : "C"}, strong || q == 2 ? 1.0 : 0.0));
        }
    }
    const Analysis analysis = analyze(set, ClassicalOptions{}, &record, nullptr);
    const ItemAnalysis& q1 = analysis.items[0];
    ASSERT_TRUE(q1.options.contains("A+B"));
    EXPECT_TRUE(q1.options.at("A+B").selection);
    EXPECT_FALSE(q1.options.at("A+B").is_key);
    // B (ticked only in A+B) outperforms the key C: that flag names the letter B.
    EXPECT_TRUE(has(q1.flags, Flag::DistractorOutperformsKey));
    for (const std::string& note : q1.notes) {
        EXPECT_EQ(note.find('+'), std::string::npos) << note;
    }
    EXPECT_TRUE(std::ranges::any_of(q1.notes, [](const std::string& note) {
        return note.starts_with("option B correlates with overall performance better than the key does");
    }));
}

TEST(Classical, UnknownCorrectnessAndAlikeResponses) {
    struct Case {
        const char* what;
        // These rows come first in the set, and question 1 is items[0] of the result because
        // questions are ordered by number.
        std::vector<Response> question;  // question 1 of three students s0..s2
        std::vector<std::string> notes;
        std::vector<Flag> flags;
    };
    const std::string unknown =
        "the correctness of this item's responses is unknown (it may be worth no points), so its p-value says "
        "nothing about how hard it is and no correlation can be computed.";
    const std::string alike =
        "every student responded the same way, so this item has no variance and no correlation can be computed.";
    const std::string too_hard =
        "only 0% answered correctly, and the item did not separate students. That pattern usually means the stem is "
        "unclear or a prerequisite is missing, not that the content is hard.";
    // Notes and flags are compared as whole vectors, so an extra one fails as well. Blanks with
    // zero credit count as answering alike and give TooHard, unlike the first case, where two
    // students chose letters. When everyone is wrong with the same letter, the "same way" note
    // takes the place of the one about nobody being correct. In the last case the letters agree
    // but one credit is 0.5, so the answers are not alike; the recorded correctness still makes
    // all three right.
    const Case cases[] = {
        {"a question worth nothing: no correctness anywhere",
         {answer("s0", 1, {"A"}, 0.0), answer("s1", 1, {"B"}, 0.0), answer("s2", 1, {}, 0.0)},
         {unknown},
         {}},
        {"left blank by everyone",
         {answer("s0", 1, {}, 0.0), answer("s1", 1, {}, 0.0), answer("s2", 1, {}, 0.0)},
         {alike, too_hard},
         {Flag::TooHard}},
        {"all wrong, in different ways",
         {answer("s0", 1, {"A"}, 0.0, false), answer("s1", 1, {"B"}, 0.0, false), answer("s2", 1, {"B"}, 0.0, false)},
         {"no student answered this item correctly, so it has no variance and no correlation can be computed.",
          too_hard},
         {Flag::TooHard}},
        {"all wrong alike",
         {answer("s0", 1, {"C"}, 0.0, false), answer("s1", 1, {"C"}, 0.0, false), answer("s2", 1, {"C"}, 0.0, false)},
         {alike, too_hard},
         {Flag::TooHard}},
        {"all right, one with less credit",
         {answer("s0", 1, {"C"}, 1.0, true), answer("s1", 1, {"C"}, 1.0, true), answer("s2", 1, {"C"}, 0.5, true)},
         {"every student answered this item correctly, so it has no variance and no correlation can be computed.",
          "100% answered correctly. Fine as an opening anchor, but it carries little information about who knows "
          "what."},
         {Flag::TooEasy}},
    };
    for (const Case& c : cases) {
        ResponseSet set;
        set.responses = c.question;
        for (const char* student : {"s0", "s1", "s2"}) {
            // The comparison is made with a std::string so that it looks at the text and not at
            // two pointers. s0 alone has question 2 right, which gives the class some variation
            // outside question 1.
            set.responses.push_back(answer(student, 2, {"B"}, student == std::string("s0") ? 1.0 : 0.0));
        }
        // The item is copied, since the analysis it belongs to is gone at the end of this
        // statement.
        const ItemAnalysis item = analyze(set, ClassicalOptions{}, nullptr, nullptr).items[0];
        EXPECT_EQ(item.notes, c.notes) << c.what;
        EXPECT_EQ(item.flags, c.flags) << c.what;
    }
}

TEST(Classical, CreditsStayWithTheirAnswersInAnyRowOrder) {
    // Each option's mean credit is that of the one student who chose it, whether the rows come in
    // student order or not, and whatever the credit (whole, partial, negative, above one).
    const std::vector<std::pair<std::string, double>> chosen = {{"A", 0.5}, {"B", 1.0}, {"C", -0.25},
                                                                {"D", 0.0}, {"E", 1.5}, {"F", 0.75}};
    for (const bool reversed : {false, true}) {
        ResponseSet set;
        for (size_t s = 0; s < chosen.size(); ++s) {
            const auto& [letter, credit] = chosen[s];
            set.responses.push_back(answer(fmt::format("s{}", s), 1, {letter}, credit));
            // Students with an even index get question 2 right, so the rest scores vary.
            set.responses.push_back(answer(fmt::format("s{}", s), 2, {"B"}, s % 2 == 0 ? 1.0 : 0.0));
        }
        if (reversed) {
            // Question 1's rows now run from s5 to s0, so sort_by_row has to reorder the answers.
            // A credit left at its old place would show up under another letter.
            std::ranges::reverse(set.responses);
        }
        const ItemAnalysis item = analyze(set, ClassicalOptions{}, nullptr, nullptr).items[0];
        for (const auto& [letter, credit] : chosen) {
            // One student chose each letter, so its mean is that credit unchanged and can be
            // compared exactly.
            EXPECT_EQ(item.options.at(letter).mean_credit, credit) << letter << (reversed ? " reversed" : "");
        }
        // 0.5 + 1.0 - 0.25 + 0.0 + 1.5 + 0.75 = 3.5 over six rows; the negative credit and the one
        // above 1 are not clamped.
        EXPECT_DOUBLE_EQ(item.mean_credit, 3.5 / 6.0);
        // B with 1.0 and E with 1.5 reach full credit, so both enter the inferred key, while 0.75
        // for F does not.
        EXPECT_EQ(item.key, (std::vector<std::string>{"B", "E"}));
    }
}

}  // namespace
}  // namespace quillbrook::analysis::classical
