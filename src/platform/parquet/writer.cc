// Encoding of Arrow columns as Parquet row groups. Each column chunk is an optional dictionary
// page and a run of v1 data pages, each compressed on its own; the footer lists the chunks'
// offsets, sizes and statistics.
#include "platform/parquet/writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>

#include "platform/arrow/ipc.h"
#include "platform/file.h"
#include "platform/parquet/codec.h"
#include "platform/parquet/encoding.h"
#include "platform/parquet/types.h"

namespace quillbrook::platform::parquet {

static_assert(std::endian::native == std::endian::little,
              "the Parquet writer copies little-endian values as they lie in memory");

namespace {

using arrow::Type;

// Builds the schema entry of one column. write_column_chunk takes its physical type from here as
// well, so the footer's schema and the chunk's metadata agree.
SchemaElement leaf_element(const arrow::Field& field) {
    SchemaElement e;
    e.name = field.name;
    e.repetition = Repetition::Required;
    // An unsupported field never comes here: check_schema refuses it.
    const StoredType stored = stored_type(field.type).value_or(StoredType{});
    e.type = stored.physical;
    if (stored.converted) {
        e.converted_type = static_cast<int32_t>(*stored.converted);
    }
    e.logical = stored.logical;
    return e;
}

Status check_schema(const arrow::Schema& schema) {
    for (const auto& f : schema.fields) {
        if (f.nullable) {
            return fail(
                Error::other("field `" + f.name + "` is nullable; this writer stores only non-nullable fields"));
        }
        if (f.type == Type::Unsupported) {
            return fail(Error::other("field `" + f.name + "` has a type this writer cannot store"));
        }
    }
    return {};
}

// The whole file is built in `w.bytes`, so the size of that string before an append is the file
// offset of what is appended. The offsets in the metadata are taken that way.
void emit(FileWriter& w, std::string_view bytes) {
    w.bytes.append(bytes);
}

// Appends the PLAIN encoding of rows [begin, end) of a column to `out`.
Status encode_plain(const arrow::Array& array, size_t begin, size_t end, std::string& out) {
    // Copies the values as they are stored. The narrow integers are already held in 32-bit
    // vectors, which is the width of INT32, so Int8 needs no widening here.
    auto append_raw = [&](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        out.append(reinterpret_cast<const char*>(values.data() + begin), (end - begin) * sizeof(T));
    };
    switch (array.type) {
        case Type::Boolean: {
            const auto& v = std::get<std::vector<uint8_t>>(array.values);
            size_t at = out.size();
            // Bits are packed from the lowest up, with row `begin` at bit 0 of a fresh byte. Ten
            // rows take (10 + 7) / 8 = 2 bytes, and the tenth (k = 9) sets bit 1 of the second.
            // The zero fill matters, as only true values are written.
            out.resize(at + (end - begin + 7) / 8, '\0');
            for (size_t i = begin; i < end; ++i) {
                if (v[i] != 0) {
                    size_t k = i - begin;
                    out[at + k / 8] = static_cast<char>(out[at + k / 8] | (1 << (k % 8)));
                }
            }
            return {};
        }
        case Type::Int8:
        case Type::Int16:
        case Type::Int32:
            append_raw(std::get<std::vector<int32_t>>(array.values));
            return {};
        case Type::UInt8:
        case Type::UInt16:
        case Type::UInt32:
            append_raw(std::get<std::vector<uint32_t>>(array.values));
            return {};
        case Type::Int64:
            append_raw(std::get<std::vector<int64_t>>(array.values));
            return {};
        case Type::UInt64:
            append_raw(std::get<std::vector<uint64_t>>(array.values));
            return {};
        case Type::Float32:
            append_raw(std::get<std::vector<float>>(array.values));
            return {};
        case Type::Float64:
            append_raw(std::get<std::vector<double>>(array.values));
            return {};
        default:
            break;
    }
    // Each value is a 4-byte length followed by its bytes, so "ab" takes six. The first pass
    // checks the offsets and adds up the size, so that `out` grows once and the second pass can
    // copy without checks.
    auto byte_arrays = [&](const auto& values) -> Status {
        size_t total = 0;
        for (size_t i = begin; i < end; ++i) {
            auto a = values.offsets[i];
            auto b = values.offsets[i + 1];
            // The copy below trusts these offsets, so a negative, falling or overlong one must be
            // refused before anything is written. The size limit also keeps the length within the
            // 32-bit prefix.
            if (a < 0 || b < a || static_cast<uint64_t>(b) > values.bytes.size() ||
                static_cast<uint64_t>(b - a) > arrow::kMaxBinaryBytes) {
                return fail(Error::other("a text array has damaged offsets"));
            }
            total += 4 + static_cast<size_t>(b - a);
        }
        size_t at = out.size();
        out.resize(at + total);
        char* p = out.data() + at;
        for (size_t i = begin; i < end; ++i) {
            auto a = static_cast<size_t>(values.offsets[i]);
            auto n = static_cast<uint32_t>(values.offsets[i + 1] - values.offsets[i]);
            std::memcpy(p, &n, 4);
            std::memcpy(p + 4, values.bytes.data() + a, n);
            p += 4 + n;
        }
        return {};
    };
    if (const auto* v = std::get_if<arrow::BinaryValues<int32_t>>(&array.values)) {
        return byte_arrays(*v);
    }
    return byte_arrays(std::get<arrow::BinaryValues<int64_t>>(array.values));
}

// Bytes of PLAIN data for one row, to cut pages without encoding twice.
size_t row_bytes(const arrow::Array& array, size_t row) {
    // Must agree with what encode_plain writes, or pages are cut at the wrong size. Booleans give
    // 0 because a row is less than a byte; write_chunk_values counts them itself. The narrow
    // integers fall to the default, as they are stored in 4 bytes.
    switch (array.type) {
        case Type::Boolean:
            return 0;
        case Type::Int64:
        case Type::UInt64:
        case Type::Float64:
            return 8;
        case Type::Utf8:
        case Type::Binary:
        case Type::LargeUtf8:
        case Type::LargeBinary:
            return std::visit(
                [&](const auto& v) -> size_t {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, arrow::BinaryValues<int32_t>> ||
                                  std::is_same_v<V, arrow::BinaryValues<int64_t>>) {
                        return 4 + static_cast<size_t>(v.offsets[row + 1] - v.offsets[row]);
                    } else {
                        return 0;
                    }
                },
                array.values);
        default:
            return 4;
    }
}

// Appends one page, header first, and adds it to the chunk's totals. The caller fills in the
// header except for the two sizes, which are known only after compression. A caller that needs the
// page's offset must take it before the call.
Status write_page(FileWriter& w, PageHeader header, const std::string& body, ColumnMetaData& meta) {
    QB_TRY_ASSIGN(packed, compress(w.options.codec, body));
    // The header holds both sizes as signed 32-bit numbers. Both are checked, since compression
    // can make a body larger.
    if (body.size() > INT32_MAX || packed.size() > INT32_MAX) {
        return fail(
            Error::other("a data page of " + std::to_string(body.size()) + " bytes is too large for a Parquet page"));
    }
    header.uncompressed_page_size = static_cast<int32_t>(body.size());
    header.compressed_page_size = static_cast<int32_t>(packed.size());
    std::string head = encode_page_header(header);
    emit(w, head);
    emit(w, packed);
    // The page header counts in both totals at its full size, as it is never compressed.
    meta.total_uncompressed_size += static_cast<int64_t>(head.size() + body.size());
    meta.total_compressed_size += static_cast<int64_t>(head.size() + packed.size());
    return {};
}

// The level encodings have to be named in a v1 header, although the body holds no levels: the
// columns are required and not nested, so their levels are all zero and are left out.
PageHeader data_page_header(size_t num_values, Encoding encoding, Statistics stats) {
    PageHeader header;
    header.type = static_cast<int32_t>(PageType::DataPage);
    header.data_page =
        DataPageHeader{static_cast<int32_t>(num_values), static_cast<int32_t>(encoding),
                       static_cast<int32_t>(Encoding::Rle), static_cast<int32_t>(Encoding::Rle), std::move(stats)};
    return header;
}

// The PLAIN encoding and size of texts given by index, as those of a text array.
Status encode_plain(const IndexedTexts& column, size_t begin, size_t end, std::string& out) {
    for (size_t i = begin; i < end; ++i) {
        const std::string_view text = column.at(i);
        const auto n = static_cast<uint32_t>(text.size());
        out.append(reinterpret_cast<const char*>(&n), 4);
        out.append(text);
    }
    return {};
}

size_t row_bytes(const IndexedTexts& column, size_t row) {
    return 4 + column.at(row).size();
}

// The same for numbers given by index: each row's value PLAIN, as in the array of the values.
Status encode_plain(const IndexedValues& column, size_t begin, size_t end, std::string& out) {
    std::visit(
        [&](const auto& values) {
            using V = std::decay_t<decltype(values)>;
            // The visitor is compiled for every storage the array can have, so those without a
            // plain run of numbers are skipped here, as are booleans, whose PLAIN form is bits.
            // `indexable` has refused such columns before this is reached.
            if constexpr (requires(const V& v) { v.data(); } && !std::is_same_v<V, std::vector<uint8_t>>) {
                for (size_t i = begin; i < end; ++i) {
                    out.append(reinterpret_cast<const char*>(&values[column.rows[i]]), sizeof(values[0]));
                }
            }
        },
        column.values.values);
    return {};
}

size_t row_bytes(const IndexedValues& column, size_t row) {
    return row_bytes(column.values, column.rows[row]);
}

// Whether the array can be the distinct values of IndexedValues: numbers of a fixed width, as its
// PLAIN encoding and encode_plain above copy them.
bool indexable(const arrow::Array& values) {
    switch (values.type) {
        case Type::Int8:
        case Type::Int16:
        case Type::Int32:
        case Type::UInt8:
        case Type::UInt16:
        case Type::UInt32:
        case Type::Int64:
        case Type::UInt64:
        case Type::Float32:
        case Type::Float64:
            // The storage must be the one a new array of this type has. Otherwise the bytes copied
            // per value, taken from the storage, could differ from row_bytes, which goes by the
            // type.
            return values.null_count() == 0 && values.values.index() == arrow::make_array(values.type).values.index();
        default:
            return false;
    }
}

// The distinct texts of IndexedTexts, as a column of their own.
struct TextList {
    // A reference, so the texts must outlive the list and any view that `at` returns.
    const std::vector<std::string>& texts;

