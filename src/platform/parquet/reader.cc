// Decoding of Parquet files into record batches. The footer is parsed first and checked as a
// whole (flat schema, one chunk per column in every row group, chunk ranges inside the file);
// then each column chunk is decoded page by page into the physical values of its non-null
// entries, which are converted to the column's Arrow type and spread over the rows by the
// definition levels.
#include "platform/parquet/reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "platform/arrow/ipc.h"
#include "platform/file.h"
#include "platform/parquet/codec.h"
#include "platform/parquet/encoding.h"
#include "platform/parquet/types.h"

namespace quillbrook::platform::parquet {

static_assert(std::endian::native == std::endian::little,
              "the Parquet reader copies little-endian values as they lie in memory");

namespace {

using arrow::Type;

// Bytes of work buffers one value of a page may need while it is decoded (level, index, view).
constexpr uint64_t kTransientPerValue = 32;

struct Budget {
    uint64_t left = 0;
    uint64_t limit = 0;

    Status charge(uint64_t bytes) {
        if (bytes > left) {
            return fail(
                Error::other("the file needs more than " + std::to_string(limit) + " bytes of memory to decode"));
        }
        left -= bytes;
        return {};
    }
    Status fits(uint64_t bytes) const {
        if (bytes > left) {
            return fail(
                Error::other("the file needs more than " + std::to_string(limit) + " bytes of memory to decode"));
        }
        return {};
    }
};

// Physical values of the non-null entries of one page (or a dictionary). Byte arrays are views
// into a buffer that outlives them (the page, the dictionary or an arena).
using PageValues = std::variant<std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>, std::vector<float>,
                                std::vector<double>, std::vector<std::string_view>>;

PageValues empty_values(PhysicalType type) {
    switch (type) {
        case PhysicalType::Boolean:
            return std::vector<uint8_t>{};
        case PhysicalType::Int32:
            return std::vector<int32_t>{};
        case PhysicalType::Int64:
            return std::vector<int64_t>{};
        case PhysicalType::Float:
            return std::vector<float>{};
        case PhysicalType::Double:
            return std::vector<double>{};
        default:
            return std::vector<std::string_view>{};
    }
}

size_t values_size(const PageValues& v) {
    return std::visit([](const auto& x) { return x.size(); }, v);
}

uint32_t load_le32(const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// ---- schema ----

Status build_schema(FileReader& r) {
    const auto& elements = r.meta.schema;
    if (elements.empty()) {
        return fail(Error::other("the file's schema is empty"));
    }
    const SchemaElement& root = elements[0];
    if (root.type || root.num_children < 0 || static_cast<size_t>(root.num_children) != elements.size() - 1) {
        return fail(
            Error::other("the file's schema is not a flat list of columns under a root "
                         "group (nested columns are not supported)"));
    }
    for (size_t i = 1; i < elements.size(); ++i) {
        const SchemaElement& e = elements[i];
        if (!e.type || e.num_children > 0) {
            return fail(Error::other("column `" + e.name + "` is a nested group, which this reader does not support"));
        }
        if (e.repetition == Repetition::Repeated) {
            return fail(Error::other("column `" + e.name + "` is repeated, which this reader does not support"));
        }
        if (e.type == PhysicalType::FixedLenByteArray && e.type_length <= 0) {
            return fail(Error::other("column `" + e.name + "` has a fixed length of " + std::to_string(e.type_length)));
        }
        ColumnInfo info;
        info.element = e;
        info.optional = e.repetition == Repetition::Optional;
        r.columns.push_back(std::move(info));
        r.schema.fields.push_back(arrow::Field{e.name, arrow_type(e), info.optional});
    }
    // The Arrow schema of the writer, when present and readable, restores the exact types.
    for (const auto& kv : r.meta.key_value_metadata) {
        if (kv.key != "ARROW:schema" || !kv.value) {
            continue;
        }
        auto hint = arrow::schema_from_footer_value(*kv.value);
        if (!hint) {
            break;
        }
        for (size_t i = 0; i < r.schema.fields.size(); ++i) {
            arrow::Field& field = r.schema.fields[i];
            const arrow::Field* h = nullptr;
            if (i < hint->fields.size() && hint->fields[i].name == field.name) {
                h = &hint->fields[i];
            } else if (auto at = hint->index_of(field.name)) {
                h = &hint->fields[*at];
            }
            if (h != nullptr && stores_as(h->type, *r.columns[i].element.type)) {
                field.type = h->type;
            }
        }
        break;
    }
    return {};
}

Status check_row_groups(const FileReader& r, size_t data_end) {
    for (size_t g = 0; g < r.meta.row_groups.size(); ++g) {
        const RowGroup& group = r.meta.row_groups[g];
        if (group.num_rows < 0) {
            return fail(Error::other("row group " + std::to_string(g) + " has a negative row count"));
        }
        if (group.columns.size() != r.columns.size()) {
            return fail(Error::other("row group " + std::to_string(g) + " has " + std::to_string(group.columns.size()) +
                                     " column chunks for " + std::to_string(r.columns.size()) + " columns"));
        }
        for (size_t c = 0; c < group.columns.size(); ++c) {
            const ColumnChunk& chunk = group.columns[c];
            std::string where = "column `" + r.columns[c].element.name + "` of row group " + std::to_string(g);
            if (chunk.encrypted) {
                return fail(Error::other(where + " is encrypted, which this reader does not support"));
            }
            if (chunk.file_path) {
                return fail(Error::other(where + " lies in another file (" + *chunk.file_path +
                                         "), which this reader does not support"));
            }
            if (!chunk.meta_data) {
                return fail(Error::other(where + " has no metadata"));
            }
            const ColumnMetaData& m = *chunk.meta_data;
            if (m.type != *r.columns[c].element.type) {
                return fail(Error::other(where + " has a physical type other than its schema's"));
            }
            int64_t start = m.data_page_offset;
            if (m.dictionary_page_offset && *m.dictionary_page_offset > 0 && *m.dictionary_page_offset < start) {
                start = *m.dictionary_page_offset;
            }
            if (start < 4 || m.total_compressed_size < 0 || static_cast<uint64_t>(start) > data_end ||
                static_cast<uint64_t>(m.total_compressed_size) > data_end - static_cast<uint64_t>(start)) {
                return fail(Error::other(where + " lies outside the file's data"));
            }
        }
    }
    return {};
}

// ---- page values ----

Status charge_transient(const Budget& budget, uint64_t count) {
    return budget.fits(count * kTransientPerValue);
}

Result<PageValues> decode_plain(PhysicalType type, int32_t type_length, std::string_view data, size_t count) {
    auto fixed = [&](auto tag) -> Result<PageValues> {
        using T = decltype(tag);
        if (count > data.size() / sizeof(T)) {
            return fail(Error::other("PLAIN values end early"));
        }
        std::vector<T> out(count);
        if (count > 0) {
            std::memcpy(out.data(), data.data(), count * sizeof(T));
        }
        return PageValues(std::move(out));
    };
    switch (type) {
        case PhysicalType::Boolean: {
            if ((count + 7) / 8 > data.size()) {
                return fail(Error::other("PLAIN booleans end early"));
            }
            std::vector<uint8_t> out(count);
            for (size_t i = 0; i < count; ++i) {
                out[i] = (static_cast<uint8_t>(data[i / 8]) >> (i % 8)) & 1u;
            }
            return PageValues(std::move(out));
        }
        case PhysicalType::Int32:
            return fixed(int32_t{});
        case PhysicalType::Int64:
            return fixed(int64_t{});
        case PhysicalType::Float:
            return fixed(float{});
        case PhysicalType::Double:
            return fixed(double{});
        case PhysicalType::Int96:
        case PhysicalType::FixedLenByteArray: {
            size_t width = type == PhysicalType::Int96 ? 12 : static_cast<size_t>(type_length);
            if (count > data.size() / width) {
                return fail(Error::other("PLAIN fixed-length values end early"));
            }
            std::vector<std::string_view> out(count);
            for (size_t i = 0; i < count; ++i) {
                out[i] = data.substr(i * width, width);
            }
            return PageValues(std::move(out));
        }
        case PhysicalType::ByteArray: {
            // Each value takes at least its 4-byte length.
            if (count > data.size() / 4) {
                return fail(Error::other("PLAIN byte arrays end early"));
            }
            std::vector<std::string_view> out(count);
            size_t pos = 0;
            for (size_t i = 0; i < count; ++i) {
                if (data.size() - pos < 4) {
                    return fail(Error::other("PLAIN byte arrays end early"));
                }
                uint32_t n = load_le32(data.data() + pos);
                pos += 4;
                if (n > data.size() - pos) {
                    return fail(
                        Error::other("PLAIN byte array of " + std::to_string(n) + " bytes is longer than its page"));
                }
                out[i] = data.substr(pos, n);
                pos += n;
            }
            return PageValues(std::move(out));
        }
    }
    return fail(Error::other("unknown physical type"));
}

// Lengths of a DELTA_LENGTH_BYTE_ARRAY stream and the values after them; returns bytes used.
Result<size_t> decode_delta_length(std::string_view data, size_t count, std::vector<std::string_view>& out) {
    std::vector<uint64_t> lengths(count);
    QB_TRY_ASSIGN(used, decode_delta_binary_packed(data, count, lengths.data()));
    size_t pos = used;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        uint64_t n = lengths[i];
        if (n > data.size() - pos) {
            return fail(Error::other("DELTA_LENGTH_BYTE_ARRAY value is longer than its page"));
        }
        out[i] = data.substr(pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
    }
    return pos;
}

Result<PageValues> decode_delta_byte_array(std::string_view data, size_t count, Budget& budget, std::string& arena) {
    std::vector<uint64_t> prefixes(count);
    QB_TRY_ASSIGN(used, decode_delta_binary_packed(data, count, prefixes.data()));
    std::vector<std::string_view> suffixes;
    QB_TRY(decode_delta_length(data.substr(used), count, suffixes));
    // First pass: lengths, checking that each prefix fits the value before it.
    uint64_t total = 0;
    uint64_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        if (prefixes[i] > previous) {
            return fail(Error::other("DELTA_BYTE_ARRAY prefix is longer than the value before it"));
        }
        previous = prefixes[i] + suffixes[i].size();
        total += previous;
        if (total > budget.left) {
            return fail(Error::other("the file needs more than " + std::to_string(budget.limit) +
                                     " bytes of memory to decode"));
        }
    }
    QB_TRY(budget.charge(total));
    arena.clear();
    arena.reserve(static_cast<size_t>(total));
    std::vector<size_t> starts(count);
    size_t prev_start = 0;
    for (size_t i = 0; i < count; ++i) {
        starts[i] = arena.size();
        arena.append(arena.data() + prev_start, static_cast<size_t>(prefixes[i]));
        arena.append(suffixes[i]);
        prev_start = starts[i];
    }
    std::vector<std::string_view> out(count);
    for (size_t i = 0; i < count; ++i) {
        size_t end = i + 1 < count ? starts[i + 1] : arena.size();
        out[i] = std::string_view(arena).substr(starts[i], end - starts[i]);
    }
    return PageValues(std::move(out));
}

Result<PageValues> decode_byte_stream_split(PhysicalType type, int32_t type_length, std::string_view data, size_t count,
                                            std::string& arena) {
    size_t width = 0;
    switch (type) {
        case PhysicalType::Int32:
        case PhysicalType::Float:
            width = 4;
            break;
        case PhysicalType::Int64:
        case PhysicalType::Double:
            width = 8;
            break;
        case PhysicalType::FixedLenByteArray:
            width = static_cast<size_t>(type_length);
            break;
        default:
            return fail(Error::other("BYTE_STREAM_SPLIT does not apply to this column's type"));
    }
    if (count > data.size() / width) {
        return fail(Error::other("BYTE_STREAM_SPLIT values end early"));
    }
    arena.assign(count * width, '\0');
    for (size_t i = 0; i < count; ++i) {
        for (size_t b = 0; b < width; ++b) {
            arena[i * width + b] = data[b * count + i];
        }
    }
    if (type == PhysicalType::FixedLenByteArray) {
        std::vector<std::string_view> out(count);
        for (size_t i = 0; i < count; ++i) {
            out[i] = std::string_view(arena).substr(i * width, width);
        }
        return PageValues(std::move(out));
    }
    return decode_plain(type, type_length, arena, count);
}

Result<PageValues> gather(const PageValues& dictionary, const std::vector<uint32_t>& indices, Budget& budget) {
    size_t size = values_size(dictionary);
    for (uint32_t index : indices) {
        if (index >= size) {
            return fail(Error::other("dictionary index " + std::to_string(index) + " is beyond the dictionary's " +
                                     std::to_string(size) + " entries"));
        }
    }
    if (const auto* views = std::get_if<std::vector<std::string_view>>(&dictionary)) {
        uint64_t total = 0;
        for (uint32_t index : indices) {
            total += (*views)[index].size();
            if (total > budget.left) {
                return fail(Error::other("the file needs more than " + std::to_string(budget.limit) +
                                         " bytes of memory to decode"));
            }
        }
    }
    return std::visit(
        [&](const auto& dict) -> Result<PageValues> {
            std::remove_cvref_t<decltype(dict)> out(indices.size());
            for (size_t i = 0; i < indices.size(); ++i) {
                out[i] = dict[indices[i]];
            }
            return PageValues(std::move(out));
        },
        dictionary);
}

// ---- column assembly ----

// Makes room for `extra` more entries, growing geometrically so that appending page after page
// stays linear.
template <class Container>
void reserve_more(Container& c, size_t extra) {
    size_t need = c.size() + extra;
    if (need > c.capacity()) {
        c.reserve(std::max(need, c.capacity() * 2));
    }
}

// What earlier pages of a chunk left in its array before they were handed on and dropped: the
// checks and charges of the next page are those of an array that still holds them. Without `keep`
// a page's values are checked and charged but not stored, and counted here at once.
struct Dropped {
    uint64_t text_bytes = 0;
    bool validity = false;  // the array had a validity map
    bool keep = true;
};

// Appends `count` slots to the array: where `levels` is given, a slot with level 0 is null and
// takes the default value; the others take the next of `values` in turn.
Status append_to_array(arrow::Array& array, const PageValues& values, const uint32_t* levels, size_t count,
                       Budget& budget, Dropped& dropped) {
    size_t start = array.length();
    size_t non_null = values_size(values);
    auto valid = [&](size_t i) { return levels == nullptr || levels[i] != 0; };

    auto fill_fixed = [&](auto& target, const auto& source, auto convert) -> Status {
        using S = typename std::remove_reference_t<decltype(target)>::value_type;
        QB_TRY(budget.charge(count * sizeof(S)));
        if (!dropped.keep) {
            return {};
        }
        reserve_more(target, count);
        if (levels == nullptr) {
            for (size_t i = 0; i < count; ++i) {
                target.push_back(convert(source[i]));
            }
            return {};
        }
        size_t k = 0;
        for (size_t i = 0; i < count; ++i) {
            target.push_back(valid(i) ? convert(source[k++]) : S{});
        }
        return {};
    };

    Status status = std::visit(
        [&](auto& target) -> Status {
            using Target = std::remove_reference_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, arrow::BinaryValues<int32_t>> ||
                          std::is_same_v<Target, arrow::BinaryValues<int64_t>>) {
                const auto* source = std::get_if<std::vector<std::string_view>>(&values);
                if (source == nullptr) {
                    return fail(Error::other("a text column decoded to non-text values"));
                }
                uint64_t bytes = 0;
                for (auto v : *source) {
                    bytes += v.size();
                }
                QB_TRY(budget.charge(bytes + count * sizeof(typename decltype(target.offsets)::value_type)));
                if (std::is_same_v<Target, arrow::BinaryValues<int32_t>> &&
                    dropped.text_bytes + target.bytes.size() + bytes > arrow::kMaxBinaryBytes) {
                    return fail(
                        Error::other("a text column holds 2^31 bytes or more, beyond what "
                                     "32-bit offsets address"));
                }
                if (!dropped.keep) {
                    dropped.text_bytes += bytes;
                    return {};
                }
                using Offset = typename decltype(target.offsets)::value_type;
                reserve_more(target.offsets, count);
                reserve_more(target.bytes, static_cast<size_t>(bytes));
                size_t k = 0;
                for (size_t i = 0; i < count; ++i) {
                    if (valid(i)) {
                        target.bytes.append((*source)[k++]);
                    }
                    target.offsets.push_back(static_cast<Offset>(target.bytes.size()));
                }
                return {};
            } else {
                using S = typename Target::value_type;
                return std::visit(
                    [&](const auto& source) -> Status {
                        using T = typename std::remove_cvref_t<decltype(source)>::value_type;
                        if constexpr (std::is_same_v<T, std::string_view>) {
                            return fail(Error::other("a numeric column decoded to byte arrays"));
                        } else {
                            Type type = array.type;
                            return fill_fixed(target, source, [type](T v) -> S {
                                // Narrow Arrow types take the low bits, as a cast would.
                                switch (type) {
                                    case Type::Int8:
                                        return static_cast<S>(static_cast<int8_t>(v));
                                    case Type::Int16:
                                        return static_cast<S>(static_cast<int16_t>(v));
                                    case Type::UInt8:
                                        return static_cast<S>(static_cast<uint8_t>(v));
                                    case Type::UInt16:
                                        return static_cast<S>(static_cast<uint16_t>(v));
                                    default:
                                        return static_cast<S>(v);
                                }
                            });
                        }
                    },
                    values);
            }
        },
        array.values);
    QB_TRY(status);
    (void)non_null;
    if (levels != nullptr) {
        bool any_null = false;
        for (size_t i = 0; i < count && !any_null; ++i) {
            any_null = levels[i] == 0;
        }
        if (any_null || !array.validity.empty() || dropped.validity) {
            QB_TRY(budget.charge(count));
            if (!dropped.keep) {
                dropped.validity = true;
                return {};
            }
            if (array.validity.empty()) {
                array.validity.assign(start, 1);
            }
            for (size_t i = 0; i < count; ++i) {
                array.validity.push_back(levels[i] != 0 ? 1 : 0);
            }
        }
    } else if (!array.validity.empty()) {
        array.validity.resize(start + count, 1);
    }
    return {};
}

struct ChunkState {
    const ColumnInfo& column;
    Codec codec;
    Budget& budget;
    const ReadOptions& options;
    std::string dictionary_buffer;
    std::optional<PageValues> dictionary;
};

Result<PageValues> decode_values(ChunkState& s, int32_t encoding, std::string_view data, size_t count,
                                 std::string& arena) {
    PhysicalType type = *s.column.element.type;
    int32_t type_length = s.column.element.type_length;
    switch (static_cast<Encoding>(encoding)) {
        case Encoding::Plain:
            return decode_plain(type, type_length, data, count);
        case Encoding::PlainDictionary:
        case Encoding::RleDictionary: {
            if (!s.dictionary) {
                return fail(Error::other("a dictionary-encoded page has no dictionary before it"));
            }
            if (count == 0) {
                return empty_values(type);
            }
            if (data.empty()) {
                return fail(Error::other("dictionary indices are missing"));
            }
            int width = static_cast<uint8_t>(data[0]);
            std::vector<uint32_t> indices(count);
            QB_TRY(decode_rle_hybrid(data.substr(1), width, count, indices.data()));
            return gather(*s.dictionary, indices, s.budget);
        }
        case Encoding::Rle: {
            if (type != PhysicalType::Boolean) {
                return fail(Error::other("RLE values apply only to booleans"));
            }
            if (data.size() < 4) {
                return fail(Error::other("RLE booleans lack their length"));
            }
            uint32_t length = load_le32(data.data());
            if (length > data.size() - 4) {
                return fail(Error::other("RLE booleans are longer than their page"));
            }
            std::vector<uint32_t> bits(count);
            QB_TRY(decode_rle_hybrid(data.substr(4, length), 1, count, bits.data()));
            std::vector<uint8_t> out(bits.begin(), bits.end());
            return PageValues(std::move(out));
        }
        case Encoding::DeltaBinaryPacked: {
            if (type != PhysicalType::Int32 && type != PhysicalType::Int64) {
                return fail(Error::other("DELTA_BINARY_PACKED applies only to integers"));
            }
            std::vector<uint64_t> raw(count);
            QB_TRY(decode_delta_binary_packed(data, count, raw.data()));
            if (type == PhysicalType::Int32) {
                std::vector<int32_t> out(count);
                for (size_t i = 0; i < count; ++i) {
                    out[i] = static_cast<int32_t>(static_cast<uint32_t>(raw[i]));
                }
                return PageValues(std::move(out));
            }
            std::vector<int64_t> out(count);
            for (size_t i = 0; i < count; ++i) {
                out[i] = static_cast<int64_t>(raw[i]);
            }
            return PageValues(std::move(out));
        }
        case Encoding::DeltaLengthByteArray: {
            if (type != PhysicalType::ByteArray) {
                return fail(Error::other("DELTA_LENGTH_BYTE_ARRAY applies only to byte arrays"));
            }
            std::vector<std::string_view> out;
            QB_TRY(decode_delta_length(data, count, out));
            return PageValues(std::move(out));
        }
        case Encoding::DeltaByteArray: {
            if (type != PhysicalType::ByteArray && type != PhysicalType::FixedLenByteArray) {
                return fail(Error::other("DELTA_BYTE_ARRAY applies only to byte arrays"));
            }
            return decode_delta_byte_array(data, count, s.budget, arena);
        }
        case Encoding::ByteStreamSplit:
            return decode_byte_stream_split(type, type_length, data, count, arena);
        default:
            break;
    }
    return fail(Error::other("values encoded as " + encoding_name(encoding) + " are not supported"));
}

// Definition levels of a page: nullopt for a REQUIRED column, else one per value (0 or 1).
Result<std::optional<std::vector<uint32_t>>> decode_levels_v1(const ChunkState& s, int32_t encoding,
                                                              std::string_view& data, size_t count) {
    if (!s.column.optional) {
        return std::optional<std::vector<uint32_t>>{};
    }
    std::vector<uint32_t> levels(count);
    if (encoding == static_cast<int32_t>(Encoding::Rle)) {
        if (data.size() < 4) {
            return fail(Error::other("definition levels lack their length"));
        }
        uint32_t length = load_le32(data.data());
        if (length > data.size() - 4) {
            return fail(Error::other("definition levels are longer than their page"));
        }
        QB_TRY(decode_rle_hybrid(data.substr(4, length), 1, count, levels.data()));
        data.remove_prefix(4 + length);
    } else if (encoding == static_cast<int32_t>(Encoding::BitPacked)) {
        QB_TRY_ASSIGN(used, decode_bit_packed_msb(data, 1, count, levels.data()));
        data.remove_prefix(used);
    } else {
        return fail(Error::other("definition levels encoded as " + encoding_name(encoding) + " are not supported"));
    }
    return std::optional<std::vector<uint32_t>>{std::move(levels)};
}

size_t count_valid(const std::optional<std::vector<uint32_t>>& levels, size_t count) {
    if (!levels) {
        return count;
    }
    return static_cast<size_t>(std::count(levels->begin(), levels->end(), 1u));
}

Status check_levels(const std::optional<std::vector<uint32_t>>& levels) {
    if (levels) {
        for (uint32_t l : *levels) {
            if (l > 1) {
                return fail(Error::other("a definition level exceeds the column's maximum"));
            }
        }
    }
    return {};
}

// Where a chunk's values go page by page instead of into one array: the values of each data page,
// which the decoder then drops.
struct PageSink {
    std::function<void(const arrow::Array& values)> each;  // empty: the values are checked, never stored
    // When set, a dictionary-encoded page of a REQUIRED text column comes here as indices instead.
    std::function<void(const TextIndices& page)> indices;
    // Likewise for a dictionary-encoded page of a REQUIRED column of another type.
    std::function<void(const ValueIndices& page)> value_indices;
    size_t nulls = 0;  // of the pages so far
};

bool is_dictionary_encoding(int32_t encoding) {
    return encoding == static_cast<int32_t>(Encoding::PlainDictionary) ||
           encoding == static_cast<int32_t>(Encoding::RleDictionary);
}

// Every index lies inside a dictionary of `entries` entries; else the first that does not is named.
Status check_indices(std::span<const uint32_t> indices, size_t entries) {
    if (entries > UINT32_MAX) {
        return {};
    }
    // Counted without a branch, so that the loop runs several indices at a time.
    const auto limit = static_cast<uint32_t>(entries);
    uint32_t outside = 0;
    for (const uint32_t index : indices) {
        outside += index >= limit ? 1 : 0;
    }
    if (outside == 0) {
        return {};
    }
    const uint32_t beyond = *std::ranges::find_if(indices, [&](uint32_t index) { return index >= entries; });
    return fail(Error::other("dictionary index " + std::to_string(beyond) + " is beyond the dictionary's " +
                             std::to_string(entries) + " entries"));
}

// The size every text of a dictionary has, when they share one, looked at only for a dictionary no
// larger than the page of `count` rows that uses it (so a page costs at most its own length).
std::optional<size_t> common_size(const std::vector<std::string_view>& dictionary, size_t count) {
    if (dictionary.empty() || dictionary.size() > count) {
        return std::nullopt;
    }
    const size_t size = dictionary.front().size();
    for (const std::string_view text : dictionary) {
        if (text.size() != size) {
            return std::nullopt;
        }
    }
    return size;
}

// A dictionary-encoded page of a REQUIRED text column whose texts are not wanted as a text array:
// its indices are decoded and checked, and the page is charged and bounded exactly as its texts
// gathered and appended to a sink's array would be (so the file fails where and as it fails when
// read whole), but no text is copied. The indices go to the sink when it keeps values.
Status hand_on_indices(const std::vector<std::string_view>& dictionary, std::string_view data, size_t count,
                       std::vector<uint32_t>& indices, Budget& budget, Dropped& dropped, PageSink& sink) {
    if (data.empty()) {
        return fail(Error::other("dictionary indices are missing"));
    }
    const int width = static_cast<uint8_t>(data[0]);
    indices.resize(count);
    QB_TRY(decode_rle_hybrid(data.substr(1), width, count, indices.data()));
    QB_TRY(check_indices(indices, dictionary.size()));
    uint64_t bytes = 0;
    if (const std::optional<size_t> size = common_size(dictionary, count)) {
        bytes = uint64_t{*size} * count;
    } else {
        for (const uint32_t index : indices) {
            bytes += dictionary[index].size();
        }
    }
    QB_TRY(budget.fits(bytes));
    QB_TRY(budget.charge(bytes + count * sizeof(int32_t)));
    if (dropped.text_bytes + bytes > arrow::kMaxBinaryBytes) {
        return fail(Error::other("a text column holds 2^31 bytes or more, beyond what 32-bit offsets address"));
    }
    dropped.text_bytes += bytes;
    if (dropped.keep) {
        sink.indices(TextIndices{dictionary, indices, data});
    }
    return {};
}

// The same for a page of a REQUIRED column of another type, whose dictionary has been converted to
// the column's type: charged as its values gathered and appended would be.
Status hand_on_value_indices(const arrow::Array& dictionary, std::string_view data, size_t count,
                             std::vector<uint32_t>& indices, Budget& budget, const Dropped& dropped, PageSink& sink) {
    if (data.empty()) {
        return fail(Error::other("dictionary indices are missing"));
    }
    const int width = static_cast<uint8_t>(data[0]);
    indices.resize(count);
    QB_TRY(decode_rle_hybrid(data.substr(1), width, count, indices.data()));
    QB_TRY(check_indices(indices, dictionary.length()));
    const size_t value_bytes = std::visit(
        [](const auto& values) -> size_t {
            if constexpr (requires { values.offsets; }) {
                return 0;
            } else {
                return sizeof(typename std::remove_cvref_t<decltype(values)>::value_type);
            }
        },
        dictionary.values);
    QB_TRY(budget.charge(count * value_bytes));
    if (dropped.keep) {
        sink.value_indices(ValueIndices{dictionary, indices, data});
    }
    return {};
}

// The bytes of a column chunk: from its dictionary page, when that comes first, to its end.
std::string_view chunk_bytes(const FileReader& r, const ColumnMetaData& m) {
    int64_t start = m.data_page_offset;
    if (m.dictionary_page_offset && *m.dictionary_page_offset > 0 && *m.dictionary_page_offset < start) {
        start = *m.dictionary_page_offset;
    }
    return std::string_view(r.bytes).substr(static_cast<size_t>(start), static_cast<size_t>(m.total_compressed_size));
}

// One page as stored: its header and its bytes, taken off the front of `data`.
struct StoredPage {
    PageHeader header;
    std::string_view raw;
};

Result<StoredPage> next_page(std::string_view& data, const ReadOptions& options) {
    size_t consumed = 0;
    QB_TRY_ASSIGN(header, decode_page_header(data, consumed));
    data.remove_prefix(consumed);
    if (header.compressed_page_size < 0 || static_cast<size_t>(header.compressed_page_size) > data.size()) {
        return fail(Error::other("a page is longer than its column chunk"));
    }
    if (header.uncompressed_page_size < 0 ||
        static_cast<uint64_t>(header.uncompressed_page_size) > options.max_page_bytes) {
        return fail(Error::other("a page claims " + std::to_string(header.uncompressed_page_size) +
                                 " bytes, more than the reader accepts"));
    }
    const std::string_view raw = data.substr(0, static_cast<size_t>(header.compressed_page_size));
    data.remove_prefix(raw.size());
    return StoredPage{std::move(header), raw};
}

// Reads the chunk's dictionary page into its state: at most one per chunk, its values plain.
Status read_dictionary(ChunkState& s, const StoredPage& page) {
    const PageHeader& header = page.header;
    if (!header.dictionary_page) {
        return fail(Error::other("a dictionary page lacks its header"));
    }
    if (s.dictionary) {
        return fail(Error::other("a column chunk holds a second dictionary page"));
    }
    int32_t enc = header.dictionary_page->encoding;
    if (enc != static_cast<int32_t>(Encoding::Plain) && enc != static_cast<int32_t>(Encoding::PlainDictionary)) {
        return fail(Error::other("dictionary encoded as " + encoding_name(enc) + " is not supported"));
    }
    int32_t n = header.dictionary_page->num_values;
    if (n < 0) {
        return fail(Error::other("a dictionary page has a negative size"));
    }
    QB_TRY(charge_transient(s.budget, static_cast<uint64_t>(n)));
    QB_TRY_ASSIGN(body, decompress(s.codec, page.raw, static_cast<size_t>(header.uncompressed_page_size)));
    QB_TRY(s.budget.charge(body.size() + static_cast<uint64_t>(n) * 16));
    s.dictionary_buffer = std::move(body);
    QB_TRY_ASSIGN(dict, decode_plain(*s.column.element.type, s.column.element.type_length, s.dictionary_buffer,
                                     static_cast<size_t>(n)));
    s.dictionary = std::move(dict);
    return {};
}

// A data page opened: how many values (nulls included) it holds, how they are encoded, their bytes
// (a view of the page or of `body`, which the caller keeps) and the definition levels of an
// OPTIONAL column.
struct DataPage {
    size_t count = 0;
    int32_t encoding = 0;
    std::string_view values;
    std::optional<std::vector<uint32_t>> levels;
};

// A version 1 data page: levels and values compressed together.
Result<DataPage> open_data_page_v1(ChunkState& s, const StoredPage& page, uint64_t remaining, std::string& body) {
    const PageHeader& header = page.header;
    if (!header.data_page) {
        return fail(Error::other("a data page lacks its header"));
    }
    const int32_t num_values = header.data_page->num_values;
    if (num_values < 0 || static_cast<uint64_t>(num_values) > remaining) {
        return fail(Error::other("a data page holds more values than its row group has rows"));
    }
    QB_TRY(charge_transient(s.budget, static_cast<uint64_t>(num_values)));
    QB_TRY_ASSIGN(decoded, decompress(s.codec, page.raw, static_cast<size_t>(header.uncompressed_page_size)));
    body = std::move(decoded);
    DataPage out;
    out.count = static_cast<size_t>(num_values);
    out.encoding = header.data_page->encoding;
    out.values = body;
    QB_TRY_ASSIGN(levels, decode_levels_v1(s, header.data_page->definition_level_encoding, out.values, out.count));
    out.levels = std::move(levels);
    return out;
}

// A version 2 data page: levels stored uncompressed before the values.
Result<DataPage> open_data_page_v2(ChunkState& s, const StoredPage& page, uint64_t remaining, std::string& body) {
    const PageHeader& header = page.header;
    if (!header.data_page_v2) {
        return fail(Error::other("a data page lacks its header"));
    }
    const DataPageHeaderV2& v2 = *header.data_page_v2;
    if (v2.num_values < 0 || static_cast<uint64_t>(v2.num_values) > remaining) {
        return fail(Error::other("a data page holds more values than its row group has rows"));
    }
    int64_t rep = v2.repetition_levels_byte_length;
    int64_t def = v2.definition_levels_byte_length;
    if (rep < 0 || def < 0 || rep + def > static_cast<int64_t>(page.raw.size()) ||
        rep + def > header.uncompressed_page_size) {
        return fail(Error::other("a data page's level lengths exceed the page"));
    }
    QB_TRY(charge_transient(s.budget, static_cast<uint64_t>(v2.num_values)));
    DataPage out;
    out.count = static_cast<size_t>(v2.num_values);
    out.encoding = v2.encoding;
    std::string_view level_bytes = page.raw.substr(static_cast<size_t>(rep), static_cast<size_t>(def));
    std::string_view packed = page.raw.substr(static_cast<size_t>(rep + def));
    if (v2.is_compressed && s.codec != Codec::Uncompressed) {
        QB_TRY_ASSIGN(decoded,
                      decompress(s.codec, packed, static_cast<size_t>(header.uncompressed_page_size - rep - def)));
        body = std::move(decoded);
        out.values = body;
    } else {
        out.values = packed;
    }
    if (s.column.optional) {
        std::vector<uint32_t> levels(out.count);
        QB_TRY(decode_rle_hybrid(level_bytes, 1, levels.size(), levels.data()));
        out.levels = std::move(levels);
    }
    return out;
}

// Whether a sink takes a data page as its indices into the chunk's dictionary rather than as values:
// a dictionary-encoded page of a REQUIRED column whose array would hold no nulls, of texts
// (`texts`) or of another type, when the sink asks for such pages or drops the values anyway.
bool goes_as_indices(const PageSink& sink, const Dropped& dropped, const DataPage& page, const ChunkState& s,
                     const arrow::Array& array, bool texts) {
    if (page.levels || page.count == 0 || !is_dictionary_encoding(page.encoding) || !s.dictionary ||
        !array.validity.empty()) {
        return false;
    }
    const bool text_dictionary = std::holds_alternative<std::vector<std::string_view>>(*s.dictionary);
    if (texts) {
        return (sink.indices || !dropped.keep) && text_dictionary &&
               std::holds_alternative<arrow::BinaryValues<int32_t>>(array.values);
    }
    return (sink.value_indices || !dropped.keep) && !text_dictionary &&
           !std::holds_alternative<arrow::BinaryValues<int32_t>>(array.values) &&
           !std::holds_alternative<arrow::BinaryValues<int64_t>>(array.values);
}

// Hands the page's values, appended to the empty array, to the sink and empties the array again
// with its room kept for the next page; the budget still counts what it held, so that a file fails
// here as it fails when read whole.
void hand_on_values(PageSink& sink, arrow::Array& array, Dropped& dropped, size_t count) {
    if (count > 0) {
        sink.each(array);
    }
    std::visit(
        [&](const auto& v) {
            if constexpr (requires { v.bytes; }) {
                dropped.text_bytes += v.bytes.size();
            }
        },
        array.values);
    dropped.validity = dropped.validity || !array.validity.empty();
    std::visit(
        [](auto& v) {
            if constexpr (requires { v.offsets; }) {
                v.offsets.resize(1);
                v.bytes.clear();
            } else {
                v.clear();
            }
        },
        array.values);
    array.validity.clear();
}

// The chunk's values handed to the sink a page at a time.
Status decode_chunk(const FileReader& r, size_t column, const ColumnChunk& chunk, int64_t rows, Type type,
                    Budget& budget, PageSink& sink) {
    const ColumnMetaData& m = *chunk.meta_data;
    const ColumnInfo& info = r.columns[column];
    std::string_view data = chunk_bytes(r, m);
    ChunkState s{info, m.codec, budget, r.options, {}, {}};
    arrow::Array array = arrow::make_array(type);
    uint64_t done = 0;
    const auto target = static_cast<uint64_t>(rows);
    std::string arena;
    std::string body;                              // a data page's decompressed bytes
    std::vector<uint32_t> indices;                 // of a page handed on as indices
    std::optional<arrow::Array> typed_dictionary;  // the dictionary of the column's type, once needed
    Dropped dropped;
    dropped.keep = static_cast<bool>(sink.each);
    while (!data.empty() && done < target) {
        QB_TRY_ASSIGN(page, next_page(data, r.options));
        auto page_type = static_cast<PageType>(page.header.type);
        if (page_type == PageType::DictionaryPage) {
            QB_TRY(read_dictionary(s, page));
            continue;
        }
        if (page_type != PageType::DataPage && page_type != PageType::DataPageV2) {
            continue;  // index pages and unknown kinds carry nothing to read
        }
        QB_TRY_ASSIGN(opened, page_type == PageType::DataPage ? open_data_page_v1(s, page, target - done, body)
                                                              : open_data_page_v2(s, page, target - done, body));
        QB_TRY(check_levels(opened.levels));
        const size_t count = opened.count;
        const size_t non_null = count_valid(opened.levels, count);
        if (goes_as_indices(sink, dropped, opened, s, array, true)) {
            QB_TRY(hand_on_indices(std::get<std::vector<std::string_view>>(*s.dictionary), opened.values, count,
                                   indices, budget, dropped, sink));
            done += count;
            continue;
        }
        if (goes_as_indices(sink, dropped, opened, s, array, false)) {
            if (!typed_dictionary) {
                // The entries converted as a page's values are; the file is charged for its pages.
                arrow::Array converted = arrow::make_array(type);
                Budget unbounded{UINT64_MAX, UINT64_MAX};
                Dropped kept;
                QB_TRY(append_to_array(converted, *s.dictionary, nullptr, values_size(*s.dictionary), unbounded, kept));
                typed_dictionary = std::move(converted);
            }
            QB_TRY(hand_on_value_indices(*typed_dictionary, opened.values, count, indices, budget, dropped, sink));
            done += count;
            continue;
        }
        QB_TRY_ASSIGN(values, decode_values(s, opened.encoding, opened.values, non_null, arena));
        if (values_size(values) != non_null) {
            return fail(Error::other("a page decoded to the wrong number of values"));
        }
        QB_TRY(append_to_array(array, values, opened.levels ? opened.levels->data() : nullptr, count, budget, dropped));
        done += count;
        sink.nulls += count - non_null;
        if (dropped.keep) {
            hand_on_values(sink, array, dropped, count);
        }
    }
    if (done != target) {
        return fail(Error::other("column `" + info.element.name + "` holds " + std::to_string(done) +
                                 " values where its row group has " + std::to_string(target) + " rows"));
    }
    return {};
}

// Decodes column `c` of a row group, naming the column in a failure.
Status decode_group_column(const FileReader& r, const RowGroup& group, size_t c, Budget& budget, PageSink& sink) {
    auto decoded = decode_chunk(r, c, group.columns[c], group.num_rows, r.schema.fields[c].type, budget, sink);
    if (!decoded) {
        return fail(Error::other("column `" + r.columns[c].element.name + "`: " + decoded.error().message()));
    }
    return {};
}

}  // namespace

