// Classical analysis of a response set. The scored grid is the set's student-by-question matrix
// with dropped questions kept (rows by student key, columns by question number, a later response
// to a cell replacing an earlier one); it is built here in the same pass that gathers each
// question's answers, so a large set is read once and each student key is hashed once.
#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "analysis/classical.h"
#include "analysis/classical_core.h"
#include "analysis/grid.h"
#include "data/responses.h"

namespace quillbrook::analysis::classical {

namespace {

// Ids numbered in order of first appearance, then the permutation that sorts them.
template <class Value>
std::vector<uint32_t> rank_of(const std::vector<Value>& values) {
    std::vector<uint32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0u);
    std::ranges::sort(order, {}, [&](uint32_t id) { return values[id]; });
    std::vector<uint32_t> rank(values.size());
    for (uint32_t position = 0; position < order.size(); ++position) {
        rank[order[position]] = position;
    }
    return rank;
}

}  // namespace

Analysis analyze(const data::responses::ResponseSet& set, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog) {
    const auto& responses = set.responses;
    // First pass: number the students and questions as they come.
    std::unordered_map<std::string_view, uint32_t> student_id;
    std::vector<std::string_view> keys;
    std::unordered_map<uint32_t, uint32_t> question_id;
    std::vector<uint32_t> numbers;
    std::vector<std::pair<uint32_t, uint32_t>> cell_of(responses.size());  // (student id, question id)
    std::vector<size_t> per_question;                                      // responses per question id
    // Stored rows come grouped by student, so a key equal to the previous row's needs no look-up.
    std::string_view previous_key;
    uint32_t previous_id = 0;
    for (size_t i = 0; i < responses.size(); ++i) {
        const auto& response = responses[i];
        if (i == 0 || response.student_key != previous_key) {
            const auto student = student_id.try_emplace(response.student_key, static_cast<uint32_t>(keys.size()));
            if (student.second) {
                keys.push_back(response.student_key);
            }
            previous_key = response.student_key;
            previous_id = student.first->second;
        }
        const auto question = question_id.try_emplace(response.item_number, static_cast<uint32_t>(numbers.size()));
        if (question.second) {
            numbers.push_back(response.item_number);
            per_question.push_back(0);
        }
        ++per_question[question.first->second];
        cell_of[i] = {previous_id, question.first->second};
    }
    const std::vector<uint32_t> row_of = rank_of(keys);
    const std::vector<uint32_t> column_of = rank_of(numbers);

    core::Scored scored;
    const size_t n = keys.size();
    const size_t k = numbers.size();
    scored.students.resize(n);
    for (size_t id = 0; id < n; ++id) {
        scored.students[row_of[id]] = std::string(keys[id]);
    }
    scored.numbers.resize(k);
    for (size_t id = 0; id < k; ++id) {
        scored.numbers[column_of[id]] = numbers[id];
    }

    // Second pass: the correctness grid and each question's answers.
    std::vector<std::optional<bool>> cells(n * k);  // column-major
    scored.questions.resize(k);
    for (size_t id = 0; id < k; ++id) {
        scored.questions[column_of[id]].answers.reserve(per_question[id]);
    }
    for (size_t i = 0; i < responses.size(); ++i) {
        const auto& response = responses[i];
        const size_t row = row_of[cell_of[i].first];
        const size_t column = column_of[cell_of[i].second];
        cells[column * n + row] = data::responses::correctness(response);
        core::Question& question = scored.questions[column];
        size_t choice = core::kBlank;
        if (!response.selected.empty()) {
            // A question draws a handful of distinct selections, so a linear look finds it.
            const auto found = std::ranges::find(question.choices, response.selected, &core::Choice::letters);
            choice = static_cast<size_t>(found - question.choices.begin());
            if (found == question.choices.end()) {
                question.choices.push_back(core::Choice{response.selected});
            }
        }
        question.answers.push_back(core::Answer{row, choice, response.credit, response.response_time_seconds});
    }
    scored.correct.assign(n * k, 0.0);
    scored.answered.assign(k, 0);
    for (size_t cell = 0; cell < cells.size(); ++cell) {
        if (cells[cell]) {
            ++scored.answered[cell / n];
            scored.correct[cell] = *cells[cell] ? 1.0 : 0.0;
        }
    }
    // Each question's responses by student key (the row order), a student's own in set order.
    for (core::Question& question : scored.questions) {
        if (!std::ranges::is_sorted(question.answers, {}, &core::Answer::row)) {
            std::ranges::stable_sort(question.answers, {}, &core::Answer::row);
        }
    }
    return core::analyze_scored(scored, options, record, catalog);
}

Analysis analyze(const data::responses::Table& table, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog) {
    return analyze(grid::build(table, grid::StudentRows::Skipped), options, record, catalog);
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
    for (size_t column = 0; column < k; ++column) {
        scored.questions[column].answers.reserve(per_column[column]);
    }
    // Each question's choices by the letter set they came from: a set of the table stands for its
    // letters, so the look-up compares indices. Choices are numbered in row order.
    std::vector<std::vector<std::pair<uint32_t, size_t>>> choice_of(k);
    // Column-major correctness: 0 unknown, 1 wrong, 2 right; a later row replaces an earlier one,
    // as in the grid. Taken here, in row order, rather than through the grid's cells.
    std::vector<uint8_t> cells(n * k, 0);
    for (size_t i = 0; i < count; ++i) {
        const size_t row = grid.row_of(i);
        const size_t column = grid.column_of(i);
        const std::optional<bool> correct = table.correctness(i);
        cells[column * n + row] = correct ? (*correct ? 2 : 1) : 0;
        core::Question& question = scored.questions[column];
        size_t choice = core::kBlank;
        const uint32_t letters = rows.selected[i];
        if (!table.letter_sets[letters].empty()) {
            auto& seen = choice_of[column];
            const auto found = std::ranges::find(seen, letters, &std::pair<uint32_t, size_t>::first);
            if (found != seen.end()) {
                choice = found->second;
            } else {
                // A set spelled again under another index is still the same choice.
                const auto same =
                    std::ranges::find(question.choices, table.letter_sets[letters], &core::Choice::letters);
                choice = static_cast<size_t>(same - question.choices.begin());
                if (same == question.choices.end()) {
                    question.choices.push_back(core::Choice{table.letter_sets[letters]});
                }
                seen.emplace_back(letters, choice);
            }
        }
        question.answers.push_back(core::Answer{
            row, choice, rows.credit[i], rows.timed[i] != 0 ? std::optional<double>(rows.seconds[i]) : std::nullopt});
    }
    scored.correct.assign(n * k, 0.0);
    scored.answered.assign(k, 0);
    for (size_t cell = 0; cell < cells.size(); ++cell) {
        if (cells[cell] != 0) {
            ++scored.answered[cell / n];
            scored.correct[cell] = cells[cell] == 2 ? 1.0 : 0.0;
        }
    }
    for (core::Question& question : scored.questions) {
        if (!std::ranges::is_sorted(question.answers, {}, &core::Answer::row)) {
            std::ranges::stable_sort(question.answers, {}, &core::Answer::row);
        }
    }
    return core::analyze_scored(scored, options, record, catalog);
}

}  // namespace quillbrook::analysis::classical