    std::string_view at(size_t i) const { return texts[i]; }
    size_t size() const { return texts.size(); }
};

// The values of one column as the chunk writer sees them: a key per row that is equal exactly
// when the values are (bit patterns for numbers, the bytes for texts), the order that statistics
// use, and the PLAIN bytes of one value.
template <class V>
struct Column {
    static constexpr bool kFloat = std::is_same_v<V, std::vector<double>> || std::is_same_v<V, std::vector<float>>;
    static constexpr bool kText = std::is_same_v<V, TextList> || requires(const V& v) { v.offsets; };

    const V& values;
    Type type;

    size_t size() const { return values.size(); }
    auto key(size_t i) const {
        if constexpr (std::is_same_v<V, std::vector<double>>) {
            // The bit pattern is used because == does not suit a key: a NaN would never find its
            // own entry, and -0.0 would share the entry of +0.0 and lose its sign.
            return std::bit_cast<uint64_t>(values[i]);
        } else if constexpr (std::is_same_v<V, std::vector<float>>) {
            return std::bit_cast<uint32_t>(values[i]);
        } else if constexpr (requires {
                                 values.at(i);
                                 values.offsets;
                             } ||
                             std::is_same_v<V, TextList>) {
            return values.at(i);
        } else {
            return values[i];
        }
    }
    // NaN bounds nothing.
    bool bounds(size_t i) const {
        // Without this a NaN seen first would stay as both bounds, since every comparison with it
        // is false.
        if constexpr (kFloat) {
            return !std::isnan(values[i]);
        } else {
            return true;
        }
    }
    bool less(size_t a, size_t b) const {
        if constexpr (kText) {
            return values.at(a) < values.at(b);  // byte order: char_traits<char> compares unsigned
        } else if constexpr (kFloat) {
            // -0.0 sorts before +0.0 so that both bounds hold whichever zero a page has.
            if (values[a] == values[b]) {
                return std::signbit(values[a]) && !std::signbit(values[b]);
            }
            return values[a] < values[b];
        } else {
            return values[a] < values[b];
        }
    }
    void plain(size_t i, std::string& out) const {
        if constexpr (kText) {
            const std::string_view text = values.at(i);
            const auto n = static_cast<uint32_t>(text.size());
            out.append(reinterpret_cast<const char*>(&n), 4);
            out.append(text);
        } else if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
            // Values are stored a byte each and any nonzero byte is true, so the bound is brought
            // to 0 or 1.
            out.push_back(static_cast<char>(values[i] != 0));  // a boolean bound is one byte
        } else {
            out.append(reinterpret_cast<const char*>(&values[i]), sizeof(values[i]));
        }
    }
    // A statistics bound: the PLAIN bytes, without a text's length prefix.
    std::string bound(size_t i) const {
        std::string out;
        plain(i, out);
        if constexpr (kText) {
            // The prefix `plain` wrote is 4 bytes long, so the bound of "ab" is just those two
            // letters.
            out.erase(0, 4);
        }
        return out;
    }
};

