// The Parquet writer: columns of Arrow values into a standard Parquet file, every column REQUIRED
// under a root group, v1 data pages compressed with one codec (Snappy unless told otherwise), the
// Arrow schema under "ARROW:schema" in the footer. As the common Arrow writer does by default,
// each column chunk but a boolean one is dictionary-encoded (a PLAIN dictionary page, then
// RLE_DICTIONARY data pages) until its dictionary outgrows its limit, after which the chunk's
// remaining pages are PLAIN; every page and chunk carries min, max and null-count statistics; row
// groups and pages are cut by the limits of WriterOptions.
//
// The file is built in memory as its columns, made on demand, arrive and is written whole,
// through the atomic whole-file writer, when it finishes: until then nothing on disk changes, and
// a failure at any step leaves the file that was at the path before as it was. The encoded file
// is small beside its values (a few percent of a store's CSV form), so only the values are
// handed over a column at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "platform/arrow/arrow.h"
#include "platform/file.h"
#include "platform/parquet/metadata.h"

namespace quillbrook::platform::parquet {

// The footer's created-by text of files this writer makes.
inline constexpr std::string_view kCreatedBy = "quillbrook parquet writer version 1.0.0";

struct WriterOptions {
    Codec codec = Codec::Snappy;
    // A row group holds at most this many rows.
    size_t max_row_group_rows = 1024 * 1024;
    // A data page is closed once its values reach this many bytes (PLAIN size) or rows.
    size_t data_page_bytes = 1024 * 1024;
    size_t data_page_rows = 20000;
    // Dictionary encoding, and the largest PLAIN size of one chunk's dictionary.
    bool dictionary = true;
    size_t dictionary_page_bytes = 1024 * 1024;
};

struct FileWriter {
    std::filesystem::path path;            // where finish writes the file
    platform::file::Options file_options;  // how finish writes it
    arrow::Schema schema;
    WriterOptions options;
    FileMetaData meta;
    std::string bytes;  // the file so far
    bool finished = false;
};

// Checks that the schema can be written (no nullable or unsupported fields) and starts the file in
// memory; the disk is not touched. Failure: Error::Other "cannot open {path} for Parquet: {why}".
Result<FileWriter> open_writer(const std::filesystem::path& path, arrow::Schema schema, WriterOptions options = {});

// A text column given as its distinct texts and each row's index among them: written exactly as
// the array of the same texts, for a writer whose rows share few texts and would hold every
// row's bytes in an array.
struct IndexedTexts {
    std::vector<std::string> texts;
    std::vector<uint32_t> rows;

    std::string_view at(size_t row) const { return texts[rows[row]]; }
    size_t size() const { return rows.size(); }
};

// A number column given as its distinct values (an array of the column's type, neither boolean
// nor text, without nulls) and each row's index among them: written exactly as the array of the
// same values, for a writer whose rows share few values.
struct IndexedValues {
    arrow::Array values;
    std::vector<uint32_t> rows;

    size_t size() const { return rows.size(); }
};

// The values of one column holding rows [begin, end) of the rows being written. Given by index,
// a column is written a page of indices at a time; an array's dictionary indices are held for
// the whole chunk.
using ColumnValues = std::variant<arrow::Array, IndexedTexts, IndexedValues>;
// A source that makes each column in `values`, which hold the values it made for the column
// before (an empty array at first), so that it can reuse their storage.
using ColumnFill = std::function<Status(size_t column, size_t begin, size_t end, ColumnValues& values)>;

// Writes `num_rows` rows as one or more row groups, asking for each column chunk's values only
// when it writes that chunk and letting them go afterwards: a writer that makes its columns from a
// compact form of the rows holds one column at a time, not every column of the rows. The arrays
// must have the schema's types, no nulls and one value per row (indexed texts: a text column's);
// values given by index are written with the bytes of the array of the same values. Failure:
// Error::Other "cannot write {path}: {why}", the source's own failure included.
Status write_columns(FileWriter& writer, size_t num_rows, const ColumnFill& column);

// Adds the footer and writes the whole file to the writer's path (parent directories created, the
// file replaced atomically). Failure: Error::Other "cannot finish {path}: {why}" when the footer
// cannot be made; Error::ReadWrite with the path when the file cannot be written.
Status finish(FileWriter& writer);

}  // namespace quillbrook::platform::parquet
