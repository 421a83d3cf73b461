// Tests of the cohort report: the whole text of a small class with every section, the variants of
// each section, and the LSAT data run through the real analyses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/classical.h"
#include "analysis/grid.h"
#include "analysis/irt.h"
#include "analysis/students.h"
#include "data/responses.h"
#include "export/report.h"
#include "testing/lsat.h"
#include "testing/responses.h"
#include "util/date.h"

namespace quillbrook::export_::report {
namespace {

using analysis::classical::Analysis;
using analysis::classical::ItemAnalysis;
using analysis::classical::OptionAnalysis;
using model::taxonomy::CognitiveLevel;
using model::taxonomy::Flag;

// The day every report here is generated: the footer never depends on the clock.
constexpr util::date::Date kGenerated{2026, 3, 14};

CognitiveLevel level(uint8_t number) {
    return CognitiveLevel::from_number(number);
}

// The three optional figures may be left empty to reach the "n/a" and "-" cells. A row is not a
// whole selection unless the test sets that itself.
OptionAnalysis option(std::string label, double share, std::optional<double> r, std::optional<double> upper,
                      std::optional<double> lower, bool key = false) {
    OptionAnalysis o;
    o.option = std::move(label);
    o.share = share;
    o.point_biserial = r;
    o.upper_share = upper;
    o.lower_share = lower;
    o.is_key = key;
    return o;
}

ItemAnalysis item(uint32_t number, std::optional<std::string> ref, double p, std::optional<double> r,
                  std::optional<double> d, double blank, std::vector<Flag> flags, std::vector<std::string> notes,
                  std::vector<OptionAnalysis> options) {
    ItemAnalysis a;
    a.number = number;
    a.item_ref = std::move(ref);
    a.p_value = p;
    a.point_biserial = r;
    a.discrimination_index = d;
    a.blank_rate = blank;
    a.flags = std::move(flags);
    a.notes = std::move(notes);
    // The map key repeats the label held in the option. Both are needed: the key places the row,
    // while the report prints the option's own label.
    for (OptionAnalysis& o : options) a.options.emplace(o.option, std::move(o));
    return a;
}

model::assessment::Placement placement(uint32_t number, std::optional<uint8_t> lvl, bool bonus = false) {
    model::assessment::Placement p;
    p.number = number;
    // The reference follows the same "b::q1" pattern that the fixture gives its analysis items.
    // The report joins the two by number, so the pattern is not what links them.
    p.item = fmt::format("b::q{}", number);
    // Without a level the field stays unset, which the item table shows as "-".
    if (lvl) p.level = level(*lvl);
    p.bonus = bonus;
    return p;
}

// A small class: four questions, one of them (Q4) with no placement and Q3 with no level; Q5 a
// bonus question at level 3 that the coverage table does not count.
struct Fixture {
    // The members are public so that a test case can change one of them before text() builds the
    // report.
    Analysis analysis;
    analysis::students::Cohort cohort;
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
    analysis::irt::Fit fit;

