// The inside of classical item analysis: the scored grid and per-question answers that analyze
// builds from a response set in one pass, the computation over them, and the flag checks.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/classical.h"
#include "model/item.h"

namespace quillbrook::analysis::classical::core {

// Marks an answer that selected nothing.
constexpr size_t kBlank = static_cast<size_t>(-1);

// One response to one question.
struct Answer {
    size_t row = 0;          // the matrix row of its student
    size_t choice = kBlank;  // index in its question's choices
    double credit = 0.0;
    std::optional<double> seconds;
};

// One distinct selection made on a question: its letters in stored order.
struct Choice {
    std::vector<std::string> letters;
};

struct Question {
    std::vector<Choice> choices;
    std::vector<Answer> answers;  // ordered by student key
};

// Everything the analysis reads from the responses.
struct Scored {
    std::vector<std::string> students;  // row keys, ascending byte order
    std::vector<uint32_t> numbers;      // column question numbers, ascending
    // Column-major scored-correct grid: correct[column * rows + row] is 1.0 or 0.0.
    std::vector<double> correct;
    std::vector<uint64_t> answered;   // per column: cells whose correctness is known
    std::vector<Question> questions;  // per column
};

Analysis analyze_scored(const Scored& scored, const ClassicalOptions& options,
                        const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog);

// Adds the flags and notes of one question whose statistics are filled in, then orders the flags.
// `questions` is the number of questions of the test (a lone question has no rest score to
// correlate with); `design` is the catalog item's design when record and catalog know the item.
void check(ItemAnalysis& item, std::span<const Answer> answers, size_t questions, const ClassicalOptions& options,
           const model::item::Design* design);

}  // namespace quillbrook::analysis::classical::core