// Rows given as indices into distinct values, seen as the column of their values: row i holds
// distinct value rows[i] of `distinct` (a Column of those values).
template <class D>
struct IndexedColumn {
    static constexpr bool kFloat = D::kFloat;
    static constexpr bool kText = D::kText;

    // Held by value, but it refers to the distinct values, which must outlive it. Each method
    // below turns a row into rows[row] and asks this column, so two rows with the same index
    // always compare equal.
    D distinct;
    std::span<const uint32_t> rows;
    Type type;

    size_t size() const { return rows.size(); }
    auto key(size_t i) const { return distinct.key(rows[i]); }
    bool bounds(size_t i) const { return distinct.bounds(rows[i]); }
    bool less(size_t a, size_t b) const { return distinct.less(rows[a], rows[b]); }
    void plain(size_t i, std::string& out) const { distinct.plain(rows[i], out); }
    std::string bound(size_t i) const { return distinct.bound(rows[i]); }
};

// Min and max rows of the rows seen, by the column's order.
struct Bounds {
    // Row numbers are kept rather than values, so that nothing is copied until a page or chunk
    // ends. They mean something only with the column they were added from.
    std::optional<size_t> min;
    std::optional<size_t> max;

    template <class C>
    void add(const C& column, size_t row) {
        if (!column.bounds(row)) {
            return;
        }
        // The comparison is strict, so among equal values the first row seen stays. The first row
        // that counts sets both bounds, hence `min` and `max` are either both set or both empty.
        if (!min || column.less(row, *min)) {
            min = row;
        }
        if (!max || column.less(*max, row)) {
            max = row;
        }
    }
    template <class C>
    void merge(const C& column, const Bounds& other) {
        // The two bounds of a page stand for all its rows, so the chunk's bounds need no second
        // pass over the values.
        if (other.min) {
            add(column, *other.min);
        }
        if (other.max) {
            add(column, *other.max);
        }
    }
    template <class C>
    Statistics statistics(const C& column) const {
        Statistics s;
        // With no row that counts, as in a page of NaN alone, both bounds stay unset.
        if (min) {
            s.min_value = column.bound(*min);
            s.max_value = column.bound(*max);
        }
        return s;
    }
};

