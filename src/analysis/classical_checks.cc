// The checks of one analysed question, in their fixed order, each adding a flag and a note written
// for the instructor. Absent values never take part in a comparison.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/classical_core.h"
#include "util/num.h"

namespace quillbrook::analysis::classical::core {

namespace {

using model::taxonomy::Discrimination;
using model::taxonomy::Flag;

// Least share of a distractor that may outperform the key.
constexpr double kOutperformShare = 0.10;
// Least upper-group share of a distractor that may beat the key there.
constexpr double kUpperShare = 0.25;
// The rapid-guess rule: responses faster than this many seconds, in a greater share than
// kRapidShare of at least kRapidMinimum timed responses.
constexpr double kRapidSeconds = 5.0;
constexpr double kRapidShare = 0.15;
constexpr size_t kRapidMinimum = 5;

struct Band {
    double lowest;
    double highest;
};

Band band_of(Discrimination expected) {
    switch (expected) {
        case Discrimination::Low:
            return {-1.0, 0.2};
        case Discrimination::Moderate:
            return {0.15, 0.4};
        case Discrimination::High:
            break;
    }
    return {0.3, 1.0};
}

std::string two(double value) {
    return util::num::fixed(value, 2);
}
std::string percent(double share) {
    return util::num::fixed(share * 100.0, 0);
}

struct Findings {
    ItemAnalysis& item;

