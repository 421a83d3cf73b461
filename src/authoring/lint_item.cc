// The checks of one item: the wording of its stem, its options as a set of choices a test-wise
// student could exploit, the authoring records a reviewed item should carry, and the distance
// between what the author predicted and what calibration observed. Checks run in a fixed order and
// their findings come back in the order raised.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "authoring/lint.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::authoring::lint {

namespace {

using model::item::Choice;
using model::item::Item;
using model::taxonomy::Discrimination;
using model::taxonomy::Format;
using model::taxonomy::Status;
using util::num::fixed;

// Tried in table order, so a stem holding several of these words is reported for the one listed
// earliest here, not the one it uses first. Entries must stay lower case, because they are matched
// against lowered text and upper-cased separately for the emphasis test.
constexpr std::array<std::string_view, 6> kNegations = {"not", "except", "least", "never", "incorrect", "false"};
constexpr std::array<std::string_view, 10> kVague = {"often", "usually", "generally", "sometimes",  "may",
                                                     "might", "several", "many",      "frequently", "typically"};
// Searched for anywhere in the lowered stem, so a phrase still matches when more text follows it,
// as in "which of the following statements is correct about rubisco?".
constexpr std::array<std::string_view, 3> kUnfocused = {"which of the following is true", "which statement is true",
                                                        "which of the following statements is correct"};
// Matched as prefixes, so "all of the above." and "none of the above are true" both count.
constexpr std::array<std::string_view, 3> kAboveStarts = {"all of the above", "none of the above", "both a and b"};
// Matched against the whole option text, because these phrases also begin ordinary answers: "a and
// b" counts, "a and b only" does not.
constexpr std::array<std::string_view, 3> kAboveWhole = {"none of these", "all of these", "a and b"};
// Matched as substrings. The trailing space in some entries keeps "every " from matching
// "everyone", and it also means that an option consisting of just "all" does not match, since the
// text has been trimmed. The order decides which word is reported.
constexpr std::array<std::string_view, 6> kAbsolutes = {"always", "never", "all ", "none ", "every ", "no exceptions"};

// Expected point-biserial band per expected discrimination, indexed by Discrimination.
struct Band {
    double lower;
    double upper;
};
constexpr std::array<Band, 3> kBands = {{{-1.0, 0.2}, {0.15, 0.4}, {0.3, 1.0}}};

// Changes a to z and leaves every other byte as it is, which is enough for the ASCII words of
// kNegations.
std::string upper_ascii(std::string_view word) {
    std::string out(word);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return out;
}

// Counts the changes from white space to anything else, so runs of spaces add nothing and an empty
// text gives 0. Punctuation does not split: "cat-dog" is one word, and a dash standing alone
// between spaces is one too.
size_t count_words(std::string_view text) {
    size_t words = 0;
    bool in_word = false;
    // ASCII text needs no decoding, so its bytes can be classified directly. Both branches use the
    // same in-word state and differ in the white space they recognise.
    if (util::text::is_ascii(text)) {
        for (char c : text) {
            if (util::text::is_ascii_white_space(static_cast<unsigned char>(c))) {
                in_word = false;
            } else if (!in_word) {
                in_word = true;
                ++words;
            }
        }
        return words;
    }
    for (char32_t c : util::text::decode(text)) {
        if (util::text::is_white_space(c)) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
        }
    }
    return words;
}

// A question mark counts anywhere, so "Why? Explain it" sets a task, while a colon or a blank of
// three underscores counts at the very end alone. The stem must therefore arrive trimmed, or a
// trailing space would hide the ending.
bool sets_task(std::string_view stem) {
    return stem.find('?') != std::string_view::npos || stem.ends_with(':') || stem.ends_with("___");
}

// Whether one of the runs (word_runs of a lower-cased text) is the word: a whole word of the text,
// without walking the text again.
bool has_word(const std::vector<std::string_view>& runs, std::string_view word) {
    return std::find(runs.begin(), runs.end(), word) != runs.end();
}

