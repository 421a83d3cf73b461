// Whole record batches written as Parquet files through the writer's own column path
// (platform::parquet::write_columns), each column chunk's rows taken from the batch, and whole
// files read back as batches through the reader's own page path (platform::parquet::for_each_page):
// for the tests, the benchmarks and the interop tool, which hold their rows as batches. Header
// only and without GoogleTest, so that the benchmarks and the tool can use it too.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "error.h"
#include "platform/arrow/arrow.h"
#include "platform/parquet/reader.h"
#include "platform/parquet/writer.h"

namespace quillbrook::testing::parquet {

// The rows [begin, end) of an array, nulls included.
inline platform::arrow::Array slice(const platform::arrow::Array& array, size_t begin, size_t end) {
    platform::arrow::Array out = platform::arrow::make_array(array.type);
    std::visit(
        [&](auto& into) {
            using V = std::decay_t<decltype(into)>;
            const V& from = std::get<V>(array.values);
            for (size_t row = begin; row < end; ++row) {
                if constexpr (requires { into.offsets; }) {
                    into.bytes.append(from.at(row));
                    into.offsets.push_back(static_cast<decltype(into.offsets)::value_type>(into.bytes.size()));
                } else {
                    into.push_back(from[row]);
                }
            }
        },
        out.values);
    if (!array.validity.empty()) {
        out.validity.assign(array.validity.begin() + static_cast<std::ptrdiff_t>(begin),
                            array.validity.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

// A column source that makes each chunk's values afresh rather than filling the storage it is
// handed: platform::parquet::write_columns with the values the source returns.
using ColumnSource = std::function<Result<platform::parquet::ColumnValues>(size_t column, size_t begin, size_t end)>;

inline Status write_columns(platform::parquet::FileWriter& writer, size_t num_rows, const ColumnSource& column) {
    using platform::parquet::ColumnValues;
    return platform::parquet::write_columns(writer, num_rows,
                                            [&](size_t c, size_t begin, size_t end, ColumnValues& values) -> Status {
                                                QB_TRY_ASSIGN(made, column(c, begin, end));
                                                values = std::move(made);
                                                return {};
                                            });
}

// Writes the batch's rows, its columns in the writer's order, as one or more row groups.
// Failure: Error::Other "cannot write {path}: {why}", a column that does not fit included.
inline Status write_batch(platform::parquet::FileWriter& writer, const platform::arrow::RecordBatch& batch) {
    using platform::parquet::ColumnValues;
    return write_columns(writer, batch.num_rows, [&](size_t column, size_t begin, size_t end) -> Result<ColumnValues> {
        if (column >= batch.columns.size() || batch.columns[column].length() < end) {
            return fail(Error::other("the batch does not have the writer's columns"));
        }
        return slice(batch.columns[column], begin, end);
    });
}

// The file of one batch at the path, written whole when it is done.
inline Status write_file(const std::filesystem::path& path, const platform::arrow::RecordBatch& batch,
                         platform::parquet::WriterOptions options = {}) {
    QB_TRY_ASSIGN(writer, platform::parquet::open_writer(path, batch.schema, options));
    QB_TRY(write_batch(writer, batch));
    return platform::parquet::finish(writer);
}

// The bytes of the file of one batch, written in a directory of its own and read back.
inline Result<std::string> write_to_buffer(const platform::arrow::RecordBatch& batch,
                                           platform::parquet::WriterOptions options = {}) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-parquet-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(Error::other("cannot create a temporary directory from " + pattern));
    }
    const std::filesystem::path dir = pattern;
    const std::filesystem::path file = dir / "batch.parquet";
    const Status written = write_file(file, batch, options);
    std::string bytes;
    if (written) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!written) {
        return fail(written.error());
    }
    return bytes;
}

// Appends a page's values, nulls included, to the column built so far.
inline void append(platform::arrow::Array& into, const platform::arrow::Array& page) {
    const size_t before = into.length();
    std::visit(
        [&](auto& to) {
            using V = std::decay_t<decltype(to)>;
            const V& from = std::get<V>(page.values);
            if constexpr (requires { to.offsets; }) {
                for (size_t row = 0; row < from.size(); ++row) {
                    to.bytes.append(from.at(row));
                    to.offsets.push_back(static_cast<decltype(to.offsets)::value_type>(to.bytes.size()));
                }
            } else {
                to.insert(to.end(), from.begin(), from.end());
            }
        },
        into.values);
    if (!page.validity.empty() || !into.validity.empty()) {
        into.validity.resize(before, 1);
        if (page.validity.empty()) {
            into.validity.resize(into.length(), 1);
        } else {
            into.validity.insert(into.validity.end(), page.validity.begin(), page.validity.end());
        }
    }
}

// Every row group with rows as one batch, in file order, decoded page by page with every column
// wanted: a file fails here where and as the reader's page path fails. Failure: Error::Other
// "cannot read {path}: {why}" (the bare reason when the reader has no path).
inline Result<std::vector<platform::arrow::RecordBatch>> read_batches(const platform::parquet::FileReader& reader) {
    namespace arrow = platform::arrow;
    std::vector<std::vector<arrow::Array>> groups(reader.meta.row_groups.size());
    for (auto& columns : groups) {
        for (const arrow::Field& field : reader.schema.fields) {
            columns.push_back(arrow::make_array(field.type));
        }
    }
    QB_TRY(platform::parquet::for_each_page(
        reader, std::vector<bool>(reader.columns.size(), true),
        [&](size_t group, size_t column, const arrow::Array& values) { append(groups[group][column], values); }));
    std::vector<arrow::RecordBatch> out;
    for (size_t g = 0; g < groups.size(); ++g) {
        const int64_t rows = reader.meta.row_groups[g].num_rows;
        if (rows == 0) {
            continue;
        }
        auto batch = arrow::make_batch(reader.schema, std::move(groups[g]));
        if (!batch) {
            if (reader.path.empty()) {
                return fail(batch.error());
            }
            return fail(
                Error::other("cannot read " + error::display_path(reader.path) + ": " + batch.error().message()));
        }
        if (reader.columns.empty()) {
            batch->num_rows = static_cast<size_t>(rows);
        }
        out.push_back(std::move(*batch));
    }
    return out;
}

// platform::parquet::open_file and read_batches in one call.
inline Result<std::vector<platform::arrow::RecordBatch>> read_file(const std::filesystem::path& path,
                                                                   platform::parquet::ReadOptions options = {}) {
    QB_TRY_ASSIGN(reader, platform::parquet::open_file(path, options));
    return read_batches(reader);
}

}  // namespace quillbrook::testing::parquet
