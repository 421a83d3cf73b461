// Tests of the rule table, the text measures and the per-item rules: for each rule a fixture that
// fires and near misses at its threshold that do not.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "authoring/lint.h"
#include "testing/lint.h"

namespace quillbrook::authoring::lint {
namespace {

using model::item::Item;
using model::taxonomy::CognitiveLevel;
using model::taxonomy::Discrimination;
using model::taxonomy::ErrorType;
using model::taxonomy::Format;
using model::taxonomy::Status;
using quillbrook::testing::lint::choice;
using quillbrook::testing::lint::clean_item;
using quillbrook::testing::lint::contains_word;
using quillbrook::testing::lint::lint_item;
using quillbrook::testing::lint::messages_of;
using quillbrook::testing::lint::similarity;
using quillbrook::testing::lint::word_set;
using quillbrook::testing::lint::WordSet;

// ---- Rule table ------------------------------------------------------------------------------------

TEST(LintRules, TableHoldsEveryRuleInOrder) {
    ASSERT_EQ(rules().size(), rule_count);
    // A row's position must equal its rule's number. The literal numbers below, 0 and 25, also
    // catch an insertion that shifts rules while keeping the table consistent with itself.
    for (size_t i = 0; i < rules().size(); ++i) {
        EXPECT_EQ(number(rules()[i].rule), i);
    }
    EXPECT_EQ(code(Rule::CueKeyLongest), "cue-key-longest");
    EXPECT_EQ(number(Rule::CueKeyLongest), 0);
    EXPECT_EQ(code(Rule::EvidenceDuplicateStem), "evidence-duplicate-stem");
    EXPECT_EQ(number(Rule::EvidenceDuplicateStem), 25);
    EXPECT_EQ(info(Rule::CompleteStudentFeedback).description, "nothing to show a student who chose this option");
    EXPECT_EQ(info(Rule::ClarityUnfocused).description, "the stem asks which statement is true, without a focus");
}

TEST(LintRules, SixRulesRaiseAtAnotherSeverityThanListed) {
    // Collected in table order, so the comparison below pins the order of the rules as well as
    // which ones they are.
    std::vector<Rule> differing;
    for (const RuleInfo& row : rules()) {
        if (row.listed != row.raised) {
            differing.push_back(row.rule);
        }
    }
    EXPECT_EQ(differing,
              (std::vector<Rule>{Rule::CueWordRepeat, Rule::ClarityVague, Rule::CompleteAltText,
                                 Rule::CompleteFormatLevel, Rule::CompleteDesignConflict, Rule::EvidenceDifficulty}));
    // The two spot checks show that the raised severity can differ in either direction: the
    // repeated word drops from High to Medium, the difficulty gap rises from Low to Medium.
    EXPECT_EQ(info(Rule::CueWordRepeat).listed, Severity::High);
    EXPECT_EQ(finding_severity(Rule::CueWordRepeat), Severity::Medium);
    EXPECT_EQ(info(Rule::EvidenceDifficulty).listed, Severity::Low);
    EXPECT_EQ(finding_severity(Rule::EvidenceDifficulty), Severity::Medium);
}

TEST(LintRules, SeverityNamesAndOrder) {
    // Pins the order of the enum values, so that severities can be compared directly.
    EXPECT_LT(Severity::Low, Severity::Medium);
    EXPECT_LT(Severity::Medium, Severity::High);
    EXPECT_EQ(name(Severity::Low), "low");
    EXPECT_EQ(name(Severity::Medium), "medium");
    EXPECT_EQ(name(Severity::High), "high");
}

// ---- Text measures ----------------------------------------------------------------------------------

TEST(LintText, ContainsWholeWordsOnly) {
    // The question is whether a match is bounded by characters that do not belong to a word.
    // "cannot" and "nothing" both contain "not" with a letter on one side, so neither counts.
    EXPECT_TRUE(contains_word("which of these is not a base?", "not"));
    EXPECT_FALSE(contains_word("which cannot be", "not"));
    EXPECT_FALSE(contains_word("nothing at all", "not"));
    EXPECT_TRUE(contains_word("not", "not"));
    EXPECT_FALSE(contains_word("don't stop", "don"));  // the apostrophe joins the word
    EXPECT_TRUE(contains_word("don't stop", "don't"));
    EXPECT_TRUE(contains_word("(never)", "never"));
    EXPECT_FALSE(contains_word("never2", "never"));  // digits are word characters
    EXPECT_TRUE(contains_word("énfasis not", "not"));
    EXPECT_FALSE(contains_word("énot", "not"));  // accented letters are word characters
}

// The stem checks look words up among word_runs; they must find exactly what contains_word finds.
TEST(LintText, WordRunsAgreeWithContainsWord) {
    // Runs come back in text order without the surrounding punctuation. The no-break space before
    // "end" separates words just as a plain space does, and a run may start with digits.
    EXPECT_EQ(word_runs("don't (never) énot, 42x\u00a0end"),
              (std::vector<std::string_view>{"don't", "never", "énot", "42x", "end"}));
    // Text without word characters gives an empty list, not a list holding an empty run.
    EXPECT_TRUE(word_runs("").empty());
    EXPECT_TRUE(word_runs(" ?! ").empty());
    for (std::string_view text : {"which of these is not a base?", "which cannot be", "don't stop", "(never)", "never2",
                                  "énfasis not", "énot", "not"}) {
        auto runs = word_runs(text);
        // Each text is tried with each word, so misses are compared as well as hits. "don" against
        // "don't stop" is the telling pair: splitting at the apostrophe on one side alone would
        // make the two disagree.
        for (std::string_view word : {"not", "never", "don", "don't", "which", "be"}) {
            EXPECT_EQ(std::find(runs.begin(), runs.end(), word) != runs.end(), contains_word(text, word))
                << text << " / " << word;
        }
    }
}

TEST(LintText, WordSetSplitsLowerCasesAndDropsShortPieces) {
    // Here the apostrophe splits, unlike in word_runs: "cat's" gives "cat" and a dropped "s".
    // Pieces of one or two characters, "a", "an" and "ox", go too, and "DOG" and "dog" merge into
    // one entry.
    EXPECT_EQ(word_set("The cat's DOG, a dog; an ox!"), (WordSet{"cat", "dog", "the"}));
    EXPECT_EQ(word_set(""), WordSet{});
    // Full lower-casing: final sigma, and the length counted after lower-casing.
    EXPECT_EQ(word_set("ΣΟΦΟΣ"), (WordSet{"σοφος"}));
    // Three characters are enough to be kept, and digits count towards them, so "42x" and "123"
    // both stay.
    EXPECT_EQ(word_set("Straße 42x 123"), (WordSet{"123", "42x", "straße"}));
}

TEST(LintText, SimilarityIsJaccard) {
    // Two empty sets have an empty union; the result is defined as 0 instead of dividing zero by
    // zero. This is why two options without usable words are not called duplicates.
    EXPECT_DOUBLE_EQ(similarity({}, {}), 0.0);
    EXPECT_DOUBLE_EQ(similarity({"abc"}, {}), 0.0);
    EXPECT_DOUBLE_EQ(similarity({"abc", "def"}, {"abc", "def"}), 1.0);
    // Two shared words out of four distinct ones, so 2/4.
    EXPECT_DOUBLE_EQ(similarity({"abc", "def", "ghi"}, {"abc", "def", "xyz"}), 0.5);
}

TEST(LintText, Syllables) {
    struct Case {
        const char* word;
        size_t syllables;
    };
    // The table pins what the counter returns, which is not always the spoken count: "table" gives
    // 1. A number gives 0, while "the" and "be" keep one syllable although their sole vowel is a
    // final e.
    for (const Case& c : std::vector<Case>{{"the", 1},
                                           {"cake", 1},
                                           {"table", 1},
                                           {"rhythm", 1},
                                           {"queue", 1},
                                           {"42", 0},
                                           {"Banana", 3},
                                           {"be", 1},
                                           {"ÉCOLE", 1},
                                           {"don't", 1}}) {
        EXPECT_EQ(syllables(c.word), c.syllables) << c.word;
    }
}

TEST(LintText, FleschKincaidGrade) {
    // Empty and blank texts have no words to divide by, so they get grade 0 directly.
    EXPECT_DOUBLE_EQ(flesch_kincaid_grade(""), 0.0);
    EXPECT_DOUBLE_EQ(flesch_kincaid_grade("   "), 0.0);
    // Three words, one sentence and three syllables give 1.17 + 11.8 - 15.59 = -2.62. Very short
    // texts thus have a negative grade, and it is not raised to zero.
    EXPECT_NEAR(flesch_kincaid_grade("The cat sat."), 0.39 * 3 + 11.8 * 1 - 15.59, 1e-12);
    // A semicolon ends a sentence: 6 words, 2 sentences, 6 syllables.
    EXPECT_NEAR(flesch_kincaid_grade("The cat sat; the dog ran."), 0.39 * 3 + 11.8 * 1 - 15.59, 1e-12);
    // No sentence mark still counts one sentence; "42" is a word without syllables.
    EXPECT_NEAR(flesch_kincaid_grade("cat 42"), 0.39 * 2 + 11.8 * 0.5 - 15.59, 1e-12);
}

// ---- Per-item rules ---------------------------------------------------------------------------------

std::vector<Finding> lint_one(const Item& item, const model::catalog::Catalog* base = nullptr) {
    // Works on a copy, so a base catalog keeps its state and contributes its course policy. The
    // item is added under the bank "bio" and then linted as the last entry. Default thresholds are
    // used, so the cases below also pin those defaults.
    model::catalog::Catalog catalog = base ? *base : model::catalog::Catalog{};
    quillbrook::testing::lint::add(catalog, "bio", item);
    return lint_item(catalog.entries.back(), catalog, LintThresholds{});
}

// Joins the copies with single spaces, so the word count is exactly `count`. With a word of one
// syllable the reading grade then depends on the count alone.
std::string words(size_t count, const std::string& word) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += (i ? " " : "") + word;
    }
    return out;
}

