// The CSV form of a store file: a header row of the store's column names (data/store_columns.h),
// then one record per row. Numbers are written so that they read back exactly; fields are matched
// to columns by header name when read.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/responses.h"
#include "data/store_columns.h"
#include "data/store_tally.h"
#include "error.h"
#include "platform/csv/csv.h"

namespace quillbrook::data::store_csv {

// A float as the store files spell it: shortest round-trip digits, ".0" on whole numbers,
// exponent form below 1e-5 and from 1e16 on ("1e-7", "2.5e20"), "NaN", "inf", "-inf".
void append_float(std::string& out, double value);

// The header line, appended to `out`.
void append_header(std::string& out);

// Takes a row's stored values in column order and appends them to `out` as one record: texts
// as they stand (in double quotes only when they hold ",", a quote or a line break), numbers in
// decimal, floats by append_float, booleans "true" or "false".
struct RecordWriter {
    std::string& out;

    template <size_t I>
    void put(store_columns::Index<I>, store_columns::ValueAt<I> value) {
        using store_columns::Stored;
        constexpr Stored stored = store_columns::kStoredAt<I>;
        if constexpr (stored == Stored::Text) {
            platform::csv::write_field(out, value);
        } else if constexpr (stored == Stored::Float64) {
            append_float(out, value);
        } else if constexpr (stored == Stored::Boolean) {
            out += value ? "true" : "false";
        } else {
            char digits[10];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        }
        out += I + 1 < store_columns::kCount ? ',' : '\n';
    }
};

// One row's record (any row of store_columns.h, such as a response's values), appended to `out`.
template <class Row>
void append_record(std::string& out, const Row& row) {
    RecordWriter writer{out};
    store_columns::copy_row(row, writer);
}

// Reads a CSV store file into the compact table, in file order, fields matched to columns by
// header name; the file is streamed, so any size reads. With `keep`, only the rows it accepts stay
// (as store::read_path_table with a filter). The table holds the row fields `fields` names; every
// field is still checked. Failure: Error::Csv with the path (an unreadable file too).
Result<responses::Table> read_table(const std::filesystem::path& path,
                                    const std::function<bool(const responses::Row&)>* keep = nullptr,
                                    responses::Fields fields = {});

// The columns of a CSV store file that are not the store's (a user's own, added by hand): their
// names and field positions in file order, and with `values` each record's fields of them, in file
// order. Failure: Error::Csv with the path.
struct ExtraColumns {
    std::vector<std::string> names;
    std::vector<size_t> positions;
    std::vector<std::vector<std::string>> rows;  // with `values`
};
Result<ExtraColumns> extra_columns(const std::filesystem::path& path, bool values);

// Counts a file's rows and the listing's values (data/store_tally.h) into `tally`, checking every
// record as read_table does but building no rows; the file is streamed, so any size reads. On
// failure `tally` holds a part of the file. Failure: as read_table.
Status tally(const std::filesystem::path& path, store_tally::Tally& tally);

}  // namespace quillbrook::data::store_csv
