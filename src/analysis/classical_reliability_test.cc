// KR-20, SEM and the descriptive figures from totals and p-values, and the wording of the paragraph.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/classical.h"

namespace quillbrook::analysis::classical {
namespace {

// Both texts are compared in full, so a change of wording in interpretation() has to be made here
// too.
constexpr const char* kNotComputed =
    "Reliability could not be computed: there is not enough variation in total scores.";
// The leading space belongs to the text, since this sentence is appended to the one before it.
constexpr const char* kShortTest =
    " Alpha rises with test length, so a short test understates how well its items work.";

TEST(Reliability, FiguresFromScores) {
    // Four examinees, totals 0..3 of three questions: var = 1.25, Σpq = 0.625.
    const std::vector<double> totals = {3, 2, 1, 0};
    const std::vector<double> p = {0.75, 0.5, 0.25};
    // Two correlations for three questions: the mean is taken over the values passed, (0.2 + 0.4)
    // / 2 = 0.3, whatever the number of questions.
    const std::vector<double> r = {0.2, 0.4};
    const Reliability rel = Reliability::from_scores(totals, p, r);
    EXPECT_EQ(rel.examinees, 4u);
    EXPECT_EQ(rel.items, 3u);
    EXPECT_DOUBLE_EQ(rel.mean_score, 1.5);
    EXPECT_DOUBLE_EQ(rel.sd, std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(rel.mean_p, 0.5);
    ASSERT_TRUE(rel.kr20 && rel.sem && rel.mean_point_biserial);
    // 3/2 * (1 - 0.625 / 1.25) = 1.5 * 0.5 = 0.75. The SEM is then sqrt(1.25) * sqrt(0.25), about
    // 0.56 items.
    EXPECT_DOUBLE_EQ(*rel.kr20, 0.75);
    EXPECT_DOUBLE_EQ(*rel.sem, std::sqrt(1.25) * std::sqrt(1.0 - *rel.kr20));
    EXPECT_DOUBLE_EQ(*rel.mean_point_biserial, 0.3);
}

// Three separate conditions withhold the coefficient. One examinee skips the variance altogether,
// equal totals give a variance of 0, and one question would make k - 1 zero. In the last case the
// spread is still reported: totals 1, 0, 1, 0 have variance 0.25 and sd 0.5.
TEST(Reliability, AbsentWhenTotalsCannotCarryIt) {
    struct Case {
        const char* name;
        std::vector<double> totals;
        std::vector<double> p;
        double sd;
        const char* text;
    };
    // A lone question says why there is no coefficient; the totals vary there.
    const Case cases[] = {
        {"one examinee", {3}, {1, 1, 1, 0}, 0.0, kNotComputed},
        {"equal totals", {2, 2, 2}, {0.5, 0.5, 1, 0}, 0.0, kNotComputed},
        {"one question", {1, 0, 1, 0}, {0.5}, 0.5, "Reliability needs at least two scored items."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reliability rel = Reliability::from_scores(c.totals, c.p, {});
        EXPECT_FALSE(rel.kr20);
        EXPECT_FALSE(rel.sem);
        EXPECT_FALSE(rel.mean_point_biserial);
        EXPECT_DOUBLE_EQ(rel.sd, c.sd);
        // The number of questions and their mean p-value are filled in even when no coefficient
        // can be had.
        EXPECT_EQ(rel.items, c.p.size());
        EXPECT_GT(rel.mean_p, 0.0);
        // Not even the short-test sentence follows.
        EXPECT_EQ(rel.interpretation(), c.text);
    }
}

// Either input being empty returns the default record before anything is set, so the two examinees
// of the second pair are not counted and the correlation of 0.3 is ignored.
TEST(Reliability, EmptyRecordWithoutExamineesOrQuestions) {
    for (const auto& [totals, p] : {std::pair<std::vector<double>, std::vector<double>>{{}, {0.5}},
                                    std::pair<std::vector<double>, std::vector<double>>{{1, 2}, {}}}) {
        const Reliability rel = Reliability::from_scores(totals, p, std::vector<double>{0.3});
        EXPECT_EQ(rel.items, 0u);
        EXPECT_EQ(rel.examinees, 0u);
        EXPECT_EQ(rel.mean_score, 0.0);
        EXPECT_EQ(rel.mean_p, 0.0);
        EXPECT_FALSE(rel.kr20);
        EXPECT_FALSE(rel.mean_point_biserial);
    }
}

// 2/1 * (1 - 0.5 / 0.1875) = -3.33, which is not clamped to zero. The SEM multiplies sd by sqrt(1
// + 3.33), about 2.08, and so exceeds it.
TEST(Reliability, NegativeCoefficientIsReportedAsComputed) {
    // The two questions' variances (0.5) exceed the total's (0.1875).
    const std::vector<double> totals = {1, 1, 1, 2};
    const std::vector<double> p = {0.5, 0.5};
    const Reliability rel = Reliability::from_scores(totals, p, {});
    ASSERT_TRUE(rel.kr20);
    EXPECT_LT(*rel.kr20, 0.0);
    EXPECT_GT(*rel.sem, rel.sd);
    // Just the opening is compared, because the SEM and short-test sentences follow it.
    EXPECT_TRUE(rel.interpretation().starts_with(
        "KR-20 is -3.33 (very low; the total score is not measuring one thing consistently)."));
}

TEST(Reliability, InterpretationBandsAndSentences) {
    struct Case {
        double kr20;
        std::optional<double> sem;
        uint64_t items;
        std::string text;
    };
    // From an SEM of 1.53: one decimal gives 1.5, and 1.53 * 1.96 = 2.9988 rounds to 3.
    const std::string sem_12 =
        " The standard error of measurement is 1.5 items, so a student's true score is roughly within ±3 items of "
        "what they scored.";
    const Case cases[] = {
        {0.72, 1.53, 12, "KR-20 is 0.72 (acceptable for a classroom exam)." + sem_12 + kShortTest},
        {0.95, std::nullopt, 20, "KR-20 is 0.95 (very high, typical of a long standardized test)."},
        {0.9, std::nullopt, 40, "KR-20 is 0.90 (very high, typical of a long standardized test)."},
        {0.8, std::nullopt, 20, "KR-20 is 0.80 (high)."},
        {0.7999, std::nullopt, 20, "KR-20 is 0.80 (acceptable for a classroom exam)."},
        {0.6, std::nullopt, 20, "KR-20 is 0.60 (modest, which is common for a short exam in a small class)."},
        {0.55, std::nullopt, 19,
         std::string("KR-20 is 0.55 (low; treat individual student scores as rough).") + kShortTest},
        {0.4999, std::nullopt, 20,
         "KR-20 is 0.50 (very low; the total score is not measuring one thing consistently)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kr20);
        Reliability rel;
        rel.kr20 = c.kr20;
        rel.sem = c.sem;
        rel.items = c.items;
        EXPECT_EQ(rel.interpretation(), c.text);
    }
}

}  // namespace
}  // namespace quillbrook::analysis::classical