// The first negation word that the stem uses without emphasis, if any. `runs` are the words of
// `lowered`.
std::optional<std::string_view> bare_negation(std::string_view trimmed, std::string_view lowered,
                                              const std::vector<std::string_view>& runs) {
    // An emphasised word does not end the search: "*not* and never" passes over `not` and returns
    // `never`. The returned view points into the static table, so it stays valid after the call.
    for (std::string_view word : kNegations) {
        if (!has_word(runs, word)) {
            continue;
        }
        // Capitals count as emphasis. This needs the stem in its original case, which is why
        // `trimmed` is passed beside `lowered`. It is a substring search, so the capitals may also
        // sit inside a longer word.
        if (trimmed.find(upper_ascii(word)) != std::string_view::npos) {
            continue;
        }
        // One marker on each side is enough to cover bold as well, because `**not**` contains
        // `*not*`. Searching the lowered stem accepts the marked word in mixed case, such as
        // `*Not*`.
        std::string starred = fmt::format("*{}*", word);
        std::string underscored = fmt::format("_{}_", word);
        if (lowered.find(starred) != std::string::npos || lowered.find(underscored) != std::string::npos) {
            continue;
        }
        return word;
    }
    return std::nullopt;
}

// Expects text already trimmed and lower-cased; a leading space would defeat both the prefix test
// and the whole-text test.
bool is_all_of_the_above(std::string_view lowered) {
    for (std::string_view start : kAboveStarts) {
        if (lowered.starts_with(start)) {
            return true;
        }
    }
    return std::find(kAboveWhole.begin(), kAboveWhole.end(), lowered) != kAboveWhole.end();
}

// Gathers the findings of one item and stamps each with the item's id and the severity its rule is
// raised at, so that the checks supply just a rule and a message.
struct Collector {
    // A reference, so the id it is bound to must outlive the collector.
    const std::string& item;
    std::vector<Finding> findings;

    void raise(Rule rule, std::string message) {
        findings.push_back(Finding{item, std::move(message), finding_severity(rule), rule});
    }
};

void check_stem(Collector& out, const Item& item, const LintThresholds& thresholds) {
    const std::string_view trimmed = util::text::trim(item.stem);
    const std::string lowered = util::text::to_lower(trimmed);
    // The stem is cut into words once for all the negation and vague-word tests.
    const std::vector<std::string_view> runs = word_runs(lowered);

    if (!sets_task(trimmed)) {
        out.raise(Rule::ClarityNoTask,
                  "the stem neither asks a question nor sets up a completion; a student has to infer what is being "
                  "asked");
    }
    // Strictly above the limit: a stem of exactly stem_word_limit words passes.
    if (size_t words = count_words(trimmed); words > thresholds.stem_word_limit) {
        out.raise(Rule::ClarityStemLength,
                  fmt::format("the stem runs {} words; consider moving background into a shared stimulus", words));
    }
    if (auto word = bare_negation(trimmed, lowered, runs)) {
        out.raise(Rule::ClarityNegation,
                  fmt::format("the stem turns on `{}` without emphasis; students skim past it. Write it as `{}` or "
                              "bold it.",
                              *word, upper_ascii(*word)));
    }
    // At most one finding per stem, for the first match in table order. "Why do many cells often
    // divide?" is reported for `often`, which the table lists before `many`.
    for (std::string_view word : kVague) {
        if (has_word(runs, word)) {
            out.raise(
                Rule::ClarityVague,
                fmt::format("`{}` in the stem can make more than one option defensible; pin the condition down", word));
            break;
        }
    }
    for (std::string_view phrase : kUnfocused) {
        if (lowered.find(phrase) != std::string::npos) {
            out.raise(Rule::ClarityUnfocused,
                      "an unfocused `which is true` stem tests scanning rather than a single idea; name the concept "
                      "the item is about");
            break;
        }
    }
    // The comparison uses the unrounded grade while the message rounds it, so a grade of 19.61 is
    // reported as 20.
    if (double grade = flesch_kincaid_grade(trimmed); grade > thresholds.reading_grade) {
        out.raise(Rule::ClarityReadingLoad,
                  fmt::format("stem reads at about grade {}; long sentences add reading load that is not part of "
                              "what you are measuring",
                              fixed(grade, 0)));
    }
}

