// The item linter: a fixed table of rules that point an author at weaknesses of an item (cues a
// test-wise student can exploit, unclear stems, missing authoring records, statistics that
// contradict the design) or of a bank (unbalanced keys, odd option counts, near-identical stems).
// This header holds the shared vocabulary (rules, severities, findings, thresholds), the text
// measures the rules use, the checks of one item and the pass over the whole pool. The linter only
// reads the catalog: it changes nothing, writes nothing and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "authoring/severity.h"
#include "model/catalog.h"
#include "model/item.h"

namespace quillbrook::authoring::lint {

// ---- Vocabulary ----------------------------------------------------------------------------------

// Severity (authoring/severity.h): "low", "medium", "high".
std::string_view name(Severity severity);

// The rules in table order; the underlying value is the rule's number, counted from 0, which is
// the listing order and the last sort key of findings.
enum class Rule : uint8_t {
    CueKeyLongest,
    CueUnevenLength,
    CueWordRepeat,
    CueAllOfTheAbove,
    CueAbsolute,
    CueOverlap,
    CueNearDuplicate,
    CueKeyPosition,
    CueOptionCount,
    ClarityNoTask,
    ClarityStemLength,
    ClarityNegation,
    ClarityVague,
    ClarityReadingLoad,
    ClarityUnfocused,
    CompleteDistractorDesign,
    CompleteDistractorExplanation,
    CompleteStudentFeedback,
    CompleteAltText,
    CompleteFormatLevel,
    CompleteBonusPolicy,
    CompleteDesignConflict,
    EvidenceStale,
    EvidenceDifficulty,
    EvidenceDiscrimination,
    EvidenceDuplicateStem,
};

inline constexpr size_t rule_count = 26;

// One row of the rule table. `listed` is what the rule listing shows; `raised` is the severity the
// rule's findings carry (they differ for six rules).
struct RuleInfo {
    Rule rule;
    std::string_view code;
    Severity listed;
    std::string_view description;
    Severity raised;
};

// The whole table in rule order.
std::span<const RuleInfo> rules();
const RuleInfo& info(Rule rule);
// The rule's number, counted from 0 in table order.
constexpr uint8_t number(Rule rule) {
    return static_cast<uint8_t>(rule);
}
std::string_view code(Rule rule);
Severity finding_severity(Rule rule);

// One lint result. `item` is the item's global id, or the bank id for a finding about a bank.
struct Finding {
    std::string item;
    std::string message;
    Severity severity = Severity::Low;
    Rule rule = Rule::CueKeyLongest;