Result<FileReader> parse(std::string bytes, ReadOptions options) {
    FileReader r;
    r.bytes = std::move(bytes);
    r.options = options;
    const std::string& b = r.bytes;
    if (b.size() < 12) {
        return fail(Error::other("the file is too short to be Parquet (" + std::to_string(b.size()) + " bytes)"));
    }
    std::string_view tail(b.data() + b.size() - 4, 4);
    if (tail == "PARE") {
        return fail(Error::other("the file's footer is encrypted, which this reader does not support"));
    }
    if (std::string_view(b.data(), 4) != kMagic || tail != kMagic) {
        return fail(Error::other("the file does not begin and end with the Parquet magic PAR1"));
    }
    uint32_t footer = load_le32(b.data() + b.size() - 8);
    if (footer == 0 || footer > b.size() - 12) {
        return fail(Error::other("the footer length " + std::to_string(footer) + " does not fit the file's " +
                                 std::to_string(b.size()) + " bytes"));
    }
    size_t footer_start = b.size() - 8 - footer;
    QB_TRY_ASSIGN(meta, decode_file_metadata(std::string_view(b).substr(footer_start, footer)));
    r.meta = std::move(meta);
    QB_TRY(build_schema(r));
    QB_TRY(check_row_groups(r, footer_start));
    return r;
}

