// Tests of the student reports: the whole text of one student, the variants of each section, the
// English lists, distinct file stems, and the writing of a class's files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/report.h"
#include "platform/file.h"
#include "util/date.h"

namespace quillbrook::export_::report {
namespace {

namespace fs = std::filesystem;
using analysis::students::LevelStanding;
using analysis::students::MasteryStatus;
using analysis::students::MissedItem;
using analysis::students::ObjectiveMastery;
using analysis::students::StudentSummary;
using model::taxonomy::CognitiveLevel;

// The day every report here is generated: the footer never depends on the clock.
constexpr util::date::Date kGenerated{2026, 3, 14};

ObjectiveMastery objective(std::string id, std::string text, uint64_t items, double rate, double class_rate,
                           MasteryStatus status) {
    ObjectiveMastery row;
    row.objective = std::move(id);
    row.text = std::move(text);
    row.items = items;
    row.rate = rate;
    row.class_rate = class_rate;
    row.status = status;
    return row;
}

LevelStanding level_row(uint8_t number, double rate, double class_rate) {
    LevelStanding row;
    row.level = CognitiveLevel::from_number(number);
    row.rate = rate;
    row.class_rate = class_rate;
    return row;
}

MissedItem missed(uint32_t number, double credit, std::optional<std::string> feedback,
                  std::vector<std::string> review) {
    MissedItem item;
    item.number = number;
    item.credit = credit;
    item.feedback = std::move(feedback);
    item.review = std::move(review);
    return item;
}

// One student, class, course and exam, filled so that every section of the report appears once the
// ability option is on. Tests change fields first and then call text(), which renders the current
// state. A change to a value here shows up in WholeText and can break expected strings in
// SectionVariants.
struct Fixture {
    StudentSummary summary;
    analysis::students::Cohort cohort;
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
    StudentReportOptions options;

    Fixture() {
        summary.student = "k-17";
        summary.name = "Ada Byron";
        summary.points = 7.5;
        summary.points_available = 10;
        // Halfway between two whole numbers, this prints as 62, the even one. It is independent of
        // the points above: the report prints the percent it is given and does not compute it.
        summary.percent = 62.5;
        summary.correct = 7;
        summary.scored = 10;
        summary.standing = "lower middle of the class";
        // The lower edge of the "above" band; a comparison with > instead of >= would make it
        // "near".
        summary.theta = 0.35;
        summary.theta_sd = 0.5;
        // One row for each status, so each symbol gets a row. Only o3 has too little evidence,
        // which gives the singular "it" in the sentence below the table.
        summary.objectives = {
            objective("o1", "Read a | table", 4, 0.875, 0.625, MasteryStatus::Met),
            objective("o2", "Explain drift", 3, 0.5, 0.75, MasteryStatus::Developing),
            objective("o3", "Name the parts", 1, 0.0, 0.5, MasteryStatus::InsufficientEvidence),
            objective("o4", "Plan a study", 2, 0.25, 0.5, MasteryStatus::NotMet),
        };
        // Recall averages (1.0 + 0.8) / 2 = 0.9 and application (0.25 - 0.5) / 2 = -0.125, a gap
        // above 0.2. The negative rate also exercises the lower limit of the bar, while the
        // percentage stays -50%.
        summary.levels = {level_row(1, 1.0, 0.9), level_row(2, 0.8, 0.7), level_row(3, 0.25, 0.5),
                          level_row(5, -0.5, 0.125)};
        summary.strengths = {"o1"};
        // Not in id order: the numbered list must follow this order and not sort.
        summary.focus = {"o4", "o2"};
        // Question 8 has neither feedback nor review, so it prints as a heading with its partial
        // credit alone.
        summary.missed = {missed(3, 0.0, "B confuses rate with count.", {"Lecture 2 (slides 4, 5)", "Ch. 3"}),
                          missed(8, 0.5, {}, {})};
        cohort.mean_percent = 70.25;
        // Only o2 is shared with the class, so o4 remains as another numbered line and the advice
        // on solo review appears.
        cohort.unmet_objectives = {{"o2", 0.5}};
        catalog.course.course.code = "BIO 101";
        // The same text as in the first objective row: the table escapes its pipe, but the
        // strengths sentence prints it as it is.
        catalog.course.learning_objectives["o1"].text = "Read a | table";
        catalog.course.learning_objectives["o2"].text = "Explain drift";
        catalog.course.learning_objectives["o4"].text = "Plan a study";
        record.assessment.title = "Midterm";
    }

