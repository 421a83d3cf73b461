// Tests of the console text of analyze irt and analyze students.
#include "commands/analyze_irt.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillbrook::commands::results {
namespace {

namespace irt = quillbrook::analysis::irt;
namespace students = quillbrook::analysis::students;

// Covers the cells that are easy to lose: the sharp item has an SE(a) but no SE(b), the flat one
// has neither, and only the first of two item notes is shown. The c of the flat item has no
// column, so setting it must leave the text unchanged.
TEST(AnalyzeIrtText, NotesTableAndAbilityRange) {
    irt::Fit fit;
    fit.notes = {"first note", "second note"};
    fit.iterations = 200;
    fit.converged = false;
    irt::ItemFit sharp;
    sharp.number = 1;
    sharp.a = 1.234;
    sharp.b = -0.5;
    sharp.se_a = 0.1;
    sharp.notes = {"shown", "not shown"};
    // With a slope of 0.02 this item adds next to no information, so the peak stays at the b of
    // the sharp item, -0.5.
    irt::ItemFit flat;
    flat.number = 12;
    flat.a = 0.02;
    flat.b = 8.0;
    flat.c = 0.25;
    fit.items = {sharp, flat};
    // The abilities are deliberately out of order: the range must come from the smallest and
    // largest theta, -1.25 and 2.0, not from the first and last entries.
    fit.abilities = {{"a", 0.5, 0.3, 2}, {"b", -1.25, 0.3, 2}, {"c", 2.0, 0.3, 2}};
    EXPECT_EQ(irt_report(fit, irt::IrtModel::TwoPl),
              "! first note\n\n"
              "! second note\n\n"
              "2pl model, 200 iteration(s), did NOT converge\n"
              "measures most precisely near θ = -0.5\n\n"
              "  Q      a       b   SE(a)   SE(b)  NOTES\n"
              "  1   1.23   -0.50    0.10       -  shown\n"
              " 12   0.02   +8.00       -       -  \n"
              "\nability range -1.25 to +2.00\n");
}

// With no items or abilities the report keeps its full layout: the table is just its header, the
// peak reads -4.0 and the range is zero at both ends.
TEST(AnalyzeIrtText, EmptyFit) {
    irt::Fit fit;
    fit.notes = {"there is nothing to fit: the response matrix is empty"};
    fit.converged = true;
    EXPECT_EQ(irt_report(fit, irt::IrtModel::Rasch),
              "! there is nothing to fit: the response matrix is empty\n\n"
              "rasch model, 0 iteration(s), converged\n"
              "measures most precisely near θ = -4.0\n\n"
              "  Q      a       b   SE(a)   SE(b)  NOTES\n"
              "\nability range +0.00 to +0.00\n");
}

TEST(AnalyzeStudentsText, ClassLineRosterUnmetAndPatterns) {
    model::course::CourseFile course;
    course.learning_objectives["o1"].text = "Explain the tides";
    students::Cohort cohort;
    students::StudentSummary a;
    a.student = "a";
    a.percent = 80.0;
    a.points = 8.0;
    a.correct = 8;
    a.scored = 10;
    // Copying the first student carries over 8 of 10 correct, so both roster rows show 8/10
    // although points and percent differ.
    students::StudentSummary b = a;
    b.student = "b";
    b.percent = 40.0;
    b.points = 4.0;
    b.focus = {"o1"};
    cohort.students = {a, b};
    cohort.mean_percent = 60.0;
    cohort.sd_percent = 20.0;
    // The cohort has no unmet objectives or archetypes yet, so this exact match also proves that
    // both headings are left out when empty.
    EXPECT_EQ(students_report(cohort, course),
              "2 student(s), mean 60% (SD 20.0)\n\n"
              "| Student | Points | % | Correct | Focus |\n|:--|--:|--:|--:|:--|\n"
              "| a | 8.0 | 80% | 8/10 |  |\n"
              "| b | 4.0 | 40% | 8/10 | o1 |\n");

    // The rate 0.125 becomes 12.5 and prints as 12, the tie going to the even digit. The course
    // has no objective "stray", so its id stands in for the text.
    cohort.unmet_objectives = {{"o1", 0.125}, {"stray", 0.7}};
    cohort.archetypes = {{"consistently strong", {"a", "b", "c"}, {}},
                         {"knows the material, struggles to apply it", {"d"}, {}}};
    // The expected ending starts at the last roster row, which pins the order of the sections and
    // the blank lines between them.
    std::string text = students_report(cohort, course);
    EXPECT_TRUE(
        text.ends_with("| b | 4.0 | 40% | 8/10 | o1 |\n"
                       "\nObjectives the class did not meet:\n"
                       "    12%  Explain the tides\n"
                       "    70%  stray\n"
                       "\nPatterns:\n"
                       "  consistently strong                      3 student(s)\n"
                       "  knows the material, struggles to apply it 1 student(s)\n"))
        << text;
}

}  // namespace
}  // namespace quillbrook::commands::results