// The dictionary of a chunk's rows [begin, end): the first row of each distinct value, in order,
// up to the row where the dictionary would outgrow its limit (the fallback row, `end` when it
// does not); rows from the fallback on are written PLAIN.
struct Dictionary {
    // An entry's position here is its index in the data pages, and the dictionary page is written
    // in this order.
    std::vector<size_t> entries;
    size_t fallback = 0;

    // Whether a new distinct value of `bytes` PLAIN bytes at `row` still fits; else `row` is
    // the fallback row.
    bool fits(const FileWriter& w, size_t& dictionary_bytes, size_t bytes, size_t row) {
        // A value of no size still counts as one byte, so that the limit always bounds the number
        // of entries.
        bytes = bytes == 0 ? 1 : bytes;
        // The first value is taken even if it alone exceeds the limit, so a dictionary built over
        // at least one row is never empty. With a limit of 10, texts "abc" and "def" cost 7 bytes
        // each: the first fits, the second would make 14 and its row becomes the fallback.
        if (dictionary_bytes + bytes > w.options.dictionary_page_bytes && !entries.empty()) {
            fallback = row;
            return false;
        }
        dictionary_bytes += bytes;
        entries.push_back(row);
        return true;
    }
};

// Each row's dictionary index, found by its key and held for the whole chunk: the rows of an
// array.
struct RowIndices {
    std::vector<uint32_t> indices;
    size_t begin = 0;

    template <class C, class A>
    Dictionary build(const FileWriter& w, const C& column, const A& array, size_t first, size_t end) {
        Dictionary dictionary;
        // Kept for `at` and `page`, which are given row numbers of the array, while `indices`
        // starts at 0.
        begin = first;
        using Key = decltype(column.key(0));
        std::unordered_map<Key, uint32_t> index_of;
        size_t dictionary_bytes = 0;
        indices.reserve(end - begin);
        dictionary.fallback = end;
        for (size_t row = begin; row < end; ++row) {
            const Key key = column.key(row);
            // Runs of equal values skip the hash lookup. The row before always has an index here,
            // because the loop ends at the first row that gets none.
            if (row > begin && key == column.key(row - 1)) {
                indices.push_back(indices.back());
                continue;
            }
            // The number offered is the count of entries so far, and `fits` adds the entry right
            // after, so indices run from 0 without gaps. If the value does not fit, the map holds
            // an index with no entry, which does no harm as the loop ends and the map is dropped.
            auto [it, fresh] = index_of.try_emplace(key, static_cast<uint32_t>(dictionary.entries.size()));
            if (fresh && !dictionary.fits(w, dictionary_bytes, row_bytes(array, row), row)) {
                break;
            }
            indices.push_back(it->second);
        }
        return dictionary;
    }
    // Valid only for rows before the fallback; later rows have no index.
    uint32_t at(size_t row) const { return indices[row - begin]; }
    // A page's rows lie side by side in `indices`, so a pointer to the first is enough and the
    // count is not needed.
    const uint32_t* page(size_t first, size_t) { return indices.data() + (first - begin); }
};

