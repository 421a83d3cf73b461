// The Thrift compact protocol, the encoding of Parquet's file metadata and page headers. The
// writer emits structs field by field; the reader walks them with every length, count and
// nesting depth checked against the bytes that are really there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillbrook::platform::parquet::thrift {

// Compact-protocol type codes of a field or list element.
enum class Kind : uint8_t {
    Stop = 0,
    True = 1,
    False = 2,
    Byte = 3,
    I16 = 4,
    I32 = 5,
    I64 = 6,
    Double = 7,
    Binary = 8,
    List = 9,
    Set = 10,
    Map = 11,
    Struct = 12,
};

struct Writer {
    std::string out;
    std::vector<int16_t> id_stack;
    int16_t last_id = 0;

    void varint(uint64_t v);
    void field_header(int16_t id, Kind kind);
    void i16_field(int16_t id, int16_t v);
    void i32_field(int16_t id, int32_t v);
    void i64_field(int16_t id, int64_t v);
    void byte_field(int16_t id, int8_t v);
    void bool_field(int16_t id, bool v);
    void binary_field(int16_t id, std::string_view v);
    void struct_begin(int16_t id);  // a struct field
    void struct_end();              // writes the stop byte and returns to the outer struct
    void list_begin(int16_t id, Kind element, size_t size);
    // Elements of a list.
    void i32_element(int32_t v);
    void binary_element(std::string_view v);
    void struct_element_begin();  // a struct inside a list; close with struct_end
    void stop();                  // ends the outermost struct
};

struct FieldHeader {
    Kind kind = Kind::Stop;
    int16_t id = 0;
};

struct Reader {
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    int depth = 0;
    std::vector<int16_t> id_stack;
    int16_t last_id = 0;

    Reader(std::string_view bytes);

    size_t consumed_from(const uint8_t* start) const { return static_cast<size_t>(pos - start); }

    Result<uint64_t> varint();
    Result<int64_t> zigzag();
    // Next field of the current struct; kind Stop at its end.
    Result<FieldHeader> field();
    Status struct_begin();  // entering a struct value (field or list element)
    void struct_end();      // after field() returned Stop
    Result<int32_t> i32();
    Result<int64_t> i64();
    Result<int8_t> byte();
    Result<std::string_view> binary();
    // List header: element kind and count; the count is checked against the bytes left.
    Result<std::pair<Kind, size_t>> list();
    // Bool value of a field whose header carried it.
    static bool bool_of(Kind kind) { return kind == Kind::True; }
    // Skips a value of the kind, nested structures included.
    Status skip(Kind kind);
};

}  // namespace quillbrook::platform::parquet::thrift