Result<FileReader> open_file(const std::filesystem::path& path, ReadOptions options) {
    // A store file is outside input: the whole-file reader takes regular files only, never waits
    // on a pipe and caps the size.
    QB_TRY_ASSIGN(bytes, file::read(path));
    auto reader = parse(std::move(bytes), options);
    if (!reader) {
        return fail(
            Error::other("cannot read " + error::display_path(path) + " as Parquet: " + reader.error().message()));
    }
    reader->path = path;
    return reader;
}

namespace {

// A failure of decoding, with the file's path in front when the reader has one.
Error decoding_error(const FileReader& reader, const Error& error) {
    if (reader.path.empty()) {
        return error;
    }
    return Error::other("cannot read " + error::display_path(reader.path) + ": " + error.message());
}

// What a row group's batch is checked for, of one decoded chunk: its type and its nulls.
struct ChunkShape {
    arrow::Type type = arrow::Type::Utf8;
    size_t nulls = 0;
};

// The checks a row group's batch undergoes in arrow::make_batch, on stand-ins of the group's chunks: arrays of
// their types with as many nulls as a column that may hold none has (the other columns' nulls
// pass unseen), all of one length. The chunks' own lengths and offsets the decoder has checked.
Status check_group_shape(const FileReader& reader, const std::vector<ChunkShape>& shapes) {
    size_t length = 1;
    for (size_t c = 0; c < shapes.size(); ++c) {
        if (!reader.schema.fields[c].nullable) {
            length = std::max(length, shapes[c].nulls);
        }
    }
    std::vector<arrow::Array> stand_ins;
    stand_ins.reserve(shapes.size());
    for (size_t c = 0; c < shapes.size(); ++c) {
        arrow::Array array = arrow::make_array(shapes[c].type);
        std::visit(
            [&](auto& values) {
                if constexpr (requires { values.offsets; }) {
                    values.offsets.resize(length + 1, 0);
                } else {
                    values.resize(length);
                }
            },
            array.values);
        if (!reader.schema.fields[c].nullable && shapes[c].nulls > 0) {
            array.validity.assign(length, 1);
            std::fill_n(array.validity.begin(), shapes[c].nulls, uint8_t{0});
        }
        stand_ins.push_back(std::move(array));
    }
    auto batch = arrow::make_batch(reader.schema, std::move(stand_ins));
    if (!batch) {
        return fail(batch.error());
    }
    return {};
}

}  // namespace

