#include "data/gradescope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::data::gradescope {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(QB_SOURCE_DIR) / "tests" / "fixtures" / "gradescope";

Context context() {
    return Context{"BIO 101", "2026s", "mid1", "A", util::date::Date{2025, 10, 15}};
}

Question parse(std::string_view text) {
    auto question = parse_question_text("4.csv", 4, text);
    EXPECT_TRUE(question.has_value()) << (question ? "" : question.error().message());
    return question ? *question : Question{};
}

std::string failure(std::string_view text) {
    auto question = parse_question_text("4.csv", 4, text);
    EXPECT_FALSE(question.has_value());
    return question ? "" : question.error().message();
}

// A scratch directory removed at the end of the test.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("qb-gradescope-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
    void put(const std::string& name, std::string_view text) const { std::ofstream(dir / name) << text; }
};

TEST(GradescopeClassify, HeaderKinds) {
    struct Case {
        std::string_view header;
        std::optional<std::string> letter;  // absent: Other
        bool eliminated = false;
        std::optional<std::string> text = {};
    };
    const Case cases[] = {
        {"A", "A"},
        {"b) Mitochondria", "B", false, "Mitochondria"},
        {"Selected C: plasma membrane", "C", false, "plasma membrane"},
        {"  selected   h ", "H"},
        {"Eliminated D", "D", true},
        {"ELIMINATED e (Ribosome).", "E", true, "Ribosome"},
        {"A. ", "A"},
        {"All of the above", std::nullopt},
        {"I", std::nullopt},
        {"A1", std::nullopt},
        {"Aé", std::nullopt},
        {"Eliminated", std::nullopt},
        {"Correct", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        ColumnKind kind = classify(c.header);
        const LetterColumn* letter = kind.letter();
        ASSERT_EQ(letter != nullptr, c.letter.has_value()) << c.header;
        if (letter) {
            EXPECT_EQ(letter->letter, *c.letter) << c.header;
            EXPECT_EQ(letter->eliminated, c.eliminated) << c.header;
            EXPECT_EQ(letter->text, c.text) << c.header;
        }
    }
}

TEST(GradescopeQuestion, HeaderProblems) {
    EXPECT_EQ(
        failure("Name,Score,Adjustment\n"),
        "1 problem(s) found:\n  - 4.csv has no `Submission Time` column, so the rubric columns cannot be located; "
        "is this a Gradescope per-question export?");
    EXPECT_EQ(failure("Adjustment,Submission Time,A\n"),
              "1 problem(s) found:\n  - 4.csv has `Adjustment` before `Submission Time`");
    EXPECT_EQ(failure(""), "1 problem(s) found:\n  - 4.csv is empty");
    // Invalid UTF-8 in the header or in any later record.
    EXPECT_NE(failure("Submission Time,\xff\n").find("4.csv is not valid CSV: "), std::string::npos);
    EXPECT_NE(failure("SID,Score,Submission Time\n1,1,t\n2,\xc3(,t\n").find("4.csv is not valid CSV: "),
              std::string::npos);
}

TEST(GradescopeQuestion, PointValuesLineUpWithTheRubric) {
    // Numbers are taken by their order among the numeric cells, whichever column holds them.
    Question four = parse("SID,Score,Submission Time,A,B,C,D\nPoint Values,,2,x,2,0,0,1\n");
    EXPECT_EQ(four.max_points, 2.0);
    std::vector<std::optional<double>> points;
    for (const RubricColumn& column : four.rubric) {
        points.push_back(column.points);
    }
    EXPECT_EQ(points, (std::vector<std::optional<double>>{2.0, 0.0, 0.0, 1.0}));

    Question three = parse("SID,Score,Submission Time,A,B,C\nPoint Values,2,2,0,0,1\n");
    EXPECT_EQ(three.max_points, 2.0);
    for (const RubricColumn& column : three.rubric) {
        EXPECT_FALSE(column.points.has_value());
    }
    // A later usable row replaces an earlier one; a row without numbers changes nothing.
    Question later =
        parse("SID,Score,Submission Time,A,B\nPoint Values,1,1,0\nPoint Values,3,0,3\nPoint Values,-,n/a\n");
    EXPECT_EQ(later.max_points, 3.0);
    EXPECT_EQ(later.keyed(), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(parse("SID,Score,Submission Time,A\n").rows.empty());
}

TEST(GradescopeQuestion, KeyAndPartialCredit) {
    struct Case {
        std::string values;  // the "Point Values" row after its label, over rubric A B C D
        std::vector<std::string> key;
        std::vector<std::string> partial;
        double possible;
    };
    const Case cases[] = {
        {"1,1,0,0,0", {"A"}, {}, 1.0},      {"1,1,0.5,0,0", {"A"}, {"B"}, 1.0},
        {"0,0,1,0,0", {"B"}, {}, 1.0},       // a bonus question: only the rubric gives points
        {"2,0,3,0,0", {"B"}, {}, 2.0},       // the rubric maximum keys, the points possible stay 2
        {"2,2,0,2,0", {"A", "C"}, {}, 2.0},  // several keyed options
        {"1,0,0,0,0", {}, {}, 1.0},          // nothing worth the maximum
        {"0,0,0,0,0", {}, {}, 0.0},         {"2,2,1.999999999999,0,0", {"A", "B"}, {}, 2.0},
    };
    for (const Case& c : cases) {
        Question q = parse("SID,Score,Submission Time,A,B,C,D\nPoint Values," + c.values + "\n");
        EXPECT_EQ(q.keyed(), c.key) << c.values;
        std::vector<std::string> partial;
        for (const PartialCredit& p : q.partial_credit()) {
            partial.push_back(p.letter);
        }
        EXPECT_EQ(partial, c.partial) << c.values;
        EXPECT_EQ(q.points_possible(), c.possible) << c.values;
    }
    // An eliminated column is never keyed nor partial credit.
    Question eliminated = parse("SID,Score,Submission Time,A,Eliminated B,C\nPoint Values,2,2,2,1\n");
    EXPECT_EQ(eliminated.keyed(), (std::vector<std::string>{"A"}));
    ASSERT_EQ(eliminated.partial_credit().size(), 1u);
    EXPECT_EQ(eliminated.partial_credit()[0].letter, "C");
}

TEST(GradescopeQuestion, StudentRows) {
    Question q = parse(
        "SID,First Name,Last Name,Email,Sections,Score,score,Submission Time,A,B,C\n"
        "7,,,,,,,t,TRUE, true ,True\n"      // empty score with an SID: score 0
        ",Jo,,,,,5,t,yes,1,\n"              // no SID, e-mail or Score: skipped
        ",,Doe,jo@x.org,S1,abc,,t,false\n"  // not a number, but an e-mail
        "Rubric Numbers,,,,,1,,,1,2,3\n"
        ",Al,Bo,,S2,1.5,,t\n");
    ASSERT_EQ(q.rows.size(), 3u);
    EXPECT_EQ(q.rows[0].sid, "7");
    EXPECT_EQ(q.rows[0].score, 0.0);
    EXPECT_EQ(q.rows[0].applied, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(q.rows[0].name, std::nullopt);
    EXPECT_EQ(q.rows[1].email, "jo@x.org");
    EXPECT_EQ(q.rows[1].name, "Doe");
    EXPECT_EQ(q.rows[1].sections, "S1");
    EXPECT_TRUE(q.rows[1].applied.empty());
    EXPECT_EQ(q.rows[2].name, "Al Bo");
    EXPECT_EQ(q.rows[2].score, 1.5);
}

TEST(GradescopeDir, ReadsNumberedFilesInNumericOrder) {
    auto import = ingest_dir(fixtures / "export", context());
    ASSERT_TRUE(import.has_value()) << import.error().message();
    std::vector<uint32_t> numbers;
    for (const Question& q : import->questions) {
        numbers.push_back(q.number);
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 10}));
    EXPECT_EQ(import->set.warnings,
              (std::vector<std::string>{
                  "question 2: option B was awarded 1 of 2 points at grading time, which is recorded as an ambiguity "
                  "signal (Mitochondria)",
                  "submission counts differ across questions (most have 4): q1 has 3, q10 has 2",
              }));

    struct Expect {
        uint32_t item;
        std::string key;
        std::vector<std::string> selected;
        std::vector<std::string> eliminated;
        std::optional<bool> correct;
        double credit;
        bool bonus;
    };
    const Expect expected[] = {
        {1, "1001", {"A"}, {"B"}, true, 1.0, false},
        {1, "1002", {"A", "C"}, {}, false, 0.0, false},
        {1, "1003", {}, {}, std::nullopt, 0.0, false},
        {2, "1001", {"A"}, {}, true, 1.0, false},
        {2, "1002", {"B"}, {}, false, 0.0, false},
        {2, "unknown-3", {"B"}, {}, false, 0.5, false},
        {2, "1003", {}, {}, std::nullopt, 0.0, false},
        {10, "1001", {"B"}, {}, true, 1.0, true},
        {10, "alan@example.edu", {"A"}, {}, false, 0.0, true},
    };
    const auto& responses = import->set.responses;
    ASSERT_EQ(responses.size(), std::size(expected));
    for (size_t i = 0; i < responses.size(); ++i) {
        const auto& r = responses[i];
        const Expect& e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.item_number, e.item);
        EXPECT_EQ(r.student_key, e.key);
        EXPECT_EQ(r.selected, e.selected);
        EXPECT_EQ(r.eliminated, e.eliminated);
        EXPECT_EQ(r.correct, e.correct);
        EXPECT_EQ(r.credit, e.credit);
        EXPECT_EQ(r.bonus, e.bonus);
        EXPECT_EQ(r.administration_id, "BIO 101/2026s/mid1");
        EXPECT_EQ(r.form, "A");
        EXPECT_EQ(r.date, (util::date::Date{2025, 10, 15}));
    }
    EXPECT_EQ(responses[1].name, "Alan Turing");
    EXPECT_EQ(responses[4].name, "Alan");
    EXPECT_EQ(responses[4].section, "S1");
    EXPECT_EQ(responses[5].sid, std::nullopt);
    EXPECT_EQ(responses[5].points_possible, 2.0);
    EXPECT_EQ(responses[5].score, 1.0);
    EXPECT_EQ(responses[8].points_possible, 1.0);
}

