// The console text of `analyze items`: layout of the table and the worst-first list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commands/analyze.h"

namespace quillbrook::commands::results {
namespace {

using model::taxonomy::Flag;
using quillbrook::analysis::classical::Analysis;
using quillbrook::analysis::classical::ItemAnalysis;

// An empty note adds no entry to the notes at all, which lets a test build a flagged item whose
// row in the list has no text.
ItemAnalysis item(uint32_t number, std::optional<double> r, std::vector<Flag> flags, std::string note = "") {
    ItemAnalysis out;
    out.number = number;
    out.point_biserial = r;
    out.flags = std::move(flags);
    if (!note.empty()) {
        out.notes.push_back(std::move(note));
    }
    return out;
}

TEST(ItemsReport, TableWithoutFlaggedItems) {
    Analysis analysis;
    analysis.notes = {"first note", "second note"};
    // The values sit on rounding edges: 0.625 and 12.5 are exact ties and go to the even digit,
    // giving 0.62 and 12%, while -0.005 is stored slightly further from zero and so prints as
    // -0.01.
    ItemAnalysis plain = item(3, 0.3149, {});
    plain.p_value = 0.625;
    plain.discrimination_index = -0.005;
    plain.blank_rate = 0.125;
    // This item has neither r nor D, which shows the two different placeholders, "n/a" and "-",
    // side by side.
    ItemAnalysis degenerate = item(12, std::nullopt, {});
    degenerate.p_value = 1.0;
    analysis.items = {plain, degenerate};
    const ItemsReport report = items_report(analysis);
    EXPECT_FALSE(report.findings);
    EXPECT_EQ(report.text,
              "! first note\n\n"
              "! second note\n\n"
              "Reliability could not be computed: there is not enough variation in total scores.\n\n"
              "  Q     p      r      D  blank  FLAGS\n"
              "  3  0.62  +0.31  -0.01    12%  \n"
              " 12  1.00    n/a      -     0%  \n");
}

TEST(ItemsReport, WorstFirstOrder) {
    Analysis analysis;
    // The flags weigh more than r: q2 comes before q1 although its r is 0.30 against 0.05. Items 1
    // and 4 share flag and r and keep their order, item 5 has no flags and is left out, and the
    // items with a missing or NaN r come last.
    analysis.items = {
        item(1, 0.05, {Flag::LowDiscrimination, Flag::TooEasy}, "weak"),
        item(2, 0.30, {Flag::KeyUnderperforms}, "split"),
        item(3, std::nullopt, {Flag::TooHard}, "no variance"),
        item(4, 0.05, {Flag::LowDiscrimination}, "weak too"),
        item(5, 0.40, {}),
        item(6, std::numeric_limits<double>::quiet_NaN(), {Flag::TooHard}),
        item(7, -0.20, {Flag::NegativeDiscrimination, Flag::Ambiguous}, "check the key"),
        item(8, 0.9, {Flag::TooEasy}, "easy"),
    };
    const ItemsReport report = items_report(analysis);
    EXPECT_TRUE(report.findings);
    // NaN is spelled "NaN" here because this report uses the default style of the number helpers,
    // unlike the irt listings, which ask for the printf one.
    EXPECT_TRUE(
        report.text.contains("  6  0.00    NaN      -     0%  too_hard\n"
                             "  7  0.00  -0.20      -     0%  negative_discrimination ambiguous\n"));
    // If the heading is missing, find returns npos and substr throws, so the test fails here
    // instead of comparing the wrong text.
    const auto list = report.text.substr(report.text.find("\n7 item(s)"));
    EXPECT_EQ(list,
              "\n7 item(s) to look at, worst first:\n"
              "  q7   check the key\n"
              "  q2   split\n"
              "  q1   weak\n"
              "  q4   weak too\n"
              "  q8   easy\n"
              "  q3   no variance\n"
              "  q6   \n");
}

TEST(ItemsReport, ListsTenOfManyFlaggedItems) {
    Analysis analysis;
    // r grows with the number, from 0.01 to 0.25, so worst first is the same as number order and
    // the tenth row must be q10.
    for (uint32_t number = 1; number <= 25; ++number) {
        analysis.items.push_back(item(number, 0.01 * number, {Flag::LowDiscrimination}, "weak"));
    }
    const ItemsReport report = items_report(analysis);
    EXPECT_TRUE(report.findings);
    const auto list = report.text.substr(report.text.find("\n25 item(s) to look at, worst first:\n"));
    size_t lines = 0;
    for (char c : list) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 12u);  // the empty line, the count line and ten items
    EXPECT_TRUE(list.ends_with("  q10  weak\n"));
}

}  // namespace
}  // namespace quillbrook::commands::results