    Fixture() {
        // Many figures here are exact in binary and lie halfway between two printed values, so
        // they pin down the rounding: 0.625 prints as 0.62, 0.875 as 0.88 and 0.125 as +0.12, each
        // going to the even digit.
        analysis.reliability.examinees = 12;
        analysis.reliability.items = 4;
        analysis.reliability.mean_score = 2.5;
        analysis.reliability.sd = 0.875;
        analysis.reliability.mean_p = 0.625;
        analysis.reliability.mean_point_biserial = 0.125;
        analysis.notes = {"only 12 students took this exam, so every figure below is rough"};
        // The items are in question order, while the expected revision section runs Q3, Q2, Q1. Q1
        // is flagged but needs no attention; Q2 and Q3 need it; Q4 has no flag and appears only in
        // the table of every item. Q3 has a single option and so gets no option table, and Q4
        // lacks both its correlation and its discrimination index.
        analysis.items = {
            item(1, "b::q1", 0.97, 0.05, 0.0, 0.0, {Flag::TooEasy}, {"almost everyone got this right"},
                 {option("A", 0.97, 0.05, 1.0, 0.9, true), option("B", 0.03, -0.05, {}, {})}),
            item(2, "b::q2", 0.5, 0.30, 0.255, 0.125, {Flag::KeyUnderperforms, Flag::NonfunctioningDistractor},
                 {"the key draws fewer strong students than B", "C does no work"},
                 {option("A", 0.375, 0.30, 0.5, 0.25, true), option("B", 0.5, -0.1, 0.5, 0.75),
                  option("C", 0.0, {}, 0.0, 0.0)}),
            item(3, {}, 0.625, -0.2, -0.5, 0.0, {Flag::NegativeDiscrimination}, {}, {option("A", 1.0, {}, {}, {})}),
            item(4, "b::q4", 0.375, {}, {}, 0.0, {}, {}, {}),
        };
        catalog.course.course.code = "BIO 101";
        catalog.course.course.term = "2026S";
        catalog.course.policy.mastery_threshold = 0.7;
        // The pipe in this text checks the escaping in the objectives table. The unmet objective
        // o9 has no entry here, so its id is printed in place of a text.
        catalog.course.learning_objectives["o1"].text = "Read a | table";
        record.assessment.id = "mid";
        record.assessment.title = "Midterm";
        record.items = {placement(1, 2), placement(2, 3), placement(3, {}), placement(5, 3, true)};
        record.blueprint.emplace();
        // Level 2 asks for one item and has one. Level 3 asks for two but counts only Q2, because
        // Q5 is a bonus question, and this gives the single drift line.
        record.blueprint->level_counts = {{level(2), 1}, {level(3), 2}};
        cohort.unmet_objectives = {{"o1", 0.5}, {"o9", 0.25}};
        // Level 3 is left out on purpose for the table: it has an item but no rate, so its row
        // reads 0%.
        cohort.level_rates = {{level(2), 0.8}};
        analysis::students::Archetype group;
        group.label = "Solid recall";
        group.members = {"s1", "s2"};
        // Listed with the higher level first, whereas the report prints L2 before L3. The 0.875
        // becomes 87.5 and prints as 88%, the even neighbor.
        group.profile = {{level(3), 0.5}, {level(2), 0.875}};
        cohort.archetypes = {group};
        fit.iterations = 17;
        fit.converged = true;
        analysis::irt::ItemFit one;
        one.number = 1;
        one.a = 1.234;
        one.b = -2.5;
        // Each of the two fitted items has just one of its standard errors, so the "-" is checked
        // in both columns.
        one.se_a = 0.4;
        one.n = 12;
        // Two notes show that they are joined by a space within one cell.
        one.notes = {"near the bound", "check it"};
        analysis::irt::ItemFit two;
        two.number = 2;
        two.a = 0.5;
        two.b = 0.125;
        two.se_b = 0.25;
        two.n = 11;
        fit.items = {one, two};
        fit.notes = {"the class is small for two parameters per item"};
    }