TEST(GradescopeDir, Refusals) {
    Scratch scratch;
    scratch.put("1.CSV", "SID\n");
    scratch.put("notes.csv", "SID\n");
    auto none = ingest_dir(scratch.dir, context());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(),
              "1 problem(s) found:\n  - " + scratch.dir.string() +
                  " holds no numbered CSV files; Gradescope exports one file per question, named `1.csv` through "
                  "`N.csv`");

    auto missing = ingest_dir(scratch.dir / "nothing", context());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "cannot read or write " + (scratch.dir / "nothing").string() +
                                             ": No such file or directory (os error 2)");

    // The first failing file ends the ingest; a stem beyond 32 bits sorts last and fails by its name.
    scratch.put("2.csv", "SID,Score,Submission Time\n");
    scratch.put("99999999999.csv", "SID\n");
    auto big = ingest_dir(scratch.dir, context());
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().message(), "1 problem(s) found:\n  - " + (scratch.dir / "99999999999.csv").string() +
                                         " is not named like a Gradescope question export (expected `12.csv`)");
    scratch.put("1.csv", "SID,Score\n");
    auto first = ingest_dir(scratch.dir, context());
    ASSERT_FALSE(first.has_value());
    EXPECT_NE(first.error().message().find("1.csv has no `Submission Time` column"), std::string::npos);
}

