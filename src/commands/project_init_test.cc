// Tests of the .gitignore merge of `init`: the existing text stays in front, missing rules come
// with their comments, nothing is written when every rule is present.
#include "commands/project_init.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace quillbrook::commands::project {
namespace {

TEST(ProjectGitignore, StandardTextIsFifteenLinesOf327Bytes) {
    EXPECT_EQ(kGitignore.size(), 327u);
    EXPECT_EQ(std::count(kGitignore.begin(), kGitignore.end(), '\n'), 15);
}

TEST(ProjectGitignore, EmptyFileGetsTheStandardText) {
    EXPECT_EQ(merge_gitignore(""), std::string(kGitignore));
}

TEST(ProjectGitignore, CompleteFileIsLeftAlone) {
    EXPECT_EQ(merge_gitignore(kGitignore), std::nullopt);
    // Rules present in another order, with CRLF endings and without the comments, count as present.
    EXPECT_EQ(merge_gitignore("*.swp\r\n.DS_Store\r\n.quillbrook-salt\r\n*.salt\r\n*.pdf\r\nreports/\r\nbuild/"),
              std::nullopt);
}

TEST(ProjectGitignore, AppendsOnlyMissingRulesWithTheirComments) {
    const std::string existing = "node_modules/\nbuild/\n*.pdf\n*.salt\n.quillbrook-salt\n.DS_Store\n*.swp\n";
    auto merged = merge_gitignore(existing);
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, existing +
                           "\n"
                           "# Generated output: exports, rendered exams, reports.\n"
                           "reports/\n");
}

TEST(ProjectGitignore, KeepsTextWithoutFinalLineFeedAndSkipsCommentsItHas) {
    const std::string existing = "# Generated output: exports, rendered exams, reports.\nbuild/";
    auto merged = merge_gitignore(existing);
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, existing +
                           "\n\nreports/\n"
                           "\n# Typst and PDF artifacts.\n*.pdf\n"
                           "\n# The pseudonymization salt must never be committed. Without it, hashed student\n"
                           "# ids can be reversed by brute force; with it in the repository, so can they.\n"
                           "*.salt\n.quillbrook-salt\n"
                           "\n# Editor and OS noise.\n.DS_Store\n*.swp\n");
}

}  // namespace
}  // namespace quillbrook::commands::project