// `lengths` runs parallel to item.options and holds character counts of the trimmed texts, so
// multi-byte letters and outer spaces do not distort the ratios.
void check_lengths(Collector& out, const Item& item, const std::vector<size_t>& lengths,
                   const LintThresholds& thresholds) {
    size_t key_length = 0;
    size_t keys = 0;
    size_t distractor_sum = 0;
    size_t distractors = 0;
    for (size_t i = 0; i < item.options.size(); ++i) {
        if (item.options[i].correct) {
            // With several keys the longest stands for them, since one conspicuous key is already
            // a cue.
            key_length = std::max(key_length, lengths[i]);
            ++keys;
        } else {
            distractor_sum += lengths[i];
            ++distractors;
        }
    }
    // Without a key there is nothing to compare, and without a distractor the mean would divide by
    // zero.
    if (keys > 0 && distractors > 0) {
        double mean = static_cast<double>(distractor_sum) / static_cast<double>(distractors);
        // When each distractor is blank the mean is 0 and the ratio has no meaning, so no finding
        // is raised.
        if (mean > 0.0) {
            double ratio = static_cast<double>(key_length) / mean;
            // Reaching the threshold is enough. A key of 15 characters against distractors
            // averaging 10 gives 1.5, which fires at a limit of 1.5; 14 characters give 1.4 and do
            // not.
            if (ratio >= thresholds.key_length_ratio) {
                out.raise(Rule::CueKeyLongest,
                          fmt::format("the key is {}x the average distractor length ({} vs {} characters); a "
                                      "test-wise student can pick it without knowing the content",
                                      fixed(ratio, 1), fixed(static_cast<double>(key_length), 0), fixed(mean, 0)));
            }
        }
    }
    // On an empty range minmax_element returns end iterators, which must not be dereferenced.
    if (!lengths.empty()) {
        auto [shortest, longest] = std::minmax_element(lengths.begin(), lengths.end());
        // An empty text counts as one character, so the ratio is always defined.
        size_t low = std::max<size_t>(*shortest, 1);
        size_t high = std::max<size_t>(*longest, 1);
        // Lengths 4 and 12 give 3.0, while 4 and 11 give 2.75. The message prints the raised
        // lengths, so a blank option beside one of three characters reads "1 to 3".
        if (static_cast<double>(high) / static_cast<double>(low) >= thresholds.option_length_ratio) {
            out.raise(Rule::CueUnevenLength,
                      fmt::format("option lengths run {} to {} characters; even them out", low, high));
        }
    }
}

