// What the store listing shows of one file, counted as its values stream past: the number of rows,
// the smallest administration id, and the distinct student keys and item numbers. Only the
// distinct values are kept, never the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "data/store_columns.h"
#include "util/text.h"

namespace quillbrook::data::store_tally {

// The columns a tally counts, of both file forms.
inline constexpr size_t kAdministrationColumn = store_columns::column_of<&responses::Response::administration_id>();
inline constexpr size_t kStudentColumn = store_columns::column_of<&responses::Response::student_key>();
inline constexpr size_t kItemColumn = store_columns::column_of<&responses::Response::item_number>();

struct Tally {
    uint64_t rows = 0;
    std::optional<std::string> smallest_administration;
    std::unordered_set<std::string, util::text::TextHash, std::equal_to<>> students;
    std::unordered_set<uint32_t> items;
    // The values last counted: rows repeat them in runs (a student's rows, an administration's).
    std::string last_student;
    std::optional<uint32_t> last_item;

    void add_administration(std::string_view id) {
        if (!smallest_administration || id < *smallest_administration) {
            smallest_administration.emplace(id);
        }
    }
    void add_student(std::string_view key) {
        if (!students.empty() && last_student == key) {
            return;
        }
        if (!students.contains(key)) {
            students.emplace(key);
        }
        last_student.assign(key);
    }
    void add_item(uint32_t number) {
        if (last_item != number) {
            items.insert(number);
            last_item = number;
        }
    }
};

}  // namespace quillbrook::data::store_tally
