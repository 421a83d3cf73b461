// Classical analysis of a response set: builds the scored grid and each question's answers in one
// pass over the responses, then analyses them.
#include <algorithm>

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
    scored.answers.resize(k);
    for (const auto& [number, refs] : set.by_item()) {
        const auto column = std::lower_bound(scored.numbers.begin(), scored.numbers.end(), number);
        if (column == scored.numbers.end() || *column != number) {
            continue;
        }
        auto& answers = scored.answers[static_cast<size_t>(column - scored.numbers.begin())];
        answers.reserve(refs.size());
        for (const data::responses::Response* response : refs) {
            const auto row = std::lower_bound(scored.students.begin(), scored.students.end(), response->student_key);
            answers.push_back(core::Answer{static_cast<size_t>(row - scored.students.begin()), response->selected,
                                           response->credit, response->response_time_seconds});
        }
    }
    return core::analyze_scored(scored, options, record, catalog);
}

}  // namespace quillbrook::analysis::classical