// Replaces the options outright, so an edit must call this before it changes fields of single
// options. Ids follow position, A, B, C and so on, which is how the expected messages refer to
// them. The option at index `key` is the correct one, by default the first.
void set_texts(Item& item, std::vector<std::string> texts, size_t key = 0) {
    item.options.clear();
    for (size_t i = 0; i < texts.size(); ++i) {
        item.options.push_back(choice(std::string(1, static_cast<char>('A' + i)), texts[i], i == key));
    }
}

TEST(LintItem, CleanItemRaisesNothing) {
    // The cases below start from this item, so a finding here would blur what their edits cause.
    EXPECT_TRUE(lint_one(clean_item()).empty());
}

TEST(LintItem, FindingsCarryGlobalIdAndRaisedSeverity) {
    Item item = clean_item();
    // Three rules are broken at once to show the order of the findings. The missing question mark
    // leaves the stem without a task, "not" is bare, and "usually" is vague. The negation comes
    // before the vague word although the sentence has them the other way round, because the order
    // is that of the checks.
    item.stem = "Which of these is usually not a base";  // no task, negation, vague (raised low)
    auto findings = lint_one(item);
    // Fatal on a mismatch, because the lines below index the first three findings.
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].rule, Rule::ClarityNoTask);
    EXPECT_EQ(findings[1].rule, Rule::ClarityNegation);
    EXPECT_EQ(findings[2].rule, Rule::ClarityVague);
    for (const Finding& f : findings) {
        // The global id joins the bank given to the catalog and the item's own id with "::".
        EXPECT_EQ(f.item, "bio::q1");
        EXPECT_EQ(f.severity, finding_severity(f.rule));
    }
    EXPECT_EQ(findings[2].severity, Severity::Low);
}

