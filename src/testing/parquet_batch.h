// Whole record batches written as Parquet files through the writer's own column path
// (platform::parquet::write_columns), each column chunk's rows taken from the batch: for the
// tests, the benchmarks and the interop tool, which hold their rows as batches. Header only and
// without GoogleTest, so that the benchmarks and the tool can use it too.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>

#include "error.h"
#include "platform/arrow/arrow.h"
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

// Writes the batch's rows, its columns in the writer's order, as one or more row groups.
// Failure: Error::Other "cannot write {path}: {why}", a column that does not fit included.
inline Status write_batch(platform::parquet::FileWriter& writer, const platform::arrow::RecordBatch& batch) {
    using platform::parquet::ColumnValues;
    return platform::parquet::write_columns(
        writer, batch.num_rows, [&](size_t column, size_t begin, size_t end) -> Result<ColumnValues> {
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

}  // namespace quillbrook::testing::parquet
