// Classical analysis of a table's rows, through the grid that places them (analysis/grid.h): the
// scored grid has dropped questions kept (rows by student key, columns by question number, a later
// row of a cell replacing an earlier one).
#include <algorithm>

#include "analysis/classical.h"
#include "analysis/classical_core.h"
#include "analysis/grid.h"
#include "data/responses.h"

namespace quillbrook::analysis::classical {

Analysis analyze(const data::responses::Table& table, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog) {
    return analyze(grid::build(table, grid::StudentRows::Skipped, grid::Cells::Skipped), options, record, catalog);
}

Analysis analyze(const grid::Grid& grid, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog) {
    const data::responses::Table& table = *grid.table;
    const data::responses::Table::Rows& rows = table.rows;
    const size_t count = table.size();
    core::Scored scored;
    const size_t n = grid.rows();
    const size_t k = grid.columns();
    scored.students.reserve(n);
    for (size_t row = 0; row < n; ++row) {
        scored.students.push_back(grid.key(row));
    }
    scored.numbers = grid.numbers;

    scored.questions.resize(k);
    std::vector<size_t> per_column(k, 0);
    for (size_t i = 0; i < count; ++i) {
        ++per_column[grid.column_of(i)];
    }
    scored.answers.resize(count);
    const bool timed = std::ranges::any_of(rows.timed, [](uint8_t t) { return t != 0; });
    if (timed) {
        scored.seconds.resize(count);
    }
    std::vector<size_t> filled(k, 0);  // of each question's answers
    for (size_t column = 0, first = 0; column < k; first += per_column[column], ++column) {
        scored.questions[column].answers = std::span(scored.answers).subspan(first, per_column[column]);
        if (timed) {
            scored.questions[column].seconds = std::span(scored.seconds).subspan(first, per_column[column]);
        }
    }
    // Each question's choices by the letter set they came from: a set of the table stands for its
    // letters, so the look-up compares indices. Choices are numbered in row order.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> choice_of(k);
    // Column-major correctness: 0 unknown, 1 wrong, 2 right; a later row replaces an earlier one,
    // as in the grid. Taken here, in row order, rather than through the grid's cells.
    std::vector<uint8_t> cells(n * k, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t row = grid.row_of(i);
        const size_t column = grid.column_of(i);
        const std::optional<bool> correct = table.correctness(i);
        cells[column * n + row] = correct ? (*correct ? 2 : 1) : 0;
        core::Question& question = scored.questions[column];
        uint32_t choice = core::kBlank;
        const uint32_t letters = rows.selected[i];
        if (!table.letter_sets[letters].empty()) {
            auto& seen = choice_of[column];
            const auto found = std::ranges::find(seen, letters, &std::pair<uint32_t, uint32_t>::first);
            if (found != seen.end()) {
                choice = found->second;
            } else {
                // A set spelled again under another index is still the same choice.
                const auto same =
                    std::ranges::find(question.choices, table.letter_sets[letters], &core::Choice::letters);
                choice = static_cast<uint32_t>(same - question.choices.begin());
                if (same == question.choices.end()) {
                    question.choices.push_back(core::Choice{table.letter_sets[letters]});
                }
                seen.emplace_back(letters, choice);
            }
        }
        if (choice != core::kBlank && correct) {
            ++question.known_ticked;
        }
        if (timed && rows.has_time(i)) {
            question.seconds[filled[column]] = rows.seconds[i];
        }
        question.answers[filled[column]++] = core::Answer{row, choice, rows.credit[i]};
    }
    scored.correct.resize(n * k);  // every cell written below
    scored.answered.assign(k, 0);
    for (size_t column = 0; column < k; ++column) {
        uint64_t answered = 0;
        for (size_t cell = column * n; cell < (column + 1) * n; ++cell) {
            answered += cells[cell] != 0 ? 1 : 0;
            scored.correct[cell] = cells[cell] == 2 ? 1.0 : 0.0;
        }
        scored.answered[column] = answered;
    }
    for (core::Question& question : scored.questions) {
        if (!std::ranges::is_sorted(question.answers, {}, &core::Answer::row)) {
            std::ranges::stable_sort(question.answers, {}, &core::Answer::row);
        }
    }
    return core::analyze_scored(scored, options, record, catalog);
}

}  // namespace quillbrook::analysis::classical
