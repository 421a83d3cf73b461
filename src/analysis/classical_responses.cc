// Classical analysis of a table's rows, through the grid that places them (analysis/grid.h): the
// scored grid has dropped questions kept (rows by student key, columns by question number, a later
// row of a cell replacing an earlier one).
#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

#include "analysis/classical.h"
#include "analysis/classical_core.h"
#include "analysis/grid.h"
#include "data/responses.h"

namespace quillbrook::analysis::classical {

namespace {

// Orders a question's answers by student row, equal rows in the order they came; listed credits
// move with their answers.
void sort_by_row(core::Question& question) {
    const auto row = [](const core::Answer& answer) { return answer.row; };
    if (std::ranges::is_sorted(question.answers, {}, row)) {
        return;
    }
    if (question.listed.empty()) {
        std::ranges::stable_sort(question.answers, {}, row);
        return;
    }
    const std::vector<double> credits = core::credits(question);
    std::vector<uint32_t> order(question.answers.size());
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::ranges::stable_sort(order, {}, [&](uint32_t at) { return question.answers[at].row; });
    const std::vector<core::Answer> answers(question.answers.begin(), question.answers.end());
    question.listed.clear();
    for (size_t at = 0; at < order.size(); ++at) {
        question.answers[at] = answers[order[at]];
        if (static_cast<core::Credit>(answers[order[at]].credit) == core::Credit::Listed) {
            question.listed.push_back(credits[order[at]]);
        }
    }
}

}  // namespace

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
    scored.answers.resize(count);  // every answer written below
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
    // A later row of a cell replaces an earlier one, as in the grid. Taken here, in row order,
    // rather than through the grid's cells.
    scored.cells.assign(n * k, core::Cell::Unknown);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t row = grid.row_of(i);
        const size_t column = grid.column_of(i);
        const std::optional<bool> correct = table.correctness(i);
        scored.cells[column * n + row] =
            correct ? (*correct ? core::Cell::Right : core::Cell::Wrong) : core::Cell::Unknown;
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
        const core::Credit credit = core::credit_of(rows.credit[i]);
        if (credit == core::Credit::Listed) {
            question.listed.push_back(rows.credit[i]);
        }
        question.answers[filled[column]++] = core::Answer{row, choice, static_cast<uint32_t>(credit)};
    }
    scored.answered.assign(k, 0);
    for (size_t column = 0; column < k; ++column) {
        const std::span<const core::Cell> cells(scored.cells.data() + column * n, n);
        scored.answered[column] = n - static_cast<uint64_t>(std::ranges::count(cells, core::Cell::Unknown));
    }
    for (core::Question& question : scored.questions) {
        sort_by_row(question);
    }
    return core::analyze_scored(scored, options, record, catalog);
}

}  // namespace quillbrook::analysis::classical
