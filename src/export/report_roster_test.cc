// Tests of the roster table: order, number forms and the Focus column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/report.h"

namespace quillbrook::export_::report {
namespace {

using analysis::students::StudentSummary;

// Builds summaries from the few fields the table shows and compares roster's whole output with
// literal text, so a change in order, rounding or layout fails. The helper fixes 3 of 4 correct
// for every row.
StudentSummary row(std::string key, double percent, double points = 0.0, std::vector<std::string> focus = {},
                   std::optional<std::string> name = {}) {
    StudentSummary summary;
    summary.student = std::move(key);
    summary.name = std::move(name);
    summary.percent = percent;
    summary.points = points;
    summary.correct = 3;
    summary.scored = 4;
    summary.focus = std::move(focus);
    return summary;
}

// Spelled out again here rather than taken from roster, so an edit to the header must be made in
// both places.
const std::string kHeader = "| Student | Points | % | Correct | Focus |\n|:--|--:|--:|--:|:--|\n";

TEST(Roster, EmptyClassIsTheHeaderAlone) {
    EXPECT_EQ(roster({}), kHeader);
    EXPECT_EQ(kHeader.size(), 65u);
}

TEST(Roster, BestFirstTiesByKeyAndNumberForms) {
    std::vector<StudentSummary> students = {
        row("s-9", 75.0, 12.25, {"o1", "o2", "o3"}),
        row("s-10", 75.0, 12.35, {"o4"}, "Zed | Quinn"),
        row("s-3", 200.0 / 3.0, 1.0),
        row("s-4", 62.5, 2.0),
        row("s-5", 63.5, 3.0),
        row("a-1", 90.0, 20.0),
    };
    // Keys compare as text, so s-10 comes before s-9 at the same 75%. Exact halves go to the even
    // digit: 12.25 gives 12.2, 62.5 gives 62 and 63.5 gives 64; 12.35 is stored slightly below the
    // half and gives 12.3.
    EXPECT_EQ(roster(students), kHeader +
                                    "| a-1 | 20.0 | 90% | 3/4 |  |\n"
                                    "| Zed | Quinn | 12.3 | 75% | 3/4 | o4 |\n"
                                    "| s-9 | 12.2 | 75% | 3/4 | o1, o2 |\n"
                                    "| s-3 | 1.0 | 67% | 3/4 |  |\n"
                                    "| s-5 | 3.0 | 64% | 3/4 |  |\n"
                                    "| s-4 | 2.0 | 62% | 3/4 |  |\n");
    // The input is left as it was.
    EXPECT_EQ(students[0].student, "s-9");
}

}  // namespace
}  // namespace quillbrook::export_::report