    std::string text(bool with_fit = true) const {
        // The qualified name is required, because inside the fixture the plain name `cohort` means
        // the member. Without a fit the report gets a null pointer, although the fixture still
        // holds one.
        return report::cohort(analysis, cohort, catalog, record, with_fit ? &fit : nullptr, kGenerated);
    }
};

// Spells out the day in kGenerated by hand, so the two have to be changed together.
std::string footer() {
    return "---\n\n*Generated 2026-03-14.*\n";
}

// Compares the complete text, so a change to any wording, blank line or section order in the
// report has to be repeated here. The cases in SectionVariants check parts only.
TEST(CohortReport, SmallClassWholeText) {
    const Fixture f;
    // The peak comes from the real information function, so its numbers are computed here and not
    // written out. They are formatted with fmt directly, which also checks the report's own number
    // helpers. The fixture sets no model, so the expected "2pl" is the default of an item fit.
    const std::string precision = fmt::format(
        "The IRT fit (2pl model, 17 iterations) measures most precisely around θ = {:+.1f}, where the standard "
        "error is {:.2f} logits.\n\n",
        analysis::irt::Fit::peak_information(f.fit).first,
        1.0 / std::sqrt(analysis::irt::Fit::peak_information(f.fit).second));
    EXPECT_EQ(f.text(),
              "# Midterm — item analysis\n\n"
              "BIO 101 · 2026S · date not recorded\n\n"
              "## Summary\n\n"
              "- 12 examinees, 4 scored items\n"
              "- Mean score 2.5 of 4 (62%), SD 0.88\n"
              "- Mean p-value 0.62, mean point-biserial +0.12\n"
              "\n" +
                  f.analysis.reliability.interpretation() + "\n\n" + precision +
                  "> only 12 students took this exam, so every figure below is rough\n\n"
                  "## What to revise\n\n"
                  "3 item(s) flagged; 2 need attention before being used again.\n\n"
                  "### Q3 — question 3 ⚠\n\n"
                  "p = 0.62 · r = -0.20 · flags: negative_discrimination\n\n"
                  "\n"
                  "### Q2 — b::q2 ⚠\n\n"
                  "p = 0.50 · r = +0.30 · flags: key_underperforms, nonfunctioning_distractor\n\n"
                  "- the key draws fewer strong students than B\n"
                  "- C does no work\n"
                  "\n"
                  "| Option | Chose | r | Upper | Lower | |\n"
                  "|:--|--:|--:|--:|--:|:--|\n"
                  "| A | 38% | +0.30 | 50% | 25% | **key** |\n"
                  "| B | 50% | -0.10 | 50% | 75% |  |\n"
                  "| C | 0% | n/a | 0% | 0% |  |\n"
                  "\n"
                  "### Q1 — b::q1\n\n"
                  "p = 0.97 · r = +0.05 · flags: too_easy\n\n"
                  "- almost everyone got this right\n"
                  "\n"
                  "| Option | Chose | r | Upper | Lower | |\n"
                  "|:--|--:|--:|--:|--:|:--|\n"
                  "| A | 97% | +0.05 | 100% | 90% | **key** |\n"
                  "| B | 3% | -0.05 | - | - |  |\n"
                  "\n"
                  "## Every item\n\n"
                  "| Q | Item | Lv | p | r | D | Blank | Flags |\n"
                  "|--:|:--|--:|--:|--:|--:|--:|:--|\n"
                  "| 1 | b::q1 | 2 | 0.97 | +0.05 | +0.00 | 0% | too_easy |\n"
                  "| 2 | b::q2 | 3 | 0.50 | +0.30 | +0.26 | 12% | key_underperforms nonfunctioning_distractor |\n"
                  "| 3 |  | - | 0.62 | -0.20 | -0.50 | 0% | negative_discrimination |\n"
                  "| 4 | b::q4 | - | 0.38 | n/a | - | 0% |  |\n"
                  "\n"
                  "## IRT parameters\n\n"
                  "| Q | a | b | SE(a) | SE(b) | n | Notes |\n"
                  "|--:|--:|--:|--:|--:|--:|:--|\n"
                  "| 1 | 1.23 | -2.50 | 0.40 | - | 12 | near the bound check it |\n"
                  "| 2 | 0.50 | +0.12 | - | 0.25 | 11 |  |\n"
                  "\n"
                  "> the class is small for two parameters per item\n\n"
                  "## Objectives the class did not meet\n\n"
                  "Below the 70% threshold. These are the candidates for reteaching rather than for individual "
                  "review.\n\n"
                  "| Objective | Class rate |\n"
                  "|:--|--:|\n"
                  "| Read a \\| table | 50% |\n"
                  "| o9 | 25% |\n"
                  "\n"
                  "## Coverage and class performance by level\n\n"
                  "| Level | Items | Class rate |\n"
                  "|:--|--:|--:|\n"
                  "| 2 Understand | 1 | 80% |\n"
                  "| 3 Apply | 1 | 0% |\n"
                  "\n"
                  "Blueprint drift:\n\n"
                  "- level 3: blueprint asks for 2, the form has 1\n"
                  "\n"
                  "## Patterns across students\n\n"
                  "Descriptive grouping by performance profile across levels, not a diagnosis. Useful for deciding "
                  "whether a review session should target one gap or several.\n\n"
                  "- **Solid recall** — 2 student(s); L2: 88%, L3: 50%\n"
                  "\n" +
                  footer());
}

TEST(CohortReport, SectionVariants) {
    // Each case changes the fixture and names a text the report must hold and one it must not.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything; whatever they
        // change must be reached through the fixture argument.
        void (*change)(Fixture&);
        bool with_fit;
        // Both lists are searched as substrings of the whole report. Many entries therefore run
        // across a section border, which checks what follows what as well as the wording.
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"a form that shuffles its options: the letters are said to be the bank's, once",
         [](Fixture& f) {
             // Only the second form has its last flag, shuffle_options, set. The notice must still
             // appear, right after the analysis notes and before the revisions.
             f.record.forms = {model::assessment::Form{"A", 1, true, false},
                               model::assessment::Form{"B", 2, true, true}};
         },
         false,
         {"> only 12 students took this exam, so every figure below is rough\n\n> Option letters in this report are "
          "the bank's. Each form printed the options in its own order, so a student holding another form may know an "
          "option by another letter.\n\n## What to revise"},
         {}},
        {"forms that keep the bank's order",
         [](Fixture& f) {
             // The third flag stays set as in the case above, so the missing notice depends on the
             // last flag alone.
             f.record.forms = {model::assessment::Form{"A", 1, true, false}};
         },
         false,
         {},
         {"Option letters"}},
        {"whole selections of a multiple-response question are marked and explained",
         [](Fixture& f) {
             // Index 1 is question 2, the one with three single-letter options.
             auto& options = f.analysis.items[1].options;
             for (auto [label, key] : {std::pair{"A+B", false}, std::pair{"A+C", true}}) {
                 // The rows are added after B and C but are expected between A and B, so the case
                 // also checks that options come out ordered by label.
                 OptionAnalysis row = option(label, 0.25, 0.1, {}, {}, key);
                 // The mark and the explanation follow from this flag, not from the "+" in the
                 // label.
                 row.selection = true;
                 options.emplace(label, row);
             }
         },
         false,
         {"| A | 38% | +0.30 | 50% | 25% | **key** |\n| A+B | 25% | +0.10 | - | - | whole selection |\n"
          "| A+C | 25% | +0.10 | - | - | **key**, whole selection |\n| B |",
          "| C | 0% | n/a | 0% | 0% |  |\n\nA row of one letter counts every response that ticked that option, alone "
          "or with others; a row of several letters is a whole selection, counted only when exactly those letters "
          "were ticked.\n\n###"},
         {}},
        {"record term and date",
         [](Fixture& f) {
             // The course still says 2026S, so the expected line shows that the record's own term
             // comes first.
             f.record.assessment.term = "2026F";
             f.record.assessment.date = util::date::Date{2026, 3, 9};
         },
         true,
         {"BIO 101 · 2026F · 2026-03-09\n"},
         {"date not recorded"}},
        {"no fit: the notes follow the reliability sentence",
         [](Fixture&) {},
         false,
         {"scores.\n\n> only 12 students", "## Objectives"},
         {"IRT"}},
        {"empty fit, not converged",
         [](Fixture& f) {
             // With no items there is no model to name and no information at any ability. The peak
             // is then reported at -4.0, and the sentence must stop there without a standard
             // error. The parameter table keeps its header and has no rows.
             f.fit.items.clear();
             f.fit.notes.clear();
             f.fit.converged = false;
         },
         true,
         {"The IRT fit (? model, 17 iterations, did not converge) measures most precisely around θ = -4.0.\n\n",
          "## IRT parameters\n\n| Q | a | b | SE(a) | SE(b) | n | Notes |\n|--:|--:|--:|--:|--:|--:|:--|\n\n## Objectives"},
         {}},
        {"zero items, no mean point-biserial",
         [](Fixture& f) {
             // The mean score stays at 2.5, so the percent would be a division by zero without the
             // guard in the summary.
             f.analysis.reliability.items = 0;
             f.analysis.reliability.mean_point_biserial.reset();
         },
         true,
         {"- Mean score 2.5 of 0 (0%), SD 0.88\n", "mean point-biserial n/a\n"},
         {}},
        {"nothing flagged",
         [](Fixture& f) {
             // Only the flags are removed; notes and options stay. That no "###" heading is left
             // shows that the flags alone decide which items are listed for revision.
             for (ItemAnalysis& i : f.analysis.items) i.flags.clear();
         },
         true,
         {"## What to revise\n\nNothing was flagged. Unusual, and worth a skeptical glance at whether the key and "
          "the record actually matched the exam.\n\n## Every item",
          "| 2 | b::q2 | 3 | 0.50 | +0.30 | +0.26 | 12% |  |\n"},
         {"###"}},
        {"every objective met, blueprint satisfied, no groups",
         [](Fixture& f) {
             // With no unmet objective the heading stays and a sentence replaces the table. With
             // no groups the last section goes entirely, so the rule of the footer follows the
             // coverage table directly.
             f.cohort.unmet_objectives.clear();
             f.cohort.archetypes.clear();
             // Asks for one item at level 3, which is what the record has once the bonus question
             // is left out.
             f.record.blueprint->level_counts = {{level(2), 1}, {level(3), 1}};
         },
         true,
         {"## Objectives the class did not meet\n\nEvery assessed objective cleared the mastery threshold.\n\n",
          "| 3 Apply | 1 | 0% |\n\n---\n"},
         {"Blueprint drift", "Patterns"}},
        {"values that round to zero from below print as zero",
         [](Fixture& f) {
             // Ordinary formatting would print these small negative values as "-0.00". The case
             // covers three separate places: an option row, the item table and the parameter
             // table.
             f.analysis.items[1].options.at("B").point_biserial = -0.001;
             f.analysis.items[1].discrimination_index = -0.004;
             f.fit.items[1].b = -0.001;
         },
         true,
         {"| B | 50% | +0.00 | 50% | 75% |  |\n", "| 2 | b::q2 | 3 | 0.50 | +0.30 | +0.00 | 12% |",
          "| 2 | 0.50 | +0.00 | - | 0.25 | 11 |  |\n"},
         {"-0.00"}},
        {"no blueprint",
         [](Fixture& f) { f.record.blueprint.reset(); },
         true,
         {"| 3 Apply | 1 | 0% |\n\n##"},
         {"Blueprint drift", "carries no blueprint"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no change carries over into the next one.
        Fixture f;
        c.change(f);
        const std::string text = f.text(c.with_fit);
        // The part and the full report are added to the failure message, since a substring that is
        // not found says little by itself. The checks do not stop the loop, so one run shows every
        // case that fails.
        for (const std::string& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
        // Holds for every case: whichever sections are dropped, nothing may come after the footer.
        EXPECT_TRUE(text.ends_with(footer()));
    }
}

TEST(CohortReport, EscapePipes) {
    // The doubled pipe shows that neighboring pipes are each escaped, and the second text that
    // multibyte characters pass through whole.
    EXPECT_EQ(escape_pipes("a|b||c"), "a\\|b\\|\\|c");
    EXPECT_EQ(escape_pipes("plain — ✓"), "plain — ✓");
}

}  // namespace
}  // namespace quillbrook::export_::report

namespace quillbrook::export_::report {
namespace {

// LSAT section 6 run through the classical analysis, the IRT fit and the class summary, as the
// report command does. Each examinee answers A (right) or B (wrong); questions 1-5 sit at levels
// 1, 2, 2, 3 and 4, and questions 2 and 3 assess the objective `inf`.
TEST(CohortReport, LsatSixThroughTheAnalyses) {
    using testing::lsat::kItems;
    // Indexed from 0, while questions are numbered from 1, so question 4 at level 3 is found at
    // index 3.
    const uint8_t levels[kItems] = {1, 2, 2, 3, 4};
    data::responses::ResponseSet set;
    // One row per examinee with one entry per question, where 1 stands for a right answer.
    const auto rows = testing::lsat::expand(testing::lsat::kLsat6);
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t question = 0; question < kItems; ++question) {
            data::responses::Response r;
            // Padded to four digits so that the keys of the 1000 examinees sort in row order, from
            // s0000 to s0999.
            r.student_key = fmt::format("s{:04}", row);
            r.item_number = static_cast<uint32_t>(question + 1);
            const bool right = rows[row][question] == 1;
            // Has to agree with the key "A" given to every placement below: the letter feeds the
            // option tables and `correct` the scores, and the two would otherwise tell different
            // stories.
            r.selected = {right ? "A" : "B"};
            r.correct = right;
            r.credit = right ? 1.0 : 0.0;
            r.points_possible = 1.0;
            r.score = r.credit;
            r.level = level(levels[question]);
            // These are indexes, so they mean questions 2 and 3. The placements below name the
            // same pair by number, and the two places must be kept in step.
            if (question == 1 || question == 2) r.learning_objectives = {"inf"};
            set.responses.push_back(std::move(r));
        }
    }
    model::catalog::Catalog catalog;
    catalog.course.course.code = "LSAT";
    catalog.course.course.term = "1970";
    catalog.course.learning_objectives["inf"].text = "Draw inferences";
    model::assessment::AssessmentFile record;
    // The record is given a date but no term, so the title line takes its term from the course.
    // The course sets no mastery threshold either, and the 75% in the expected text is the
    // default.
    record.assessment.title = "Section 6";
    record.assessment.date = util::date::Date{1970, 1, 1};
    for (uint32_t q = 1; q <= kItems; ++q) {
        model::assessment::Placement p = placement(q, levels[q - 1]);
        // The placement helper sets no key, and this one is what marks option A as "**key**" in
        // the tables.
        p.key = {"A"};
        p.learning_objectives = q == 2 || q == 3 ? std::vector<std::string>{"inf"} : std::vector<std::string>{};
        record.items.push_back(std::move(p));
    }
    // The steps depend on each other: the responses become a table, the table a grid, and the grid
    // feeds both the classical analysis and the fit. The class summary comes last because it also
    // takes the fit.
    const data::responses::Table table = testing::responses::table_of(set);
    const analysis::grid::Grid grid = analysis::grid::build(table);
    const Analysis analysis = analysis::classical::analyze(grid, {}, &record, &catalog);
    const analysis::irt::Fit fit =
        analysis::irt::fit(analysis::grid::matrix(grid, false), analysis::irt::Options::default_());
    // The expected figures can be checked against each other. The p-values add up to about 3.8,
    // the mean score, and 3.8 of 5 is 76%. Questions 2 and 3, at 0.71 and 0.55, average 63%, which
    // is both the rate of the objective and that of level 2. D is the key's upper share less its
    // lower one: 100% less 87% gives +0.13 for question 1. The three groups hold 615, 309 and 76
    // students, 1000 together.
    const analysis::students::Cohort cohort = analysis::students::summarize(grid, catalog.course, &catalog, &fit);
    // The p-values, point-biserials and KR-20 below agree with the published LSAT-6 figures.
    EXPECT_EQ(
        report::cohort(analysis, cohort, catalog, record, &fit, kGenerated),
        "# Section 6 — item analysis\n"
        "\n"
        "LSAT · 1970 · 1970-01-01\n"
        "\n"
        "## Summary\n"
        "\n"
        "- 1000 examinees, 5 scored items\n"
        "- Mean score 3.8 of 5 (76%), SD 1.03\n"
        "- Mean p-value 0.76, mean point-biserial +0.14\n"
        "\n"
        "KR-20 is 0.29 (very low; the total score is not measuring one thing consistently). The standard error of measurement is 0.9 items, so a student's true score is roughly within ±2 items of what they scored. Alpha rises with test length, so a short test understates how well its items work.\n"
        "\n"
        "The IRT fit (2pl model, 29 iterations) measures most precisely around θ = -2.1, where the standard error is 1.23 logits.\n"
        "\n"
        "## What to revise\n"
        "\n"
        "3 item(s) flagged; 0 need attention before being used again.\n"
        "\n"
        "### Q1 — b::q1\n"
        "\n"
        "p = 0.92 · r = +0.11 · flags: low_discrimination\n"
        "\n"
        "- this item barely separates stronger from weaker students (r = 0.11).\n"
        "\n"
        "| Option | Chose | r | Upper | Lower | |\n"
        "|:--|--:|--:|--:|--:|:--|\n"
        "| A | 92% | +0.11 | 100% | 87% | **key** |\n"
        "| B | 8% | -0.11 | 0% | 13% |  |\n"
        "\n"
        "### Q5 — b::q5\n"
        "\n"
        "p = 0.87 · r = +0.12 · flags: low_discrimination\n"
        "\n"
        "- this item barely separates stronger from weaker students (r = 0.12).\n"
        "\n"
        "| Option | Chose | r | Upper | Lower | |\n"
        "|:--|--:|--:|--:|--:|:--|\n"
        "| A | 87% | +0.12 | 100% | 63% | **key** |\n"
        "| B | 13% | -0.12 | 0% | 37% |  |\n"
        "\n"
        "### Q4 — b::q4\n"
        "\n"
        "p = 0.76 · r = +0.14 · flags: low_discrimination\n"
        "\n"
        "- this item barely separates stronger from weaker students (r = 0.14).\n"
        "\n"
        "| Option | Chose | r | Upper | Lower | |\n"
        "|:--|--:|--:|--:|--:|:--|\n"
        "| A | 76% | +0.14 | 100% | 36% | **key** |\n"
        "| B | 24% | -0.14 | 0% | 64% |  |\n"
        "\n"
        "## Every item\n"
        "\n"
        "| Q | Item | Lv | p | r | D | Blank | Flags |\n"
        "|--:|:--|--:|--:|--:|--:|--:|:--|\n"
        "| 1 | b::q1 | 1 | 0.92 | +0.11 | +0.13 | 0% | low_discrimination |\n"
        "| 2 | b::q2 | 2 | 0.71 | +0.15 | +0.58 | 0% |  |\n"
        "| 3 | b::q3 | 2 | 0.55 | +0.17 | +0.77 | 0% |  |\n"
        "| 4 | b::q4 | 3 | 0.76 | +0.14 | +0.64 | 0% | low_discrimination |\n"
        "| 5 | b::q5 | 4 | 0.87 | +0.12 | +0.37 | 0% | low_discrimination |\n"
        "\n"
        "## IRT parameters\n"
        "\n"
        "| Q | a | b | SE(a) | SE(b) | n | Notes |\n"
        "|--:|--:|--:|--:|--:|--:|:--|\n"
        "| 1 | 0.90 | -3.12 | 0.12 | 0.36 | 1000 |  |\n"
        "| 2 | 0.74 | -1.33 | 0.08 | 0.15 | 1000 |  |\n"
        "| 3 | 0.83 | -0.29 | 0.08 | 0.08 | 1000 |  |\n"
        "| 4 | 0.73 | -1.77 | 0.08 | 0.19 | 1000 |  |\n"
        "| 5 | 0.76 | -2.76 | 0.10 | 0.31 | 1000 |  |\n"
        "\n"
        "## Objectives the class did not meet\n"
        "\n"
        "Below the 75% threshold. These are the candidates for reteaching rather than for individual review.\n"
        "\n"
        "| Objective | Class rate |\n"
        "|:--|--:|\n"
        "| Draw inferences | 63% |\n"
        "\n"
        "## Coverage and class performance by level\n"
        "\n"
        "| Level | Items | Class rate |\n"
        "|:--|--:|--:|\n"
        "| 1 Remember | 1 | 92% |\n"
        "| 2 Understand | 2 | 63% |\n"
        "| 3 Apply | 1 | 76% |\n"
        "| 4 Analyze | 1 | 87% |\n"
        "\n"
        "## Patterns across students\n"
        "\n"
        "Descriptive grouping by performance profile across levels, not a diagnosis. Useful for deciding whether a review session should target one gap or several.\n"
        "\n"
        "- **consistently strong** — 615 student(s); L1: 100%, L2: 77%, L3: 100%, L4: 90%\n"
        "- **behind across the board** — 309 student(s); L1: 100%, L2: 40%, L3: 31%, L4: 83%\n"
        "- **reasons well, gaps in recall** — 76 student(s); L1: 0%, L2: 49%, L3: 70%, L4: 84%\n"
        "\n" +
            footer());
}

}  // namespace
}  // namespace quillbrook::export_::report
