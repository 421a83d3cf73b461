// The closed vocabularies shared by every course file, and the cognitive level 1-5. Each value
// is written in files by its one snake_case name (levels by their number); the declaration order
// below is the values' natural order wherever the program sorts or lists them. Reading and writing
// them in YAML: model/taxonomy_yaml.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillbrook::model::taxonomy {

enum class Status : uint8_t { Draft, InReview, NeedsRevision, Approved, Retired };
enum class Format : uint8_t { SingleBestAnswer, MultipleResponse, TrueFalse };
enum class Discrimination : uint8_t { Low, Moderate, High };
enum class ReviewAction : uint8_t { Keep, Revise, AwardPartialCredit, CorrectKey, Retire, Monitor };
enum class Flag : uint8_t {
    NegativeDiscrimination,
    LowDiscrimination,
    DistractorOutperformsKey,
    KeyUnderperforms,
    TooEasy,
    TooHard,
    HighRapidGuess,
    NonfunctioningDistractor,
    DifFlagged,
    Ambiguous,
    DesignMismatch,
};
enum class CognitiveProcess : uint8_t {
    Recognize,
    Recall,
    Interpret,
    Exemplify,
    Classify,
    Summarize,
    Infer,
    Compare,
    Explain,
    Execute,
    Implement,
    Differentiate,
    Organize,
    Attribute,
    Check,
    Critique,
    Generate,
    Plan,
    Produce,
};
enum class ErrorType : uint8_t {
    RecallConfusion,
    TerminologySwap,
    Misconception,
    IncompleteUnderstanding,
    Overgeneralization,
    PlausibleIrrelevant,
    DroppedStep,
    ReversedRelationship,
    WrongProcedure,
    SignOrMagnitudeError,
    IgnoresInteractingCondition,
    CorrectButIncomplete,
    CommonShortcut,
};

// The cognitive level, held as an index 0-4; its number is index + 1.
struct CognitiveLevel {
    uint8_t index = 0;

    // Level from its number 1-5 (the caller has checked the range).
    static constexpr CognitiveLevel from_number(uint8_t number) {
        return CognitiveLevel{static_cast<uint8_t>(number - 1)};
    }
    constexpr uint8_t number() const { return static_cast<uint8_t>(index + 1); }
    std::string_view label() const;        // "Remember" ... "Evaluate/Create"
    std::string_view description() const;  // "recalling terms, facts, and definitions" ...
    std::span<const CognitiveProcess> processes() const;
    static std::array<CognitiveLevel, 5> all();

    auto operator<=>(const CognitiveLevel&) const = default;
};

// Names, in declaration order, of each vocabulary.
std::span<const std::string_view> names(Status*);
std::span<const std::string_view> names(Format*);
std::span<const std::string_view> names(Discrimination*);
std::span<const std::string_view> names(ReviewAction*);
std::span<const std::string_view> names(Flag*);
std::span<const std::string_view> names(CognitiveProcess*);
std::span<const std::string_view> names(ErrorType*);

template <class E>
std::string_view name(E value) {
    return names(static_cast<E*>(nullptr))[static_cast<size_t>(value)];
}

// Every value of a vocabulary in declaration order.
template <class E>
std::vector<E> all_values() {
    std::vector<E> out;
    for (size_t i = 0; i < names(static_cast<E*>(nullptr)).size(); ++i) {
        out.push_back(static_cast<E>(i));
    }
    return out;
}

std::string_view capitalized_name(Discrimination value);  // "Low", "Moderate", "High"
std::string_view description(ErrorType value);
CognitiveLevel level_of(CognitiveProcess process);

}  // namespace quillbrook::model::taxonomy
