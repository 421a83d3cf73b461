// The Parquet reader: a whole file in memory, its non-empty row groups decoded in file order into
// Arrow arrays handed on a page at a time. It reads files other tools write: every standard codec but LZO, data
// pages v1 and v2, dictionary pages, the PLAIN, dictionary, RLE, delta and byte-stream-split
// encodings, REQUIRED and OPTIONAL flat columns (a null reads as its slot's default: 0, false or
// the empty text, with the validity map marking it). Column types come from the "ARROW:schema"
// footer entry where it names a type the column's storage can hold, else from the Parquet types.
//
// Every length, offset, count and width taken from the file is checked before use, and the
// memory a file may make the reader allocate is bounded by ReadOptions.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "platform/arrow/arrow.h"
#include "platform/parquet/metadata.h"

namespace quillbrook::platform::parquet {

struct ReadOptions {
    // Upper bound on the bytes of decoded values (and the work buffers behind them) for a whole
    // file; a file that needs more is refused rather than exhausting memory.
    uint64_t max_decoded_bytes = uint64_t{4} << 30;
    // Upper bound on one page's uncompressed size.
    uint64_t max_page_bytes = uint64_t{1} << 30;
};

// What the reader knows of one leaf column.
struct ColumnInfo {
    SchemaElement element;
    bool optional = false;
};

struct FileReader {
    std::filesystem::path path;  // empty when parsed from memory
    std::string bytes;
    FileMetaData meta;
    arrow::Schema schema;
    std::vector<ColumnInfo> columns;
    ReadOptions options;
};

// Parses the footer of a whole file held in memory. Failure: Error::Other with the bare reason.
Result<FileReader> parse(std::string bytes, ReadOptions options = {});

// Reads a file whole and parses its footer. Failure: Error::ReadWrite with the path when it
// cannot be read; Error::Other "cannot read {path} as Parquet: {why}" when it is not Parquet.
Result<FileReader> open_file(const std::filesystem::path& path, ReadOptions options = {});

// Decodes every row group with rows, in file order, under one memory budget for the whole file,
// and hands the values of each data page of the columns `wanted` marks to `each` (row group index,
// column index, the page's values), dropping them before the next; the other columns' pages are
// decoded and checked without being stored. Memory holds one page's values instead of the whole
// file. Each row group's columns are checked as arrow::make_batch checks a batch of them. Failure:
// Error::Other "cannot read {path}: {why}" (the bare reason when the reader has no path), after
// `each` has seen the pages decoded before the fault.
Status for_each_page(const FileReader& reader, const std::vector<bool>& wanted,
                     const std::function<void(size_t group, size_t column, const arrow::Array& values)>& each);
// One dictionary-encoded page of a text column as its chunk's dictionary and the page's indices
// into it, one per row, each checked to lie inside the dictionary. Both are valid only during the
// call; the dictionary is the same for every such page of one chunk (one row group's column).
struct TextIndices {
    std::span<const std::string_view> dictionary;
    std::span<const uint32_t> indices;
    // The page's indices as stored: their bit width in one byte, then the RLE / bit-packed hybrid
    // stream that decode_rle_hybrid decodes to `indices`.
    std::string_view encoded;
};

// One dictionary-encoded page of a REQUIRED column that holds no texts: its chunk's dictionary as
// an array of the column's type (the same for every such page of one chunk) and the page's indices
// into it, checked, with their stored form as in TextIndices. Valid only during the call.
struct ValueIndices {
    const arrow::Array& dictionary;
    std::span<const uint32_t> indices;
    std::string_view encoded;
};

// What for_each_page hands a wanted column's pages to. With `text_indices` set, a dictionary-
// encoded page of a REQUIRED text column goes there as indices, without its texts being built;
// every other page goes to `values`. Checks, charges and failures are those of `values` alone.
struct PageHandlers {
    std::function<void(size_t group, size_t column, const arrow::Array& values)> values;
    std::function<void(size_t group, size_t column, const TextIndices& page)> text_indices;
    // Likewise a dictionary-encoded page of a REQUIRED column of another type.
    std::function<void(size_t group, size_t column, const ValueIndices& page)> value_indices;
    // Whether the columns not wanted are left undecoded, as a column store reads only the columns
    // asked for; their pages are then neither checked nor charged.
    bool skip_unwanted = false;
};
Status for_each_page(const FileReader& reader, const std::vector<bool>& wanted, const PageHandlers& handlers);

}  // namespace quillbrook::platform::parquet
