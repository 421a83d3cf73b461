// Building the scored grid: one pass to find the students and questions the rows use, one sort of
// the students, one pass to place every row.
#include "analysis/grid.h"

#include <algorithm>
#include <string_view>

namespace quillbrook::analysis::grid {

using data::responses::Table;

Grid build(const Table& table, StudentRows student_rows, Cells cells) {
    const Table::Rows& rows = table.rows;
    const size_t count = table.size();
    Grid grid;
    grid.table = &table;
    // The students and questions the rows use (a table may hold values no row uses).
    grid.row_of_student.assign(table.students.size(), kNone);
    grid.column_of_question.assign(table.questions.size(), kNone);
    for (size_t i = 0; i < count; ++i) {
        grid.row_of_student[rows.student[i]] = 0;
        grid.column_of_question[rows.question[i]] = 0;
    }
    for (uint32_t s = 0; s < grid.row_of_student.size(); ++s) {
        if (grid.row_of_student[s] != kNone) {
            grid.students.push_back(s);
        }
    }
    std::ranges::sort(grid.students, {}, [&](uint32_t s) -> std::string_view { return table.students[s]; });
    for (uint32_t position = 0; position < grid.students.size(); ++position) {
        grid.row_of_student[grid.students[position]] = position;
    }
    for (uint32_t q = 0; q < grid.column_of_question.size(); ++q) {
        if (grid.column_of_question[q] != kNone) {
            grid.numbers.push_back(table.questions[q].number);
        }
    }
    std::ranges::sort(grid.numbers);
    grid.numbers.erase(std::unique(grid.numbers.begin(), grid.numbers.end()), grid.numbers.end());
    for (uint32_t q = 0; q < grid.column_of_question.size(); ++q) {
        if (grid.column_of_question[q] != kNone) {
            grid.column_of_question[q] = static_cast<uint32_t>(
                std::ranges::lower_bound(grid.numbers, table.questions[q].number) - grid.numbers.begin());
        }
    }

    const size_t n = grid.rows();
    if (cells == Cells::Placed) {
        grid.cells.assign(n * grid.columns(), kNone);
        for (size_t i = 0; i < count; ++i) {
            grid.cells[size_t{grid.column_of(i)} * n + grid.row_of(i)] = static_cast<uint32_t>(i);
        }
    }
    if (student_rows == StudentRows::Skipped) {
        return grid;
    }
    grid.student_start.assign(n + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        ++grid.student_start[grid.row_of(i) + 1];
    }
    for (size_t row = 0; row < n; ++row) {
        grid.student_start[row + 1] += grid.student_start[row];
    }
    grid.by_student.resize(count);
    std::vector<uint32_t> next(grid.student_start.begin(), grid.student_start.end() - 1);
    for (size_t i = 0; i < count; ++i) {
        grid.by_student[next[grid.row_of(i)]++] = static_cast<uint32_t>(i);
    }
    // A student's rows by question: the column order is the number order.
    const auto column = [&](uint32_t i) { return grid.column_of(i); };
    for (size_t row = 0; row < n; ++row) {
        const auto begin = grid.by_student.begin() + grid.student_start[row];
        const auto end = grid.by_student.begin() + grid.student_start[row + 1];
        if (!std::ranges::is_sorted(begin, end, {}, column)) {
            std::ranges::stable_sort(begin, end, {}, column);
        }
    }
    return grid;
}

data::responses::Matrix matrix(const Grid& grid, bool skip_dropped, Credit credit) {
    const Table& table = *grid.table;
    // Whether every row of each column is dropped.
    std::vector<char> all_dropped(grid.columns(), 1);
    for (uint32_t q = 0; q < grid.column_of_question.size(); ++q) {
        const uint32_t column = grid.column_of_question[q];
        if (column != kNone && !table.questions[q].dropped) {
            all_dropped[column] = 0;
        }
    }
    data::responses::Matrix m;
    m.students.reserve(grid.rows());
    for (size_t row = 0; row < grid.rows(); ++row) {
        m.students.push_back(grid.key(row));
    }
    // The matrix column of each grid column, or kNone when it is left out.
    std::vector<uint32_t> at_of(grid.columns(), kNone);
    for (uint32_t column = 0; column < grid.columns(); ++column) {
        if (!(skip_dropped && all_dropped[column] != 0)) {
            at_of[column] = static_cast<uint32_t>(m.items.size());
            m.items.push_back(grid.numbers[column]);
        }
    }
    const bool credited = credit == Credit::Filled;
    if (credited) {
        m.credit.assign(grid.rows(), std::vector<std::optional<double>>(m.items.size()));
    }
    m.correct.assign(grid.rows(), std::vector<std::optional<uint8_t>>(m.items.size()));
    // In table order, so a later row of a cell replaces an earlier one, as in the cells; the
    // matrix needs no placed cells.
    for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t at = at_of[grid.column_of(i)];
        if (at == kNone) {
            continue;
        }
        const uint32_t row = grid.row_of(i);
        if (credited) {
            m.credit[row][at] = table.rows.credit[i];
        }
        const std::optional<bool> correct = table.correctness(i);
        m.correct[row][at] = correct ? std::optional<uint8_t>(*correct ? 1 : 0) : std::nullopt;
    }
    return m;
}

}  // namespace quillbrook::analysis::grid