// The dictionary index of each distinct value, found once per value, for rows given by index: a
// page's row indices are made as the page is written, so no index is held for every row.
struct DistinctIndices {
    static constexpr uint32_t kNone = UINT32_MAX;
    std::span<const uint32_t> rows;
    std::vector<uint32_t> of_distinct;
    std::vector<uint32_t> page_indices;

    template <class C, class A>
    Dictionary build(const FileWriter& w, const C& column, const A& array, size_t begin, size_t end) {
        Dictionary dictionary;
        rows = column.rows;
        // Starts with no distinct value indexed. One that first appears at or after the fallback
        // row stays kNone, so `at` and `page` may be asked only about rows before it.
        of_distinct.assign(column.distinct.size(), kNone);
        // Keyed by value, so that equal values given under two indices are one entry.
        using Key = decltype(column.key(0));
        std::unordered_map<Key, uint32_t> index_of;
        size_t dictionary_bytes = 0;
        dictionary.fallback = end;
        for (size_t row = begin; row < end; ++row) {
            // A reference into the table, so that the assignment at the end of the loop serves all
            // later rows with the same distinct value; they stop at the check below.
            uint32_t& index = of_distinct[rows[row]];
            if (index != kNone) {
                continue;
            }
            // For distinct texts "a", "b", "a" and rows 0, 1, 2, the third text finds the entry of
            // the first. The indices become 0, 1, 0 and the dictionary has two entries.
            auto [it, fresh] = index_of.try_emplace(column.key(row), static_cast<uint32_t>(dictionary.entries.size()));
            if (fresh && !dictionary.fits(w, dictionary_bytes, row_bytes(array, row), row)) {
                break;
            }
            index = it->second;
        }
        return dictionary;
    }
    uint32_t at(size_t row) const { return of_distinct[rows[row]]; }
    const uint32_t* page(size_t first, size_t count) {
        // The buffer is used again for the next page, so the returned pointer holds only until the
        // next call.
        page_indices.resize(count);
        for (size_t i = 0; i < count; ++i) {
            page_indices[i] = of_distinct[rows[first + i]];
        }
        return page_indices.data();
    }
};