Status for_each_page(const FileReader& reader, const std::vector<bool>& wanted,
                     const std::function<void(size_t group, size_t column, const arrow::Array& values)>& each) {
    return for_each_page(reader, wanted, PageHandlers{each, {}, {}});
}

Status for_each_page(const FileReader& reader, const std::vector<bool>& wanted, const PageHandlers& handlers) {
    // Charged as if every decoded page's values were kept, although each is dropped after use: a
    // file fails the same way however its pages are handed on.
    Budget budget{reader.options.max_decoded_bytes, reader.options.max_decoded_bytes};
    std::vector<ChunkShape> shapes(reader.columns.size());
    for (size_t g = 0; g < reader.meta.row_groups.size(); ++g) {
        const RowGroup& group = reader.meta.row_groups[g];
        if (group.num_rows == 0) {
            continue;
        }
        for (size_t c = 0; c < reader.columns.size(); ++c) {
            const bool is_wanted = c < wanted.size() && wanted[c];
            if (!is_wanted && handlers.skip_unwanted) {
                shapes[c] = ChunkShape{arrow::make_array(reader.schema.fields[c].type).type, 0};
                continue;
            }
            PageSink sink;
            if (is_wanted) {
                sink.each = [&](const arrow::Array& values) { handlers.values(g, c, values); };
                if (handlers.text_indices) {
                    sink.indices = [&](const TextIndices& page) { handlers.text_indices(g, c, page); };
                }
                if (handlers.value_indices) {
                    sink.value_indices = [&](const ValueIndices& page) { handlers.value_indices(g, c, page); };
                }
            }
            if (auto decoded = decode_group_column(reader, group, c, budget, sink); !decoded) {
                return fail(decoding_error(reader, decoded.error()));
            }
            shapes[c] = ChunkShape{arrow::make_array(reader.schema.fields[c].type).type, sink.nulls};
        }
        if (auto checked = check_group_shape(reader, shapes); !checked) {
            return fail(decoding_error(reader, checked.error()));
        }
    }
    return {};
}

}  // namespace quillbrook::platform::parquet
