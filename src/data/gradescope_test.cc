#include "data/gradescope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <fmt/format.h>

#include "authoring/select.h"
#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "testing/gradescope.h"
#include "util/zipfile.h"

namespace quillbrook::data::gradescope {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(QB_SOURCE_DIR) / "tests" / "fixtures" / "gradescope";

responses::Sitting context() {
    return responses::sitting_of("BIO 101", "2026s", "mid1", util::date::Date{2025, 10, 15}, "A");
}

using testing::gradescope::read;

testing::gradescope::Parsed parsed(std::string_view text) {
    auto question = testing::gradescope::parse_question_text("4.csv", 4, text);
    EXPECT_TRUE(question.has_value()) << (question ? "" : question.error().message());
    return question ? *question : testing::gradescope::Parsed{};
}

Question parse(std::string_view text) {
    return parsed(text).question;
}

std::string failure(std::string_view text) {
    auto question = testing::gradescope::parse_question_text("4.csv", 4, text);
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
        // Gradescope's own labels.
        {"(b) Mitochondrion", "B", false, "Mitochondrion"},
        {"(A)", "A"},
        {"(a)Nucleus", "A", false, "Nucleus"},
        {"Selected (c) Ribosome.", "C", false, "Ribosome"},
        {"eliminated (H) last", "H", true, "last"},
        {"(i) Nucleus", std::nullopt},
        {"(ab) Nucleus", std::nullopt},
        {"(a Nucleus", std::nullopt},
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

TEST(GradescopeClassify, Verdicts) {
    EXPECT_EQ(verdict("Correct"), true);
    EXPECT_EQ(verdict(" INCORRECT "), false);
    EXPECT_EQ(verdict("correct"), true);
    EXPECT_EQ(verdict("Correctly"), std::nullopt);
    EXPECT_EQ(verdict("Partially correct"), std::nullopt);
    EXPECT_EQ(verdict("C"), std::nullopt);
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
    EXPECT_TRUE(parsed("SID,Score,Submission Time,A\n").rows.empty());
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
    auto [q, rows] = parsed(
        "SID,First Name,Last Name,Email,Sections,Score,score,Submission Time,A,B,C\n"
        "7,,,,,2,,t,TRUE, true ,True\n"
        "8,,,,,,,t,false,,\n"               // an empty score, nothing applied: not graded yet
        ",Jo,,,,,5,t,yes,1,\n"              // no SID, e-mail or Score: skipped
        ",,Doe,jo@x.org,S1,abc,,t,false\n"  // not a number, but an e-mail
        "Rubric Numbers,,,,,1,,,1,2,3\n"
        ",Al,Bo,,S2,1.5,,t\n"
        "Point Values,2,,2,0,0\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(q.ungraded, 1u);
    EXPECT_EQ(rows[0].sid, "7");
    EXPECT_EQ(rows[0].score, 2.0);
    EXPECT_EQ(rows[0].applied, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(rows[0].name, std::nullopt);
    EXPECT_EQ(rows[1].email, "jo@x.org");
    EXPECT_EQ(rows[1].name, "Doe");
    EXPECT_EQ(rows[1].sections, "S1");
    EXPECT_TRUE(rows[1].applied.empty());
    EXPECT_EQ(rows[2].name, "Al Bo");
    EXPECT_EQ(rows[2].score, 1.5);
}

// Gradescope lists the whole roster; a student who never submitted is no examinee who scored 0.
TEST(GradescopeQuestion, RosterRowsWithoutSubmission) {
    const std::string text =
        "First Name,Last Name,SID,Email,Score,Submission Time,A,B\n"
        "Ada,Lovelace,1001,ada@x.org,1,t,true,false\n"
        "Bob,Byte,1002,bob@x.org,,,false,false\n"  // never submitted
        "Cy,Young,1003,,0,t,false,false\n"         // submitted, scored 0
        "Di,Dee,1004,,,t,false,false\n"            // submitted, not graded yet
        "Ed,Eel,,ed@x.org,,,,\n"                   // never submitted
        "Fay,Fen,1006,,,,false,true\n"             // nothing but an applied item: graded
        "Point Values,1,1,0\n";
    auto [q, rows] = parsed(text);
    std::vector<std::string> keys;
    for (const StudentRow& row : rows) {
        keys.push_back(row.sid.value_or("-"));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"1001", "1003", "1006"}));
    EXPECT_EQ(q.unsubmitted, (std::vector<std::string>{"1002", "ed@x.org"}));
    auto import = read({{4, text}, {5, text}}, context()).value();
    EXPECT_EQ(import.set.responses.size(), 6u);
    EXPECT_EQ(
        import.set.warnings,
        (std::vector<std::string>{"4 roster row(s) without a submission were skipped (2 student(s))",
                                  "2 submission(s) not graded yet (no score) were not stored: q4 has 1, q5 has 1"}));
}

TEST(GradescopeResponses, CorrectAndIncorrectItems) {
    // "Correct" / "Incorrect" mark correctness where no option is keyed.
    const std::string marked =
        "SID,Score,Submission Time,Correct,Incorrect,Late\n"
        "1,2,t,true,false,false\n"
        "2,0,t,false,true,false\n"
        "3,0,t,false,false,true\n"
        "4,1,t,true,true,false\n"
        "Point Values,2,2,0,0\n";
    // Negative scoring: every option worth 0 or less, so no key, whatever the deductions.
    const std::string negative =
        "SID,Score,Submission Time,A,B,C\n"
        "1,2,t,true,false,false\n"
        "2,0,t,false,true,false\n"
        "Point Values,2,0,-2,-2\n"
        "Scoring Method,Negative Scoring\n";
    auto import = read({{4, marked}, {6, negative}}, context()).value();
    std::vector<std::optional<bool>> correct;
    for (const auto& r : import.set.responses) {
        correct.push_back(r.correct);
        if (r.item_number == 4) {
            EXPECT_TRUE(r.selected.empty());
        }
    }
    EXPECT_EQ(correct,
              (std::vector<std::optional<bool>>{true, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(import.set.warnings,
              (std::vector<std::string>{"question 6: no keyed option could be identified from the point values, so "
                                        "correctness is unknown; scores are still recorded",
                                        "submission counts differ across questions (most have 4): q6 has 2"}));
    // A question worth 0 points: its "Correct" item tells nothing either; correctness unknown, credit 0.
    const std::string worthless =
        "SID,Score,Submission Time,A,B,Correct\n1,0,t,true,false,true\n2,0,t,false,true,false\n"
        "Point Values,0,0,0,0\n";
    const auto unpriced = read({{4, worthless}}, context()).value();
    for (const auto& r : unpriced.set.responses) {
        EXPECT_EQ(r.correct, std::nullopt) << r.student_key;
        EXPECT_EQ(r.credit, 0.0) << r.student_key;
    }
    // A keyed question keeps the key's rule, whatever verdict items it has.
    const std::string keyed = "SID,Score,Submission Time,A,B,Correct\n1,1,t,false,true,true\nPoint Values,1,1,0,1\n";
    EXPECT_EQ(read({{4, keyed}}, context())->set.responses[0].correct, false);
}

TEST(GradescopeDir, ReadsNumberedFilesInNumericOrder) {
    auto import = read(fixtures / "export", context());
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
                  "1 roster row(s) without a submission were skipped (1 student(s))",
                  "submission counts differ across questions (most have 3): q10 has 2",
                  "1 student(s) without a SID or e-mail address are keyed by their first and last name; a name "
                  "spelled otherwise in another question file makes two students of one",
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
        {1, "1001", {"A"}, {"B"}, true, 1.0, false},   {1, "1002", {"A", "C"}, {}, false, 0.0, false},
        {1, "1003", {}, {}, std::nullopt, 0.0, false}, {2, "1001", {"A"}, {}, true, 1.0, false},
        {2, "1002", {"B"}, {}, false, 0.0, false},     {2, "name:anon ymous", {"B"}, {}, false, 0.5, false},
        {10, "1001", {"B"}, {}, true, 1.0, true},      {10, "1002", {"A"}, {}, false, 0.0, true},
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
    EXPECT_EQ(responses[4].name, "Alan Turing");
    EXPECT_EQ(responses[4].section, "S1");
    EXPECT_EQ(responses[5].sid, std::nullopt);
    EXPECT_EQ(responses[5].points_possible, 2.0);
    EXPECT_EQ(responses[5].score, 1.0);
    EXPECT_EQ(responses[7].points_possible, 1.0);
}

TEST(GradescopeDir, Refusals) {
    Scratch scratch;
    scratch.put("1.CSV", "SID\n");
    scratch.put("notes.csv", "SID\n");
    auto none = read(scratch.dir, context());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(),
              "1 problem(s) found:\n  - " + scratch.dir.string() +
                  " holds no numbered CSV files; Gradescope exports one file per question, named `1.csv` through "
                  "`N.csv` (or `1_Title.csv` ...)");

    auto missing = read(scratch.dir / "nothing", context());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "cannot read or write " + (scratch.dir / "nothing").string() +
                                             ": No such file or directory (os error 2)");

    // The first failing file ends the ingest; a stem beyond 32 bits sorts last and fails by its name.
    scratch.put("2.csv", "SID,Score,Submission Time\n");
    scratch.put("99999999999.csv", "SID\n");
    auto big = read(scratch.dir, context());
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().message(), "1 problem(s) found:\n  - " + (scratch.dir / "99999999999.csv").string() +
                                         " is not named like a Gradescope question export (expected `12.csv` or "
                                         "`12_Title.csv`)");
    scratch.put("1.csv", "SID,Score\n");
    auto first = read(scratch.dir, context());
    ASSERT_FALSE(first.has_value());
    EXPECT_NE(first.error().message().find("1.csv has no `Submission Time` column"), std::string::npos);
}

TEST(GradescopeDir, TitledFileNames) {
    const std::pair<std::string_view, std::optional<uint64_t>> stems[] = {
        {"12", 12},
        {"007", 7},
        {"1_Which organelle makes ATP", 1},
        {"10_", 10},
        {"3_a_b", 3},
        {"99999999999999999999999", UINT64_MAX},
        {"_notes", std::nullopt},
        {"5a", std::nullopt},
        {"summary", std::nullopt},
        {"", std::nullopt},
        {"1.5_x", std::nullopt},
        {"12 (1)", 12},  // a browser's second download
        {"3_Question 3 (2)", 3},
        {"3 (x)", std::nullopt},
        {"3 ()", std::nullopt},
    };
    for (const auto& [stem, number] : stems) {
        EXPECT_EQ(stem_number(stem), number) << stem;
    }
    Scratch scratch;
    const std::string file = "SID,Score,Submission Time,A\n1,1,t,true\nPoint Values,1,1\n";
    for (const char* name : {"10_Bonus.csv", "2_DNA.csv", "1_Which organelle makes ATP.csv", "_notes.csv", "5a.csv",
                             "3_Osmosis.CSV", ".csv", "8.1_Part_a.csv", "8.1.csv", "8.x.csv", "8..csv", ".1.csv"}) {
        scratch.put(name, file);
    }
    auto questions = read_compact(scratch.dir);
    ASSERT_TRUE(questions.has_value()) << questions.error().message();
    std::vector<std::string> names;
    for (const Question& q : questions->questions) {
        names.push_back(std::to_string(q.number) + " " + q.path.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1 1_Which organelle makes ATP.csv", "2 2_DNA.csv", "10 10_Bonus.csv"}));
    // Sub-question files are named, each, as not read; the whole questions are read.
    EXPECT_EQ(questions->unread, (std::vector<std::string>{"8.1.csv", "8.1_Part_a.csv"}));
    const responses::Table table = to_table(std::move(*questions), context(), {}, {});
    ASSERT_GE(table.warnings.size(), 2u);
    EXPECT_EQ(table.warnings[0],
              "8.1.csv was not read: it is named like a sub-question's file, and ingest reads one file per question "
              "(`8.csv` or `8_Title.csv`)");
    EXPECT_TRUE(table.warnings[1].starts_with("8.1_Part_a.csv was not read")) << table.warnings[1];
    for (const char* name : {"8.1_Part_a.csv", "8.1.csv"}) {
        fs::remove(scratch.dir / name);
    }

    // Two files of one question would give every student two answers to it.
    for (const auto& [extra, other] :
         std::vector<std::pair<std::string, std::string>>{{"2_DNA (1).csv", "2_DNA.csv"},
                                                          {"10 (1).csv", "10_Bonus.csv"},
                                                          {"01.csv", "1_Which organelle makes ATP.csv"}}) {
        scratch.put(extra, file);
        auto refused = read_compact(scratch.dir);
        ASSERT_FALSE(refused.has_value()) << extra;
        std::string a = (scratch.dir / extra).string();
        std::string b = (scratch.dir / other).string();
        if (b < a) {
            std::swap(a, b);
        }
        EXPECT_EQ(refused.error().message(),
                  fmt::format("1 problem(s) found:\n  - {} and {} are both question {}; keep the one to ingest and "
                              "move the other away",
                              a, b, stem_number(fs::path(extra).stem().string()).value()));
        fs::remove(scratch.dir / extra);
    }
}

// A file with student rows but no "Point Values" row was cut short: neither its maximum nor its key
// can be known, so it is refused rather than stored with credit 0 for everyone.
TEST(GradescopeQuestion, StudentRowsWithoutPointValuesAreRefused) {
    EXPECT_EQ(failure("SID,Score,Submission Time,A,B\n1,1,t,true,false\n2,0,t,false,true\n"),
              "1 problem(s) found:\n  - 4.csv has student rows but no `Point Values` row, so the question's maximum "
              "points and key cannot be known; the file may have been cut short: export it again");
    // Roster rows alone, or a row present without usable numbers, are read as before.
    EXPECT_EQ(parse("SID,Score,Submission Time,A\n1,,,false\n").unsubmitted.size(), 1u);
    EXPECT_EQ(parse("SID,Score,Submission Time,A\n1,1,t,true\nPoint Values,-,-\n").max_points, 0.0);
}

// One person is one student across the export's files: keyed by SID, else by e-mail address
// whatever its letter case or spaces, matched to their SID where another file gives it; what would
// make two people one student, or one student answer a question twice, is refused.
TEST(GradescopeResponses, OnePersonOneStudent) {
    using Files = std::vector<std::pair<uint32_t, std::string>>;
    auto keys = [](const auto& import) {
        std::vector<std::string> out;
        for (const auto& r : import->set.responses) {
            out.push_back(fmt::format("q{} {}", r.item_number, r.student_key));
        }
        return out;
    };
    const std::string head = "First Name,Last Name,SID,Email,Score,Submission Time,A\n";
    const std::string no_sid = "First Name,Last Name,Email,Score,Submission Time,A\n";
    const std::string priced = "Point Values,1,1\n";

    auto spelled = read(Files{{1, no_sid + "Ana,R,ana@u.edu,1,t,true\nSam,L,Sam@u.edu ,1,t,true\n" + priced},
                              {2, no_sid + "Ana,R,Ana@U.EDU,1,t,true\nSam,L,\" sam@u.edu\",1,t,true\n" + priced}},
                        context());
    ASSERT_TRUE(spelled.has_value()) << spelled.error();
    EXPECT_EQ(keys(spelled),
              (std::vector<std::string>{"q1 ana@u.edu", "q1 sam@u.edu", "q2 ana@u.edu", "q2 sam@u.edu"}));

    auto across = read(Files{{1, no_sid + "Ana,R,ANA@u.edu,1,t,true\n" + priced},
                             {2, head + "Ana,R,1001,ana@u.edu,1,t,true\n" + priced}},
                       context());
    ASSERT_TRUE(across.has_value()) << across.error();
    EXPECT_EQ(keys(across), (std::vector<std::string>{"q1 1001", "q2 1001"}));

    const std::pair<Files, std::string> refusals[] = {
        {{{1, head + "Ana,R,1001,ana@u.edu,1,t,true\n" + priced},
          {2, head + "Sam,L,1001,sam@u.edu,1,t,true\n" + priced}},
         "SID 1001 is given to two people, Ana R <ana@u.edu> in 1.csv and Sam L <sam@u.edu> in 2.csv; a SID must name "
         "one student: correct the roster and export again"},
        {{{1, head + "Ana,R,1001,ana@u.edu,1,t,true\nAna,R,1002,ana@u.edu,0,t,false\n" + priced},
          {2, no_sid + "Ana,R,ana@u.edu,1,t,true\n" + priced}},
         "2.csv has a row of ana@u.edu without a SID, and that e-mail address belongs to SIDs 1001 and 1002, so whose "
         "answers they are cannot be told"},
        {{{1, no_sid + "Ana,R,ana@u.edu,1,t,true\nAna,R,Ana@u.edu,0,t,false\n" + priced}},
         "1.csv holds two rows of the student ana@u.edu; one export gives one answer per student and question"},
        // Ids a spreadsheet rewrote, refused before any SID is found shared.
        {{{1, head + "Ana,R,1001,ana@u.edu,1,t,true\n" + priced},
          {2, head + "Sam,L,1001,sam@u.edu,1,t,true\nBo,K,2.03E+09,bo@u.edu,1,t,true\n" + priced}},
         "2.csv line 3: the SID 2.03E+09 shows that a spreadsheet changed the ids of this export (into numbers such "
         "as 2.03E+09 or 1234567.0), so its students cannot be told apart; download the export again and ingest it "
         "without opening it in a spreadsheet"},
    };
    for (const auto& [files, message] : refusals) {
        auto refused = read(files, context());
        ASSERT_FALSE(refused.has_value()) << message;
        EXPECT_EQ(refused.error(), "1 problem(s) found:\n  - " + message);
    }
}

// A downloaded export is a zip archive of the folder: its numbered files are read in place.
TEST(GradescopeDir, ZipArchive) {
    Scratch scratch;
    const std::string file = "SID,Score,Submission Time,A\n1,1,t,true\nPoint Values,1,1\n";
    util::zipfile::ZipBuilder zip;
    ASSERT_TRUE(zip.add_text("Quiz_3_scores/", ""));
    ASSERT_TRUE(zip.add_text("Quiz_3_scores/2_DNA.csv", file));
    ASSERT_TRUE(zip.add_text("Quiz_3_scores/1_Which organelle makes ATP.csv", file));
    ASSERT_TRUE(zip.add_text("Quiz_3_scores/notes.txt", "x"));
    ASSERT_TRUE(zip.add_text("Quiz_3_scores/3.2_Part_b.csv", file));
    ASSERT_TRUE(zip.add_text("__MACOSX/Quiz_3_scores/._1_Which organelle makes ATP.csv", "\x00\x05"));
    ASSERT_TRUE(std::move(zip).write_to(scratch.dir / "export.zip"));
    auto read = read_compact(scratch.dir / "export.zip");
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->questions.size(), 2u);
    EXPECT_EQ(read->questions[0].number, 1u);
    EXPECT_EQ(read->questions[0].path, scratch.dir / "export.zip" / "Quiz_3_scores/1_Which organelle makes ATP.csv");
    EXPECT_EQ(read->rows.question_end, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(read->unread, (std::vector<std::string>{"3.2_Part_b.csv"}));

    struct Refusal {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string message;  // after the archive's path
    };
    const Refusal refusals[] = {
        {{{"a/1.csv", file}, {"b/2.csv", file}},
         " holds numbered CSV files in 2 folders (a/, b/); unzip it and pass the folder of the export to read"},
        {{{"1.csv", file}, {"again/2.csv", file}},
         " holds numbered CSV files in 2 folders (the archive's top level, again/); unzip it and pass the folder of "
         "the export to read"},
        {{{"notes.txt", "x"}},
         " holds no numbered CSV files; Gradescope exports one file per question, named `1.csv` through `N.csv` (or "
         "`1_Title.csv` ...)"},
    };
    for (const Refusal& r : refusals) {
        util::zipfile::ZipBuilder other;
        for (const auto& [name, text] : r.entries) {
            ASSERT_TRUE(other.add_text(name, text));
        }
        ASSERT_TRUE(std::move(other).write_to(scratch.dir / "other.zip"));
        auto refused = read_compact(scratch.dir / "other.zip");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(),
                  "1 problem(s) found:\n  - " + (scratch.dir / "other.zip").string() + r.message);
    }
    // A browser's copy of a file beside it, as in a folder.
    util::zipfile::ZipBuilder copies;
    ASSERT_TRUE(copies.add_text("q/3_Question 3.csv", file));
    ASSERT_TRUE(copies.add_text("q/3_Question 3 (1).csv", file));
    ASSERT_TRUE(std::move(copies).write_to(scratch.dir / "copies.zip"));
    EXPECT_EQ(read_compact(scratch.dir / "copies.zip").error().message(),
              "1 problem(s) found:\n  - " + (scratch.dir / "copies.zip" / "q/3_Question 3 (1).csv").string() + " and " +
                  (scratch.dir / "copies.zip" / "q/3_Question 3.csv").string() +
                  " are both question 3; keep the one to ingest and move the other away");
    // A file that is no zip archive, and a damaged one.
    scratch.put("plain.csv", file);
    EXPECT_EQ(read_compact(scratch.dir / "plain.csv").error().message(),
              "1 problem(s) found:\n  - " + (scratch.dir / "plain.csv").string() +
                  " is a file, not a folder of Gradescope per-question CSV files or a zip archive of one");
    scratch.put("cut.zip", "PK\x03\x04 and nothing more");
    EXPECT_EQ(read_compact(scratch.dir / "cut.zip").error().message(),
              "1 problem(s) found:\n  - " + (scratch.dir / "cut.zip").string() +
                  " cannot be read as a zip archive: it is not a zip archive (no end of central directory record); "
                  "unzip it and pass the folder of per-question CSV files");
    // A question file inside is read as strictly as one in a folder.
    util::zipfile::ZipBuilder stray;
    ASSERT_TRUE(stray.add_text("1.csv", "SID,Score,Submission Time,A\n1,\"1,t,true\n"));
    ASSERT_TRUE(std::move(stray).write_to(scratch.dir / "stray.zip"));
    EXPECT_EQ(read_compact(scratch.dir / "stray.zip").error().message(),
              (scratch.dir / "stray.zip" / "1.csv").string() +
                  " is not valid CSV: quoted field opened at line 2, column 3 is not closed");
}

// Rows without SID or e-mail are keyed by name, whatever its letter case or spaces, so a file that
// lists the students in another order (downloaded again after a regrade) keeps each answer with its
// student; what would make two of them one, or leave a row nobody's, is refused.
TEST(GradescopeResponses, RowsWithoutIdsKeyedByName) {
    const std::string head = "First Name,Last Name,Score,Submission Time,A\n";
    const std::string priced = "Point Values,1,1\n";
    auto import = read({{4, head + " Ada , Lovelace ,1,t,true\nAlan,Turing,0,t,false\nCher,,1,t,true\n" + priced},
                        {5, head + "ALAN,turing,1,t,true\nCher,,0,t,false\nAda,Lovelace,0,t,false\n" + priced}},
                       context())
                      .value();
    std::vector<std::string> answers;
    for (const auto& r : import.set.responses) {
        answers.push_back(fmt::format("q{} {} {}", r.item_number, r.student_key, r.credit));
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"q4 name:ada lovelace 1", "q4 name:alan turing 0", "q4 name:cher 1",
                                                 "q5 name:alan turing 1", "q5 name:cher 0", "q5 name:ada lovelace 0"}));
    EXPECT_EQ(import.set.warnings,
              (std::vector<std::string>{"3 student(s) without a SID or e-mail address are keyed by their first and "
                                        "last name; a name spelled otherwise in another question file makes two "
                                        "students of one"}));
    const std::pair<std::string, std::string> refusals[] = {
        {head + "Ada,Lovelace,1,t,true\nada,LOVELACE,0,t,false\n" + priced,
         "4.csv holds two rows of ada LOVELACE without a SID or e-mail address, so whose answers they are cannot be "
         "told; give the students their SIDs in Gradescope and export again"},
        {head + "Ada,Lovelace,1,t,true\n,,0,t,false\n" + priced,
         "4.csv line 3 has a score but no SID, e-mail address or name, so whose answer it is cannot be told; add the "
         "student's SID or name and ingest again"},
    };
    for (const auto& [file, message] : refusals) {
        auto refused = read({{4, file}}, context());
        ASSERT_FALSE(refused.has_value()) << message;
        EXPECT_EQ(refused.error(), "1 problem(s) found:\n  - " + message);
    }
    // A question without a key: correctness unknown, scores kept; points possible 0 give credit 0.
    auto plain = read({{4, "SID,Score,Submission Time,A\n1,3,t,true\nPoint Values,0,0\n"}}, context()).value();
    EXPECT_EQ(plain.set.warnings,
              (std::vector<std::string>{"question 4: no keyed option could be identified from the point values, so "
                                        "correctness is unknown; scores are still recorded"}));
    EXPECT_EQ(plain.set.responses[0].correct, std::nullopt);
    EXPECT_EQ(plain.set.responses[0].credit, 0.0);
    EXPECT_EQ(plain.set.responses[0].score, 3.0);
}

// Rows enriched a batch at a time into the table give the table, rows and warnings of the same rows
// read unenriched, then enriched and turned into a table at once: across
// rows keyed by name, roster rows without a submission, uneven counts, unkeyed and
// verdict questions, a credit override, a number the record does not place, and more rows than one
// batch.
TEST(GradescopeResponses, CompactTableMatchesWholeResponses) {
    Scratch scratch;
    std::string big = "First Name,Last Name,SID,Email,Sections,Score,Submission Time,A,B,C,Eliminated A,Adjustment\n";
    for (int s = 0; s < 700; ++s) {
        const bool anonymous = s % 97 == 5;
        big += fmt::format("F{},L{},{},{},S{},{},t,{},{},{},{},\n", s, s, anonymous ? "" : std::to_string(1000 + s),
                           s % 3 == 0 ? fmt::format("s{}@x.edu", s) : "", s % 4, s % 3 == 1 ? "1" : "0", s % 3 == 1,
                           s % 3 == 2, s % 5 == 0, s % 7 == 0);
    }
    big += "Ann,Roster,9999,,S1,,,false,false,false,false,\n";
    big += "Point Values,1,1,0.5,0,0,\n";
    scratch.put("1.csv", big);
    scratch.put("2_Two.csv",
                "Last Name,SID,Email,Sections,Score,Submission Time,A,B,C\n"
                ",1000,,S0,2,t,false,true,false\n"
                "Nine,,,S9,0,t,true,false,false\n"
                ",1002,,S2,1,t,true,false,true\n"
                "Point Values,2,0,2,0\n");
    scratch.put("3.csv",
                "SID,Score,Submission Time,Correct,Incorrect,Late\n"
                "1001,2,t,true,false,false\n"
                "1003,0,t,false,true,true\n"
                "Point Values,2,2,0,0\n");
    scratch.put("7.csv",
                "SID,Score,Submission Time,A,B\n1000,3,t,true,false\n1004,1,t,false,true\nPoint Values,0,0,0\n");
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
    for (uint32_t number : {1u, 2u, 3u}) {
        model::catalog::Entry entry;
        entry.global_id = fmt::format("cells::q{}", number);
        entry.item.topics = {"cells"};
        entry.item.learning_objectives = {"lo"};
        entry.item.points = 2.0;
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
        model::assessment::Placement placement;
        placement.number = number;
        placement.item = entry.global_id;
        placement.version = 3;
        if (number == 2) {
            placement.credit_overrides["C"] = 0.25;
        }
        if (number == 3) {
            placement.points = 4.0;
        }
        record.items.push_back(placement);
    }

    auto import = read(scratch.dir, context());
    ASSERT_TRUE(import.has_value()) << import.error().message();
    import->set.enrich(record, catalog);
    const responses::Table whole = testing::responses::table_of(import->set);

    auto compact = read_compact(scratch.dir);
    ASSERT_TRUE(compact.has_value()) << compact.error().message();
    ASSERT_EQ(compact->questions.size(), 4u);
    const responses::Table table = to_table(std::move(*compact), context(), record, catalog);

    EXPECT_EQ(table.size(), 707u);
    EXPECT_EQ(testing::responses::responses_of(table), testing::responses::responses_of(whole));
    EXPECT_EQ(table.warnings, whole.warnings);
    // Partial credit, no key on 7, the roster row, uneven counts, students keyed by name, 7 unplaced.
    EXPECT_EQ(table.warnings.size(), 6u);
    EXPECT_EQ(table.students, whole.students);
    EXPECT_EQ(table.identities, whole.identities);
    EXPECT_EQ(table.sittings, whole.sittings);
    EXPECT_EQ(table.letter_sets, whole.letter_sets);
    EXPECT_EQ(table.rows.identity, whole.rows.identity);
    EXPECT_EQ(table.rows.question, whole.rows.question);
}

// A form that shuffles options prints the bank's options in another order; the export's letters are
// rewritten to the bank's before anything is derived from them, through the form whose printed key
// matches the export's.
struct ShuffledRecord {
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;