// One edit of a clean item and the exact messages a single rule must then give. Findings of other
// rules do not matter to a case, so an edit may break several rules as long as the named one is
// listed correctly.
struct RuleCase {
    const char* name;
    Rule rule;
    // Receives the catalog too, because the bonus rule depends on the course policy and not on the
    // item alone.
    std::function<void(Item&, model::catalog::Catalog&)> edit;
    std::vector<std::string> messages;  // empty: the near miss that must not fire
};

// Expected texts are written out in the tests and not shared with the checks, so a change of
// wording on one side makes the cases fail.
const std::string kNoTask =
    "the stem neither asks a question nor sets up a completion; a student has to infer what is being asked";
const std::string kUnfocused =
    "an unfocused `which is true` stem tests scanning rather than a single idea; name the concept the item is about";
const std::string kStale =
    "the item was edited after it was calibrated, so its statistics and IRT parameters describe a question you no "
    "longer ask";

// The capital form is passed in, so the expected message does not rest on the upper-casing that is
// being tested.
std::string negation(const std::string& word, const std::string& upper) {
    return "the stem turns on `" + word + "` without emphasis; students skim past it. Write it as `" + upper +
           "` or bold it.";
}
std::string vague(const std::string& word) {
    return "`" + word + "` in the stem can make more than one option defensible; pin the condition down";
}
// Figures are passed as text, which pins their rounding as well: one decimal for the ratio, none
// for the two lengths.
std::string key_longest(const std::string& ratio, const std::string& key, const std::string& mean) {
    return "the key is " + ratio + "x the average distractor length (" + key + " vs " + mean +
           " characters); a test-wise student can pick it without knowing the content";
}
std::string uneven(int low, int high) {
    return "option lengths run " + std::to_string(low) + " to " + std::to_string(high) + " characters; even them out";
}
// `text` is the option as displayed, trimmed but with its capitals and punctuation kept.
std::string above(const std::string& id, const std::string& text) {
    return "option " + id + " is `" + text +
           "`; partial knowledge answers it and shuffling answers in Canvas breaks it";
}
// `word` is given without the trailing space that some table entries carry.
std::string absolute(const std::string& id, const std::string& word) {
    return "distractor " + id + " is phrased absolutely (`" + word + "`); students discard absolutes on principle";
}
// The bounds are passed as text with two decimals, so 0.4 has to be written "0.40".
std::string discrimination(const std::string& name, const std::string& lo, const std::string& hi,
                           const std::string& seen) {
    return "expected " + name + " discrimination (roughly " + lo + " to " + hi + ") but observed a point-biserial of " +
           seen;
}
// The distractor and feedback rules are silent on drafts, so their cases have to set a reviewed
// status first.
void approve(Item& item) {
    item.status = Status::Approved;
}
// Builds a new calibration with both statistics and no fingerprint, so the staleness rule stays
// quiet. A fingerprint set earlier would be lost.
void calibrate(Item& item, double p, double pb) {
    item.calibration.emplace();
    item.calibration->p_value = p;
    item.calibration->point_biserial = pb;
}

