// Parquet file metadata and page headers: the parts of the format's Thrift structures that the
// writer fills and the reader needs, with their compact-protocol encoding and decoding. Fields
// the reader does not use are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillbrook::platform::parquet {

// The four bytes that begin and end every Parquet file.
inline constexpr std::string_view kMagic = "PAR1";

enum class PhysicalType : int32_t {
    Boolean = 0,
    Int32 = 1,
    Int64 = 2,
    Int96 = 3,
    Float = 4,
    Double = 5,
    ByteArray = 6,
    FixedLenByteArray = 7,
};

enum class Repetition : int32_t { Required = 0, Optional = 1, Repeated = 2 };

// Converted types the reader looks at (the old annotation that predates logical types).
enum class ConvertedType : int32_t {
    Utf8 = 0,
    Enum = 4,
    Uint8 = 11,
    Uint16 = 12,
    Uint32 = 13,
    Uint64 = 14,
    Int8 = 15,
    Int16 = 16,
    Int32 = 17,
    Int64 = 18,
    Json = 19,
};

enum class Codec : int32_t {
    Uncompressed = 0,
    Snappy = 1,
    Gzip = 2,
    Lzo = 3,
    Brotli = 4,
    Lz4 = 5,
    Zstd = 6,
    Lz4Raw = 7,
};

std::string codec_name(Codec codec);

enum class Encoding : int32_t {
    Plain = 0,
    PlainDictionary = 2,
    Rle = 3,
    BitPacked = 4,
    DeltaBinaryPacked = 5,
    DeltaLengthByteArray = 6,
    DeltaByteArray = 7,
    RleDictionary = 8,
    ByteStreamSplit = 9,
};

std::string encoding_name(int32_t encoding);

enum class PageType : int32_t { DataPage = 0, IndexPage = 1, DictionaryPage = 2, DataPageV2 = 3 };

// The logical-type annotation, reduced to what decides an Arrow type.
struct LogicalType {
    enum class Kind { None, String, Enum, Json, Integer, Other };
    Kind kind = Kind::None;
    int8_t bit_width = 0;
    bool is_signed = true;
};

struct SchemaElement {
    std::optional<PhysicalType> type;
    int32_t type_length = 0;
    std::optional<Repetition> repetition;
    std::string name;
    int32_t num_children = 0;
    std::optional<int32_t> converted_type;
    LogicalType logical;
};

struct KeyValue {
    std::string key;
    std::optional<std::string> value;
};

// Min, max and null count of a page or column chunk; the bounds are PLAIN-encoded values (text
// without its length prefix), absent when no value can bound the data (no values, or only NaN).
struct Statistics {
    int64_t null_count = 0;
    std::optional<std::string> min_value;
    std::optional<std::string> max_value;
};

struct ColumnMetaData {
    PhysicalType type = PhysicalType::Int32;
    std::vector<int32_t> encodings;
    std::vector<std::string> path;
    Codec codec = Codec::Uncompressed;
    int64_t num_values = 0;
    int64_t total_uncompressed_size = 0;
    int64_t total_compressed_size = 0;
    int64_t data_page_offset = 0;
    std::optional<int64_t> dictionary_page_offset;
    std::optional<Statistics> statistics;  // written, not read back
};

struct ColumnChunk {
    std::optional<std::string> file_path;
    int64_t file_offset = 0;
    std::optional<ColumnMetaData> meta_data;
    bool encrypted = false;
};

struct RowGroup {
    std::vector<ColumnChunk> columns;
    int64_t total_byte_size = 0;
    int64_t num_rows = 0;
    std::optional<int64_t> file_offset;
    std::optional<int64_t> total_compressed_size;
    std::optional<int16_t> ordinal;
};

struct FileMetaData {
    int32_t version = 1;
    std::vector<SchemaElement> schema;
    int64_t num_rows = 0;
    std::vector<RowGroup> row_groups;
    std::vector<KeyValue> key_value_metadata;
    std::optional<std::string> created_by;
    // Written as one TYPE_DEFINED_ORDER per leaf column when set; not read back.
    size_t type_defined_column_orders = 0;
};

struct DataPageHeader {
    int32_t num_values = 0;
    int32_t encoding = 0;
    int32_t definition_level_encoding = 0;
    int32_t repetition_level_encoding = 0;
    std::optional<Statistics> statistics;  // written, not read back
};

struct DictionaryPageHeader {
    int32_t num_values = 0;
    int32_t encoding = 0;
};

struct DataPageHeaderV2 {
    int32_t num_values = 0;
    int32_t num_nulls = 0;
    int32_t num_rows = 0;
    int32_t encoding = 0;
    int32_t definition_levels_byte_length = 0;
    int32_t repetition_levels_byte_length = 0;
    bool is_compressed = true;
};

struct PageHeader {
    int32_t type = 0;
    int32_t uncompressed_page_size = 0;
    int32_t compressed_page_size = 0;
    std::optional<DataPageHeader> data_page;
    std::optional<DictionaryPageHeader> dictionary_page;
    std::optional<DataPageHeaderV2> data_page_v2;
};

std::string encode_file_metadata(const FileMetaData& meta);
std::string encode_page_header(const PageHeader& header);

// Decoding fails with Error::Other when a required field is missing, a value has the wrong
// Thrift type or the bytes end early.
Result<FileMetaData> decode_file_metadata(std::string_view bytes);
// Decodes the header at the start of `bytes`; `consumed` receives its length.
Result<PageHeader> decode_page_header(std::string_view bytes, size_t& consumed);

}  // namespace quillbrook::platform::parquet