    explicit ShuffledRecord(std::vector<std::string> key) {
        model::catalog::Entry entry;
        entry.global_id = "cells::q1";
        for (const char* id : {"A", "B", "C", "D"}) {
            model::item::Choice choice;
            choice.id = id;
            entry.item.options.push_back(choice);
        }
        catalog.index[entry.global_id] = 0;
        catalog.entries.push_back(entry);
        record.assessment.id = "mid1";
        model::assessment::Placement placement;
        placement.number = 4;
        placement.item = "cells::q1";
        placement.key = std::move(key);
        record.items.push_back(placement);
        // On this form the item is printed in the bank order A, D, B, C.
        record.forms.push_back({"A", 7569894534360056751u, false, true});
    }
};

// The export: printed B keyed, printed D worth half; a student who chose printed B and struck out C.
const std::string printed_b =
    "SID,Score,Submission Time,A,B,Eliminated C,D\n"
    "1,1,t,false,true,true,false\n"
    "Point Values,1,0,1,0,0.5\n";

TEST(GradescopeLetters, ShuffledFormMapsToBankLetters) {
    ShuffledRecord shuffled({"D"});  // printed B on form A
    for (std::optional<std::string> label : {std::optional<std::string>(), std::optional<std::string>("A")}) {
        std::vector<Question> questions{parse(printed_b)};
        auto reading = to_bank_letters(questions, shuffled.record, shuffled.catalog, label);
        ASSERT_TRUE(reading.has_value()) << reading.error().message();
        EXPECT_EQ(reading->form, "A");
        EXPECT_EQ(reading->notes, label ? std::vector<std::string>{}
                                        : std::vector<std::string>{
                                              "read as form A: its printed key matches the export on 1 question(s)"});
        EXPECT_EQ(questions[0].keyed(), (std::vector<std::string>{"D"}));
        ASSERT_EQ(questions[0].partial_credit().size(), 1u);
        EXPECT_EQ(questions[0].partial_credit()[0].letter, "C");
        // The stored row: read, its letters rewritten, enriched.
        testing::support::TempDir dir("gradescope");
        testing::support::put(dir.path / "4.csv", printed_b);
        auto read = read_compact(dir.path);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        ASSERT_TRUE(to_bank_letters(read->questions, shuffled.record, shuffled.catalog, label).has_value());
        const responses::Table table = to_table(std::move(*read), context(), shuffled.record, shuffled.catalog);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table.row(0).selected(), (std::vector<std::string>{"D"}));
        EXPECT_EQ(table.row(0).eliminated(), (std::vector<std::string>{"B"}));
        EXPECT_EQ(table.row(0).correct(), true);
    }
    // Without a key to check, the only form is taken as it is.
    ShuffledRecord unkeyed({});
    std::vector<Question> questions{parse(printed_b)};
    auto reading = to_bank_letters(questions, unkeyed.record, unkeyed.catalog, std::nullopt);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->notes, (std::vector<std::string>{"read as form A, the only form of mid1; the export has no "
                                                        "keyed question to check it against"}));
    EXPECT_EQ(questions[0].keyed(), (std::vector<std::string>{"D"}));
    // A record that leaves the key to the bank is checked against the bank's key: with two forms
    // that print the options in other orders, the one printing the bank's D as B is found.
    ShuffledRecord bank_keyed({});
    bank_keyed.catalog.entries[0].item.options[3].correct = true;
    bank_keyed.record.forms.push_back({"B", 1, false, false});
    std::vector<Question> by_bank{parse(printed_b)};
    auto found = to_bank_letters(by_bank, bank_keyed.record, bank_keyed.catalog, std::nullopt);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->form, "A");
    EXPECT_EQ(found->notes,
              (std::vector<std::string>{"read as form A: its printed key matches the export on 1 question(s)"}));
    EXPECT_EQ(by_bank[0].keyed(), (std::vector<std::string>{"D"}));
}

