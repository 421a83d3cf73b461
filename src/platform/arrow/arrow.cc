// Schemas, arrays and record batches of the in-memory columnar table, with the consistency
// checks a batch makes before anyone writes it.
#include "platform/arrow/arrow.h"

#include <algorithm>

namespace quillbrook::platform::arrow {

namespace {

// The alternative of Values that holds a type's entries.
size_t storage_index(Type type) {
    // The numbers are positions in the Values variant, and make_batch compares them with
    // values.index(). Reordering the variant without changing this switch would make well-formed
    // columns fail that check.
    switch (type) {
        case Type::Boolean:
            return 0;
        case Type::Int8:
        case Type::Int16:
        case Type::Int32:
            return 1;
        case Type::UInt8:
        case Type::UInt16:
        case Type::UInt32:
            return 2;
        case Type::Int64:
            return 3;
        case Type::UInt64:
            return 4;
        case Type::Float32:
            return 5;
        case Type::Float64:
            return 6;
        case Type::Utf8:
        case Type::Binary:
        case Type::Unsupported:
            // Unsupported shares index 7 with 32-bit text, but neither caller passes it:
            // make_array has replaced it by Utf8 and make_batch has refused it before the call.
            return 7;
        case Type::LargeUtf8:
        case Type::LargeBinary:
            return 8;
    }
    return 7;
}

}  // namespace

// Some words differ from the enumerators: Utf8 reads as "string" and LargeUtf8 as "large_string".
// make_batch builds its type mismatch message from them, and a test matches part of that text.
std::string_view type_name(Type type) {
    switch (type) {
        case Type::Boolean:
            return "boolean";
        case Type::Int8:
            return "int8";
        case Type::Int16:
            return "int16";
        case Type::Int32:
            return "int32";
        case Type::Int64:
            return "int64";
        case Type::UInt8:
            return "uint8";
        case Type::UInt16:
            return "uint16";
        case Type::UInt32:
            return "uint32";
        case Type::UInt64:
            return "uint64";
        case Type::Float32:
            return "float32";
        case Type::Float64:
            return "float64";
        case Type::Utf8:
            return "string";
        case Type::LargeUtf8:
            return "large_string";
        case Type::Binary:
            return "binary";
        case Type::LargeBinary:
            return "large_binary";
        case Type::Unsupported:
            return "unsupported";
    }
    return "unsupported";
}

// Linear scan with a case-sensitive comparison. When two fields share a name, the later one can be
// reached only by its index.
std::optional<size_t> Schema::index_of(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Nullability takes part, so two fields alike in name and type still differ when just one of them
// may hold nulls.
bool operator==(const Field& a, const Field& b) {
    return a.name == b.name && a.type == b.type && a.nullable == b.nullable;
}

// Field order counts, because the vectors are compared element by element.
bool operator==(const Schema& a, const Schema& b) {
    return a.fields == b.fields;
}

// Relies on each alternative of Values having a size(). For text that is one less than the number
// of offsets: offsets 0, 1, 5 mean two entries.
size_t Array::length() const {
    return std::visit([](const auto& v) { return v.size(); }, values);
}

size_t Array::null_count() const {
    // An empty map gives 0, in agreement with is_null; the map 1, 0 gives 1.
    return static_cast<size_t>(std::count(validity.begin(), validity.end(), uint8_t{0}));
}

Array make_array(Type type) {
    Array array;
    // Replaced before the switch so that the type tag and the storage chosen below agree.
    array.type = type == Type::Unsupported ? Type::Utf8 : type;
    switch (storage_index(array.type)) {
        case 0:
            array.values = std::vector<uint8_t>{};
            break;
        case 1:
            array.values = std::vector<int32_t>{};
            break;
        case 2:
            array.values = std::vector<uint32_t>{};
            break;
        case 3:
            array.values = std::vector<int64_t>{};
            break;
        case 4:
            array.values = std::vector<uint64_t>{};
            break;
        case 5:
            array.values = std::vector<float>{};
            break;
        case 6:
            array.values = std::vector<double>{};
            break;
        case 8:
            array.values = BinaryValues<int64_t>{};
            break;
        // Index 7. A fresh BinaryValues already holds the offset 0, so its length is 0 and the
        // first append has a start to build on.
        default:
            array.values = BinaryValues<int32_t>{};
            break;
    }
    return array;
}

Status append_text(BinaryValues<int32_t>& values, std::string_view text) {
    // Checked before anything is appended, so a refused text leaves the values as they were. With
    // 3 bytes held, a text of 2147483644 bytes still fits and one byte more does not.
    if (values.bytes.size() + text.size() > kMaxBinaryBytes) {
        return fail(Error::other("a text column holds " + std::to_string(values.bytes.size() + text.size()) +
                                 " bytes or more, beyond the 2147483647 that 32-bit offsets address"));
    }
    // Bytes go in first because the new offset is the end they reach: "abc" and then "de" give
    // offsets 0, 3, 5.
    values.bytes.append(text);
    values.offsets.push_back(static_cast<int32_t>(values.bytes.size()));
    return {};
}

// Throws std::bad_variant_access on other storage. The reference points into the array and must
// not outlive it.
const std::vector<uint32_t>& uint32_values(const Array& array) {
    return std::get<std::vector<uint32_t>>(array.values);
}

const BinaryValues<int32_t>& utf8_values(const Array& array) {
    return std::get<BinaryValues<int32_t>>(array.values);
}

const Array* RecordBatch::column(std::string_view name) const {
    auto index = schema.index_of(name);
    // The members are public, so a batch filled by hand may have fewer columns than fields; the
    // bound covers that case.
    if (!index || *index >= columns.size()) {
        return nullptr;
    }
    return &columns[*index];
}

Result<RecordBatch> make_batch(Schema schema, std::vector<Array> columns) {
    if (columns.size() != schema.fields.size()) {
        return fail(Error::other("the schema has " + std::to_string(schema.fields.size()) + " fields but " +
                                 std::to_string(columns.size()) + " arrays were given"));
    }
    // Column 0 sets the row count the others are held to; a batch without columns has 0 rows.
    size_t rows = columns.empty() ? 0 : columns[0].length();
    for (size_t i = 0; i < columns.size(); ++i) {
        const Field& field = schema.fields[i];
        const Array& array = columns[i];
        std::string label = "column " + std::to_string(i) + " `" + field.name + "`";
        if (field.type == Type::Unsupported) {
            return fail(Error::other(label + " has a type that cannot be held in an array"));
        }
        if (array.type != field.type) {
            return fail(Error::other(label + " is declared " + std::string(type_name(field.type)) +
                                     " but its array holds " + std::string(type_name(array.type))));
        }
        // A matching type tag does not prove the storage, since both can be assigned separately.
        // An int32 vector under a UInt32 tag has index 1 where 2 is needed.
        if (array.values.index() != storage_index(field.type)) {
            return fail(Error::other(label + " holds values of another storage than " +
                                     std::string(type_name(field.type)) + " needs"));
        }
        if (array.length() != rows) {
            return fail(Error::other(label + " has " + std::to_string(array.length()) + " entries but column 0 has " +
                                     std::to_string(rows)));
        }
        // An empty map passes because it stands for a column without nulls.
        if (!array.validity.empty() && array.validity.size() != array.length()) {
            return fail(Error::other(label + " has a validity map of the wrong length"));
        }
        if (!field.nullable && array.null_count() > 0) {
            return fail(
                Error::other(label + " is not nullable but holds " + std::to_string(array.null_count()) + " nulls"));
        }
        if (const auto* text = std::get_if<BinaryValues<int32_t>>(&array.values)) {
            // The last offset is the end of the last value. For "a" and "Zoë" the offsets are 0,
            // 1, 5 and the bytes must number 5, as ë takes two in UTF-8.
            if (text->offsets.empty() || static_cast<size_t>(text->offsets.back()) != text->bytes.size()) {
                return fail(Error::other(label + " has offsets that do not match its bytes"));
            }
        }
        if (const auto* text = std::get_if<BinaryValues<int64_t>>(&array.values)) {
            if (text->offsets.empty() || static_cast<size_t>(text->offsets.back()) != text->bytes.size()) {
                return fail(Error::other(label + " has offsets that do not match its bytes"));
            }
        }
    }
    return RecordBatch{std::move(schema), std::move(columns), rows};
}

}  // namespace quillbrook::platform::arrow