template <class C, class A, class Indices>
Status write_chunk_values(FileWriter& w, const C& column, const A& array, size_t begin, size_t end, Indices& indices,
                          ColumnMetaData& meta) {
    const bool is_boolean = column.type == Type::Boolean;
    Dictionary dictionary;
    // With no dictionary built, every row from `begin` on is written PLAIN. Booleans always go
    // that way.
    dictionary.fallback = begin;
    if (w.options.dictionary && !is_boolean) {
        dictionary = indices.build(w, column, array, begin, end);
    }
    const std::vector<size_t>& entries = dictionary.entries;
    size_t fallback = dictionary.fallback;
    Bounds chunk_bounds;
    std::string body;
    if (!entries.empty()) {
        // An entry is a row number, so the value is encoded from the first row that holds it.
        for (size_t row : entries) {
            column.plain(row, body);
        }
        PageHeader header;
        header.type = static_cast<int32_t>(PageType::DictionaryPage);
        header.dictionary_page =
            DictionaryPageHeader{static_cast<int32_t>(entries.size()), static_cast<int32_t>(Encoding::Plain)};
        // Taken before write_page, which appends the page. The same holds for the data page offset
        // below, which must point at the first data page and not at the dictionary.
        meta.dictionary_page_offset = static_cast<int64_t>(w.bytes.size());
        QB_TRY(write_page(w, std::move(header), body, meta));
        meta.encodings = {static_cast<int32_t>(Encoding::Plain), static_cast<int32_t>(Encoding::Rle),
                          static_cast<int32_t>(Encoding::RleDictionary)};
        // The bits needed for the largest index, not for the count: 5 entries have indices up to 4
        // and take 3 bits, 4 entries take 2, and a single entry takes 0.
        const int bit_width = std::bit_width(entries.size() - 1);
        meta.data_page_offset = static_cast<int64_t>(w.bytes.size());
        size_t page_start = begin;
        size_t page_bytes = 0;
        Bounds page_bounds;
        for (size_t row = begin; row < fallback; ++row) {
            // Counts the PLAIN size of the values, not that of the indices, so pages are cut by
            // the data they stand for, and by the same measure as the PLAIN pages below.
            page_bytes += row_bytes(array, row);
            // A row with the index of the row before cannot move the bounds and is skipped. The
            // first row of a page must be added regardless, because the page's bounds start empty.
            if (row == page_start || indices.at(row) != indices.at(row - 1)) {
                page_bounds.add(column, row);
            }
            // The page ends after the row that reaches a limit, so it can pass the byte limit by
            // part of that row: with 20 bytes and 8-byte values it holds three rows, 24 bytes. The
            // last condition closes the final, shorter page.
            if (page_bytes >= w.options.data_page_bytes || row + 1 - page_start >= w.options.data_page_rows ||
                row + 1 == fallback) {
                // A dictionary-encoded page begins with one byte for the bit width, which the
                // reader needs before it can unpack the runs. `assign` also clears the page
                // before.
                body.assign(1, static_cast<char>(bit_width));
                encode_rle_hybrid(indices.page(page_start, row + 1 - page_start), row + 1 - page_start, bit_width,
                                  body);
                QB_TRY(write_page(
                    w, data_page_header(row + 1 - page_start, Encoding::RleDictionary, page_bounds.statistics(column)),
                    body, meta));
                chunk_bounds.merge(column, page_bounds);
                page_bounds = Bounds{};
                page_start = row + 1;
                page_bytes = 0;
            }
        }
    } else {
        meta.data_page_offset = static_cast<int64_t>(w.bytes.size());
        fallback = begin;
    }
    // PLAIN pages for the rest. Booleans take a bit each: count them as 1/8 byte.
    const size_t limit = is_boolean ? w.options.data_page_bytes * 8 : w.options.data_page_bytes;
    // The dictionary pages end just before the fallback row and these begin with it, so the data
    // pages hold the rows in order without a gap. If the dictionary took every row, the loop does
    // not run.
    size_t page_start = fallback;
    size_t page_bytes = 0;
    Bounds page_bounds;
    for (size_t row = fallback; row < end; ++row) {
        page_bytes += is_boolean ? 1 : row_bytes(array, row);
        // Every row is added here, as there are no indices by which to skip repeats.
        page_bounds.add(column, row);
        if (page_bytes >= limit || row + 1 - page_start >= w.options.data_page_rows || row + 1 == end) {
            body.clear();
            QB_TRY(encode_plain(array, page_start, row + 1, body));
            QB_TRY(write_page(w,
                              data_page_header(row + 1 - page_start, Encoding::Plain, page_bounds.statistics(column)),
                              body, meta));
            chunk_bounds.merge(column, page_bounds);
            page_bounds = Bounds{};
            page_start = row + 1;
            page_bytes = 0;
        }
    }
    meta.statistics = chunk_bounds.statistics(column);
    return {};
}

// Writes one column chunk, from an array's rows [begin, end) or from indexed texts.
template <class A>
Status write_column_chunk(FileWriter& w, const arrow::Field& field, const A& array, size_t begin, size_t end,
                          RowGroup& group) {
    ColumnMetaData meta;
    meta.type = *leaf_element(field).type;
    // The encodings of a chunk with PLAIN pages alone; write_chunk_values replaces the list when
    // it writes a dictionary.
    meta.encodings = {static_cast<int32_t>(Encoding::Plain), static_cast<int32_t>(Encoding::Rle)};
    meta.path = {field.name};
    meta.codec = w.options.codec;
    meta.num_values = static_cast<int64_t>(end - begin);
    if constexpr (std::is_same_v<A, IndexedTexts>) {
        // The views and the indices live in this function, since write_chunk_values keeps
        // references to them for the length of the call.
        const TextList texts{array.texts};
        const IndexedColumn<Column<TextList>> column{{texts, field.type}, array.rows, field.type};
        DistinctIndices indices;
        QB_TRY(write_chunk_values(w, column, array, begin, end, indices, meta));
    } else if constexpr (std::is_same_v<A, IndexedValues>) {
        QB_TRY(std::visit(
            [&](const auto& values) {
                using V = std::decay_t<decltype(values)>;
                const IndexedColumn<Column<V>> column{{values, field.type}, array.rows, field.type};
                DistinctIndices indices;
                return write_chunk_values(w, column, array, begin, end, indices, meta);
            },
            array.values.values));
    } else {
        QB_TRY(std::visit(
            [&](const auto& values) {
                // Plain arrays keep an index for each row, while the indexed forms above look it
                // up by distinct value. Both offer the same `build`, `at` and `page`, so one chunk
                // writer serves them.
                RowIndices indices;
                return write_chunk_values(w, Column<std::decay_t<decltype(values)>>{values, array.type}, array, begin,
                                          end, indices, meta);
            },
            array.values));
    }
    ColumnChunk chunk;
    // The chunk starts at its dictionary page if it has one, which comes before the data pages.
    chunk.file_offset = meta.dictionary_page_offset.value_or(meta.data_page_offset);
    // The group's totals grow chunk by chunk. The compressed one is optional and is dereferenced
    // next, so write_groups must have set it to 0 first.
    group.total_byte_size += meta.total_uncompressed_size;
    *group.total_compressed_size += meta.total_compressed_size;
    chunk.meta_data = std::move(meta);
    group.columns.push_back(std::move(chunk));
    return {};
}

