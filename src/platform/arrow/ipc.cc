// Flatbuffer encoding and decoding of the Arrow Schema message. The encoder lays objects out
// front to back (every offset points forward, as flatbuffer offsets must), aligning each scalar
// to its size; the decoder follows the same rules and refuses anything that points outside the
// buffer or is misaligned.
#include "platform/arrow/ipc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace quillbrook::platform::arrow {

namespace {

// Type union tags and enum values of the Arrow flatbuffer schema.
constexpr uint8_t kTypeNull = 1;
// These tags serve both directions: type_code writes them and decode_type reads them back, so a
// changed value alters the bytes other Arrow readers see.
constexpr uint8_t kTypeInt = 2;
constexpr uint8_t kTypeFloatingPoint = 3;
constexpr uint8_t kTypeBinary = 4;
constexpr uint8_t kTypeUtf8 = 5;
constexpr uint8_t kTypeBool = 6;
constexpr uint8_t kTypeLargeBinary = 19;
constexpr uint8_t kTypeLargeUtf8 = 20;
constexpr uint8_t kHeaderSchema = 1;
// The format's enum counts from 0 at V1, which makes V5 the value 4.
constexpr int16_t kMetadataV5 = 4;
constexpr int16_t kPrecisionSingle = 1;
constexpr int16_t kPrecisionDouble = 2;

// ---- writing ----

struct Slot {
    // Field number in the table's schema. It selects the vtable entry, while the place inside the
    // table is worked out from the size.
    uint16_t id;
    uint8_t size;  // 1, 2, 4 or 8; offsets are 4
    // Not written for offset slots; those stay 0 until their target's position is known.
    uint64_t value;
    bool is_offset;
};

struct Builder {
    // Grows only at the end, and earlier bytes are patched through put. Positions are kept as
    // indexes, not pointers, so they survive reallocation.
    std::string buf;
    size_t last_table = 0;  // position of the table written last

    // Alignment is measured from the start of buf, so it holds for a reader only when the
    // flatbuffer itself is the origin.
    void pad_to(size_t alignment) {
        while (buf.size() % alignment != 0) {
            buf.push_back('\0');
        }
    }
    // Writes little-endian over bytes that must already exist: 258 in two bytes becomes 02 01.
    void put(size_t at, uint64_t value, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            buf[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        }
    }
    void append(uint64_t value, size_t size) {
        size_t at = buf.size();
        buf.resize(at + size);
        put(at, value, size);
    }
    // Points the offset slot at `slot` to the current end, aligned, where the caller then
    // writes the target object.
    void point_here(size_t slot, size_t alignment) {
        // Padding must come before the distance is taken, or the slot would point at the padding.
        // For a slot at 20 and an end at 33, the end moves to 36 and 16 is stored.
        pad_to(alignment);
        put(slot, buf.size() - slot, 4);
    }