    bool operator==(const Finding&) const = default;
};

// The numeric limits of the rules; the defaults are the values the lint command always uses.
struct LintThresholds {
    uint64_t stem_word_limit = 70;         // clarity-stem-length: more words than this
    double key_length_ratio = 1.5;         // cue-key-longest: ratio at least this
    double option_length_ratio = 3.0;      // cue-uneven-length: longest over shortest at least this
    double option_similarity = 0.8;        // cue-near-duplicate: similarity at least this
    double stem_similarity = 0.85;         // evidence-duplicate-stem: similarity at least this
    double reading_grade = 16.0;           // clarity-reading-load: grade above this
    double key_share = 0.4;                // cue-key-position: share above this
    uint64_t key_position_min_items = 10;  // cue-key-position: smallest group considered
    double difficulty_gap = 0.25;          // evidence-difficulty: gap at least this
};

// ---- Text measures -------------------------------------------------------------------------------

// The maximal runs of letters, digits (Alphabetic, Nd, Nl, No) and apostrophes (U+0027) of `text`,
// in order, as views into it: a word occurs in a text as a whole word when it is one of these
// runs byte for byte. Callers pass lower-cased text and words.
std::vector<std::string_view> word_runs(std::string_view text);
// The text split at every character that is not a letter or digit, each piece fully lower-cased,
// pieces shorter than 3 characters dropped, sorted by bytes without duplicates. The linter builds
// these once per item and shares them.
using WordList = std::vector<std::string>;
WordList word_list(std::string_view text);
// Size of the intersection over size of the union; 0 when both are empty.
double list_similarity(const WordList& a, const WordList& b);
// The word lists of one item, built once for every check that compares words: word_list of the
// stem and of each option text (in option order).
struct ItemWords {
    WordList stem;
    std::vector<WordList> options;
};
ItemWords item_words(const model::item::Item& item);
// Syllables of one whitespace-free word by vowel groups with a silent final e; 0 without letters.
size_t syllables(std::string_view word);
// The Flesch-Kincaid reading grade of a text; 0 for a text without words.
double flesch_kincaid_grade(std::string_view text);
// The first stem word (byte order) of at least 7 characters that the key texts echo and no
// distractor does, from the item's word lists (item_words(item)).
std::optional<std::string> repeated_cue_word(const model::item::Item& item, const ItemWords& words);

// ---- The checks ----------------------------------------------------------------------------------

// The findings of the per-item rules on one entry, in the order raised, from the entry's word lists
// (item_words(entry.item)). Reads the course policy's bonus levels from the catalog.
std::vector<Finding> lint_item(const model::catalog::Entry& entry, const model::catalog::Catalog& catalog,
                               const LintThresholds& thresholds, const ItemWords& words);

// Two of the three rules that look across items; each skips items whose status is retired and
// returns its findings in the order raised. The third, duplicate stems, follows.
std::vector<Finding> key_position_findings(const model::catalog::Catalog& catalog, const LintThresholds& thresholds);
std::vector<Finding> option_count_findings(const model::catalog::Catalog& catalog);

// The stems the duplicate-stem rule compares: live entries whose stems hold at least four words
// (their positions in the pool), each stem as ascending word numbers. The words themselves are
// kept once, in the numbering, so a caller may drop each word list as soon as it is added.
struct NumberedStems {
    struct WordHash {
        using is_transparent = void;
        size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
    };
    std::vector<uint32_t> entries;
    std::vector<std::vector<uint32_t>> ids;
    std::unordered_map<std::string, uint32_t, WordHash, std::equal_to<>> number_of;

    // Adds the stem of the entry at `position` (its word_list); a stem of fewer than four words is
    // left out.
    void add(size_t position, const WordList& words);
};

// A pair of near-identical stems: positions in catalog.entries (earlier first) and their similarity.
// A pool of near-copies makes these by the million, so they stay a few numbers each until printed.
struct StemMatch {
    uint32_t earlier = 0;
    uint32_t later = 0;
    double similarity = 0.0;
};
// The pairs of `stems` whose similarity reaches the threshold, earlier item first, in pool order
// of the earlier item, then of the later.
std::vector<StemMatch> duplicate_stems(const NumberedStems& stems, const LintThresholds& thresholds);
// The finding that one pair raises.
Finding stem_finding(const model::catalog::Catalog& catalog, const StemMatch& match);

// The findings of a lint pass, held compactly: the findings with their texts, the stem pairs, and
// the final order as references into the two (a reference with kStem set names a stem pair).
// A finding costs a few bytes until it is formatted for printing.
struct Findings {
    static constexpr uint32_t kStem = uint32_t{1} << 31;
    std::vector<Finding> written;
    std::vector<StemMatch> stems;
    std::vector<uint32_t> order;

    Rule rule(uint32_t ref) const;
    Severity severity(uint32_t ref) const;
    std::string_view item(const model::catalog::Catalog& catalog, uint32_t ref) const;
    Finding finding(const model::catalog::Catalog& catalog, uint32_t ref) const;
};
// Lints the whole pool: every item whose status is not retired, then the cross-item rules, with
// the findings held compactly and ordered stably by severity (high first), then item (bytes),
// then rule number.
Findings lint_pool(const model::catalog::Catalog& catalog, const LintThresholds& thresholds);

}  // namespace quillbrook::authoring::lint
