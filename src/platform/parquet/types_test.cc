/*
 * Checks the type mapping in both directions. The first test sends each storable type through
 * stored_type, builds a schema element from the result and reads it back with arrow_type. The
 * second feeds arrow_type hand-made elements whose annotations the table does not hold in that
 * form. Both build their elements with the same helper, so a column is described just as the
 * reader would see it.
 */
#include "platform/parquet/types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace quillbrook::platform::parquet {
namespace {

using arrow::Type;
using Kind = LogicalType::Kind;

SchemaElement element(PhysicalType physical, std::optional<ConvertedType> converted, LogicalType logical = {}) {
    SchemaElement e;
    e.type = physical;
    // Left unset when absent, so that a missing converted type stays distinct from the one
    // numbered 0.
    if (converted) {
        e.converted_type = static_cast<int32_t>(*converted);
    }
    e.logical = logical;
    return e;
}

// Every type reads back as the type written, but for the wide forms, which read as the narrow
// ones (the Arrow schema in the footer restores them).
TEST(ParquetTypes, EveryStoredTypeReadsBackAsWritten) {
    // Relies on the enumerators running from 0 without gaps and on Unsupported coming last; a type
    // added before it is covered without a change here.
    for (int t = 0; t < static_cast<int>(Type::Unsupported); ++t) {
        const auto type = static_cast<Type>(t);
        const std::optional<StoredType> stored = stored_type(type);
        // An assertion that stops the test, because the lines below dereference `stored`.
        ASSERT_TRUE(stored) << arrow::type_name(type);
        const Type read = arrow_type(element(stored->physical, stored->converted, stored->logical));
        const Type want = type == Type::LargeUtf8 ? Type::Utf8 : type == Type::LargeBinary ? Type::Binary : type;
        EXPECT_EQ(read, want) << arrow::type_name(type);
        EXPECT_TRUE(stores_as(type, stored->physical)) << arrow::type_name(type);
    }
    EXPECT_FALSE(stored_type(Type::Unsupported));
    EXPECT_FALSE(stores_as(Type::Unsupported, PhysicalType::ByteArray));
    // The physical type must match exactly: UInt32 is stored as INT32, so a wider INT64 column is
    // refused too.
    EXPECT_FALSE(stores_as(Type::UInt32, PhysicalType::Int64));
    EXPECT_FALSE(stores_as(Type::Utf8, PhysicalType::FixedLenByteArray));
}

// The annotations of other writers: one of the two alone, both disagreeing, text that is an enum
// or JSON, and physical types this writer never uses.
TEST(ParquetTypes, OtherWritersAnnotationsAreRead) {
    // Where the two annotations disagree, the logical integer wins on INT32, but a Uint64
    // converted type wins on INT64. An annotation that does not suit the physical type, such as
    // Uint8 on DOUBLE, is ignored.
    const struct {
        SchemaElement column;
        Type want;
    } cases[] = {
        {element(PhysicalType::Int32, ConvertedType::Uint16), Type::UInt16},
        {element(PhysicalType::Int32, std::nullopt, {Kind::Integer, 16, false}), Type::UInt16},
        {element(PhysicalType::Int32, ConvertedType::Uint8, {Kind::Integer, 16, true}), Type::Int16},
        {element(PhysicalType::Int32, std::nullopt, {Kind::Integer, 32, true}), Type::Int32},
        {element(PhysicalType::Int32, ConvertedType::Int32), Type::Int32},
        {element(PhysicalType::Int64, std::nullopt, {Kind::Integer, 32, false}), Type::UInt64},
        {element(PhysicalType::Int64, ConvertedType::Uint64, {Kind::Integer, 64, true}), Type::UInt64},
        {element(PhysicalType::Int64, ConvertedType::Int64), Type::Int64},
        {element(PhysicalType::ByteArray, ConvertedType::Enum), Type::Utf8},
        {element(PhysicalType::ByteArray, std::nullopt, {Kind::Json}), Type::Utf8},
        {element(PhysicalType::ByteArray, ConvertedType::Utf8, {Kind::Other}), Type::Utf8},
        {element(PhysicalType::ByteArray, std::nullopt, {Kind::Other}), Type::Binary},
        {element(PhysicalType::Int96, std::nullopt), Type::Binary},
        {element(PhysicalType::FixedLenByteArray, ConvertedType::Utf8), Type::Binary},
        {element(PhysicalType::Double, ConvertedType::Uint8), Type::Float64},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The index is printed because the cases have no names.
        EXPECT_EQ(arrow_type(cases[i].column), cases[i].want) << "case " << i;
    }
}

}  // namespace
}  // namespace quillbrook::platform::parquet