    // Writes a vtable and its table, and points the offset slot `referrer` (when not 0) at the
    // table; returns the absolute positions of the slots, in the order given (offset slots are
    // patched later).
    std::vector<size_t> table(const std::vector<Slot>& slots, size_t referrer) {
        std::vector<size_t> order(slots.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Placing large slots first keeps gaps small. The stable sort keeps slots of equal size in
        // the given order, so the layout depends on the input alone.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return slots[a].size > slots[b].size; });
        std::vector<size_t> within(slots.size());
        // The first four bytes of a table hold its distance to the vtable.
        size_t cursor = 4;
        for (size_t i : order) {
            size_t size = slots[i].size;
            // Rounds up to a multiple of the size. The Message slots of 2, 1, 4 and 8 bytes land
            // at 20, 22, 16 and 8, and the table size becomes 24.
            cursor = (cursor + size - 1) / size * size;
            within[i] = cursor;
            cursor += size;
        }
        size_t table_size = (cursor + 3) / 4 * 4;
        uint16_t count = 0;
        for (const auto& s : slots) {
            // The vtable reaches to the highest id, not to the number of slots: ids 0, 1, 2, 3 and
            // 5 need six entries, and entry 4 stays 0.
            count = std::max<uint16_t>(count, static_cast<uint16_t>(s.id + 1));
        }
        std::vector<uint16_t> entries(count, 0);
        for (size_t i = 0; i < slots.size(); ++i) {
            // An entry of 0 means the field is absent. No present field can have it, as places
            // start at 4.
            entries[slots[i].id] = static_cast<uint16_t>(within[i]);
        }
        pad_to(2);
        size_t vtable = buf.size();
        // The vtable size counts its own four header bytes, so four entries give 12.
        append(4 + 2 * static_cast<uint64_t>(count), 2);
        append(table_size, 2);
        for (uint16_t e : entries) {
            append(e, 2);
        }
        // Places inside the table are aligned relative to its start, so the start needs the
        // largest alignment, 8, for them to be aligned in the buffer too.
        pad_to(8);
        size_t table = buf.size();
        last_table = table;
        // 0 can stand for "none" because the root offset occupies position 0, and
        // encode_flatbuffer patches that one itself.
        if (referrer != 0) {
            put(referrer, table - referrer, 4);
        }
        // The zero fill covers gaps between slots as well as offsets not yet patched.
        buf.resize(table + table_size, '\0');
        // The vtable lies before the table, so the distance is positive and a reader subtracts it.
        // For Message the vtable is at 4, the table at 16 and the stored value 12.
        put(table, static_cast<uint32_t>(table - vtable), 4);
        std::vector<size_t> positions(slots.size());
        for (size_t i = 0; i < slots.size(); ++i) {
            positions[i] = table + within[i];
            if (!slots[i].is_offset) {
                put(positions[i], slots[i].value, slots[i].size);
            }
        }
        return positions;
    }

    // A vector of `count` offsets; returns the position of each element slot.
    std::vector<size_t> offset_vector(size_t count) {
        // Adds nothing after a point_here with alignment 4. Any padding added here would come
        // between the patched offset's target and the count.
        pad_to(4);
        append(count, 4);
        std::vector<size_t> slots(count);
        for (size_t i = 0; i < count; ++i) {
            slots[i] = buf.size();
            append(0, 4);
        }
        return slots;
    }

    // Call it right after point_here, for the same reason as offset_vector. The length leaves out
    // the closing zero byte that the flatbuffer format requires.
    void string(std::string_view text) {
        pad_to(4);
        append(text.size(), 4);
        buf.append(text);
        buf.push_back('\0');
    }
};

// A type's union tag together with the slots of the table that goes with it.
struct TypeCode {
    uint8_t tag;
    std::vector<Slot> slots;
};

// Types without parameters get an empty slot list, which still yields a table, so the union's
// offset has a target.
TypeCode type_code(Type type) {
    auto int_type = [](uint32_t bits, bool is_signed) {
        // Slot 0 is the bit width and slot 1 the sign flag; decode_type reads them by the same ids
        // and sizes.
        return TypeCode{kTypeInt, {{0, 4, bits, false}, {1, 1, is_signed ? 1u : 0u, false}}};
    };
    switch (type) {
        case Type::Boolean:
            return {kTypeBool, {}};
        case Type::Int8:
            return int_type(8, true);
        case Type::Int16:
            return int_type(16, true);
        case Type::Int32:
            return int_type(32, true);
        case Type::Int64:
            return int_type(64, true);
        case Type::UInt8:
            return int_type(8, false);
        case Type::UInt16:
            return int_type(16, false);
        case Type::UInt32:
            return int_type(32, false);
        case Type::UInt64:
            return int_type(64, false);
        case Type::Float32:
            return {kTypeFloatingPoint, {{0, 2, static_cast<uint64_t>(kPrecisionSingle), false}}};
        case Type::Float64:
            return {kTypeFloatingPoint, {{0, 2, static_cast<uint64_t>(kPrecisionDouble), false}}};
        case Type::Utf8:
            return {kTypeUtf8, {}};
        case Type::LargeUtf8:
            return {kTypeLargeUtf8, {}};
        case Type::Binary:
            return {kTypeBinary, {}};
        case Type::LargeBinary:
            return {kTypeLargeBinary, {}};
        case Type::Unsupported:
            break;
    }
    // Unsupported is written as Null. decode_type turns that tag back into Unsupported, so the
    // field keeps its name and place.
    return {kTypeNull, {}};
}

// Writes parents before children: each table returns its slot positions, and these are patched as
// soon as the child has been placed.
std::string encode_flatbuffer(const Schema& schema) {
    Builder b;
    b.append(0, 4);  // root offset
    // Message: version, header_type, header, bodyLength.
    auto message = b.table({{0, 2, static_cast<uint64_t>(kMetadataV5), false},
                            {1, 1, kHeaderSchema, false},
                            {2, 4, 0, true},
                            {3, 8, 0, false}},
                           0);
    // Must run before the next call of table, which overwrites last_table. The distance is taken
    // from position 0, so it equals the position.
    b.put(0, b.last_table, 4);
    // Schema: endianness (Little), fields.
    auto schema_slots = b.table({{0, 2, 0, false}, {1, 4, 0, true}}, message[2]);
    b.point_here(schema_slots[1], 4);
    auto field_slots = b.offset_vector(schema.fields.size());
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        const Field& field = schema.fields[i];
        TypeCode code = type_code(field.type);
        // Field: name, nullable, type_type, type, children.
        auto f = b.table({{0, 4, 0, true},
                          {1, 1, field.nullable ? 1u : 0u, false},
                          {2, 1, code.tag, false},
                          {3, 4, 0, true},
                          {5, 4, 0, true}},
                         field_slots[i]);
        b.point_here(f[0], 4);
        b.string(field.name);
        // Patches f[3] itself, so no point_here comes first; that would aim the offset at the
        // vtable instead of the table.
        b.table(code.slots, f[3]);
        b.point_here(f[4], 4);
        // Writes just a count of 0, so the children vector is present but empty.
        b.offset_vector(0);
    }
    // Keeps the flatbuffer a multiple of 8 long, and so the framed message too.
    b.pad_to(8);
    return b.buf;
}

// ---- reading ----

struct Reader {
    std::string_view buf;