// Cases are grouped by rule, with firing edits beside near misses that stop just short of the
// threshold or pattern. A near miss has an empty message list.
std::vector<RuleCase> rule_cases() {
    using C = model::catalog::Catalog;
    // In the stem cases, "   " trims to nothing and so sets no task, while the blank at the end of
    // "that ___ " is recognised after trimming. "Which NOTE is not" raises nothing because NOTE
    // contains NOT, which passes as emphasis. "mayhem" and "manyfold" show that vague words match
    // whole words. The reading cases sit on both sides of the limit: 51 words give 0.39 x 51 -
    // 3.79 = 16.1 and 50 give 15.71.
    return {
        // clarity-no-task
        {"empty stem", Rule::ClarityNoTask, [](Item& i, C&) { i.stem = "   "; }, {kNoTask}},
        {"statement", Rule::ClarityNoTask, [](Item& i, C&) { i.stem = "Name the enzyme."; }, {kNoTask}},
        {"blank completion", Rule::ClarityNoTask, [](Item& i, C&) { i.stem = "Name the enzyme that ___ "; }, {}},
        {"colon", Rule::ClarityNoTask, [](Item& i, C&) { i.stem = "Complete the sentence:"; }, {}},
        {"question inside", Rule::ClarityNoTask, [](Item& i, C&) { i.stem = "Why? Explain it"; }, {}},
        {"two underscores", Rule::ClarityNoTask, [](Item& i, C&) { i.stem = "Name the enzyme __"; }, {kNoTask}},
        // clarity-stem-length
        {"71 words",
         Rule::ClarityStemLength,
         [](Item& i, C&) { i.stem = words(71, "cat") + "?"; },
         {"the stem runs 71 words; consider moving background into a shared stimulus"}},
        {"70 words", Rule::ClarityStemLength, [](Item& i, C&) { i.stem = words(70, "cat") + "?"; }, {}},
        // clarity-negation
        {"bare not",
         Rule::ClarityNegation,
         [](Item& i, C&) { i.stem = "Which of these is not a base?"; },
         {negation("not", "NOT")}},
        {"upper NOT", Rule::ClarityNegation, [](Item& i, C&) { i.stem = "Which of these is NOT a base?"; }, {}},
        {"starred", Rule::ClarityNegation, [](Item& i, C&) { i.stem = "Which of these is *not* a base?"; }, {}},
        {"bold", Rule::ClarityNegation, [](Item& i, C&) { i.stem = "Which of these is **not** a base?"; }, {}},
        {"underscored", Rule::ClarityNegation, [](Item& i, C&) { i.stem = "Which of these is _not_ a base?"; }, {}},
        {"NOTE in stem", Rule::ClarityNegation, [](Item& i, C&) { i.stem = "Which NOTE is not a base?"; }, {}},
        {"least first",
         Rule::ClarityNegation,
         [](Item& i, C&) { i.stem = "Which is least and never a base?"; },
         {negation("least", "LEAST")}},
        {"emphasis moves on",
         Rule::ClarityNegation,
         [](Item& i, C&) { i.stem = "Which is *not* and never a base?"; },
         {negation("never", "NEVER")}},
        {"cannot, nothing", Rule::ClarityNegation, [](Item& i, C&) { i.stem = "Which cannot mean nothing?"; }, {}},
        // clarity-vague
        {"list order",
         Rule::ClarityVague,
         [](Item& i, C&) { i.stem = "Why do many cells often divide?"; },
         {vague("often")}},
        {"sentence start", Rule::ClarityVague, [](Item& i, C&) { i.stem = "May a base be acid?"; }, {vague("may")}},
        {"inside a word", Rule::ClarityVague, [](Item& i, C&) { i.stem = "Was the mayhem manyfold?"; }, {}},
        // clarity-unfocused
        {"which is true",
         Rule::ClarityUnfocused,
         [](Item& i, C&) { i.stem = "Which of the following is true?"; },
         {kUnfocused}},
        {"statements correct",
         Rule::ClarityUnfocused,
         [](Item& i, C&) { i.stem = "WHICH of the following statements is correct about rubisco?"; },
         {kUnfocused}},
        {"focused", Rule::ClarityUnfocused, [](Item& i, C&) { i.stem = "Which statement about rubisco is true?"; }, {}},
        // clarity-reading-load: one sentence of n one-syllable words has grade 0.39 n - 3.79.
        {"grade 16.1",
         Rule::ClarityReadingLoad,
         [](Item& i, C&) { i.stem = words(51, "cat") + "?"; },
         {"stem reads at about grade 16; long sentences add reading load that is not part of what you are "
          "measuring"}},
        {"grade 15.7", Rule::ClarityReadingLoad, [](Item& i, C&) { i.stem = words(50, "cat") + "?"; }, {}},
        // cue-key-longest
        {"ratio 3.0",
         Rule::CueKeyLongest,
         [](Item& i, C&) {
             // Mean distractor length is (10 + 10 + 10) / 3 = 10, so the ratio is 30 / 10 = 3.0.
             set_texts(i, {std::string(30, 'k'), std::string(10, 'b'), std::string(10, 'c'), std::string(10, 'd')});
         },
         {key_longest("3.0", "30", "10")}},
        {"ratio 1.5",
         Rule::CueKeyLongest,
         [](Item& i, C&) {
             // 15 / 10 is exactly the default limit, which shows that the comparison includes
             // equality.
             set_texts(i, {std::string(15, 'k'), std::string(10, 'b')});
         },
         {key_longest("1.5", "15", "10")}},
        {"ratio 1.4",
         Rule::CueKeyLongest,
         [](Item& i, C&) {
             // 14 / 10 = 1.4, just below the limit.
             set_texts(i, {std::string(14, 'k'), std::string(10, 'b')});
         },
         {}},
        {"mean 0",
         Rule::CueKeyLongest,
         [](Item& i, C&) {
             // Both distractors trim to zero characters. The mean is 0, so no ratio is formed and
             // the rule stays silent.
             set_texts(i, {"Rubisco", " ", ""});
         },
         {}},
        {"no distractors",
         Rule::CueKeyLongest,
         [](Item& i, C&) {
             set_texts(i, {"Rubisco fixes carbon", "Two"});
             // Turning the second option into another key leaves no distractor to average, however
             // much longer the first key is.
             i.options[1].correct = true;
         },
         {}},
        // cue-uneven-length
        {"4 to 12",
         Rule::CueUnevenLength,
         [](Item& i, C&) {
             // 12 / 4 = 3.0 reaches the default limit. The option of seven characters plays no
             // part, since just the extremes are compared.
             set_texts(i, {"abcd", "abcdefghijkl", "abcdefg"});
         },
         {uneven(4, 12)}},
        {"4 to 11",
         Rule::CueUnevenLength,
         [](Item& i, C&) {
             // 11 / 4 = 2.75 stays below the limit.
             set_texts(i, {"abcd", "abcdefghijk"});
         },
         {}},
        {"empty counts 1",
         Rule::CueUnevenLength,
         [](Item& i, C&) {
             // The blank option trims to length 0 and is counted as 1, giving 3 / 1 = 3.0. The
             // message shows the 1, not the 0.
             set_texts(i, {"abc", "  "});
         },
         {uneven(1, 3)}},
        {"characters not bytes",
         Rule::CueUnevenLength,
         [](Item& i, C&) {
             // Two against five characters is 2.5, below the limit.
             set_texts(i, {"éé", "ééééé"});
         },
         {}},
        {"counted in characters",
         Rule::CueUnevenLength,
         [](Item& i, C&) {
             // Two against six characters is 3.0. Each é takes two bytes in UTF-8, so counting
             // bytes would give the same ratio but the message would say 4 to 12.
             set_texts(i, {"éé", "éééééé"});
         },
         {uneven(2, 6)}},
        // cue-word-repeat
        {"echoed word",
         Rule::CueWordRepeat,
         [](Item& i, C&) {
             // The word is capitalised in the key and not in the stem, so the match has to ignore
             // case. The message shows the lowered form.
             i.stem = "What does photosynthesis produce?";
             set_texts(i, {"Photosynthesis yields glucose", "Oxygen only", "Water"});
         },
         {"`photosynthesis` appears in the stem and in the key but in no distractor; the echo points at the answer"}},
        {"first in byte order",
         Rule::CueWordRepeat,
         [](Item& i, C&) {
             // Both long words occur in stem and key. The finding names `chlorophyll`, which sorts
             // first, although `photosynthesis` comes first in both texts.
             i.stem = "What do photosynthesis and chlorophyll need?";
             set_texts(i, {"Photosynthesis needs chlorophyll", "Oxygen only", "Water"});
         },
         {"`chlorophyll` appears in the stem and in the key but in no distractor; the echo points at the answer"}},
        {"six characters",
         Rule::CueWordRepeat,
         [](Item& i, C&) {
             // "enzyme" is in the stem and the key and in no distractor, but six characters are
             // too few for this rule. "lower" and "lowers" are different words.
             i.stem = "What does an enzyme lower?";
             set_texts(i, {"The enzyme lowers energy", "Heat", "Water"});
         },
         {}},
        {"also in a distractor",
         Rule::CueWordRepeat,
         [](Item& i, C&) {
             i.stem = "What does photosynthesis produce?";
             // The same word in the distractor means that the echo no longer singles out the key.
             set_texts(i, {"Photosynthesis yields glucose", "Photosynthesis yields oxygen"});
         },
         {}},
        // cue-all-of-the-above
        {"all of the above",
         Rule::CueAllOfTheAbove,
         [](Item& i, C&) {
             // The outer spaces are gone from the expected text but the full stop remains. Words
             // after the phrase do not prevent a match, as option C shows.
             set_texts(i, {"Rubisco", " All of the above. ", "None of the above are true"});
         },
         {above("B", "All of the above."), above("C", "None of the above are true")}},
        {"whole texts",
         Rule::CueAllOfTheAbove,
         [](Item& i, C&) {
             // Option A is the key, so this also shows that keys are reported. B and C match as
             // whole texts.
             set_texts(i, {"all of the above", "All of these", "A and B"});
         },
         {above("A", "all of the above"), above("B", "All of these"), above("C", "A and B")}},
        {"not whole",
         Rule::CueAllOfTheAbove,
         [](Item& i, C&) {
             // Both distractors start with a phrase that counts as a whole text alone, and the
             // added words take them out of the rule.
             set_texts(i, {"Rubisco", "All of these answers", "A and B only"});
         },
         {}},
        // cue-absolute
        {"always",
         Rule::CueAbsolute,
         [](Item& i, C&) {
             // "Never always" holds two absolutes and gets one finding. It names `always`, which
             // comes first in the table.
             set_texts(i, {"Rubisco", "Always true", "Never always"});
         },
         {absolute("B", "always"), absolute("C", "always")}},
        {"substring",
         Rule::CueAbsolute,
         [](Item& i, C&) {
             // "Nevertheless" is reported because absolutes match inside words. "All cells"
             // matches the entry "all " and is shown without its space.
             set_texts(i, {"Rubisco", "Nevertheless", "All cells"});
         },
         {absolute("B", "never"), absolute("C", "all")}},
        {"bare all, keyed always",
         Rule::CueAbsolute,
         [](Item& i, C&) {
             // Four ways to stay silent: the key is exempt, a bare "all" has no space after it,
             // "Everyone" does not contain "every ", and "No exception" lacks the plural ending.
             set_texts(i, {"Always Rubisco", "all", "Everyone", "No exception"});
         },
         {}},
        // cue-overlap
        {"contains",
         Rule::CueOverlap,
         [](Item& i, C&) {
             // The later option contains the earlier one, so the message must name B first, not
             // follow the order of the options.
             set_texts(i, {"ATP", "ATP synthase", "NADH"});
         },
         {"option B contains option A; one cannot be right without the other"}},
        {"earlier contains later",
         Rule::CueOverlap,
         [](Item& i, C&) {
             // Containment ignores case. The empty option C would be contained in both others if
             // blank texts were not skipped, which would add two more findings.
             set_texts(i, {"Cell membrane", "MEMBRANE", ""});
         },
         {"option A contains option B; one cannot be right without the other"}},
        {"identical is no overlap",
         Rule::CueOverlap,
         [](Item& i, C&) {
             // The two are equal once lower-cased, and equal texts are left to the near-duplicate
             // rule.
             set_texts(i, {"ATP", "atp"});
         },
         {}},
        // cue-near-duplicate
        {"identical",
         Rule::CueNearDuplicate,
         [](Item& i, C&) {
             // A and B share their one word, so they score 1 / 1. Each of them is contained in C,
             // so those pairs count as overlaps and add nothing here.
             set_texts(i, {"ATP", "atp", "ATP synthase"});
         },
         {"options A and B are 100% the same; they are not two distinct ideas"}},
        {"identical without words",
         Rule::CueNearDuplicate,
         [](Item& i, C&) {
             // Equal texts reach the similarity test, but "42" is too short for the word lists.
             // Both lists are empty and score 0.
             set_texts(i, {"42", "42"});
         },
         {}},
        {"at 0.8",
         Rule::CueNearDuplicate,
         [](Item& i, C&) {
             // Eight shared words out of ten distinct ones give exactly 0.8, which is enough.
             set_texts(i, {"alpha beta gamma delta epsilon zeta theta iota kappa",
                           "alpha beta gamma delta epsilon zeta theta iota lambda"});
         },
         {"options A and B are 80% the same; they are not two distinct ideas"}},
        {"at 7/9",
         Rule::CueNearDuplicate,
         [](Item& i, C&) {
             // Seven shared words out of nine distinct ones give about 0.78, below the limit.
             set_texts(i, {"alpha beta gamma delta epsilon zeta theta iota",
                           "alpha beta gamma delta epsilon zeta theta lambda"});
         },
         {}},
        // complete-distractor-design / -explanation / student-feedback
        {"approved design",
         Rule::CompleteDistractorDesign,
         [](Item& i, C&) {
             approve(i);
             // An empty string still counts as a recorded misconception, and C is covered by its
             // error type, so D alone is reported. The key, A, needs neither.
             i.options[1].misconception = "";
             i.options[2].error_type = ErrorType::Misconception;
         },
         {"distractor D names no misconception or error_type; if you cannot say what mistake it captures, it is "
          "filler and its selection rate will tell you nothing"}},
        {"draft design", Rule::CompleteDistractorDesign, [](Item&, C&) {}, {}},
        {"in review explanation",
         Rule::CompleteDistractorExplanation,
         [](Item& i, C&) {
             // In review counts like approved. B passes with an empty explanation, and the key is
             // not reported although the edit gives it none.
             i.status = Status::InReview;
             i.options[1].explanation = "";
             i.options[2].explanation = "Breaks down peroxide";
         },
         {"distractor D has no explanation"}},
        {"needs revision explanation",
         Rule::CompleteDistractorExplanation,
         [](Item& i, C&) { i.status = Status::NeedsRevision; },
         {}},
        {"feedback",
         Rule::CompleteStudentFeedback,
         [](Item& i, C&) {
             approve(i);
             // B, C and D each fill a different one of the three accepted fields, which shows that
             // one is enough. A is left bare and is reported although it is the key.
             i.options[1].feedback_student = "";
             i.options[2].misconception = "confuses enzymes";
             i.options[3].explanation = "a fat enzyme";
         },
         {"option A carries no text a post-exam report could show a student who chose it"}},
        {"retired status is not reviewed",
         Rule::CompleteStudentFeedback,
         [](Item& i, C&) { i.status = Status::Retired; },
         {}},
        // complete-alt-text
        {"alt blank or absent",
         Rule::CompleteAltText,
         [](Item& i, C&) {
             // A blank alt text is treated like a missing one, and the text in the last field of
             // the third asset does not replace it. The two messages must come in asset order.
             i.assets = {{"img/a.png", std::string(" \t"), std::nullopt},
                         {"img/b.png", std::string("A leaf"), std::nullopt},
                         {"img/c.png", std::nullopt, std::string("caption")}};
         },
         {"asset `img/a.png` has no alt text", "asset `img/c.png` has no alt text"}},
        {"alt given",
         Rule::CompleteAltText,
         [](Item& i, C&) {
             i.assets = {{"img/a.png", std::string("A leaf"), std::nullopt}};
         },
         {}},
        // complete-format-level
        {"true/false level 4",
         Rule::CompleteFormatLevel,
         [](Item& i, C&) {
             // Level 4 is the lowest level at which true/false is reported; the next case takes
             // level 3.
             i.format = Format::TrueFalse;
             i.level = CognitiveLevel::from_number(4);
         },
         {"true/false at level 4 gives a 50% floor and little diagnostic signal"}},
        {"true/false level 3",
         Rule::CompleteFormatLevel,
         [](Item& i, C&) {
             i.format = Format::TrueFalse;
             i.level = CognitiveLevel::from_number(3);
         },
         {}},
        // complete-bonus-policy
        {"scored reserved level",
         Rule::CompleteBonusPolicy,
         [](Item& i, C& c) {
             // The edit changes the case's own catalog, which the test then hands to lint_one as
             // the base.
             c.course.policy.bonus_levels = {CognitiveLevel::from_number(5)};
             i.level = CognitiveLevel::from_number(5);
         },
         {"the course policy reserves level 5 for bonus items, but this one is scored"}},
        {"bonus reserved level",
         Rule::CompleteBonusPolicy,
         [](Item& i, C& c) {
             c.course.policy.bonus_levels = {CognitiveLevel::from_number(5)};
             i.level = CognitiveLevel::from_number(5);
             // The same policy and level as in the case before, so the bonus flag alone makes the
             // difference.
             i.bonus = true;
         },
         {}},
        // complete-design-conflict
        {"low at level 3",
         Rule::CompleteDesignConflict,
         [](Item& i, C&) {
             // Level 3 is the lowest level that conflicts with a low expectation.
             i.level = CognitiveLevel::from_number(3);
             i.design.emplace().expected_discrimination = Discrimination::Low;
         },
         {"a level 3 item expected to discriminate poorly is doing the work of a level 1 anchor; check the level or "
          "the expectation"}},
        {"low at level 2",
         Rule::CompleteDesignConflict,
         [](Item& i, C&) { i.design.emplace().expected_discrimination = Discrimination::Low; },
         {}},
        // evidence-stale
        {"edited after calibration",
         Rule::EvidenceStale,
         [](Item& i, C&) {
             // The fingerprint has to be taken before the stem changes. In the other order it
             // would describe the edited item and match.
             i.calibration.emplace().fingerprint = i.fingerprint();
             i.stem += " Explain.";
         },
         {kStale}},
        {"unchanged",
         Rule::EvidenceStale,
         [](Item& i, C&) { i.calibration.emplace().fingerprint = i.fingerprint(); },
         {}},
        {"no fingerprint",
         Rule::EvidenceStale,
         [](Item& i, C&) {
             // The item is edited here too, but without a stored fingerprint there is nothing to
             // compare it with.
             i.calibration.emplace();
             i.stem += " Explain.";
         },
         {}},
        // evidence-difficulty
        {"gap 0.25",
         Rule::EvidenceDifficulty,
         [](Item& i, C&) {
             // 0.75 - 0.5 is exact in binary floating point, so this case sits on the limit
             // without rounding error and shows that equality fires.
             i.design.emplace().expected_difficulty = 0.75;
             calibrate(i, 0.5, 0.3);
         },
         {"you predicted 75% correct and observed 50%; either the cohort or the item is not what you thought"}},
        {"gap 0.24",
         Rule::EvidenceDifficulty,
         [](Item& i, C&) {
             // The gap is about 0.24, just under the limit.
             i.design.emplace().expected_difficulty = 0.75;
             calibrate(i, 0.51, 0.3);
         },
         {}},
        {"no design", Rule::EvidenceDifficulty, [](Item& i, C&) { calibrate(i, 0.0, -0.9); }, {}},
        // evidence-discrimination
        {"moderate 0.41",
         Rule::EvidenceDiscrimination,
         [](Item& i, C&) {
             // 0.41 lies just above the Moderate band, which ends at 0.40.
             i.design.emplace().expected_discrimination = Discrimination::Moderate;
             calibrate(i, 0.5, 0.41);
         },
         {discrimination("Moderate", "0.15", "0.40", "0.41")}},
        {"moderate 0.4",
         Rule::EvidenceDiscrimination,
         [](Item& i, C&) {
             // The upper bound itself still belongs to the band.
             i.design.emplace().expected_discrimination = Discrimination::Moderate;
             calibrate(i, 0.5, 0.4);
         },
         {}},
        {"high below",
         Rule::EvidenceDiscrimination,
         [](Item& i, C&) {
             // 0.29 is below the High band's lower bound of 0.30, so the rule also fires from
             // below.
             i.design.emplace().expected_discrimination = Discrimination::High;
             calibrate(i, 0.5, 0.29);
         },
         {discrimination("High", "0.30", "1.00", "0.29")}},
        {"low at bound",
         Rule::EvidenceDiscrimination,
         [](Item& i, C&) {
             // 0.2 is the upper bound of the Low band and still fits it.
             i.design.emplace().expected_discrimination = Discrimination::Low;
             calibrate(i, 0.5, 0.2);
         },
         {}},
    };
}

