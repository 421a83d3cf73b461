// The inside of classical item analysis: the scored grid and per-question answers that analyze
// builds from a response set in one pass, the computation over them, and the flag checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/classical.h"
#include "model/item.h"
#include "platform/large_pages.h"

namespace quillbrook::analysis::classical::core {

// Marks an answer that selected nothing; a question has fewer choices than this (each is a distinct
// selection of its own, and a table cannot hold that many).
constexpr uint32_t kBlank = (uint32_t{1} << 30) - 1;

// How an answer's credit is held: the two whole values in the answer itself, any other value
// (partial, negative, above one) in its question's `listed` credits.
enum class Credit : uint8_t { Zero = 0, One = 1, Listed = 2 };

// One response to one question, in 8 bytes: a large class has one per response.
struct Answer {
    uint32_t row;          // the matrix row of its student
    uint32_t choice : 30;  // index in its question's choices, or kBlank
    uint32_t credit : 2;   // a Credit
};

// The Credit of a value: zero only for +0.0, so that every credit reads back with the same bits.
Credit credit_of(double credit);

// One distinct selection made on a question: its letters in stored order.
struct Choice {
    std::vector<std::string> letters;
};

struct Question {
    std::vector<Choice> choices;
    std::span<Answer> answers;  // in Scored::answers, ordered by student key
    // The credits of the answers whose credit is Listed, in the order of the answers.
    std::vector<double> listed;
    // The response time of each answer, in no particular order (only counted); empty when no
    // response of the table was timed.
    std::span<std::optional<double>> seconds;
    // Answers that ticked a letter and whose correctness is known.
    uint64_t known_ticked = 0;
};

// The credit of every answer of a question, in the order of its answers.
std::vector<double> credits(const Question& question);

// A cell of the scored grid.
enum class Cell : uint8_t { Unknown = 0, Wrong = 1, Right = 2 };

// Everything the analysis reads from the responses.
struct Scored {
    std::vector<std::string> students;  // row keys, ascending byte order
    std::vector<uint32_t> numbers;      // column question numbers, ascending
    // Column-major scored grid: cells[column * rows + row] is the correctness of the cell; one
    // byte a cell, each question's column read as 1.0 (right) or 0.0 when it is analysed.
    platform::large_pages::Vector<Cell> cells;
    std::vector<uint64_t> answered;   // per column: cells whose correctness is known
    std::vector<Question> questions;  // per column
    // Every question's answers, one question after another: one array for a large class; so
    // their times, when any response was timed.
    platform::large_pages::Vector<Answer> answers;
    platform::large_pages::Vector<std::optional<double>> seconds;
};

Analysis analyze_scored(const Scored& scored, const ClassicalOptions& options,
                        const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog);

// What the answers of one question have in common, beyond its statistics.
struct Responded {
    // Some answer ticked a letter, and no answer that did has a known correctness: the p-value
    // then says nothing about the question.
    bool correctness_unknown = false;
    // Every answer ticked the same letters and earned the same credit.
    bool alike = true;
};

// `credits` are those of the question's answers (credits(question)).
Responded responded(const Question& question, std::span<const double> credits);

// Adds the flags and notes of one question whose statistics are filled in, then orders the flags.
// `questions` is the number of questions of the test (a lone question has no rest score to
// correlate with); `seconds` are the response times of its answers (empty when none was timed);
// `design` is the catalog item's design when record and catalog know the item.
void check(ItemAnalysis& item, std::span<const std::optional<double>> seconds, size_t questions,
           const ClassicalOptions& options, const model::item::Design* design, const Responded& responded = {});

}  // namespace quillbrook::analysis::classical::core