    // Tests pos first so that the subtraction cannot wrap, and avoids pos + size, which could
    // overflow for a huge size.
    bool fits(size_t pos, size_t size) const { return pos <= buf.size() && size <= buf.size() - pos; }

    Result<uint64_t> scalar(size_t pos, size_t size) const {
        if (!fits(pos, size)) {
            return fail(
                Error::other("Arrow schema message: offset " + std::to_string(pos) + " is outside the message"));
        }
        // Sizes here are 1, 2, 4 or 8, so the remainder is defined and a one-byte read is aligned
        // at each position.
        if (pos % size != 0) {
            return fail(Error::other("Arrow schema message: unaligned value at " + std::to_string(pos)));
        }
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i) {
            // The cast to uint8_t comes first; a negative char would otherwise be sign-extended
            // and set the higher bytes.
            v |= static_cast<uint64_t>(static_cast<uint8_t>(buf[pos + i])) << (8 * i);
        }
        return v;
    }

    // Follows the offset stored at `slot`.
    Result<size_t> follow(size_t slot) const {
        QB_TRY_ASSIGN(off, scalar(slot, 4));
        size_t target = slot + static_cast<size_t>(off);
        // Offset 0 would make a slot point at itself. With it refused, each offset followed leads
        // forward in the buffer.
        if (off == 0 || target >= buf.size()) {
            return fail(Error::other("Arrow schema message: offset at " + std::to_string(slot) +
                                     " points outside the message"));
        }
        return target;
    }

