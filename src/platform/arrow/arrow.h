// A small in-memory columnar table in the Arrow model: schemas of named fields, typed column
// arrays and record batches that check their arrays against the schema. It holds what the
// response store and the Parquet layer need, not the whole Arrow type system: integers, floats,
// booleans, and text or binary values with 32-bit or 64-bit offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"

namespace quillbrook::platform::arrow {

// Logical types of a field. Utf8 and Binary use 32-bit offsets, the Large forms 64-bit ones.
// Unsupported stands for any other Arrow type met when decoding a schema from a file; no array
// of it can be built.
enum class Type : uint8_t {
    Boolean,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float32,
    Float64,
    Utf8,
    LargeUtf8,
    Binary,
    LargeBinary,
    Unsupported,
};

// The short word for a type as messages show it: "string", "uint32", "float64", "boolean"...
std::string_view type_name(Type type);

struct Field {
    std::string name;
    Type type = Type::Utf8;
    bool nullable = false;
};

struct Schema {
    std::vector<Field> fields;

    // Index of the first field with exactly this name.
    std::optional<size_t> index_of(std::string_view name) const;
};

bool operator==(const Field& a, const Field& b);
bool operator==(const Schema& a, const Schema& b);

// Variable-length values: offsets[i]..offsets[i+1] delimit value i inside bytes.
template <class Offset>
struct BinaryValues {
    std::vector<Offset> offsets = {0};
    std::string bytes;

    size_t size() const { return offsets.size() - 1; }
    std::string_view at(size_t i) const {
        return std::string_view(bytes).substr(static_cast<size_t>(offsets[i]),
                                              static_cast<size_t>(offsets[i + 1] - offsets[i]));
    }
};

// The largest number of value bytes an array with 32-bit offsets may hold.
inline constexpr uint64_t kMaxBinaryBytes = 0x7fffffffu;

// The storage of one column. Booleans take one byte each (0 or 1); Int8/Int16 are held widened
// in int32 storage and UInt8/UInt16 in uint32 storage.
using Values = std::variant<std::vector<uint8_t>, std::vector<int32_t>, std::vector<uint32_t>, std::vector<int64_t>,
                            std::vector<uint64_t>, std::vector<float>, std::vector<double>, BinaryValues<int32_t>,
                            BinaryValues<int64_t>>;

struct Array {
    Type type = Type::Utf8;
    Values values;
    // One byte per entry, 0 marking a null; empty when no entry is null. A null entry's value
    // slot holds the type's default (0, false or the empty text).
    std::vector<uint8_t> validity;

    size_t length() const;
    size_t null_count() const;
    bool is_null(size_t i) const { return !validity.empty() && validity[i] == 0; }
};

// An empty array of the type, with storage of the right kind. Unsupported gives a Utf8 array.
Array make_array(Type type);

// Appends one text to a Utf8 or Binary array; fails (Error::Other) when the array's bytes would
// reach 2^31, which 32-bit offsets cannot address.
Status append_text(BinaryValues<int32_t>& values, std::string_view text);

// A column of typed values; the array must hold that storage (check the type first).
const std::vector<uint32_t>& uint32_values(const Array& array);
const BinaryValues<int32_t>& utf8_values(const Array& array);

struct RecordBatch {
    Schema schema;
    std::vector<Array> columns;
    size_t num_rows = 0;

    // The column of the first field with exactly this name, or null.
    const Array* column(std::string_view name) const;
};

// Joins arrays into a batch after checking that there is one array per field, that each array
// has its field's type and storage, that non-nullable fields hold no nulls and that all arrays
// have the same length. Failure: Error::Other with a message naming the first fault.
Result<RecordBatch> make_batch(Schema schema, std::vector<Array> columns);

}  // namespace quillbrook::platform::arrow
