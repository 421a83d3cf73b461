// Tests of the change lines of one item and of the text of a plan.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/calibrate.h"

namespace quillbrook::analysis::calibrate {
namespace {

using model::item::Calibration;
using model::item::IrtParams;
using model::taxonomy::Flag;
using Lines = std::vector<std::string>;

// An old value that is not a number yields no line in the table below, even though the new 0.5 is
// printable.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// For two present values a line needs both a large enough move and a different printed text.
// 0.7123 to 0.7127 would print as 0.712 and 0.713 but moved only 0.0004, so it gives nothing;
// 0.2216 to 0.2223 moved 0.0007 but prints 0.222 twice, so it gives nothing either.
TEST(CalibrateDiff, OneLineOnlyForANewOrMovedStatistic) {
    struct Case {
        std::optional<double> old;
        std::optional<double> now;
        // Only the lines the call must add; empty means the list stays as it was.
        Lines lines;
    };
    const Case cases[] = {
        {0.7123, 0.7127, {}},
        {0.7120, 0.7130, {"p-value: 0.712 -> 0.713"}},
        {std::nullopt, 0.3119, {"p-value: (none) -> 0.312"}},
        {0.5, std::nullopt, {}},
        {std::nullopt, std::nullopt, {}},
        {kNan, 0.5, {}},
        {0.5, 0.5006, {"p-value: 0.500 -> 0.501"}},
        // Three decimals round the stored value: 0.0625 lies exactly halfway and goes to the even 0.062.
        {0.1, 0.0625, {"p-value: 0.100 -> 0.062"}},
        // Moved by more than 0.0005 but printed alike: no line. Printed differently: a line.
        {0.2216, 0.2223, {}},
        {-0.0004, 0.0004, {}},
        {0.6195, 0.6165, {"p-value: 0.620 -> 0.617"}},
    };
    for (const Case& c : cases) {
        // The list starts with an entry so that the test also proves diff_calibration appends and
        // leaves earlier lines alone.
        Lines lines{"before"};
        diff_calibration("p-value", c.old, c.now, lines);
        Lines expected{"before"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        // An absent value shows as -1 in the failure message, which no row uses as a real value.
        EXPECT_EQ(lines, expected) << c.old.value_or(-1) << " -> " << c.now.value_or(-1);
    }
}

// Builds a calibration with a constant fingerprint, so two blocks differ only in the arguments and
// in what a test sets afterwards. The discrimination index, IRT parameters, administrations and
// option statistics stay at their defaults.
Calibration block(double p, std::optional<double> r, uint64_t n, std::vector<Flag> flags) {
    Calibration c;
    c.p_value = p;
    c.point_biserial = r;
    c.n_examinees = n;
    c.flags = std::move(flags);
    c.fingerprint = "00000000000000aa";
    return c;
}

TEST(CalibrateChangeLines, InTheirFixedOrder) {
    // The flags are passed with too_hard first, yet the expected line names low_discrimination
    // first: the printed order does not follow the order of the vector.
    Calibration now = block(0.6, 0.3119, 12, {Flag::TooHard, Flag::LowDiscrimination});
    now.discrimination_index = 0.25;
    now.irt = IrtParams{model::item::IrtModel::TwoPl, 1.234, -0.5, {}, {}, {}, {}, false};
    // With no old calibration the statistics start from (none) but the examinee count starts from
    // 0, and the fingerprint counts as updated.
    EXPECT_EQ(change_lines(std::nullopt, now), (Lines{
                                                   "p-value: (none) -> 0.600",
                                                   "point-biserial: (none) -> 0.312",
                                                   "discrimination index: (none) -> 0.250",
                                                   "examinees: 0 -> 12",
                                                   "flags added: low_discrimination, too_hard",
                                                   "IRT: (none) -> a 1.23, b -0.50",
                                                   "fingerprint updated to the current item text",
                                               }));

    // Point-biserial, examinees and fingerprint equal those of the new block, so their lines must
    // drop out while the others keep their relative order. The cleared flags are again listed in
    // an order other than the one given here, and low_discrimination, present on both sides, is in
    // neither flag line.
    Calibration old = block(0.4, 0.3119, 12, {Flag::LowDiscrimination, Flag::Ambiguous, Flag::TooEasy});
    old.irt = IrtParams{model::item::IrtModel::TwoPl, 1.0, 0.25, {}, {}, {}, {}, false};
    EXPECT_EQ(change_lines(old, now), (Lines{
                                          "p-value: 0.400 -> 0.600",
                                          "discrimination index: (none) -> 0.250",
                                          "flags added: too_hard",
                                          "flags cleared: too_easy, ambiguous",
                                          "IRT: a 1.00 -> 1.23, b +0.25 -> -0.50",
                                      }));
}

TEST(CalibrateChangeLines, NothingWhenOnlyNoiseMoved) {
    Calibration old = block(0.6, 0.3, 12, {Flag::TooHard});
    old.irt = IrtParams{model::item::IrtModel::TwoPl, 1.0, 0.5, 0.2, 0.1, 0.1, 12, false};
    old.administrations = {"a"};
    Calibration now = block(0.6004, 0.3, 12, {Flag::TooHard});
    // a and b move but still print as 1.00 and 0.50. The five values after them all differ as
    // well, which shows that they do not count towards the IRT line.
    now.irt = IrtParams{model::item::IrtModel::TwoPl, 1.004, 0.496, 0.3, 0.5, 0.5, 13, true};
    now.administrations = {"a", "b"};
    // Administrations and option statistics differ too, and neither has a change line of its own.
    now.option_stats["A"].selection_rate = 0.5;
    EXPECT_EQ(change_lines(old, now), Lines{});

    // A statistic the new block lacks, IRT parameters included, is never reported.
    Calibration lacking = now;
    lacking.point_biserial.reset();
    lacking.irt.reset();
    EXPECT_EQ(change_lines(old, lacking), Lines{});
}

TEST(CalibrateChangeLines, IrtLineOnlyWhenThePrintedValuesDiffer) {
    Calibration old = block(0.6, 0.3, 12, {});
    old.irt = IrtParams{model::item::IrtModel::TwoPl, 1.074, -0.866, {}, {}, {}, {}, false};
    Calibration now = old;
    // a moves by 0.0073 and b by 0.008, yet both print as before.
    now.irt->a = 1.066711;
    now.irt->b = -0.874;
    EXPECT_EQ(change_lines(old, now), Lines{});
    // Now b prints as -0.89, and the line shows both parameters, including the a that reads 1.07
    // on either side.
    now.irt->b = -0.8862;
    EXPECT_EQ(change_lines(old, now), Lines{"IRT: a 1.07 -> 1.07, b -0.87 -> -0.89"});
    // Signs of a b that rounds to zero print alike.
    old.irt->b = -0.004;
    // Copying the whole block back undoes the earlier change to a, so only b can cause a
    // difference.
    now.irt = old.irt;
    now.irt->b = 0.0049;
    EXPECT_EQ(change_lines(old, now), Lines{});
}

TEST(CalibrateChangeLines, FingerprintLineWhenTheOldOneIsMissingOrDiffers) {
    const Calibration now = block(0.6, 0.3, 12, {});
    Calibration by_hand = now;
    // An absent fingerprint must give the same line as a differing one, with nothing else reported
    // because the blocks are otherwise equal.
    by_hand.fingerprint.reset();
    EXPECT_EQ(change_lines(by_hand, now), Lines{"fingerprint updated to the current item text"});
    Calibration edited = now;
    edited.fingerprint = "ffffffffffffffff";
    EXPECT_EQ(change_lines(edited, now), Lines{"fingerprint updated to the current item text"});
}

TEST(CalibrateRender, EmptyPlanSaysSo) {
    Plan plan;
    EXPECT_EQ(plan.render(), "No calibration changes.\n");
    // Untraceable items are no changes: the first sentence stays, and their count and ids follow
    // on a line of their own.
    plan.untraceable = {"X/1/q#3", "b::gone"};
    EXPECT_EQ(plan.render(),
              "No calibration changes.\n"
              "2 analyzed item(s) could not be traced to a bank item and were skipped: X/1/q#3, b::gone\n");
}

// The three changes cover the three headings: new, computed from different text, and the bare id.
// They print in plan order, since b::two comes before b::three, and a blank line follows each one,
// the last included.
TEST(CalibrateRender, WholePlan) {
    Plan plan;
    plan.administrations = {"C/1/a", "C/1/b"};
    plan.warnings = {"first", "second"};
    Change fresh;
    fresh.global_id = "b::one";
    fresh.lines = {"p-value: (none) -> 0.500", "fingerprint updated to the current item text"};
    fresh.is_new = true;
    Change edited;
    edited.global_id = "b::two";
    edited.lines = {"examinees: 3 -> 12"};
    edited.text_changed = true;
    Change plain;
    plain.global_id = "b::three";
    plain.lines = {"flags added: too_easy"};
    plan.changes = {fresh, edited, plain};
    EXPECT_EQ(plan.render(),
              "Pooling 2 administration(s): C/1/a, C/1/b\n"
              "\n"
              "! first\n"
              "! second\n"
              "\n"
              "b::one (new)\n"
              "    p-value: (none) -> 0.500\n"
              "    fingerprint updated to the current item text\n"
              "\n"
              "b::two (previous calibration was computed from different text)\n"
              "    examinees: 3 -> 12\n"
              "\n"
              "b::three\n"
              "    flags added: too_easy\n"
              "\n");
}

}  // namespace
}  // namespace quillbrook::analysis::calibrate
