// How each Arrow type is stored in a Parquet column: its physical type and the annotations (the
// logical type and the older converted type) that tell it from the other types of the same
// physical type. The writer writes these; the reader takes a column back to the type whose
// annotations it carries.
#pragma once

#include <optional>

#include "platform/arrow/arrow.h"
#include "platform/parquet/metadata.h"

namespace quillbrook::platform::parquet {

struct StoredType {
    PhysicalType physical = PhysicalType::ByteArray;
    std::optional<ConvertedType> converted;
    LogicalType logical;
};

// How a column of the type is stored; nothing for Unsupported, which no column can be.
std::optional<StoredType> stored_type(arrow::Type type);

// The Arrow type of a column, from its schema element: the type stored with the same physical
// type and annotation (the logical type decides where it names an integer, else the converted
// type), else the plain type of its physical type. As other writers annotate them, an enum or
// JSON column reads as text, and an unsigned annotation of a 64-bit column as UInt64.
arrow::Type arrow_type(const SchemaElement& element);

// Whether a column of this physical type can hold the type (as an Arrow schema in the footer
// names it).
bool stores_as(arrow::Type type, PhysicalType physical);

}  // namespace quillbrook::platform::parquet
