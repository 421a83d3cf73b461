// Tables of the closed vocabularies (names, descriptions, the level of each cognitive process)
// and their YAML readers and writers. Names are looked up byte for byte; a level is read as an
// unsigned 8-bit number and then checked against 1-5.
#include "model/taxonomy_yaml.h"

#include <string>

namespace quillbrook::model::taxonomy {
namespace {

namespace yaml = platform::yaml;

// Each name table is indexed by the numeric value of its enum, so its order must match the
// declaration order in model/taxonomy.h. Moving an entry here without moving the enumerator
// changes what files are written with and how existing ones are read.
constexpr std::array<std::string_view, 5> status_names{"draft", "in_review", "needs_revision", "approved", "retired"};
constexpr std::array<std::string_view, 3> format_names{"single_best_answer", "multiple_response", "true_false"};
constexpr std::array<std::string_view, 3> discrimination_names{"low", "moderate", "high"};
// Parallel to discrimination_names: the same index must mean the same value in both tables.
constexpr std::array<std::string_view, 3> discrimination_capitalized{"Low", "Moderate", "High"};
constexpr std::array<std::string_view, 6> review_action_names{
    "keep", "revise", "award_partial_credit", "correct_key", "retire", "monitor",
};
constexpr std::array<std::string_view, 11> flag_names{
    "negative_discrimination",
    "low_discrimination",
    "distractor_outperforms_key",
    "key_underperforms",
    "too_easy",
    "too_hard",
    "high_rapid_guess",
    "nonfunctioning_distractor",
    "dif_flagged",
    "ambiguous",
    "design_mismatch",
};
// The order here is also tied to process_levels, all_processes and level_starts below, so a
// process added in the middle means changing all four along with the enum.
constexpr std::array<std::string_view, 19> process_names{
    "recognize", "recall",   "interpret", "exemplify", "classify",      "summarize", "infer",
    "compare",   "explain",  "execute",   "implement", "differentiate", "organize",  "attribute",
    "check",     "critique", "generate",  "plan",      "produce",
};
constexpr std::array<std::string_view, 13> error_type_names{
    "recall_confusion",
    "terminology_swap",
    "misconception",
    "incomplete_understanding",
    "overgeneralization",
    "plausible_irrelevant",
    "dropped_step",
    "reversed_relationship",
    "wrong_procedure",
    "sign_or_magnitude_error",
    "ignores_interacting_condition",
    "correct_but_incomplete",
    "common_shortcut",
};
// Parallel to error_type_names, one phrase for each error type at the same index.
constexpr std::array<std::string_view, 13> error_type_descriptions{
    "confused with a neighboring fact",
    "swapped similar terms",
    "specific wrong model",
    "partial grasp of the idea",
    "applied a rule outside its scope",
    "true but not what was asked",
    "skipped a step",
    "reversed the direction",
    "used the wrong procedure",
    "sign or magnitude slip",
    "ignored an interacting condition",
    "correct but not best",
    "took a familiar shortcut",
};

// Indexed by the level's index 0-4, not its number: level 4 finds "Analyze" at index 3.
constexpr std::array<std::string_view, 5> level_labels{"Remember", "Understand", "Apply", "Analyze", "Evaluate/Create"};
constexpr std::array<std::string_view, 5> level_descriptions{
    "recalling terms, facts, and definitions",        "explaining ideas in your own words",
    "using a procedure in a new situation",           "taking a situation apart and relating the pieces",
    "judging alternatives or building something new",
};

// Level numbers of the processes with indices 0-13; every later process is level 5.
constexpr std::array<uint8_t, 14> process_levels{1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4};

// Every process in index order; each level's processes are one contiguous run of it.
constexpr std::array<CognitiveProcess, 19> all_processes{
    CognitiveProcess::Recognize, CognitiveProcess::Recall,    CognitiveProcess::Interpret,
    CognitiveProcess::Exemplify, CognitiveProcess::Classify,  CognitiveProcess::Summarize,
    CognitiveProcess::Infer,     CognitiveProcess::Compare,   CognitiveProcess::Explain,
    CognitiveProcess::Execute,   CognitiveProcess::Implement, CognitiveProcess::Differentiate,
    CognitiveProcess::Organize,  CognitiveProcess::Attribute, CognitiveProcess::Check,
    CognitiveProcess::Critique,  CognitiveProcess::Generate,  CognitiveProcess::Plan,
    CognitiveProcess::Produce,
};
// Start of each level's run in all_processes, with the end as the sixth entry.
constexpr std::array<size_t, 6> level_starts{0, 2, 9, 11, 14, 19};

}  // namespace

// The pointer is never read; its type alone picks the overload, which is why callers can pass a
// null E*. The span views a table that lives as long as the program, so it may be kept.
std::span<const std::string_view> names(Status*) {
    return status_names;
}
std::span<const std::string_view> names(Format*) {
    return format_names;
}
std::span<const std::string_view> names(Discrimination*) {
    return discrimination_names;
}
std::span<const std::string_view> names(ReviewAction*) {
    return review_action_names;
}
std::span<const std::string_view> names(Flag*) {
    return flag_names;
}
std::span<const std::string_view> names(CognitiveProcess*) {
    return process_names;
}
std::span<const std::string_view> names(ErrorType*) {
    return error_type_names;
}

// The value is used as an index with no range check, so it must be one of the declared
// enumerators.
std::string_view capitalized_name(Discrimination value) {
    return discrimination_capitalized[static_cast<size_t>(value)];
}

// As with capitalized_name, a number cast to ErrorType must be below 13 before it gets here.
std::string_view description(ErrorType value) {
    return error_type_descriptions[static_cast<size_t>(value)];
}

// Organize has index 12, inside the 14 entries, and gives level 4; Check has index 14, past the
// end, and gives level 5.
CognitiveLevel level_of(CognitiveProcess process) {
    auto index = static_cast<size_t>(process);
    // The size test both keeps the read in bounds and picks level 5 for the tail of the enum.
    uint8_t number = index < process_levels.size() ? process_levels[index] : 5;
    return CognitiveLevel::from_number(number);
}

// Relies on index being 0-4. The struct does not enforce that, so whoever builds a level has to.
std::string_view CognitiveLevel::label() const {
    return level_labels[index];
}

std::string_view CognitiveLevel::description() const {
    return level_descriptions[index];
}

// The run goes from this level's start up to the next level's start: level 3 has index 2, so it
// begins at 9 and has 11 - 9 = 2 processes, Execute and Implement. The sixth entry of level_starts
// lets level 5 use the same formula.
std::span<const CognitiveProcess> CognitiveLevel::processes() const {
    return std::span(all_processes).subspan(level_starts[index], level_starts[index + 1u] - level_starts[index]);
}

// Built from indices, not numbers, in ascending order.
std::array<CognitiveLevel, 5> CognitiveLevel::all() {
    return {CognitiveLevel{0}, CognitiveLevel{1}, CognitiveLevel{2}, CognitiveLevel{3}, CognitiveLevel{4}};
}

// ---- YAML ------------------------------------------------------------------------------------

yaml::Parsed<CognitiveLevel> read_level(const yaml::Node& node, const yaml::Ctx& at) {
    // The u8 reader gives the invalid-type and invalid-value messages for everything that is
    // not a whole number 0-255.
    auto number = yaml::read_u8(node, at);
    // The reader's error is passed on unchanged, so its wording and position reach the user as
    // they are.
    if (!number) {
        return std::unexpected(std::move(number).error());
    }
    // This must come before from_number, which subtracts 1 without checking: 0 would wrap to index
    // 255 and later read far outside the tables.
    if (*number < 1 || *number > 5) {
        return at.fail("level must be 1 through 5, got " + std::to_string(*number), node.mark);
    }
    return CognitiveLevel::from_number(*number);
}

// Keys go through read_level, so a key outside 1-5 or a quoted one is refused just as a single
// level would be.
yaml::Parsed<std::map<CognitiveLevel, uint64_t>> read_level_counts(const yaml::Node& node, const yaml::Ctx& at) {
    return yaml::read_map<CognitiveLevel, uint64_t>(node, at, read_level, yaml::read_u64);
}

// Writes the number 1-5, never the index, so that read_level gets the same level back.
yaml::Out write_level(CognitiveLevel level) {
    return yaml::Out::uint64(level.number());
}

// The std::map is ordered by the level's index, so walking it writes the digits in ascending order
// without a sort.
yaml::Out write_level_counts(const std::map<CognitiveLevel, uint64_t>& counts) {
    yaml::Out out = yaml::Out::map();
    for (const auto& [level, count] : counts) {
        out.add(write_level(level), yaml::Out::uint64(count));
    }
    return out;
}

// The key is added even when there is no level, so a reader of the file sees an explicit null and
// not a missing field.
void write_optional_level(yaml::Out& record, std::string key, const std::optional<CognitiveLevel>& level) {
    record.add(std::move(key), level ? write_level(*level) : yaml::Out::null());
}

}  // namespace quillbrook::model::taxonomy
