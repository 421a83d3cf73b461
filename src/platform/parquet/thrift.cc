// Thrift compact protocol: field ids as deltas in the high nibble of the type byte when they fit,
// zigzag varints for integers, lengths as varints, booleans folded into the field header.
#include "platform/parquet/thrift.h"

#include "platform/parquet/varint.h"

namespace quillbrook::platform::parquet::thrift {

namespace {

// Deeper nesting than this is refused; Parquet metadata nests only a few levels.
constexpr int kMaxDepth = 32;

Error truncated() {
    return Error::other("Thrift data ends early");
}

}  // namespace

// Inside this member `varint::` still names the namespace, because a name before `::` is never
// looked up as a function.
void Writer::varint(uint64_t v) {
    varint::append(out, v);
}

// The short form packs the step from the previous id and the kind into one byte: after id 1, an
// I32 field with id 4 becomes 0x35. A step of zero, backwards or above 15 leaves the high nibble
// 0, which tells the reader that the full zigzag id follows.
void Writer::field_header(int16_t id, Kind kind) {
    int delta = id - last_id;
    if (delta > 0 && delta <= 15) {
        out.push_back(static_cast<char>((delta << 4) | static_cast<int>(kind)));
    } else {
        out.push_back(static_cast<char>(kind));
        varint(varint::zigzag(id));
    }
    last_id = id;
}

void Writer::i32_field(int16_t id, int32_t v) {
    field_header(id, Kind::I32);
    varint(varint::zigzag(v));
}

void Writer::i16_field(int16_t id, int16_t v) {
    field_header(id, Kind::I16);
    varint(varint::zigzag(v));
}

void Writer::i64_field(int16_t id, int64_t v) {
    field_header(id, Kind::I64);
    varint(varint::zigzag(v));
}

void Writer::byte_field(int16_t id, int8_t v) {
    field_header(id, Kind::Byte);
    out.push_back(static_cast<char>(v));
}

// The value travels as the kind in the header, so no payload byte follows.
void Writer::bool_field(int16_t id, bool v) {
    field_header(id, v ? Kind::True : Kind::False);
}

void Writer::binary_field(int16_t id, std::string_view v) {
    field_header(id, Kind::Binary);
    varint(v.size());
    out.append(v);
}

void Writer::struct_begin(int16_t id) {
    // The header goes first because it sets last_id to this struct's own id. That is the value
    // saved, and the next sibling field takes its delta from it.
    field_header(id, Kind::Struct);
    id_stack.push_back(last_id);
    last_id = 0;
}

// The zero byte is a header of kind Stop. With nothing on the stack, last_id goes back to 0.
void Writer::struct_end() {
    out.push_back(0);
    last_id = id_stack.empty() ? 0 : id_stack.back();
    if (!id_stack.empty()) {
        id_stack.pop_back();
    }
}

void Writer::list_begin(int16_t id, Kind element, size_t size) {
    field_header(id, Kind::List);
    // Sizes up to 14 share a byte with the element kind, so three I32 elements give 0x35. A high
    // nibble of 15 means that the size follows as a varint: 20 Binary elements give 0xf8, then
    // 0x14.
    if (size < 15) {
        out.push_back(static_cast<char>((size << 4) | static_cast<size_t>(element)));
    } else {
        out.push_back(static_cast<char>(0xf0 | static_cast<int>(element)));
        varint(size);
    }
}

void Writer::i32_element(int32_t v) {
    varint(varint::zigzag(v));
}

void Writer::binary_element(std::string_view v) {
    varint(v.size());
    out.append(v);
}

// Writes no header, since the list header already gave the element kind. Ids restart from 0 in
// each element, and struct_end brings back the list field's id.
void Writer::struct_element_begin() {
    id_stack.push_back(last_id);
    last_id = 0;
}

// Unlike struct_end, leaves last_id and id_stack as they are.
void Writer::stop() {
    out.push_back(0);
}

// Keeps pointers into the caller's bytes without copying them, so those bytes must outlive the
// Reader and the views binary() returns.
Reader::Reader(std::string_view bytes) : pos(reinterpret_cast<const uint8_t*>(bytes.data())), end(pos + bytes.size()) {}

Result<uint64_t> Reader::varint() {
    uint64_t v = 0;
    switch (varint::read(pos, end, v)) {
        case varint::Outcome::Read:
            return v;
        case varint::Outcome::EndsEarly:
            return fail(truncated());
        case varint::Outcome::TooLong:
            break;
    }
    return fail(Error::other("Thrift varint is too long"));
}

Result<int64_t> Reader::zigzag() {
    QB_TRY_ASSIGN(v, varint());
    return varint::unzigzag(v);
}

Result<FieldHeader> Reader::field() {
    if (pos == end) {
        return fail(truncated());
    }
    uint8_t b = *pos++;
    FieldHeader h;
    h.kind = static_cast<Kind>(b & 0x0f);
    if (h.kind == Kind::Stop) {
        return h;
    }
    // Struct is the highest code, so 13 to 15 are refused here.
    if (static_cast<uint8_t>(h.kind) > static_cast<uint8_t>(Kind::Struct)) {
        return fail(Error::other("Thrift field has unknown type " + std::to_string(b & 0x0f)));
    }
    int delta = b >> 4;
    // Mirrors Writer::field_header: with last_id 1, the byte 0x35 is kind I32 and id 4, while a
    // zero high nibble means a zigzag id comes next.
    if (delta != 0) {
        h.id = static_cast<int16_t>(last_id + delta);
    } else {
        QB_TRY_ASSIGN(id, zigzag());
        h.id = static_cast<int16_t>(id);
    }
    last_id = h.id;
    return h;
}

// The depth counter is shared with the lists and maps that skip() walks. A failure leaves it
// raised, so the Reader cannot be resumed after one.
Status Reader::struct_begin() {
    if (++depth > kMaxDepth) {
        return fail(Error::other("Thrift structures nest too deeply"));
    }
    id_stack.push_back(last_id);
    last_id = 0;
    return {};
}

// Reads nothing, as field() has already consumed the stop byte.
void Reader::struct_end() {
    --depth;
    last_id = id_stack.empty() ? 0 : id_stack.back();
    if (!id_stack.empty()) {
        id_stack.pop_back();
    }
}

Result<int32_t> Reader::i32() {
    QB_TRY_ASSIGN(v, zigzag());
    if (v < INT32_MIN || v > INT32_MAX) {
        return fail(Error::other("Thrift i32 out of range"));
    }
    return static_cast<int32_t>(v);
}

Result<int64_t> Reader::i64() {
    return zigzag();
}

Result<int8_t> Reader::byte() {
    if (pos == end) {
        return fail(truncated());
    }
    return static_cast<int8_t>(*pos++);
}

Result<std::string_view> Reader::binary() {
    QB_TRY_ASSIGN(size, varint());
    // The length is compared with the bytes left before pos moves, so an oversized one cannot
    // carry pos past end. The returned view points into the input.
    if (size > static_cast<uint64_t>(end - pos)) {
        return fail(Error::other("Thrift string is longer than the data"));
    }
    std::string_view v(reinterpret_cast<const char*>(pos), static_cast<size_t>(size));
    pos += size;
    return v;
}

Result<std::pair<Kind, size_t>> Reader::list() {
    if (pos == end) {
        return fail(truncated());
    }
    uint8_t b = *pos++;
    auto kind = static_cast<Kind>(b & 0x0f);
    uint64_t size = b >> 4;
    // 15 is the escape for a size too large for the nibble, not a size itself.
    if (size == 15) {
        QB_TRY_ASSIGN(big, varint());
        size = big;
    }
    // Every element takes at least one byte, except booleans folded into nothing (never in
    // Parquet lists) and empty structs, which still take their stop byte.
    if (size > static_cast<uint64_t>(end - pos)) {
        return fail(Error::other("Thrift list claims " + std::to_string(size) + " elements, more than the data holds"));
    }
    return std::pair<Kind, size_t>{kind, static_cast<size_t>(size)};
}

Status Reader::skip(Kind kind) {
    switch (kind) {
        case Kind::True:
        // As a field, a boolean was read in full with its header, so nothing is left to pass over.
        case Kind::False:
            return {};
        case Kind::Byte: {
            QB_TRY(byte());
            return {};
        }
        case Kind::I16:
        case Kind::I32:
        case Kind::I64: {
            // The raw varint is enough to move past the value, so an I32 out of range is not
            // refused here.
            QB_TRY(varint());
            return {};
        }
        case Kind::Double: {
            if (end - pos < 8) {
                return fail(truncated());
            }
            pos += 8;
            return {};
        }
        case Kind::Binary: {
            QB_TRY(binary());
            return {};
        }
        case Kind::List:
        case Kind::Set: {
            QB_TRY_ASSIGN(header, list());
            // Lists count towards the depth as structs do, because skip() calls itself for their
            // elements and the limit bounds that recursion.
            if (++depth > kMaxDepth) {
                return fail(Error::other("Thrift structures nest too deeply"));
            }
            for (size_t i = 0; i < header.second; ++i) {
                // In a list a boolean has no field header to carry it and takes one byte per
                // element, which skip() on its kind would not consume.
                if (header.first == Kind::True || header.first == Kind::False) {
                    QB_TRY(byte());
                } else {
                    QB_TRY(skip(header.first));
                }
            }
            --depth;
            return {};
        }
        case Kind::Map: {
            QB_TRY_ASSIGN(size, varint());
            // An empty map ends at its size, with no byte of kinds after it.
            if (size == 0) {
                return {};
            }
            if (size > static_cast<uint64_t>(end - pos)) {
                return fail(Error::other("Thrift map is longer than the data"));
            }
            QB_TRY_ASSIGN(kinds, byte());
            // Key kind in the high nibble, value kind in the low one: 0x85 is a map from Binary to
            // I32.
            auto key = static_cast<Kind>((static_cast<uint8_t>(kinds) >> 4) & 0x0f);
            auto value = static_cast<Kind>(static_cast<uint8_t>(kinds) & 0x0f);
            if (++depth > kMaxDepth) {
                return fail(Error::other("Thrift structures nest too deeply"));
            }
            for (uint64_t i = 0; i < size; ++i) {
                QB_TRY(skip(key));
                QB_TRY(skip(value));
            }
            --depth;
            return {};
        }
        case Kind::Struct: {
            // Saves the outer last_id, which the field() calls below overwrite. For the bytes 0x15
            // 0x02 0x00, the loop reads the header of I32 field 1, skips its one-byte varint and
            // ends at the stop byte.
            QB_TRY(struct_begin());
            while (true) {
                QB_TRY_ASSIGN(h, field());
                if (h.kind == Kind::Stop) {
                    break;
                }
                QB_TRY(skip(h.kind));
            }
            struct_end();
            return {};
        }
        case Kind::Stop:
            break;
    }
    // Also reached by codes 13 to 15 taken from a list header or a map's kinds byte, which are not
    // range-checked where they are read.
    return fail(Error::other("Thrift value of unknown type"));
}

}  // namespace quillbrook::platform::parquet::thrift