TEST(GradescopeResponses, AnonymousRowsJoinByPosition) {
    Question a = parse("First Name,Score,Submission Time,A\n,1,t,true\n,0,t,false\nPoint Values,1,1\n");
    Question b = a;
    b.number = 5;
    Import import = to_responses({a, b}, context());
    ASSERT_EQ(import.set.responses.size(), 4u);
    EXPECT_EQ(import.set.responses[0].student_key, "unknown-1");
    EXPECT_EQ(import.set.responses[1].student_key, "unknown-2");
    EXPECT_EQ(import.set.responses[2].student_key, "unknown-1");
    EXPECT_TRUE(import.set.warnings.empty());
    // A question without a key: correctness unknown, scores kept; points possible 0 give credit 0.
    Question unkeyed = parse("SID,Score,Submission Time,A\n1,3,t,true\n");
    Import plain = to_responses({unkeyed}, context());
    EXPECT_EQ(plain.set.warnings,
              (std::vector<std::string>{"question 4: no keyed option could be identified from the point values, so "
                                        "correctness is unknown; scores are still recorded"}));
    EXPECT_EQ(plain.set.responses[0].correct, std::nullopt);
    EXPECT_EQ(plain.set.responses[0].credit, 0.0);
    EXPECT_EQ(plain.set.responses[0].score, 3.0);
}