    struct Table {
        // pos and vtable are absolute positions; the two sizes come from the vtable's header and
        // bound the lookups in field.
        size_t pos = 0;
        size_t vtable = 0;
        size_t vtable_size = 0;
        size_t table_size = 0;
    };

    Result<Table> table(size_t pos) const {
        QB_TRY_ASSIGN(soff, scalar(pos, 4));
        // The distance is signed and subtracted, so a vtable may lie on either side of its table.
        // A table at 16 with the value 12 has its vtable at 4.
        int64_t vt = static_cast<int64_t>(pos) - static_cast<int32_t>(static_cast<uint32_t>(soff));
        if (vt < 0 || static_cast<size_t>(vt) >= buf.size()) {
            return fail(Error::other("Arrow schema message: bad vtable"));
        }
        Table t;
        t.pos = pos;
        t.vtable = static_cast<size_t>(vt);
        QB_TRY_ASSIGN(vsize, scalar(t.vtable, 2));
        QB_TRY_ASSIGN(tsize, scalar(t.vtable + 2, 2));
        // Both sizes include their own fixed part, four bytes of header or of vtable distance, so
        // less than 4 is malformed. An odd vtable size would split a 16-bit entry.
        if (vsize < 4 || vsize % 2 != 0 || !fits(t.vtable, vsize) || tsize < 4 || !fits(pos, tsize)) {
            return fail(Error::other("Arrow schema message: bad vtable"));
        }
        t.vtable_size = vsize;
        t.table_size = tsize;
        return t;
    }

    // Absolute position of field `id` of a table, or nullopt when absent.
    Result<std::optional<size_t>> field(const Table& t, size_t id, size_t size) const {
        size_t entry = 4 + 2 * id;
        // A vtable may end before a given id, and the field then counts as absent. Id 5 has its
        // entry at 14 and needs a vtable of at least 16 bytes.
        if (entry + 2 > t.vtable_size) {
            return std::optional<size_t>{};
        }
        QB_TRY_ASSIGN(off, scalar(t.vtable + entry, 2));
        if (off == 0) {
            return std::optional<size_t>{};
        }
        if (off + size > t.table_size) {
            return fail(Error::other("Arrow schema message: field outside its table"));
        }
        return std::optional<size_t>{t.pos + off};
    }

    // Flatbuffer writers may omit a field that equals its default, so an absent one gives the
    // caller's fallback and not an error.
    Result<uint64_t> field_scalar(const Table& t, size_t id, size_t size, uint64_t fallback) const {
        QB_TRY_ASSIGN(pos, field(t, id, size));
        if (!pos) {
            return fallback;
        }
        return scalar(*pos, size);
    }

    // Absence and damage stay distinct: a missing field gives an empty optional, a bad offset or
    // vtable an error.
    Result<std::optional<Table>> field_table(const Table& t, size_t id) const {
        QB_TRY_ASSIGN(pos, field(t, id, 4));
        if (!pos) {
            return std::optional<Table>{};
        }
        QB_TRY_ASSIGN(target, follow(*pos));
        QB_TRY_ASSIGN(sub, table(target));
        return std::optional<Table>{sub};
    }

    // Position of the first element and the count of a vector field, or nullopt when absent.
    Result<std::optional<std::pair<size_t, size_t>>> field_vector(const Table& t, size_t id,
                                                                  size_t element_size) const {
        QB_TRY_ASSIGN(pos, field(t, id, 4));
        if (!pos) {
            return std::optional<std::pair<size_t, size_t>>{};
        }
        QB_TRY_ASSIGN(target, follow(*pos));
        QB_TRY_ASSIGN(count, scalar(target, 4));
        // Dividing the space left avoids the overflow that count * element_size could produce.
        // With 40 bytes after the count and elements of 4, at most 10 are accepted.
        if (!fits(target + 4, 0) || count > (buf.size() - target - 4) / element_size) {
            return fail(Error::other("Arrow schema message: vector longer than the message"));
        }
        return std::optional<std::pair<size_t, size_t>>{{target + 4, static_cast<size_t>(count)}};
    }