TEST(GradescopeLetters, FormCheckedAgainstTheExportsKey) {
    struct Case {
        std::vector<std::string> key;               // the record's key, bank letters
        std::vector<model::assessment::Form> more;  // forms besides A
        std::optional<std::string> label;           // --form
        std::optional<std::string> form;            // the form read as; "!" for a refusal
        std::string said;                           // the note, or the error
        std::vector<std::string> keyed;             // the export's key after reading
    };
    const model::assessment::Form plain_b{"B", 1, false, false};
    const model::assessment::Form plain_c{"C", 2, false, false};
    const Case cases[] = {
        // Form B keeps the bank order and prints the key D as D: only form A prints it as B.
        {{"D"},
         {plain_b},
         std::nullopt,
         "A",
         "read as form A: its printed key matches the export on 1 question(s)",
         {"D"}},
        // Key B: form B prints B, form A prints C; the letters stay.
        {{"B"},
         {plain_b},
         std::nullopt,
         "B",
         "read as form B: its printed key matches the export on 1 question(s)",
         {"B"}},
        // Key A: no form prints it as B.
        {{"A"},
         {plain_b},
         std::nullopt,
         "!",
         "1 problem(s) found:\n  - the export's keys match no form of mid1: question 4 (export B, form A prints A); "
         "question 4 (export B, form B prints A); pass --form with the form the students were given",
         {}},
        // A named form that disagrees is refused, naming both letters.
        {{"B"},
         {plain_b},
         "A",
         "!",
         "1 problem(s) found:\n  - form A of mid1 prints another key than the export's on 1 of 1 question(s): "
         "question 4 (export B, form A prints C); pass the --form the students were given",
         {}},
        // Two forms that agree and print alike: read with their letters, no form recorded.
        {{"B"},
         {plain_b, plain_c},
         std::nullopt,
         std::nullopt,
         "read with the letters of forms B, C, which print every question of the export alike; pass --form to record "
         "which form it was",
         {"B"}},
    };
    for (const Case& c : cases) {
        ShuffledRecord shuffled(c.key);
        shuffled.record.forms.insert(shuffled.record.forms.end(), c.more.begin(), c.more.end());
        std::vector<Question> questions{parse(printed_b)};
        auto reading = to_bank_letters(questions, shuffled.record, shuffled.catalog, c.label);
        if (c.form == "!") {
            ASSERT_FALSE(reading.has_value());
            EXPECT_EQ(reading.error().message(), c.said);
            continue;
        }
        ASSERT_TRUE(reading.has_value()) << reading.error().message();
        EXPECT_EQ(reading->form, c.form);
        EXPECT_EQ(reading->notes, std::vector<std::string>{c.said});
        EXPECT_EQ(questions[0].keyed(), c.keyed);
    }
    // Two forms that agree on the key but print the options in different orders: refused.
    ShuffledRecord first({"A"});  // printed A on form A, and on the unshuffled form B
    first.record.forms.push_back(plain_b);
    std::vector<Question> questions{
        parse("SID,Score,Submission Time,A,B,C,D\n1,1,t,true,false,false,false\n"
              "Point Values,1,1,0,0,0\n")};
    auto refused = to_bank_letters(questions, first.record, first.catalog, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "1 problem(s) found:\n  - the export's keys match forms A, B of mid1 alike (1 keyed question(s)), but "
              "they print the options in different orders; pass --form with the form the students were given");
    // Records whose forms keep the bank order are left alone.
    ShuffledRecord kept({"A"});
    kept.record.forms = {plain_b};
    std::vector<Question> plain{parse(printed_b)};
    auto reading = to_bank_letters(plain, kept.record, kept.catalog, std::nullopt);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->form, std::nullopt);
    EXPECT_TRUE(reading->notes.empty());
    EXPECT_EQ(plain[0].keyed(), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace quillbrook::data::gradescope

namespace quillbrook::data::gradescope {
namespace {

// Six questions keyed A in the bank, printed on form A (options shuffled) and form B (bank order);
// an export of form A after a regrade changed the key of its first `regraded` questions.
struct Regraded {
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
    std::vector<std::pair<uint32_t, std::string>> files;  // question number, file text
    std::vector<std::string> printed;                     // per question: form A's printed key
    std::vector<std::string> exported;                    // per question: the export's key, printed

    explicit Regraded(size_t regraded) {
        record.assessment.id = "mid1";
        record.forms = {{"A", 7569894534360056751u, false, true}, {"B", 1, false, false}};
        for (uint32_t number = 1; number <= 6; ++number) {
            model::catalog::Entry entry;
            entry.global_id = fmt::format("cells::q{}", number);
            for (const char* id : {"A", "B", "C", "D"}) {
                model::item::Choice choice;
                choice.id = id;
                entry.item.options.push_back(choice);
            }
            catalog.index[entry.global_id] = catalog.entries.size();
            catalog.entries.push_back(entry);
            model::assessment::Placement placement;
            placement.number = number;
            placement.item = entry.global_id;
            placement.key = {"A"};
            record.items.push_back(placement);
            const std::vector<size_t> order = authoring::select::option_order(record.forms[0], entry.global_id, 4);
            const size_t key = static_cast<size_t>(std::find(order.begin(), order.end(), 0) - order.begin());
            const size_t scored = number <= regraded ? (key + 1) % 4 : key;
            printed.emplace_back(1, static_cast<char>('A' + key));
            exported.emplace_back(1, static_cast<char>('A' + scored));
            // Student 1 chose the export's key, student 2 the printed one (or, where they agree, the
            // option after it).
            const size_t other = number <= regraded ? key : (key + 1) % 4;
            std::string text = "SID,Score,Submission Time,A,B,C,D\n";
            for (const auto& [sid, chosen] : {std::pair{1, scored}, std::pair{2, other}}) {
                text += fmt::format("{},{},t", sid, chosen == scored ? 1 : 0);
                for (size_t letter = 0; letter < 4; ++letter) {
                    text += letter == chosen ? ",true" : ",false";
                }
                text += "\n";
            }
            text += "Point Values,1";
            for (size_t letter = 0; letter < 4; ++letter) {
                text += letter == scored ? ",1" : ",0";
            }
            files.emplace_back(number, text + "\n");
        }
    }

    std::vector<Question> questions() const {
        std::vector<Question> out;
        for (const auto& [number, text] : files) {
            auto parsed = testing::gradescope::parse_question_text(fmt::format("{}.csv", number), number, text);
            out.push_back(parsed ? parsed->question : Question{});
        }
        return out;
    }
    std::string note(uint32_t number) const {
        return fmt::format(
            "question {}: the export's key is {}, where form A prints {}; its responses are stored as the export "
            "scored them",
            number, exported[number - 1], printed[number - 1]);
    }
};

// A key changed by a regrade after printing leaves the form the export's: each question it changed is
// named and kept as the export scored it, unless more than half of them differ.
TEST(GradescopeLetters, RegradedKeysKeepTheirForm) {
    {
        Regraded three(3);
        std::vector<Question> questions = three.questions();
        auto reading = to_bank_letters(questions, three.record, three.catalog, "A");
        ASSERT_TRUE(reading.has_value()) << reading.error().message();
        EXPECT_EQ(reading->form, "A");
        EXPECT_EQ(reading->notes, (std::vector<std::string>{three.note(1), three.note(2), three.note(3)}));
        EXPECT_TRUE(questions[0].regraded);
        EXPECT_FALSE(questions[3].regraded);
        // Without --form the form that agrees on the most questions is wanted, on more than half.
        std::vector<Question> unnamed = three.questions();
        auto refused = to_bank_letters(unnamed, three.record, three.catalog, std::nullopt);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().message().find("the export's keys agree with no form of mid1 on more than half of "
                                                 "its 6 keyed question(s)"),
                  std::string::npos)
            << refused.error().message();
    }
    {
        Regraded four(4);
        std::vector<Question> questions = four.questions();
        auto refused = to_bank_letters(questions, four.record, four.catalog, "A");
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().message().starts_with(
            "1 problem(s) found:\n  - form A of mid1 prints another key than the export's on 4 of 6 question(s): "))
            << refused.error().message();
    }
    Regraded one(1);
    std::vector<Question> questions = one.questions();
    auto reading = to_bank_letters(questions, one.record, one.catalog, std::nullopt);
    ASSERT_TRUE(reading.has_value()) << reading.error().message();
    EXPECT_EQ(reading->form, "A");
    EXPECT_EQ(reading->notes, (std::vector<std::string>{
                                  "read as form A: its printed key matches the export on 5 question(s)", one.note(1)}));

    // Stored as the export scored it: the student it gave the point is right with full credit, even
    // where the record grants the new key's letter part credit; the one who chose the printed key is
    // wrong. Letters are the bank's.
    const std::string new_key = questions[0].keyed().front();
    EXPECT_NE(new_key, "A");
    one.record.items[0].credit_overrides[new_key] = 0.5;
    one.record.items[1].credit_overrides["B"] = 0.5;  // a question the export agrees on keeps its overrides
    testing::support::TempDir dir("gradescope");
    for (const auto& [number, text] : one.files) {
        testing::support::put(dir.path / fmt::format("{}.csv", number), text);
    }
    auto read = read_compact(dir.path);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_TRUE(to_bank_letters(read->questions, one.record, one.catalog, "A").has_value());
    const responses::Table table = to_table(std::move(*read), context(), one.record, one.catalog);
    ASSERT_EQ(table.size(), 12u);
    EXPECT_EQ(table.row(0).item_number(), 1u);
    EXPECT_EQ(table.row(0).selected(), std::vector<std::string>{new_key});
    EXPECT_EQ(table.row(0).correct(), true);
    EXPECT_EQ(table.row(0).credit(), 1.0);
    EXPECT_EQ(table.row(1).selected(), std::vector<std::string>{"A"});
    EXPECT_EQ(table.row(1).correct(), false);
    EXPECT_EQ(table.row(1).credit(), 0.0);
    const std::vector<std::string> second = table.row(3).selected();
    EXPECT_EQ(table.row(3).credit(), second == std::vector<std::string>{"B"} ? 0.5 : 0.0);
}

}  // namespace
}  // namespace quillbrook::data::gradescope