// A form that shuffles options prints the bank's options in another order; the export's letters are
// rewritten to the bank's before anything is derived from them.
TEST(GradescopeLetters, ShuffledFormMapsToBankLetters) {
    model::catalog::Catalog catalog;
    model::catalog::Entry entry;
    entry.global_id = "cells::q1";
    for (const char* id : {"A", "B", "C", "D"}) {
        model::item::Choice choice;
        choice.id = id;
        entry.item.options.push_back(choice);
    }
    catalog.index[entry.global_id] = 0;
    catalog.entries.push_back(entry);
    model::assessment::AssessmentFile record;
    record.assessment.id = "mid1";
    model::assessment::Placement placement;
    placement.number = 4;
    placement.item = "cells::q1";
    record.items.push_back(placement);
    // On this form the item is printed in the bank order A, D, B, C.
    record.forms.push_back({"A", 7569894534360056751u, false, true});

    const std::string text =
        "SID,Score,Submission Time,A,B,Eliminated C,D\n"
        "1,1,t,false,true,true,false\n"
        "Point Values,1,0,1,0,0.5\n";
    std::vector<Question> questions{parse(text)};
    EXPECT_TRUE(to_bank_letters(questions, record, catalog, std::nullopt).empty());
    EXPECT_EQ(questions[0].keyed(), (std::vector<std::string>{"D"}));
    ASSERT_EQ(questions[0].partial_credit().size(), 1u);
    EXPECT_EQ(questions[0].partial_credit()[0].letter, "C");
    Import import = to_responses(questions, context());
    EXPECT_EQ(import.set.responses[0].selected, (std::vector<std::string>{"D"}));
    EXPECT_EQ(import.set.responses[0].eliminated, (std::vector<std::string>{"B"}));
    EXPECT_EQ(import.set.responses[0].correct, true);

    // --form names the form; a form that keeps the bank order, or an unknown label, maps nothing.
    std::vector<Question> named{parse(text)};
    to_bank_letters(named, record, catalog, "A");
    EXPECT_EQ(named[0].keyed(), (std::vector<std::string>{"D"}));
    std::vector<Question> unknown{parse(text)};
    EXPECT_TRUE(to_bank_letters(unknown, record, catalog, "Z").empty());
    EXPECT_EQ(unknown[0].keyed(), (std::vector<std::string>{"B"}));

    // Several forms, one of them shuffling, and no --form: the letters stay as printed, with a warning.
    record.forms.push_back({"B", 1, false, false});
    std::vector<Question> ambiguous{parse(text)};
    EXPECT_EQ(to_bank_letters(ambiguous, record, catalog, std::nullopt),
              (std::vector<std::string>{
                  "the forms of mid1 shuffle options; pass --form so option letters can be mapped to the bank"}));
    EXPECT_EQ(ambiguous[0].keyed(), (std::vector<std::string>{"B"}));
    std::vector<Question> plain{parse(text)};
    EXPECT_TRUE(to_bank_letters(plain, record, catalog, "B").empty());
    EXPECT_EQ(plain[0].keyed(), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace quillbrook::data::gradescope
