/*
 * Maps between Arrow types and Parquet storage through one table, so that writing and reading
 * cannot drift apart. Going out, a type is looked up to get its physical type and annotations.
 * Coming back, text and unsigned 64-bit annotations are settled first, then the table is searched
 * for a matching annotation, then for the unannotated row of the same physical type. The order of
 * the rows matters, since both searches stop at the first match.
 */
#include "platform/parquet/types.h"

#include <cstdint>
#include <utility>

namespace quillbrook::platform::parquet {

namespace {

using arrow::Type;
using Kind = LogicalType::Kind;

constexpr StoredType integer(PhysicalType physical, ConvertedType converted, int8_t bits, bool is_signed) {
    return {physical, converted, LogicalType{Kind::Integer, bits, is_signed}};
}

// Every type a column can be, as the writer stores it. Of two types stored alike, the reader
// gives the first.
constexpr std::pair<Type, StoredType> kStored[] = {
    {Type::Boolean, {PhysicalType::Boolean, {}, {}}},
    {Type::Int8, integer(PhysicalType::Int32, ConvertedType::Int8, 8, true)},
    {Type::Int16, integer(PhysicalType::Int32, ConvertedType::Int16, 16, true)},
    {Type::Int32, {PhysicalType::Int32, {}, {}}},
    {Type::UInt8, integer(PhysicalType::Int32, ConvertedType::Uint8, 8, false)},
    {Type::UInt16, integer(PhysicalType::Int32, ConvertedType::Uint16, 16, false)},
    {Type::UInt32, integer(PhysicalType::Int32, ConvertedType::Uint32, 32, false)},
    {Type::Int64, {PhysicalType::Int64, {}, {}}},
    {Type::UInt64, integer(PhysicalType::Int64, ConvertedType::Uint64, 64, false)},
    {Type::Float32, {PhysicalType::Float, {}, {}}},
    {Type::Float64, {PhysicalType::Double, {}, {}}},
    {Type::Utf8, {PhysicalType::ByteArray, ConvertedType::Utf8, LogicalType{Kind::String}}},
    {Type::LargeUtf8, {PhysicalType::ByteArray, ConvertedType::Utf8, LogicalType{Kind::String}}},
    {Type::Binary, {PhysicalType::ByteArray, {}, {}}},
    {Type::LargeBinary, {PhysicalType::ByteArray, {}, {}}},
};

// One text annotation of either kind is enough. The converted type arrives as a raw number, so it
// is compared as one, and an absent value equals none of them.
bool is_text(const LogicalType& logical, std::optional<int32_t> converted) {
    const auto is = [&](ConvertedType text) { return converted == static_cast<int32_t>(text); };
    return logical.kind == Kind::String || logical.kind == Kind::Enum || logical.kind == Kind::Json ||
           is(ConvertedType::Utf8) || is(ConvertedType::Enum) || is(ConvertedType::Json);
}

// Whether a column of the stored type carries the element's annotation.
bool annotated_as(const StoredType& stored, const SchemaElement& e) {
    // A logical integer decides alone, and the converted type is not looked at: Uint8 beside a
    // signed 16-bit logical type matches the Int16 row.
    if (e.logical.kind == Kind::Integer) {
        return stored.logical.kind == Kind::Integer && stored.logical.bit_width == e.logical.bit_width &&
               stored.logical.is_signed == e.logical.is_signed;
    }
    return stored.converted && e.converted_type == static_cast<int32_t>(*stored.converted);
}

bool plain(const StoredType& stored) {
    return !stored.converted && stored.logical.kind == Kind::None;
}

}  // namespace

std::optional<StoredType> stored_type(Type type) {
    for (const auto& [arrow, stored] : kStored) {
        if (arrow == type) {
            return stored;
        }
    }
    return std::nullopt;
}

Type arrow_type(const SchemaElement& e) {
    // The element must have a physical type; a schema group, which has none, must not be passed
    // here.
    const PhysicalType physical = *e.type;
    if (physical == PhysicalType::ByteArray && is_text(e.logical, e.converted_type)) {
        return Type::Utf8;
    }
    // This has to come before the table, whose UInt64 row matches a logical type of exactly 64
    // bits: an unsigned 32-bit annotation on INT64 would otherwise end as plain Int64.
    if (physical == PhysicalType::Int64 && ((e.logical.kind == Kind::Integer && !e.logical.is_signed) ||
                                            e.converted_type == static_cast<int32_t>(ConvertedType::Uint64))) {
        return Type::UInt64;
    }
    for (const auto& [arrow, stored] : kStored) {
        if (stored.physical == physical && annotated_as(stored, e)) {
            return arrow;
        }
    }
    // Reached with no annotation or one that no row carries, such as a signed 32-bit integer on
    // INT32, which gives Int32.
    for (const auto& [arrow, stored] : kStored) {
        if (stored.physical == physical && plain(stored)) {
            return arrow;
        }
    }
    return Type::Binary;  // INT96 and fixed-length byte arrays
}

bool stores_as(Type type, PhysicalType physical) {
    const std::optional<StoredType> stored = stored_type(type);
    return stored && stored->physical == physical;
}

}  // namespace quillbrook::platform::parquet
