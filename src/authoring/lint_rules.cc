// The lint vocabulary: the fixed rule table with codes, listed and raised severities and
// descriptions, the severity names and the final order of findings. The rule listing and the lint
// command's filters read everything from here.
#include <algorithm>
#include <array>

#include "authoring/lint.h"

namespace quillbrook::authoring::lint {

namespace {

// Holds the fixed data about lint rules and serves it through small lookup functions. A rule's
// numeric value doubles as its index in the table, so lookups read a row directly instead of
// searching. Compile-time assertions keep that correspondence, which the lookups rely on without
// checking at run time. The code and raised-severity lookups both go through the single row
// accessor, while severity names come from a separate array indexed the same way.
constexpr Severity L = Severity::Low;
constexpr Severity M = Severity::Medium;
constexpr Severity H = Severity::High;

// Rows are in rule order; the static_asserts below keep each row at its rule's number.
constexpr std::array<RuleInfo, rule_count> kRules = {{
    {Rule::CueKeyLongest, "cue-key-longest", H, "the key is much longer than every distractor", H},
    {Rule::CueUnevenLength, "cue-uneven-length", L, "option lengths differ enough to be a cue", L},
    {Rule::CueWordRepeat, "cue-word-repeat", H, "a distinctive stem word appears only in the key", M},
    {Rule::CueAllOfTheAbove, "cue-all-of-the-above", M, "an all-of-the-above or none-of-the-above option", M},
    {Rule::CueAbsolute, "cue-absolute", L, "a distractor phrased in absolutes", L},
    {Rule::CueOverlap, "cue-overlap", M, "one option contains another", M},
    {Rule::CueNearDuplicate, "cue-near-duplicate", M, "two options are near duplicates", M},
    {Rule::CueKeyPosition, "cue-key-position", M, "keyed letters are unevenly distributed in the bank", M},
    {Rule::CueOptionCount, "cue-option-count", L, "option count differs from the bank default", L},
    {Rule::ClarityNoTask, "clarity-no-task", M, "the stem poses no definite task", M},
    {Rule::ClarityStemLength, "clarity-stem-length", L, "the stem is very long", L},
    {Rule::ClarityNegation, "clarity-negation", M, "negation is not emphasized", M},
    {Rule::ClarityVague, "clarity-vague", M, "a vague quantifier makes several options defensible", L},
    {Rule::ClarityReadingLoad, "clarity-reading-load", L, "reading level is well above the course", L},
    {Rule::ClarityUnfocused, "clarity-unfocused", M, "the stem asks which statement is true, without a focus", M},
    {Rule::CompleteDistractorDesign, "complete-distractor-design", M,
     "a distractor names no misconception or error type", M},
    {Rule::CompleteDistractorExplanation, "complete-distractor-explanation", L, "a distractor has no explanation", L},
    {Rule::CompleteStudentFeedback, "complete-student-feedback", L, "nothing to show a student who chose this option",
     L},
    {Rule::CompleteAltText, "complete-alt-text", H, "a figure has no alt text", M},
    {Rule::CompleteFormatLevel, "complete-format-level", M, "true/false at an analytic level", L},
    {Rule::CompleteBonusPolicy, "complete-bonus-policy", M, "a level the policy reserves for bonus is scored", M},
    {Rule::CompleteDesignConflict, "complete-design-conflict", M, "low expected discrimination on a higher-level item",
     L},
    {Rule::EvidenceStale, "evidence-stale", H, "statistics describe an older version of the item", H},
    {Rule::EvidenceDifficulty, "evidence-difficulty", L, "observed difficulty was far from predicted", M},
    {Rule::EvidenceDiscrimination, "evidence-discrimination", L, "observed discrimination contradicted the prediction",
     L},
    {Rule::EvidenceDuplicateStem, "evidence-duplicate-stem", M, "two items have nearly the same stem", M},
}};

// Compares each row's rule number with its index during compilation. Swapping the first two rows
// would put rule 1 at index 0 and yield false; leaving out a middle row shifts the later ones down
// by one, with the same result.
constexpr bool rows_in_rule_order() {
    for (size_t i = 0; i < kRules.size(); ++i) {
        if (static_cast<size_t>(kRules[i].rule) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_rule_order(), "the rule table must list every rule at its own number");
// Ties the count to the last enumerator: with 26 rows, EvidenceDuplicateStem must be number 25. A
// rule appended after it, with the count raised, stops the build here until this line names the
// new last rule.
static_assert(static_cast<size_t>(Rule::EvidenceDuplicateStem) + 1 == rule_count);

// Indexed by the numeric value of Severity, so the names must stay in the enum's order.
constexpr std::array<std::string_view, 3> kSeverityNames = {"low", "medium", "high"};

}  // namespace

// The value must be one of the three named severities, because the index is not checked. The
// returned view refers to a string literal and never expires.
std::string_view name(Severity severity) {
    return kSeverityNames[static_cast<size_t>(severity)];
}

// The span views the static table without copying it, so it stays valid for the whole run, and
// element i describes rule number i.
std::span<const RuleInfo> rules() {
    return kRules;
}

// Requires a declared rule, as the index is unchecked. The reference points into the static table,
// so callers may keep it.
const RuleInfo& info(Rule rule) {
    return kRules[number(rule)];
}

std::string_view code(Rule rule) {
    return info(rule).code;
}

// The raised severity can differ from the listed one: the cue-word-repeat row carries both High
// and Medium.
Severity finding_severity(Rule rule) {
    return info(rule).raised;
}

}  // namespace quillbrook::authoring::lint