    std::string text() const { return student(summary, cohort, catalog, record, options, kGenerated); }
};

// The closing lines for a given name or key. The day is written out and has to match kGenerated.
std::string footer(std::string_view name) {
    return fmt::format(
        "---\n\n*Generated 2026-03-14 for {}. Percentages on individual objectives come from a handful of "
        "questions each and carry real uncertainty; read them as directions, not measurements.*\n",
        name);
}

// Compares the entire report, so it also fixes the order of the sections and the blank lines
// between them, which substring checks can miss.
TEST(StudentReport, WholeText) {
    Fixture f;
    f.options.include_ability = true;
    // Percentages round halves to even: 87.5 gives 88%, while 62.5 gives 62% and 12.5 gives 12%. A
    // rate of 0.25 still gives three blocks, because bar rounds 2.5 away from zero.
    EXPECT_EQ(f.text(),
              "# Midterm — BIO 101\n\n"
              "**Ada Byron**\n\n"
              "You scored **7.5 of 10.0 points (62%)**, answering 7 of 10 questions correctly.\n\n"
              "The class averaged 70%. Your score is in the lower middle of the class.\n\n"
              "Adjusting for how difficult each question turned out to be, your estimated standing is above the "
              "class average (θ = +0.35, ± 0.98). The margin is wide because a single exam is a small amount of "
              "evidence.\n\n"
              "## What this exam says about each learning objective\n\n"
              "| | Objective | You | Class | Items |\n"
              "|:--|:--|--:|--:|--:|\n"
              "| ✓ | Read a \\| table | 88% | 62% | 4 |\n"
              "| ~ | Explain drift | 50% | 75% | 3 |\n"
              "| ? | Name the parts | 0% | 50% | 1 |\n"
              "| ✗ | Plan a study | 25% | 50% | 2 |\n"
              "\n"
              "✓ meeting · ~ developing · ✗ not yet · ? too few questions to tell\n\n"
              "This exam had too few questions on Name the parts to say anything reliable about it. Treat those "
              "rows as information about the exam, not about you.\n\n"
              "## Kinds of thinking\n\n"
              "Questions on this exam asked for different kinds of thinking. Comparing your rate across them often "
              "shows more than the total score does.\n\n"
              "| Kind of question | You | Class | |\n"
              "|:--|--:|--:|:--|\n"
              "| Remember — recalling terms, facts, and definitions | 100% | 90% | ██████████ |\n"
              "| Understand — explaining ideas in your own words | 80% | 70% | ████████░░ |\n"
              "| Apply — using a procedure in a new situation | 25% | 50% | ███░░░░░░░ |\n"
              "| Evaluate/Create — judging alternatives or building something new | -50% | 12% | ░░░░░░░░░░ |\n"
              "\n"
              "You are recalling the material but losing ground when you have to use it. That usually means more "
              "practice working problems rather than more rereading — rereading feels productive and mostly "
              "rebuilds recognition.\n\n"
              "## Where to put your time\n\n"
              "In this order:\n\n"
              "1. Plan a study\n"
              "2. Explain drift\n"
              "\n"
              "Most of the class also struggled with Explain drift, so expect it to come back in class. Prioritize "
              "the other items above for solo review.\n\n"
              "You have clearly got Read a | table.\n\n"
              "## Question by question\n\n"
              "For each question you missed, here is what the answer you chose usually indicates, and where to go "
              "back to. Correct answers are not listed here.\n\n"
              "**Question 3**\n\n"
              "B confuses rate with count.\n\n"
              "Review: Lecture 2 (slides 4, 5); Ch. 3\n\n"
              "**Question 8** (partial credit: 50%)\n\n" +
                  footer("Ada Byron"));
}

// Runs the shared fixture through one change at a time and looks for text that must and must not
// appear. A case checks only the fragments it lists, so the rest of its report is not compared.
TEST(StudentReport, SectionVariants) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything; each change
        // works on the Fixture it is given.
        void (*change)(Fixture&);
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"no name: the key addresses",
         [](Fixture& f) { f.summary.name.reset(); },
         {"**k-17**\n\n", "Generated 2026-03-14 for k-17."},
         {"Ada"}},
        {"one bonus point",
         [](Fixture& f) { f.summary.bonus_points = 1.0; },
         {"(62%)**, plus 1.0 bonus point, answering"},
         {}},
        {"two bonus points",
         [](Fixture& f) { f.summary.bonus_points = 2.0; },
         {"(62%)**, plus 2.0 bonus points, answering"},
         {}},
        {"no comparison",
         [](Fixture& f) { f.options.compare_with_class = false; },
         {"correctly.\n\n## What this exam"},
         {"The class averaged"}},
        {"class too small to place",
         [](Fixture& f) { f.summary.standing = "the class is too small to place this meaningfully"; },
         {"The class averaged 70%. The class is too small to place your score within it.\n\n"},
         {"Your score is in"}},
        {"ability asked without an estimate",
         [](Fixture& f) {
             // theta stays set, so this checks that a missing deviation alone is enough to drop
             // the paragraph.
             f.options.include_ability = true;
             f.summary.theta_sd.reset();
         },
         {},
         {"θ"}},
        {"ability below average",
         [](Fixture& f) {
             f.options.include_ability = true;
             // Counterpart to the fixture's 0.35: the negative edge belongs to "below", since the
             // near band excludes it.
             f.summary.theta = -0.35;
         },
         {"is below the class average (θ = -0.35, ± 0.98)"},
         {}},
        {"an estimate that rounds to zero from below",
         [](Fixture& f) {
             f.options.include_ability = true;
             // Rounds to zero at two places; the printed sign must follow the rounded value, so
             // -0.00 may not appear.
             f.summary.theta = -0.004;
         },
         {"is near the class average (θ = +0.00, ± 0.98)"},
         {"-0.00"}},
        {"ability bands at their edges",
         [](Fixture& f) {
             f.options.include_ability = true;
             f.summary.theta = 1.0;
         },
         {"is well above the class average (θ = +1.00"},
         {}},
        {"two unclear objectives",
         [](Fixture& f) { f.summary.objectives[3].status = MasteryStatus::InsufficientEvidence; },
         {"too few questions on Name the parts and Plan a study to say anything reliable about them."},
         {}},
        {"no objective rows", [](Fixture& f) { f.summary.objectives.clear(); }, {}, {"## What this exam", "✓ meeting"}},
        {"one level row", [](Fixture& f) { f.summary.levels.resize(1); }, {}, {"## Kinds of thinking"}},
        {"application levels only: no profile",
         [](Fixture& f) {
             // Levels 3 and 4 both count as application, so append_levels returns after the table.
             // The expected text ends in "##" to show that the next section follows at once.
             f.summary.levels = {level_row(3, 0.0, 0.5), level_row(4, 1.0, 0.5)};
         },
         {"| Analyze — taking a situation apart and relating the pieces | 100% | 50% | ██████████ |\n\n##"},
         {"You are recalling", "You reason well"}},
        {"a gap of exactly 0.2: no profile",
         [](Fixture& f) {
             // 0.5 - 0.3 compares equal to the limit in double arithmetic, and the test in
             // append_levels is strict, so neither paragraph is printed.
             f.summary.levels = {level_row(2, 0.5, 0.5), level_row(3, 0.3, 0.5)};
         },
         {},
         {"You are recalling", "You reason well"}},
        {"application ahead of recall",
         [](Fixture& f) {
             f.summary.levels = {level_row(1, 0.25, 0.5), level_row(4, 0.75, 0.5)};
         },
         {"You reason well with the material when it is in front of you"},
         {"You are recalling"}},
        {"six focus objectives, the class missed the sixth",
         [](Fixture& f) {
             f.summary.focus = {"f1", "f2", "f3", "f4", "f5", "f6"};
             // f6 and f5 are past the four numbered lines but still in focus, so they are named,
             // in this list's order. zz is not in focus and is left out. None of the four numbered
             // lines is shared, so the advice follows.
             f.cohort.unmet_objectives = {{"f6", 0.2}, {"zz", 0.1}, {"f5", 0.3}};
         },
         {"1. f1\n2. f2\n3. f3\n4. f4\n\nMost of the class also struggled with f6 and f5, so expect them to "
          "come back in class. Prioritize the other items above for solo review.\n\n"},
         {"5. f5", "zz"}},
        {"six strengths: four named",
         [](Fixture& f) { f.summary.strengths = {"s1", "s2", "s3", "s4", "s5", "s6"}; },
         {"You have clearly got s1, s2, s3, and s4.\n\n"},
         {"s5"}},
        {"objective texts that end in a full stop: the sentences drop it, tables and lists keep it",
         [](Fixture& f) {
             f.catalog.course.learning_objectives["o2"].text = "Explain drift.";
             f.catalog.course.learning_objectives["o4"].text = "Plan a study.";
             f.catalog.course.learning_objectives["o1"].text = "Read a table.";
             f.summary.objectives[2].text = "Name the parts.";
             f.summary.objectives[3].status = MasteryStatus::InsufficientEvidence;
             // Two stops: in_sentence takes off one, so the sentence reads "Plan a study. to say"
             // while the table keeps both.
             f.summary.objectives[3].text = "Plan a study..";
             f.cohort.unmet_objectives = {{"o2", 0.5}, {"o4", 0.3}};
         },
         {"too few questions on Name the parts and Plan a study. to say", "| ? | Name the parts. | 0%",
          "1. Plan a study.\n2. Explain drift.\n",
          "Most of the class also struggled with Explain drift and Plan a study, so expect them",
          "You have clearly got Read a table.\n\n"},
         {"parts. and", "drift. and", "table..", "study., so"}},
        {"a missed multiple-response question: each ticked distractor's text, or the left-out sentence",
         [](Fixture& f) {
             f.summary.missed[0].feedback.reset();
             f.summary.missed[0].distractor_feedback = {"B is about the sun.", "D is about the stars."};
             // The sentence is expected between question 8's heading and the footer's rule, which
             // shows that the last item still ends with a blank line.
             f.summary.missed[1].left_out_key = true;
         },
         {"**Question 3**\n\nB is about the sun.\n\nD is about the stars.\n\nReview: Lecture 2",
          "**Question 8** (partial credit: 50%)\n\nEvery option you ticked was right, but you left out a correct "
          "option.\n\n---"},
         {}},
        {"no focus, strengths or missed questions",
         [](Fixture& f) {
             // With all three empty the report goes from the levels section straight to the
             // footer, with one blank line between them.
             f.summary.focus.clear();
             f.summary.strengths.clear();
             f.summary.missed.clear();
         },
         {"rebuilds recognition.\n\n---\n"},
         {"## Where", "clearly got", "## Question"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a change cannot leak into the next one.
        Fixture f;
        c.change(f);
        const std::string text = f.text();
        for (const std::string& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
        EXPECT_TRUE(text.ends_with("measurements.*\n"));
    }
}

// The class-struggle paragraph says "it" or "them" by its count, and sends the student to the other
// numbered lines only when there is one.
TEST(StudentReport, ClassStruggleParagraphMatchesItsCount) {
    // Used as objective ids and also as expected text: the course has no entry for them, and the
    // report prints the id.
    const std::string design = "Design the studies";
    const std::string rates = "Compute the rates";
    struct Case {
        std::vector<std::string> focus;
        std::string paragraph;
    };
    // In the first case focus has rates before design, but the paragraph follows the class list
    // and names design first.
    const Case cases[] = {
        {{"Read the graphs", rates, design},
         "Most of the class also struggled with Design the studies and Compute the rates, so expect them to come "
         "back in class. Prioritize the other items above for solo review.\n\n"},
        {{design, rates},
         "Most of the class also struggled with Design the studies and Compute the rates, so expect them to come "
         "back in class.\n\n"},
        {{design, "Define the terms"},
         "Most of the class also struggled with Design the studies, so expect it to come back in class. Prioritize "
         "the other items above for solo review.\n\n"},
        {{design}, "Most of the class also struggled with Design the studies, so expect it to come back in class.\n\n"},
        // Only the first four are numbered: a fifth the class did not miss sends nobody anywhere.
        {{design, rates, design + " again", rates + " again", "Read the graphs"},
         "Most of the class also struggled with Design the studies, Compute the rates, Design the studies again, "
         "and Compute the rates again, so expect them to come back in class.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paragraph);
        Fixture f;
        f.summary.focus = c.focus;
        // Without strengths the next heading after the paragraph is the question section, which
        // the substring below relies on.
        f.summary.strengths.clear();
        f.cohort.unmet_objectives = {{design, 0.3}, {rates, 0.4}, {design + " again", 0.5}, {rates + " again", 0.6}};
        const std::string text = f.text();
        // The paragraph stands alone between the numbered lines and the next section.
        const size_t start = text.find("\n\nMost of the class");
        // Stops here when the paragraph is missing, since the arithmetic on start below would make
        // no sense with npos.
        ASSERT_NE(start, std::string::npos) << text;
        // Skips the two newlines at start and ends at the next heading, so the paragraph must
        // match to its closing blank line with nothing after it.
        EXPECT_EQ(text.substr(start + 2, text.find("## Question", start) - start - 2), c.paragraph);
    }
}

// Covers each branch of list; the comma before "and" begins at three words, and four words take
// the same branch as three.
TEST(StudentReport, EnglishLists) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(list(Words{}), "");
    EXPECT_EQ(list(Words{"a"}), "a");
    EXPECT_EQ(list(Words{"a", "b"}), "a and b");
    EXPECT_EQ(list(Words{"a", "b", "c"}), "a, b, and c");
    EXPECT_EQ(list(Words{"a", "b", "c", "d"}), "a, b, c, and d");
}

TEST(StudentReport, UniqueStems) {
    using Texts = std::vector<std::string>;
    // Distinct stems stay; a clash takes the first free suffix that is not another student's own stem.
    const Texts keys = {"A-B", "a-B", "a-b-2", "a_b", "A.B"};
    // The third student's own stem is a-b-2, the first suffix the second student would otherwise
    // get.
    const Texts stems = {"a-b", "a-b", "a-b-2", "a_b", "a.b"};
    Texts twice = keys;
    twice.insert(twice.end(), {"a-b!"});
    // One more student with the stem a-b: suffix 2 is the third entry's own and 3 is taken by
    // then, so 4 is next.
    Texts twice_stems = stems;
    twice_stems.insert(twice_stems.end(), {"a-b"});
    const UniqueStems result = unique_stems(twice, twice_stems);
    EXPECT_EQ(result.stems, (Texts{"a-b", "a-b-3", "a-b-2", "a_b", "a.b", "a-b-4"}));
    EXPECT_EQ(result.warnings,
              (Texts{"students `A-B` and `a-B` share the report name `a-b`; the report of `a-B` is named `a-b-3`",
                     "students `A-B` and `a-b!` share the report name `a-b`; the report of `a-b!` is named `a-b-4`"}));
    // x-2 looks like a suffixed name but clashes with nothing, so it is left alone and no warning
    // is made.
    EXPECT_TRUE(unique_stems(keys, Texts{"x", "y", "z", "x-2", "w"}).warnings.empty());
}

// Gives each test an output directory that does not exist when the test begins and is removed when
// it ends. The tests also pass dir_ as the boundary for the written paths.
class WriteAllStudents : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart; tests within one
        // process share the path, so SetUp clears it first.
        dir_ = fs::path(::testing::TempDir()) / fmt::format("qb-students-{}", ::getpid());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(WriteAllStudents, MarkdownAndHtmlPerStudentInOrder) {
    Fixture f;
    // Gets its own key and loses the name below, so its title and heading must fall back on the
    // key.
    StudentSummary other = f.summary;
    other.student = "k-2";
    other.name.reset();
    f.cohort.students = {f.summary, other};
    const fs::path out = dir_ / "reports" / "mid";
    const auto paths = write_all_students(out, f.cohort, f.catalog, f.record, f.options, true,
                                          std::vector<std::string>{"k-17", "k-2"}, kGenerated, dir_);
    ASSERT_TRUE(paths) << paths.error().message();
    EXPECT_EQ(*paths, (std::vector<fs::path>{out / "k-17.md", out / "k-17.html", out / "k-2.md", out / "k-2.html"}));
    EXPECT_EQ(*platform::file::read(out / "k-2.md"),
              student(other, f.cohort, f.catalog, f.record, f.options, kGenerated));
    const std::string page = *platform::file::read(out / "k-2.html");
    EXPECT_NE(page.find("<title>Midterm — k-2</title>"), std::string::npos);
    EXPECT_NE(page.find("<p><strong>k-2</strong></p>"), std::string::npos);

    // Markdown only: one path per student; a second run replaces the files.
    const auto again = write_all_students(out, f.cohort, f.catalog, f.record, f.options, false,
                                          std::vector<std::string>{"k-17", "k-2"}, kGenerated, dir_);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 2u);
}

// Missed questions handed over one student at a time give the reports the summaries would.
TEST_F(WriteAllStudents, MissedQuestionsGivenPerStudentAsWritten) {
    Fixture f;
    // If the fixture had no missed questions, the comparison below would prove nothing.
    ASSERT_FALSE(f.summary.missed.empty());
    StudentSummary lean = f.summary;
    // Emptied so that missed questions can reach the report only through the callback.
    lean.missed.clear();
    StudentSummary other = lean;
    other.student = "k-2";
    f.cohort.students = {lean, other};
    std::vector<size_t> asked;
    const auto given = [&](size_t i) {
        // Records each index, to check below that the writer asks once per student and in order.
        asked.push_back(i);
        return i == 0 ? f.summary.missed : std::vector<MissedItem>{};
    };
    const fs::path out = dir_ / "reports" / "mid";
    ASSERT_TRUE(write_all_students(out, f.cohort, f.catalog, f.record, f.options, false,
                                   std::vector<std::string>{"k-17", "k-2"}, kGenerated, dir_, given));
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(*platform::file::read(out / "k-17.md"),
              student(f.summary, f.cohort, f.catalog, f.record, f.options, kGenerated));
    EXPECT_EQ(*platform::file::read(out / "k-2.md"),
              student(other, f.cohort, f.catalog, f.record, f.options, kGenerated));
}

TEST_F(WriteAllStudents, DirectoryThatCannotBeMade) {
    Fixture f;
    f.cohort.students = {f.summary};
    // A regular file where the output path needs a directory, so creating the directory must fail.
    ASSERT_TRUE(platform::file::write(dir_ / "file", "x"));
    const auto paths = write_all_students(dir_ / "file" / "sub", f.cohort, f.catalog, f.record, f.options, false,
                                          std::vector<std::string>{"k-17"}, kGenerated, dir_);
    ASSERT_FALSE(paths);
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_TRUE(paths.error().message().starts_with("cannot read or write " + (dir_ / "file" / "sub").string() + ": "))
        << paths.error().message();
}

}  // namespace
}  // namespace quillbrook::export_::report
