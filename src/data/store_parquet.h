// The Parquet form of a store file: the 25 store-row columns as REQUIRED columns (texts, unsigned
// 32-bit integers, doubles, booleans), Snappy-compressed, with the Arrow schema in the footer.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "data/responses.h"
#include "error.h"
#include "platform/arrow/arrow.h"

namespace quillbrook::data::store_parquet {

// The 25 non-nullable fields in store-row order; `level` is widened to UInt32.
platform::arrow::Schema schema();

// The rows as one record batch over schema(). Failure: Error::Other "internal error building a
// Parquet batch: {}. ..." (the arrays no longer match the schema), or a text column reaching 2^31
// bytes.
Result<platform::arrow::RecordBatch> to_batch(const std::vector<responses::FlatResponse>& rows);

// Builds the batch of to_batch one row at a time, for writers that convert responses as they go.
struct BatchBuilder {
    std::vector<platform::arrow::Array> columns;
    Status status;  // the first failure of an append
};
BatchBuilder batch_builder(size_t expected_rows);
void append(BatchBuilder& builder, const responses::FlatResponse& row);
Result<platform::arrow::RecordBatch> finish(BatchBuilder&& builder);

// Writes a finished batch: replaces the file at the path atomically, creating the directory.
Status write_batch(const std::filesystem::path& path, const platform::arrow::RecordBatch& batch);

// Replaces the file at the path with these rows, atomically; creates the directory first.
// Failure: Error::ReadWrite (path or directory) or Error::Other "cannot write {}: {}".
Status write(const std::filesystem::path& path, const std::vector<responses::FlatResponse>& rows);

// The rows of a Parquet file in file order; columns are found by exact name, in any order, and
// must hold the store's types. Failure: Error::ReadWrite, or Error::Other "cannot read {} as
// Parquet: {}", "cannot read {}: {}" or "{} is missing the `{}` column or it is not {}; ...".
Result<std::vector<responses::FlatResponse>> read(const std::filesystem::path& path);

// The same reading, handing each row to `each` in file order instead of collecting them (the row
// object is reused from call to call).
// `on_size`, when given, learns the file's number of rows before the first row.
Status read_each(const std::filesystem::path& path, const std::function<void(const responses::FlatResponse&)>& each,
                 const std::function<void(size_t)>& on_size = {});

// The same reading, converting the rows straight from the file's columns into responses
// appended to `out` (what FlatResponse::to_response makes of each row).
Status read_responses(const std::filesystem::path& path, std::vector<responses::Response>& out);

}  // namespace quillbrook::data::store_parquet
