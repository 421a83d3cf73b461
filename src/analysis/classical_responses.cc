// Classical analysis of a response set: the scored grid from the set's matrix, and each question's
// answers gathered in one pass over the responses, then the analysis over them.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "analysis/classical.h"
#include "analysis/classical_core.h"
#include "data/responses.h"

namespace quillbrook::analysis::classical {

Analysis analyze(const data::responses::ResponseSet& set, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog) {
    data::responses::Matrix matrix = set.matrix(false);
    core::Scored scored;
    scored.students = std::move(matrix.students);
    scored.numbers = std::move(matrix.items);
    const size_t n = scored.students.size();
    const size_t k = scored.numbers.size();
    scored.correct.assign(n * k, 0.0);
    scored.answered.assign(k, 0);
    for (size_t row = 0; row < n; ++row) {
        for (size_t column = 0; column < k; ++column) {
            const auto& cell = matrix.correct[row][column];
            if (cell) {
                ++scored.answered[column];
                scored.correct[column * n + row] = *cell == 1 ? 1.0 : 0.0;
            }
        }
    }

    std::unordered_map<std::string_view, size_t> row_of;
    row_of.reserve(n);
    for (size_t row = 0; row < n; ++row) {
        row_of.emplace(scored.students[row], row);
    }
    scored.questions.resize(k);
    for (const data::responses::Response& response : set.responses) {
        const auto column = std::ranges::lower_bound(scored.numbers, response.item_number);
        const auto row = row_of.find(response.student_key);
        if (column == scored.numbers.end() || *column != response.item_number || row == row_of.end()) {
            continue;  // the matrix holds every student and question, so this does not happen
        }
        core::Question& question = scored.questions[static_cast<size_t>(column - scored.numbers.begin())];
        size_t choice = core::kBlank;
        if (!response.selected.empty()) {
            // A question draws a handful of distinct selections, so a linear look finds it.
            const auto found = std::ranges::find(question.choices, response.selected, &core::Choice::letters);
            choice = static_cast<size_t>(found - question.choices.begin());
            if (found == question.choices.end()) {
                question.choices.push_back(core::Choice{response.selected});
            }
        }
        question.answers.push_back(
            core::Answer{row->second, choice, response.credit, response.response_time_seconds});
    }
    // Each question's responses by student key (the row order), a student's own in set order.
    for (core::Question& question : scored.questions) {
        std::ranges::stable_sort(question.answers, {}, &core::Answer::row);
    }
    return core::analyze_scored(scored, options, record, catalog);
}

}  // namespace quillbrook::analysis::classical