    Result<std::string> field_string(const Table& t, size_t id) const {
        QB_TRY_ASSIGN(vec, field_vector(t, id, 1));
        if (!vec) {
            return std::string();
        }
        // The stored count alone sets the length; the closing zero byte is not part of the result.
        return std::string(buf.substr(vec->first, vec->second));
    }
};

Result<Type> decode_type(const Reader& r, const Reader::Table& field) {
    QB_TRY_ASSIGN(tag, r.field_scalar(field, 2, 1, 0));
    // Read before the switch, so a type table that is present but malformed is an error even for
    // tags that take no parameters.
    QB_TRY_ASSIGN(sub, r.field_table(field, 3));
    switch (tag) {
        case kTypeBool:
            return Type::Boolean;
        case kTypeUtf8:
            return Type::Utf8;
        case kTypeLargeUtf8:
            return Type::LargeUtf8;
        case kTypeBinary:
            return Type::Binary;
        case kTypeLargeBinary:
            return Type::LargeBinary;
        case kTypeInt: {
            if (!sub) {
                return fail(Error::other("Arrow schema message: Int type without its table"));
            }
            // A missing width becomes 0, which no case accepts, so it ends in the error below.
            QB_TRY_ASSIGN(bits, r.field_scalar(*sub, 0, 4, 0));
            QB_TRY_ASSIGN(is_signed, r.field_scalar(*sub, 1, 1, 0));
            switch (bits) {
                case 8:
                    return is_signed ? Type::Int8 : Type::UInt8;
                case 16:
                    return is_signed ? Type::Int16 : Type::UInt16;
                case 32:
                    return is_signed ? Type::Int32 : Type::UInt32;
                case 64:
                    return is_signed ? Type::Int64 : Type::UInt64;
                default:
                    return fail(Error::other("Arrow schema message: integer of " + std::to_string(bits) + " bits"));
            }
        }
        case kTypeFloatingPoint: {
            // Also the default for an absent precision. In Arrow it means half precision, which
            // Type lacks, so the result is Unsupported.
            uint64_t precision = 0;
            if (sub) {
                QB_TRY_ASSIGN(p, r.field_scalar(*sub, 0, 2, 0));
                precision = p;
            }
            if (precision == static_cast<uint64_t>(kPrecisionSingle)) {
                return Type::Float32;
            }
            if (precision == static_cast<uint64_t>(kPrecisionDouble)) {
                return Type::Float64;
            }
            return Type::Unsupported;
        }
        default:
            // Unknown tags are not an error, so a schema with such a column still decodes and its
            // other fields stay readable.
            return Type::Unsupported;
    }
}

Result<Schema> decode_flatbuffer(std::string_view fb) {
    Reader r{fb};
    QB_TRY_ASSIGN(root, r.follow(0));
    QB_TRY_ASSIGN(message, r.table(root));
    QB_TRY_ASSIGN(header_type, r.field_scalar(message, 1, 1, 0));
    // The tag says which kind of table the header is, so it is checked before the header is
    // followed and read as a Schema.
    if (header_type != kHeaderSchema) {
        return fail(
            Error::other("Arrow IPC message is not a schema (header type " + std::to_string(header_type) + ")"));
    }
    QB_TRY_ASSIGN(header, r.field_table(message, 2));
    if (!header) {
        return fail(Error::other("Arrow schema message has no schema"));
    }
    QB_TRY_ASSIGN(fields, r.field_vector(*header, 1, 4));
    Schema schema;
    // An absent vector means no fields, the same result as the empty vector the encoder writes.
    if (!fields) {
        return schema;
    }
    for (size_t i = 0; i < fields->second; ++i) {
        // Each element's offset counts from that element's own slot, not from the start of the
        // vector.
        QB_TRY_ASSIGN(pos, r.follow(fields->first + 4 * i));
        QB_TRY_ASSIGN(f, r.table(pos));
        Field field;
        QB_TRY_ASSIGN(name, r.field_string(f, 0));
        field.name = std::move(name);
        QB_TRY_ASSIGN(nullable, r.field_scalar(f, 1, 1, 0));
        field.nullable = nullable != 0;
        QB_TRY_ASSIGN(type, decode_type(r, f));
        field.type = type;
        schema.fields.push_back(std::move(field));
    }
    return schema;
}