TEST(LintItem, EachRuleFiresAndItsNearMissDoesNot) {
    for (const RuleCase& c : rule_cases()) {
        // Adds the case's name to the output of a failing check, since the cases share the
        // assertions below.
        SCOPED_TRACE(c.name);
        // Item and catalog are made afresh for each case, so no edit can reach the next one.
        Item item = clean_item();
        model::catalog::Catalog catalog;
        // Must run before lint_one, which copies the catalog it is given.
        c.edit(item, catalog);
        auto findings = lint_one(item, &catalog);
        // Compares the complete list, so an extra message of the same rule fails as surely as a
        // missing one.
        EXPECT_EQ(messages_of(findings, c.rule), c.messages);
        // Covers the findings of every rule the edit happened to trigger, not just the one named
        // in the case.
        for (const Finding& f : findings) {
            EXPECT_EQ(f.item, "bio::q1");
            EXPECT_EQ(f.severity, finding_severity(f.rule));
        }
    }
}

TEST(LintItem, OverlapPairGetsNoNearDuplicate) {
    Item item = clean_item();
    set_texts(item, {"cell membrane proteins", "cell membrane proteins bind"});
    auto findings = lint_one(item);
    // The pair is visited once, so the containment is reported once and not again from the other
    // side.
    EXPECT_EQ(messages_of(findings, Rule::CueOverlap).size(), 1u);
    EXPECT_TRUE(messages_of(findings, Rule::CueNearDuplicate).empty());
}

TEST(LintItem, ReadingGradeIsPrintedRounded) {
    // 60 one-syllable words in one sentence: 0.39 x 60 - 3.79 = 19.61.
    Item item = clean_item();
    item.stem = words(60, "cat") + "?";
    // Rounding to the nearest whole number turns 19.61 into 20, where cutting off the decimals
    // would print 19.
    EXPECT_EQ(messages_of(lint_one(item), Rule::ClarityReadingLoad),
              std::vector<std::string>{"stem reads at about grade 20; long sentences add reading load that is not "
                                       "part of what you are measuring"});
}

}  // namespace
}  // namespace quillbrook::authoring::lint