    void add(Flag flag, std::string note) {
        item.flags.push_back(flag);
        item.notes.push_back(std::move(note));
    }
};

// Why a question has no point-biserial, said plainly: the no-variance note only when every examinee
// really got it right, or every one got it wrong, and says they responded alike only when they did.
std::string why_no_correlation(const ItemAnalysis& item, size_t questions, bool alike) {
    if (item.examinees < 2) {
        return "there is only one examinee, so no correlation can be computed.";
    }
    // The scored values are 0 and 1, so p is exactly 0 or 1 when they are all the same.
    if (item.p_value == 0.0 || item.p_value == 1.0) {
        if (!alike) {
            return fmt::format(
                "{} student answered this item correctly, so it has no variance and no correlation "
                "can be computed.",
                item.p_value == 1.0 ? "every" : "no");
        }
        return "every student responded the same way, so this item has no variance and no correlation can be "
               "computed.";
    }
    if (questions < 2) {
        return "this is the only scored item, so there is no rest of the test to correlate it with.";
    }
    return "every student scored the same on the rest of the test, so no correlation can be computed.";
}

void check_correlation(Findings& found, const ClassicalOptions& options, size_t questions, bool alike) {
    const auto& r = found.item.point_biserial;
    if (!r) {
        found.item.notes.push_back(why_no_correlation(found.item, questions, alike));
    } else if (*r < options.negative_r) {
        found.add(Flag::NegativeDiscrimination,
                  fmt::format("students who did better overall did worse on this item (r = {}). Check the key "
                              "before anything else.",
                              two(*r)));
    } else if (*r < options.low_r) {
        found.add(Flag::LowDiscrimination,
                  *r < 0.0
                      ? fmt::format("this item did not separate stronger from weaker students (r = {}, which "
                                    "is indistinguishable from zero at this sample size).",
                                    two(*r))
                      : fmt::format("this item barely separates stronger from weaker students (r = {}).", two(*r)));
    }
}

void check_difficulty(Findings& found, const ClassicalOptions& options) {
    const ItemAnalysis& item = found.item;
    if (item.p_value > options.too_easy_p) {
        found.add(Flag::TooEasy, fmt::format("{}% answered correctly. Fine as an opening anchor, but it carries "
                                             "little information about who knows what.",
                                             percent(item.p_value)));
    }
    if (item.p_value < options.too_hard_p && (!item.point_biserial || *item.point_biserial < options.low_r)) {
        found.add(Flag::TooHard,
                  fmt::format("only {}% answered correctly, and the item did not separate students. That pattern "
                              "usually means the stem is unclear or a prerequisite is missing, not that the "
                              "content is hard.",
                              percent(item.p_value)));
    }
}

void check_distractors(Findings& found, const ClassicalOptions& options) {
    // The key's figures come from keyed options, never from a whole selection; a selection is
    // no distractor either, so every distractor flag names one option.
    std::optional<double> key_r;
    std::optional<double> key_upper;
    for (const auto& [label, option] : found.item.options) {
        if (!option.is_key || option.selection) {
            continue;
        }
        if (option.point_biserial) {
            key_r = std::max(key_r.value_or(*option.point_biserial), *option.point_biserial);
        }
        if (option.upper_share) {
            key_upper = std::max(key_upper.value_or(*option.upper_share), *option.upper_share);
        }
    }
    for (const auto& [label, option] : found.item.options) {
        if (option.is_key || option.selection) {
            continue;
        }
        if (option.point_biserial && key_r && *option.point_biserial > *key_r && option.share >= kOutperformShare) {
            found.add(Flag::DistractorOutperformsKey,
                      fmt::format("option {} correlates with overall performance better than the key does (r = {} "
                                  "against {}), and {}% chose it. Either it is the better answer or the stem admits "
                                  "it.",
                                  label, two(*option.point_biserial), two(*key_r), percent(option.share)));
        }
        // A distractor that wins the upper group only flags the key when it draws the upper group more
        // than the lower one: a popular wrong answer that the weaker students choose even more often is
        // just a hard item's usual error, not a second reading.
        if (option.upper_share && key_upper && *option.upper_share >= kUpperShare && *option.upper_share > *key_upper &&
            option.lower_share && *option.upper_share > *option.lower_share) {
            found.add(Flag::KeyUnderperforms,
                      fmt::format("the strongest students chose option {} more often than the key ({}% against {}%). "
                                  "That split is the signature of two defensible readings.",
                                  label, percent(*option.upper_share), percent(*key_upper)));
        }
        if (option.share <= options.dead_share) {
            found.add(Flag::NonfunctioningDistractor,
                      fmt::format("option {} was chosen by {}% of students, so it is not doing any work. Replace it "
                                  "with a plausible error students actually make.",
                                  label, percent(option.share)));
        }
    }
}

void check_partial_credit(Findings& found) {
    // An option of a multiple-response question shares the credit of every selection that ticked
    // it, so its mean credit says nothing about a second reading.
    if (found.item.multiple_response) {
        return;
    }
    std::vector<std::string> credited;
    for (const auto& [label, option] : found.item.options) {
        if (!option.is_key && option.mean_credit > 0.0 && option.count > 0) {
            credited.push_back(fmt::format("{} ({}%)", label, percent(option.mean_credit)));
        }
    }
    if (!credited.empty()) {
        found.add(Flag::Ambiguous,
                  fmt::format("partial credit was awarded at grading time to {}, which records a decision that the "
                              "item admitted more than one reading. Rewrite the stem rather than re-deciding this "
                              "every term.",
                              fmt::join(credited, ", ")));
    }
}

void check_rapid_guessing(Findings& found, std::span<const std::optional<double>> seconds) {
    size_t timed = 0;
    size_t rapid = 0;
    for (const std::optional<double>& time : seconds) {
        if (time) {
            ++timed;
            rapid += *time < kRapidSeconds ? 1 : 0;
        }
    }
    if (timed < kRapidMinimum) {
        return;
    }
    const double share = static_cast<double>(rapid) / static_cast<double>(timed);
    if (share > kRapidShare) {
        found.add(Flag::HighRapidGuess,
                  fmt::format("{}% of responses arrived in under five seconds, which is faster than the stem can be "
                              "read. That is usually about the item's position on the form or time pressure, not "
                              "the item.",
                              percent(share)));
    }
}

void check_design(Findings& found, const ClassicalOptions& options, const model::item::Design& design) {
    const ItemAnalysis& item = found.item;
    if (design.expected_difficulty && std::abs(*design.expected_difficulty - item.p_value) > options.design_tolerance) {
        found.add(Flag::DesignMismatch,
                  fmt::format("you expected about {}% correct and observed {}%. Worth knowing whether your model of "
                              "the students or the item is off.",
                              percent(*design.expected_difficulty), percent(item.p_value)));
    }
    if (design.expected_discrimination && item.point_biserial) {
        const Band band = band_of(*design.expected_discrimination);
        const double r = *item.point_biserial;
        if (r < band.lowest || r > band.highest) {
            found.add(Flag::DesignMismatch, fmt::format("you expected {} discrimination ({} to {}) and observed {}.",
                                                        model::taxonomy::name(*design.expected_discrimination),
                                                        two(band.lowest), two(band.highest), two(r)));
        }
    }
}

}  // namespace

void check(ItemAnalysis& item, std::span<const std::optional<double>> seconds, size_t questions,
           const ClassicalOptions& options, const model::item::Design* design, const Responded& responded) {
    Findings found{item};
    // Without a known correctness the p-value is no measure of anything: the checks built on it
    // (and on the correlation it leaves absent) give way to one note.
    if (responded.correctness_unknown) {
        item.notes.emplace_back(
            "the correctness of this item's responses is unknown (it may be worth no points), so its p-value says "
            "nothing about how hard it is and no correlation can be computed.");
    } else {
        check_correlation(found, options, questions, responded.alike);
        check_difficulty(found, options);
    }
    check_distractors(found, options);
    check_partial_credit(found);
    check_rapid_guessing(found, seconds);
    if (design != nullptr && !responded.correctness_unknown) {
        check_design(found, options, *design);
    }
    std::sort(item.flags.begin(), item.flags.end());
    item.flags.erase(std::unique(item.flags.begin(), item.flags.end()), item.flags.end());
}

}  // namespace quillbrook::analysis::classical::core