// A character's index is its 6-bit value, for encoding and decoding alike: Z is 25.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string encode_schema_message(const Schema& schema) {
    std::string fb = encode_flatbuffer(schema);
    std::string out;
    out.reserve(fb.size() + 8);
    uint32_t marker = 0xffffffffu;
    auto size = static_cast<uint32_t>(fb.size());
    // The framing is the continuation marker and then the flatbuffer's length, each as four
    // little-endian bytes.
    for (uint32_t v : {marker, size}) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    }
    out += fb;
    return out;
}

Result<Schema> decode_schema_message(std::string_view bytes) {
    // Does no bounds check of its own, so each call needs the size test before it.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
        }
        return v;
    };
    if (bytes.size() < 4) {
        return fail(Error::other("Arrow schema message is too short"));
    }
    size_t start = 0;
    // Without the marker the first word is already the length, and start stays 0.
    if (u32(0) == 0xffffffffu) {
        start = 4;
        if (bytes.size() < 8) {
            return fail(Error::other("Arrow schema message is too short"));
        }
    }
    uint32_t length = u32(start);
    start += 4;
    // start is at most bytes.size() here, so the subtraction cannot wrap. Bytes after the claimed
    // length are ignored.
    if (length > bytes.size() - start) {
        return fail(Error::other("Arrow schema message claims " + std::to_string(length) + " bytes but holds " +
                                 std::to_string(bytes.size() - start)));
    }
    // Decode from an aligned copy so that alignment checks are relative to the flatbuffer.
    std::string copy(bytes.substr(start, length));
    return decode_flatbuffer(copy);
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form one 24-bit number cut into four groups of 6. "foo" gives 25, 38, 61,
        // 47, which is "Zm9v".
        uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                     static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The one or two bytes left go in the high positions and the missing bits are 0. "f" gives
        // 25 and 32, so "Zg" and two padding signs.
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2) {
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        }
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    std::array<int, 256> table{};
    // 0 is a real value, that of A, so -1 marks characters outside the alphabet.
    table.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int>(i);
    }
    size_t end = text.size();
    size_t padding = 0;
    // Strips two signs at most; a third stays in the text and fails, by length or as an invalid
    // character.
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    // Padding exists to fill a group of four, so "Zg=" with its three characters is refused
    // although "Zg" passes.
    if (padding > 0 && text.size() % 4 != 0) {
        return fail(Error::other("base64 text has misplaced padding"));
    }
    // A single leftover character carries 6 bits, too few for a byte.
    if (end % 4 == 1) {
        return fail(Error::other("base64 text has a truncated final group"));
    }
    std::string out;
    out.reserve(end / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < end; ++i) {
        int v = table[static_cast<uint8_t>(text[i])];
        if (v < 0) {
            return fail(Error::other("base64 text has an invalid character at offset " + std::to_string(i)));
        }
        // Old bits fall off the top of acc harmlessly, as it is unsigned and just the lowest bits
        // + 8 are read.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // Emits a byte as soon as 8 bits are waiting. "Zm8" brings 18 bits, which make two bytes;
        // the 2 left over are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

// The message is binary and contains zero bytes; base64 makes it plain text.
std::string schema_to_footer_value(const Schema& schema) {
    return base64_encode(encode_schema_message(schema));
}

// Undoes the two steps in reverse order, and either can fail: "%%%" already stops at the base64
// stage.
Result<Schema> schema_from_footer_value(std::string_view value) {
    QB_TRY_ASSIGN(bytes, base64_decode(value));
    return decode_schema_message(bytes);
}

}  // namespace quillbrook::platform::arrow
