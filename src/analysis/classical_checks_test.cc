// The flag checks of one analysed question: thresholds, the order of notes, and flags kept once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/classical_core.h"

namespace quillbrook::analysis::classical {
namespace {

using model::taxonomy::Discrimination;
using model::taxonomy::Flag;

// The wording chosen when the item's p-value is exactly 0 or 1 and the answers count as alike. The
// tests here call check without a Responded argument, so alike keeps its default of true and this
// sentence is used rather than the one about every or no student answering correctly.
constexpr const char* kNoVariance =
    "every student responded the same way, so this item has no variance and no correlation can be computed.";
// The last reason left for a missing correlation: it needs at least two examinees, a p-value
// strictly between 0 and 1, and at least two questions. It adds a note but no flag.
constexpr const char* kRestAlike =
    "every student scored the same on the rest of the test, so no correlation can be computed.";

// `upper` and `lower` are the shares of the upper and the lower group that chose the option.
OptionAnalysis option(std::string label, double share, std::optional<double> r, bool is_key,
                      std::optional<double> upper = std::nullopt, std::optional<double> lower = std::nullopt,
                      double mean_credit = 0.0) {
    OptionAnalysis out;
    out.option = label;
    // Turns the share into a whole number of the 20 examinees, rounded to nearest: 0.05 gives 1.5,
    // cut to 1, and 0.72 gives 14.9, cut to 14. The checks use the count just to require that
    // somebody chose an option before its partial credit is reported; percentages in the notes
    // come from the share.
    out.count = static_cast<uint64_t>(share * 20.0 + 0.5);
    out.share = share;
    out.point_biserial = r;
    out.upper_share = upper;
    out.lower_share = lower;
    out.mean_credit = mean_credit;
    out.is_key = is_key;
    return out;
}

// One question of a 20-examinee, 10-question test.
ItemAnalysis question(double p, std::optional<double> r, std::vector<OptionAnalysis> options = {}) {
    // Fields not set here keep their defaults. The partial-credit case depends on that, because
    // check_partial_credit returns early for a multiple-response item.
    ItemAnalysis item;
    item.examinees = 20;
    item.p_value = p;
    item.point_biserial = r;
    for (auto& o : options) {
        // The label serves as both key and member. Passing o.option next to std::move(o) works
        // because the move is a mere cast at this point, and the key is built before the value
        // takes over the string.
        item.options.emplace(o.option, std::move(o));
    }
    return item;
}

// The two lists need not have the same length or order. Flags end up sorted and without
// duplicates, while notes stay in the order in which the checks wrote them, and some notes come
// without a flag.
struct Expected {
    std::vector<Flag> flags;
    std::vector<std::string> notes;
};

// Takes the item by value because check writes flags and notes into it. The default of 10
// questions keeps the sole-item explanation out of the way, empty seconds make the rapid-guess
// check return at once, and a null design skips the design check.
void expect_findings(ItemAnalysis item, const Expected& expected, std::span<const std::optional<double>> seconds = {},
                     const model::item::Design* design = nullptr, size_t questions = 10) {
    // Default options are used on purpose of the comparison: the expected flags below therefore
    // pin the default thresholds, and changing a default in ClassicalOptions can break these
    // cases.
    core::check(item, seconds, questions, ClassicalOptions{}, design);
    EXPECT_EQ(item.flags, expected.flags);
    EXPECT_EQ(item.notes, expected.notes);
}

TEST(ClassicalChecks, DiscriminationAndDifficulty) {
    struct Case {
        double p;
        std::optional<double> r;
        Expected expected;
    };
    // The pairs sit close to the limits. An r of -0.02 is merely low while -0.06 is negative, and
    // 0.15 passes while 0.149 is flagged even though its note prints 0.15, since the comparison
    // uses the unrounded value. An r of exactly 0.0 gets the "barely separates" wording, as the
    // other one requires r below zero. Being too hard takes both a low p and a weak or missing r:
    // 0.20 with r 0.30 passes, 0.20 with r 0.10 does not.
    const Case cases[] = {
        {0.6, 0.30, {}},
        {1.0,
         std::nullopt,
         {{Flag::TooEasy},
          {kNoVariance,
           "100% answered correctly. Fine as an opening anchor, but it carries little information about who "
           "knows what."}}},
        {0.6,
         -0.02,
         {{Flag::LowDiscrimination},
          {"this item did not separate stronger from weaker students (r = -0.02, which is indistinguishable from "
           "zero at this sample size)."}}},
        {0.6,
         -0.06,
         {{Flag::NegativeDiscrimination},
          {"students who did better overall did worse on this item (r = -0.06). Check the key before anything "
           "else."}}},
        {0.6,
         0.149,
         {{Flag::LowDiscrimination}, {"this item barely separates stronger from weaker students (r = 0.15)."}}},
        {0.6, 0.15, {}},
        {0.95, 0.3, {}},
        {0.20, 0.30, {}},
        {0.20,
         0.10,
         {{Flag::LowDiscrimination, Flag::TooHard},
          {"this item barely separates stronger from weaker students (r = 0.10).",
           "only 20% answered correctly, and the item did not separate students. That pattern usually means the "
           "stem is unclear or a prerequisite is missing, not that the content is hard."}}},
        {0.0,
         std::nullopt,
         {{Flag::TooHard},
          {kNoVariance,
           "only 0% answered correctly, and the item did not separate students. That pattern usually means the "
           "stem is unclear or a prerequisite is missing, not that the content is hard."}}},
        {0.25,
         0.0,
         {{Flag::LowDiscrimination}, {"this item barely separates stronger from weaker students (r = 0.00)."}}},
    };
    for (const Case& c : cases) {
        // A missing r is printed as 99, which no correlation can reach, so it can't be mistaken
        // for a real value in a failure message.
        SCOPED_TRACE(testing::Message() << "p " << c.p << " r " << c.r.value_or(99));
        expect_findings(question(c.p, c.r), c.expected);
    }
}

// The no-variance note only when the answers really were all alike; another missing correlation
// says its own reason. The flags stay as they were: too_hard still takes a missing r as no
// discrimination.
TEST(ClassicalChecks, WhyThereIsNoCorrelation) {
    const std::string too_hard =
        "only 20% answered correctly, and the item did not separate students. That pattern usually means the "
        "stem is unclear or a prerequisite is missing, not that the content is hard.";
    struct Case {
        const char* name;
        double p;
        uint64_t examinees;
        size_t questions;
        Expected expected;
    };
    // These cases fix the precedence of the reasons. A single examinee is reported ahead of the
    // lack of variance, although p is 1.0 there too, and the lack of variance is reported ahead of
    // the test having one question, as the all-right case on a one-question test shows.
    const Case cases[] = {
        {"4 of 20 right on a one-question test",
         0.2,
         20,
         1,
         {{Flag::TooHard},
          {"this is the only scored item, so there is no rest of the test to correlate it with.", too_hard}}},
        {"all 20 right on a one-question test",
         1.0,
         20,
         1,
         {{Flag::TooEasy},
          {kNoVariance,
           "100% answered correctly. Fine as an opening anchor, but it carries little information about who "
           "knows what."}}},
        {"all wrong on a four-question test",
         0.0,
         20,
         4,
         {{Flag::TooHard},
          {kNoVariance,
           "only 0% answered correctly, and the item did not separate students. That pattern usually means the "
           "stem is unclear or a prerequisite is missing, not that the content is hard."}}},
        {"the rest of the test scored alike", 0.5, 20, 3, {{}, {kRestAlike}}},
        {"one examinee",
         1.0,
         1,
         4,
         {{Flag::TooEasy},
          {"there is only one examinee, so no correlation can be computed.",
           "100% answered correctly. Fine as an opening anchor, but it carries little information about who "
           "knows what."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemAnalysis item = question(c.p, std::nullopt);
        // Replaces the 20 examinees set by question(), which is what lets the one-examinee case
        // reach its own reason.
        item.examinees = c.examinees;
        expect_findings(item, c.expected, {}, nullptr, c.questions);
    }
}

TEST(ClassicalChecks, Distractors) {
    const std::string outperforms =
        "option C correlates with overall performance better than the key does (r = 0.35 against 0.30), and 10% "
        "chose it. Either it is the better answer or the stem admits it.";
    struct Case {
        const char* name;
        std::vector<OptionAnalysis> options;
        Expected expected;
    };
    // The key's figure is the best among its keyed options, so A at 0.30 and A+C at 0.1 give 0.30,
    // and C at 0.35 beats it. A negative key r is kept as it is: B's 0.45 is compared with -0.30,
    // not with zero. For the upper group a distractor must pass three tests: B at 0.64 beats the
    // key's 0.36 and the 0.25 minimum, but the lower group's 0.82 is higher, so nothing is
    // flagged. Equal shares of 0.30 fail as well, because that comparison is strict.
    const Case cases[] = {
        {"working distractors",
         {option("A", 0.6, 0.30, true, 0.8), option("B", 0.2, -0.2, false, 0.1), option("C", 0.2, -0.1, false, 0.1)},
         {}},
        {"a distractor above the key, chosen by 10%",
         {option("A", 0.7, 0.30, true), option("B", 0.2, -0.2, false), option("C", 0.1, 0.35, false)},
         {{Flag::DistractorOutperformsKey}, {outperforms}}},
        {"the same with 8% is too rare to count",
         {option("A", 0.72, 0.30, true), option("B", 0.2, -0.2, false), option("C", 0.08, 0.35, false)},
         {}},
        {"the best of several key options is the key's r",
         {option("A", 0.3, 0.30, true), option("A+C", 0.3, 0.1, true), option("B", 0.3, -0.2, false),
          option("C", 0.1, 0.35, false)},
         {{Flag::DistractorOutperformsKey}, {outperforms}}},
        {"the strongest students prefer a distractor",
         {option("A", 0.5, 0.20, true, 0.20, 0.10), option("B", 0.5, 0.10, false, 0.30, 0.25)},
         {{Flag::KeyUnderperforms},
          {"the strongest students chose option B more often than the key (30% against 20%). That split is the "
           "signature of two defensible readings."}}},
        {"a mis-keyed item: B draws 82% of the upper group and 27% of the lower",
         {option("A", 0.3, -0.30, true, 0.09, 0.55), option("B", 0.55, 0.45, false, 0.82, 0.27),
          option("C", 0.15, -0.35, false, 0.09, 0.18)},
         {{Flag::DistractorOutperformsKey, Flag::KeyUnderperforms},
          {"option B correlates with overall performance better than the key does (r = 0.45 against -0.30), and "
           "55% chose it. Either it is the better answer or the stem admits it.",
           "the strongest students chose option B more often than the key (82% against 9%). That split is the "
           "signature of two defensible readings."}}},
        {"a hard item's popular wrong answer draws the lower group even more",
         {option("A", 0.1, 0.35, true, 0.36, 0.0), option("B", 0.75, -0.20, false, 0.64, 0.82),
          option("C", 0.15, -0.10, false, 0.0, 0.18)},
         {}},
        {"a distractor that draws both groups alike",
         {option("A", 0.5, 0.20, true, 0.20, 0.10), option("B", 0.5, 0.10, false, 0.30, 0.30)},
         {}},
        {"an upper share below 25% never counts",
         {option("A", 0.5, 0.20, true, 0.20, 0.10), option("B", 0.5, 0.10, false, 0.24, 0.10)},
         {}},
        {"no group shares, no comparison",
         {option("A", 0.5, 0.20, true), option("B", 0.5, 0.10, false, 0.30, 0.10)},
         {}},
        {"two weak distractors: one flag, two notes",
         {option("A", 0.9, 0.30, true), option("B", 0.05, -0.2, false), option("C", 0.05, -0.1, false),
          option("D", 0.1, -0.1, false)},
         {{Flag::NonfunctioningDistractor},
          {"option B was chosen by 5% of students, so it is not doing any work. Replace it with a plausible error "
           "students actually make.",
           "option C was chosen by 5% of students, so it is not doing any work. Replace it with a plausible error "
           "students actually make."}}},
        {"partial credit on distractors",
         {option("A", 0.5, 0.30, true), option("B", 0.25, -0.2, false, std::nullopt, std::nullopt, 0.5),
          option("C", 0.25, -0.1, false, std::nullopt, std::nullopt, 1.0)},
         {{Flag::Ambiguous},
          {"partial credit was awarded at grading time to B (50%), C (100%), which records a decision that the item "
           "admitted more than one reading. Rewrite the stem rather than re-deciding this every term."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The item's own p of 0.6 and r of 0.3 trigger neither the correlation nor the difficulty
        // check, so whatever is found comes from the options.
        expect_findings(question(0.6, 0.3, c.options), c.expected);
    }
}

TEST(ClassicalChecks, RapidGuessing) {
    const std::string note =
        "20% of responses arrived in under five seconds, which is faster than the stem can be read. That is "
        "usually about the item's position on the form or time pressure, not the item.";
    // Builds the times as fast ones first, then slow ones at 30 seconds, then untimed ones left as
    // nullopt. The order has no effect, since the check just counts.
    auto answers = [](size_t fast, size_t slow, size_t untimed, double fast_seconds) {
        std::vector<std::optional<double>> out;
        for (size_t i = 0; i < fast + slow + untimed; ++i) {
            std::optional<double> seconds;
            if (i < fast) {
                seconds = fast_seconds;
            } else if (i < fast + slow) {
                seconds = 30.0;
            }
            out.push_back(seconds);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::optional<double>> answers;
        Expected expected;
    };
    // Untimed responses stay out of the denominator: 4 rapid of 20 timed is 20% and is flagged,
    // whereas counting the 7 untimed ones would give 4 of 27, just under the 15% limit. Both
    // limits are strict, so a time of 5.0 is not rapid and 3 of 20 is not too many.
    const Case cases[] = {
        {"four timed responses are too few", answers(4, 0, 10, 1.0), {}},
        {"4 of 20 under five seconds", answers(4, 16, 7, 4.9), {{Flag::HighRapidGuess}, {note}}},
        {"exactly five seconds is not rapid", answers(4, 16, 0, 5.0), {}},
        {"3 of 20 is 15%, not above it", answers(3, 17, 0, 1.0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_findings(question(0.6, 0.3), c.expected, c.answers);
    }
}

TEST(ClassicalChecks, DesignAgainstObservation) {
    const std::string difficulty =
        "you expected about 80% correct and observed 50%. Worth knowing whether your model of the students or the "
        "item is off.";
    const std::string discrimination = "you expected moderate discrimination (0.15 to 0.40) and observed 0.45.";
    // An argument left as nullopt switches off its half of the design check, so difficulty and
    // discrimination can be tested apart.
    auto design = [](std::optional<double> p, std::optional<Discrimination> r) {
        model::item::Design out;
        out.expected_difficulty = p;
        out.expected_discrimination = r;
        return out;
    };
    struct Case {
        const char* name;
        model::item::Design design;
        std::optional<double> r;
        Expected expected;
    };
    // Observed p is 0.5 throughout, so expecting 0.8 is off by 0.30 and exceeds the tolerance,
    // while 0.7 does not. Band edges count as inside: r 0.3 is accepted for High, whose band
    // starts there. When both halves disagree, the flag is pushed twice and reduced to one, but
    // both notes remain.
    const Case cases[] = {
        {"difficulty off by 0.30", design(0.8, std::nullopt), 0.3, {{Flag::DesignMismatch}, {difficulty}}},
        {"difficulty off by 0.20", design(0.7, std::nullopt), 0.3, {}},
        {"discrimination above its band",
         design(std::nullopt, Discrimination::Moderate),
         0.45,
         {{Flag::DesignMismatch}, {discrimination}}},
        {"both: the flag once",
         design(0.8, Discrimination::Moderate),
         0.45,
         {{Flag::DesignMismatch}, {difficulty, discrimination}}},
        {"inside the high band", design(std::nullopt, Discrimination::High), 0.3, {}},
        {"inside the low band", design(std::nullopt, Discrimination::Low), 0.18, {}},
        {"no point-biserial, no discrimination check",
         design(std::nullopt, Discrimination::High),
         std::nullopt,
         {{}, {kRestAlike}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_findings(question(0.5, c.r), c.expected, {}, &c.design);
    }
}

TEST(ClassicalChecks, FlagsInEnumerationOrderNotesInCheckOrder) {
    // Too easy (check 4) and a negative r (check 2) and an outperforming distractor (check 6).
    ItemAnalysis item = question(0.96, -0.3, {option("A", 0.85, -0.3, true), option("B", 0.15, 0.3, false)});
    model::item::Design design;
    design.expected_difficulty = 0.5;
    core::check(item, {}, 10, ClassicalOptions{}, &design);
    // The checks push TooEasy before DistractorOutperformsKey; the final sort swaps them. The
    // notes are not sorted along, so a note's index says nothing about which flag it belongs to.
    EXPECT_EQ(item.flags, (std::vector<Flag>{Flag::NegativeDiscrimination, Flag::DistractorOutperformsKey,
                                             Flag::TooEasy, Flag::DesignMismatch}));
    // An ASSERT rather than an EXPECT, because it ends the test on a wrong count before the
    // indexing below could read past the end.
    ASSERT_EQ(item.notes.size(), 4u);
    EXPECT_TRUE(item.notes[0].starts_with("students who did better"));
    EXPECT_TRUE(item.notes[1].starts_with("96% answered correctly"));
    EXPECT_TRUE(item.notes[2].starts_with("option B correlates"));
    EXPECT_TRUE(item.notes[3].starts_with("you expected about 50%"));
}

}  // namespace
}  // namespace quillbrook::analysis::classical