Status start(FileWriter& w) {
    QB_TRY(check_schema(w.schema));
    FileMetaData& meta = w.meta;
    meta.version = 1;
    SchemaElement root;
    // The schema is a flat list in which the root comes first and says how many of the following
    // elements are its children. All columns are direct children, so the leaves follow in field
    // order.
    root.name = "schema";
    root.num_children = static_cast<int32_t>(w.schema.fields.size());
    meta.schema.push_back(root);
    for (const auto& f : w.schema.fields) {
        meta.schema.push_back(leaf_element(f));
    }
    // Keeps what the columns' own annotations cannot tell, such as LargeUtf8 apart from Utf8.
    meta.key_value_metadata.push_back(KeyValue{"ARROW:schema", arrow::schema_to_footer_value(w.schema)});
    meta.created_by = std::string(kCreatedBy);
    meta.type_defined_column_orders = w.schema.fields.size();
    // A limit of 0 would keep `begin` from advancing in write_groups, which would never end.
    if (w.options.max_row_group_rows == 0) {
        w.options.max_row_group_rows = 1;
    }
    // With a limit of 1, a number or text closes its page at once; booleans, counted in bits,
    // reach it after 8 rows.
    if (w.options.data_page_bytes == 0) {
        w.options.data_page_bytes = 1;
    }
    // The magic bytes must be the first thing emitted, so that later offsets count from the start
    // of the file.
    emit(w, kMagic);
    return {};
}

// Writes `num_rows` rows as row groups of at most max_row_group_rows, each column chunk written
// by `chunk(column, begin, end, group)`.
template <class Chunk>
Status write_groups(FileWriter& w, size_t num_rows, Chunk&& chunk) {
    // Ten rows with a limit of 4 give groups of 4, 4 and 2; no rows give no group.
    for (size_t begin = 0; begin < num_rows; begin += w.options.max_row_group_rows) {
        size_t end = std::min(num_rows, begin + w.options.max_row_group_rows);
        RowGroup group;
        group.num_rows = static_cast<int64_t>(end - begin);
        group.file_offset = static_cast<int64_t>(w.bytes.size());
        group.total_compressed_size = 0;
        // The field has 16 bits, so groups past 32767 all carry that number instead of wrapping to
        // a negative one.
        group.ordinal = static_cast<int16_t>(std::min<size_t>(w.meta.row_groups.size(), INT16_MAX));
        for (size_t c = 0; c < w.schema.fields.size(); ++c) {
            QB_TRY(chunk(c, begin, end, group));
        }
        // The group enters the footer's metadata only once all its columns are written; a column
        // that fails leaves the row count and the list of groups as they were.
        w.meta.num_rows += group.num_rows;
        w.meta.row_groups.push_back(std::move(group));
    }
    return {};
}