// `lowered` must hold the trimmed, lower-cased text of each option at the option's own index. The
// first pass looks at options singly, the second at pairs, so pair findings follow the single
// ones.
void check_options(Collector& out, const Item& item, const std::vector<std::string>& lowered, const ItemWords& words,
                   const LintThresholds& thresholds) {
    const auto& options = item.options;
    for (size_t i = 0; i < options.size(); ++i) {
        const Choice& option = options[i];
        // Keys are tested as well as distractors, and the message quotes the text in its original
        // case.
        if (is_all_of_the_above(lowered[i])) {
            out.raise(Rule::CueAllOfTheAbove,
                      fmt::format("option {} is `{}`; partial knowledge answers it and shuffling answers in Canvas "
                                  "breaks it",
                                  option.id, util::text::trim(option.text)));
        }
        if (!option.correct) {
            for (std::string_view absolute : kAbsolutes) {
                if (lowered[i].find(absolute) != std::string::npos) {
                    // The space kept in the table for matching is dropped for display, so "all "
                    // is shown as `all`.
                    std::string_view shown =
                        absolute.ends_with(' ') ? absolute.substr(0, absolute.size() - 1) : absolute;
                    out.raise(Rule::CueAbsolute,
                              fmt::format("distractor {} is phrased absolutely (`{}`); students discard absolutes "
                                          "on principle",
                                          option.id, shown));
                    // One finding per distractor, even when it holds several absolutes.
                    break;
                }
            }
        }
    }

    // The comparison is between the words of the lower-cased, trimmed texts. For an ASCII text those
    // are the item's word list of the option; otherwise lower-casing the whole text can differ from
    // lower-casing each word (a final sigma, for one), so the list is built from the lowered text,
    // lazily, only for pairs that reach the similarity test.
    std::vector<std::optional<WordList>> lists(options.size());
    // Returns references, and the similarity test holds two of them at once. That works because
    // `lists` has its full size from the start: filling one slot never moves another.
    auto set_of = [&](size_t i) -> const WordList& {
        if (i < words.options.size() && util::text::is_ascii(options[i].text)) {
            return words.options[i];
        }
        if (!lists[i]) {
            lists[i] = word_list(lowered[i]);
        }
        return *lists[i];
    };
    for (size_t i = 0; i < options.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares an option with itself.
        for (size_t j = i + 1; j < options.size(); ++j) {
            const std::string& a = lowered[i];
            const std::string& b = lowered[j];
            // An empty string is found inside every string, so a blank option would otherwise
            // count as contained in each of the others.
            if (a.empty() || b.empty()) {
                continue;
            }
            // Equal texts contain each other, so they skip the overlap test and go on to the
            // similarity test, which describes them better.
            if (a != b) {
                if (a.find(b) != std::string::npos) {
                    out.raise(Rule::CueOverlap, fmt::format("option {} contains option {}; one cannot be right "
                                                            "without the other",
                                                            options[i].id, options[j].id));
                    // A pair reported as overlapping is not measured for similarity too, so it
                    // gets one finding at most.
                    continue;
                }
                if (b.find(a) != std::string::npos) {
                    out.raise(Rule::CueOverlap, fmt::format("option {} contains option {}; one cannot be right "
                                                            "without the other",
                                                            options[j].id, options[i].id));
                    continue;
                }
            }
            // Equal texts can still score 0: two options reading "42" yield no words long enough
            // for the lists, and two empty lists count as unlike.
            double sim = list_similarity(set_of(i), set_of(j));
            if (sim >= thresholds.option_similarity) {
                out.raise(Rule::CueNearDuplicate,
                          fmt::format("options {} and {} are {}% the same; they are not two distinct ideas",
                                      options[i].id, options[j].id, fixed(sim * 100.0, 0)));
            }
        }
    }
}

void check_records(Collector& out, const Item& item) {
    // Drafts and items in other states are exempt, since their records may still be incomplete.
    if (item.status == Status::InReview || item.status == Status::Approved) {
        for (const Choice& option : item.options) {
            // Presence is what counts: an empty string in `misconception` satisfies this test. The
            // three tests in this loop are independent, so one distractor can raise three
            // findings.
            if (!option.correct && !option.misconception && !option.error_type) {
                out.raise(Rule::CompleteDistractorDesign,
                          fmt::format("distractor {} names no misconception or error_type; if you cannot say what "
                                      "mistake it captures, it is filler and its selection rate will tell you nothing",
                                      option.id));
            }
            if (!option.correct && !option.explanation) {
                out.raise(Rule::CompleteDistractorExplanation,
                          fmt::format("distractor {} has no explanation", option.id));
            }
            // Unlike the two tests above, this one covers the key too. Any one of the three texts
            // is enough.
            if (!option.feedback_student && !option.misconception && !option.explanation) {
                out.raise(Rule::CompleteStudentFeedback,
                          fmt::format("option {} carries no text a post-exam report could show a student who chose it",
                                      option.id));
            }
        }
    }
    // Outside the status test, so assets are checked in drafts as well.
    for (const auto& asset : item.assets) {
        if (!asset.alt || util::text::is_blank(*asset.alt)) {
            out.raise(Rule::CompleteAltText, fmt::format("asset `{}` has no alt text", asset.path));
        }
    }
}

// The three tests are independent, and one item can raise all of them.
void check_policy(Collector& out, const Item& item, const model::catalog::Catalog& catalog) {
    const unsigned level = item.level.number();
    if (item.format == Format::TrueFalse && level >= 4) {
        out.raise(Rule::CompleteFormatLevel,
                  fmt::format("true/false at level {} gives a 50% floor and little diagnostic signal", level));
    }
    const auto& reserved = catalog.course.policy.bonus_levels;
    if (!item.bonus && std::find(reserved.begin(), reserved.end(), item.level) != reserved.end()) {
        out.raise(Rule::CompleteBonusPolicy,
                  fmt::format("the course policy reserves level {} for bonus items, but this one is scored", level));
    }
    // An absent expectation compares unequal to Low, so it raises nothing.
    if (item.design && item.design->expected_discrimination == Discrimination::Low && level >= 3) {
        out.raise(Rule::CompleteDesignConflict,
                  fmt::format("a level {} item expected to discriminate poorly is doing the work of a level 1 anchor; "
                              "check the level or the expectation",
                              level));
    }
}

