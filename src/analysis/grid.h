// The scored grid of a table of responses: students as rows in key order, questions as columns by
// number, and for each cell the table row that answers it. A command builds it once from the rows
// it read and hands it to every analysis it runs (classical statistics, the IRT matrix, the student
// summaries), so the students are sorted and the rows placed once per command.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/responses.h"

namespace quillbrook::analysis::grid {

// A cell no row answers; a student or question no row uses.
inline constexpr uint32_t kNone = UINT32_MAX;

// It refers to the table it was built from and lives no longer than it.
struct Grid {
    const data::responses::Table* table = nullptr;
    std::vector<uint32_t> students;            // the table's student index of each row, ascending key bytes
    std::vector<uint32_t> numbers;             // the question number of each column, ascending
    std::vector<uint32_t> row_of_student;      // per table student: its row, or kNone
    std::vector<uint32_t> column_of_question;  // per table question: its column, or kNone
    // Column-major: cells[column * rows() + row] is the last table row answering the cell (a later
    // response replaces an earlier one), or kNone.
    platform::large_pages::Vector<uint32_t> cells;
    // Every table row grouped by student in row order, each student's by ascending question number
    // and in table order among equals: the rows of grid row r are
    // by_student[student_start[r] .. student_start[r + 1]).
    std::vector<uint32_t> by_student;
    std::vector<uint32_t> student_start;

    size_t rows() const { return students.size(); }
    size_t columns() const { return numbers.size(); }
    const std::string& key(size_t row) const { return table->students[students[row]]; }
    uint32_t row_of(size_t table_row) const { return row_of_student[table->rows.student[table_row]]; }
    uint32_t column_of(size_t table_row) const { return column_of_question[table->rows.question[table_row]]; }
    uint32_t cell(size_t row, size_t column) const { return cells[column * rows() + row]; }
    std::span<const uint32_t> student_rows(size_t row) const {
        return std::span<const uint32_t>(by_student)
            .subspan(student_start[row], student_start[row + 1] - student_start[row]);
    }
};

// Whether a grid groups the rows by student: the student summaries read them, the item analysis
// and the IRT matrix do not. Whether it places the cells: no analysis needs them, the matrix and
// the item analysis read the rows in table order.
enum class StudentRows { Grouped, Skipped };
enum class Cells { Placed, Skipped };

// With StudentRows::Skipped, by_student and student_start stay empty; with Cells::Skipped, so do
// the cells (an analysis that reads the rows in table order needs neither).
Grid build(const data::responses::Table& table, StudentRows student_rows = StudentRows::Grouped,
           Cells cells = Cells::Placed);

// Whether a matrix holds the credit of its cells: the IRT fit reads only their correctness.
enum class Credit { Filled, Skipped };

// The student-by-item matrix of the grid: the same as data::responses::matrix of its table. With
// Credit::Skipped its credit stays empty.
data::responses::Matrix matrix(const Grid& grid, bool skip_dropped, Credit credit = Credit::Filled);

}  // namespace quillbrook::analysis::grid