Status write_made_columns(FileWriter& w, size_t num_rows, const ColumnFill& fill) {
    if (w.finished) {
        return fail(Error::other("the writer has already finished"));
    }
    ColumnValues made;  // one column after another, in the same storage
    return write_groups(w, num_rows, [&](size_t c, size_t begin, size_t end, RowGroup& group) -> Status {
        const arrow::Field& field = w.schema.fields[c];
        // `fill` is asked for rows [begin, end) of this call, but what it makes is numbered from
        // 0. That is why the chunks below are written as rows [0, end - begin).
        QB_TRY(fill(c, begin, end, made));
        const auto mismatch = [&] { return fail(Error::other("column `" + field.name + "` does not match the rows")); };
        const auto indexed = [&](const auto& column, size_t distinct) {
            // Checks every index once here, because the column types and encoders above use them
            // to reach into the distinct values without a check.
            return column.rows.size() == end - begin &&
                   std::ranges::all_of(column.rows, [&](uint32_t i) { return i < distinct; });
        };
        if (auto* texts = std::get_if<IndexedTexts>(&made)) {
            const bool text = field.type == Type::Utf8 || field.type == Type::Binary || field.type == Type::LargeUtf8 ||
                              field.type == Type::LargeBinary;
            if (!text || !indexed(*texts, texts->texts.size())) {
                return mismatch();
            }
            return write_column_chunk(w, field, *texts, 0, end - begin, group);
        }
        if (auto* numbers = std::get_if<IndexedValues>(&made)) {
            // The type is compared first, then the storage, and the indices last, so that their
            // bound is the length of an array already known to fit.
            if (numbers->values.type != field.type || !indexable(numbers->values) ||
                !indexed(*numbers, numbers->values.length())) {
                return mismatch();
            }
            return write_column_chunk(w, field, *numbers, 0, end - begin, group);
        }
        const arrow::Array& array = std::get<arrow::Array>(made);
        if (array.length() != end - begin || array.type != field.type) {
            return mismatch();
        }
        // The schema has no nullable field, and pages are written without definition levels, so a
        // null could not be told from a value.
        if (array.null_count() > 0) {
            return fail(Error::other("column `" + field.name + "` holds nulls"));
        }
        return write_column_chunk(w, field, array, 0, end - begin, group);
    });
}

Status write_footer(FileWriter& w) {
    if (w.finished) {
        return fail(Error::other("the writer has already finished"));
    }
    // Encoded only now, because the row groups, offsets and statistics were collected while the
    // columns were written.
    std::string footer = encode_file_metadata(w.meta);
    emit(w, footer);
    // The file ends with the footer, its length in 4 little-endian bytes and the magic. A reader
    // starts from the end: it takes the length from the last 8 bytes and steps back by it to find
    // the footer.
    uint32_t length = static_cast<uint32_t>(footer.size());
    char le[4];
    std::memcpy(le, &length, 4);
    emit(w, std::string_view(le, 4));
    emit(w, kMagic);
    w.finished = true;
    return {};
}

// Puts the path and the action around an inner error, which knows only the field or page, giving
// "cannot open <path> for Parquet: <message>". The result is always an `other` error.
Error with_path(const char* form_start, const std::filesystem::path& path, const char* form_mid, const Error& e) {
    return Error::other(form_start + error::display_path(path) + form_mid + e.message());
}

}  // namespace

// Prepares the writer in memory: it holds the leading magic and the schema, and nothing is written
// to the path before `finish`. A refused schema returns before a writer is made.
Result<FileWriter> open_writer(const std::filesystem::path& path, arrow::Schema schema, WriterOptions options) {
    if (auto ok = check_schema(schema); !ok) {
        return fail(with_path("cannot open ", path, " for Parquet: ", ok.error()));
    }
    FileWriter w;
    w.path = path;
    w.schema = std::move(schema);
    // A copy, so the zero limits that `start` raises to 1 change only this writer's options.
    w.options = options;
    if (auto ok = start(w); !ok) {
        return fail(with_path("cannot open ", path, " for Parquet: ", ok.error()));
    }
    return w;
}

// Can be called several times before `finish`. Each call starts a new row group, and rows are not
// joined across calls: two calls of 3 rows give two groups of 3, even if the limit is larger.
Status write_columns(FileWriter& writer, size_t num_rows, const ColumnFill& column) {
    if (auto ok = write_made_columns(writer, num_rows, column); !ok) {
        return fail(with_path("cannot write ", writer.path, ": ", ok.error()));
    }
    return {};
}

Status finish(FileWriter& writer) {
    // Must be called once, after the last columns. The footer marks the writer as finished, so
    // later calls to write_columns or `finish` are refused.
    if (auto ok = write_footer(writer); !ok) {
        return fail(with_path("cannot finish ", writer.path, ": ", ok.error()));
    }
    // The bytes are moved out, so the writer no longer holds the file's contents while they are
    // written. The result of that write goes back to the caller as it is, without the path wording
    // used above.
    std::string bytes = std::move(writer.bytes);
    writer.bytes.clear();
    return file::write(writer.path, bytes, writer.file_options);
}

}  // namespace quillbrook::platform::parquet
