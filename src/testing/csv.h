// CSV text built as the program's writers spell each field (platform::csv::write_field), for the
// tests and fuzz targets that make CSV files to read (header only, without gtest).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/csv.h"

namespace quillbrook::testing::csv {

// Appends one record to `out`: fields joined by ",", each quoted only where needed, ended by a
// line feed.
inline void write_record(std::string& out, const std::vector<std::string_view>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        platform::csv::write_field(out, fields[i]);
    }
    out.push_back('\n');
}

}  // namespace quillbrook::testing::csv