void check_evidence(Collector& out, const Item& item, const LintThresholds& thresholds) {
    // Needs a stored fingerprint; a calibration without one cannot be judged. This comes before
    // the early return below because staleness does not depend on a design record. A stale
    // calibration is still compared with the predictions afterwards.
    if (item.calibration && item.calibration->fingerprint && *item.calibration->fingerprint != item.fingerprint()) {
        out.raise(Rule::EvidenceStale,
                  "the item was edited after it was calibrated, so its statistics and IRT parameters describe a "
                  "question you no longer ask");
    }
    if (!item.design || !item.calibration) {
        return;
    }
    const auto& design = *item.design;
    const auto& calibration = *item.calibration;
    // Both values are fractions from 0 to 1, and a gap equal to the threshold fires: predicted
    // 0.75 against observed 0.5 is a gap of 0.25.
    if (design.expected_difficulty && calibration.p_value &&
        std::abs(*design.expected_difficulty - *calibration.p_value) >= thresholds.difficulty_gap) {
        out.raise(Rule::EvidenceDifficulty,
                  fmt::format("you predicted {}% correct and observed {}%; either the cohort or the item is not what "
                              "you thought",
                              fixed(*design.expected_difficulty * 100.0, 0), fixed(*calibration.p_value * 100.0, 0)));
    }
    if (design.expected_discrimination && calibration.point_biserial) {
        const Band band = kBands[static_cast<size_t>(*design.expected_discrimination)];
        const double observed = *calibration.point_biserial;
        // Both bounds belong to the band, so an observed 0.4 still fits Moderate and 0.41 does
        // not.
        if (observed < band.lower || observed > band.upper) {
            out.raise(Rule::EvidenceDiscrimination,
                      fmt::format("expected {} discrimination (roughly {} to {}) but observed a point-biserial of {}",
                                  model::taxonomy::capitalized_name(*design.expected_discrimination),
                                  fixed(band.lower, 2), fixed(band.upper, 2), fixed(observed, 2)));
        }
    }
}

}  // namespace

// `words` must have been built from this same item, with its options in the same order, because
// check_options reads its lists by option index.
std::vector<Finding> lint_item(const model::catalog::Entry& entry, const model::catalog::Catalog& catalog,
                               const LintThresholds& thresholds, const ItemWords& words) {
    const Item& item = entry.item;
    Collector out{entry.global_id, {}};

    check_stem(out, item, thresholds);

    // Both vectors are filled in one pass over the options and share their indexes. Trimming here
    // once means that the later checks can compare texts without considering outer spaces.
    std::vector<size_t> lengths;
    std::vector<std::string> lowered;
    lengths.reserve(item.options.size());
    lowered.reserve(item.options.size());
    for (const Choice& option : item.options) {
        std::string_view trimmed = util::text::trim(option.text);
        lengths.push_back(util::text::char_count(trimmed));
        lowered.push_back(util::text::to_lower(trimmed));
    }
    check_lengths(out, item, lengths, thresholds);
    // Placed between the length and option checks, which fixes where its finding appears in the
    // result.
    if (auto word = repeated_cue_word(item, words)) {
        out.raise(Rule::CueWordRepeat,
                  fmt::format("`{}` appears in the stem and in the key but in no distractor; the echo points at the "
                              "answer",
                              *word));
    }
    check_options(out, item, lowered, words, thresholds);
    check_records(out, item);
    check_policy(out, item, catalog);
    check_evidence(out, item, thresholds);
    // `findings` is a member rather than a local variable, so a plain return would copy it; the
    // move avoids that.
    return std::move(out.findings);
}

}  // namespace quillbrook::authoring::lint
