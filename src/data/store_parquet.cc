// Parquet store files on the program's Arrow and Parquet layer. The schema, the batch builder and
// the reader's column checks all follow the store's column table.
#include "data/store_parquet.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "data/store.h"
#include "data/store_missing.h"
#include "platform/parquet/encoding.h"
#include "platform/parquet/reader.h"
#include "platform/parquet/varint.h"
#include "platform/parquet/writer.h"

namespace quillbrook::data::store_parquet {

using platform::arrow::Array;
using platform::arrow::Type;
using store_columns::kCount;
using store_columns::kInfo;
using store_columns::Stored;

namespace {

// The Arrow type a stored type is written as: UInt8 widened to UInt32.
Type arrow_type(Stored stored) {
    switch (stored) {
        case Stored::Text:
            return Type::Utf8;
        case Stored::UInt32:
        case Stored::UInt8:
            return Type::UInt32;
        case Stored::Float64:
            return Type::Float64;
        case Stored::Boolean:
            break;
    }
    return Type::Boolean;
}

// The first null of a file where the store needs a value (data/store_missing.h), watched page by
// page in the file's OPTIONAL columns: the files the store writes have none.
struct NullWatch {
    const platform::parquet::FileReader& reader;
    std::vector<size_t> store_column;  // of each file column; kCount for none
    std::vector<uint64_t> rows;        // of each watched file column, so far
    std::optional<Error> fault;

    NullWatch(const platform::parquet::FileReader& file, const std::array<size_t, kCount>& at)
        : reader(file), store_column(file.columns.size(), kCount), rows(file.columns.size(), 0) {
        for (size_t c = 0; c < kCount; ++c) {
            if (at[c] < file.columns.size() && file.columns[at[c]].optional && !store_missing::null_reads_as_empty(c)) {
                store_column[at[c]] = c;
            }
        }
    }

    bool watches(size_t column) const { return store_column[column] < kCount; }

    // A page of a watched column, in the column's row order.
    void page(size_t column, const Array& values) {
        if (!watches(column)) {
            return;
        }
        const size_t count = values.length();
        if (!fault && !values.validity.empty()) {
            for (size_t i = 0; i < count; ++i) {
                if (values.is_null(i)) {
                    fault = store_missing::missing(reader.path, store_column[column], rows[column] + i + 1, true);
                    break;
                }
            }
        }
        rows[column] += count;
    }

    Status status() const { return fault ? Status(fail(*fault)) : Status(); }
};

}  // namespace

platform::arrow::Schema schema() {
    platform::arrow::Schema s;
    for (const store_columns::ColumnInfo& column : kInfo) {
        s.fields.push_back(
            platform::arrow::Field{std::string(column.name), arrow_type(column.stored), column.nullable});
    }
    return s;
}

Array empty_column(size_t column, size_t rows) {
    Array array = platform::arrow::make_array(arrow_type(kInfo[column].stored));
    std::visit(
        [&](auto& values) {
            if constexpr (requires { values.offsets; }) {
                values.offsets.reserve(rows + 1);
            } else {
                values.reserve(rows);
            }
        },
        array.values);
    return array;
}

Status write_columns(const std::filesystem::path& path, size_t rows, const platform::parquet::ColumnFill& column,
                     const platform::file::Options& options) {
    QB_TRY_ASSIGN(writer, platform::parquet::open_writer(path, schema()));
    writer.file_options = options;
    QB_TRY(platform::parquet::write_columns(writer, rows, column));
    return platform::parquet::finish(writer);
}

Status check_column(const std::filesystem::path& path, size_t c, const Array* array) {
    const Type type = arrow_type(kInfo[c].stored);
    if (array == nullptr || array->type != type) {
        return fail(Error::other(fmt::format(
            "{} is missing the `{}` column or it is not {}; this file was probably not written by quillbrook",
            error::display_path(path), kInfo[c].name, platform::arrow::type_name(type))));
    }
    return {};
}

Status tally(const std::filesystem::path& path, store_tally::Tally& tally) {
    QB_TRY_ASSIGN(reader, platform::parquet::open_file(path));
    // The file's column of each store column, as a batch finds it by name (none: past the end).
    std::array<size_t, kCount> at{};
    for (size_t c = 0; c < kCount; ++c) {
        at[c] = reader.schema.index_of(kInfo[c].name).value_or(reader.columns.size());
    }
    constexpr size_t kAdministration = store_tally::kAdministrationColumn;
    constexpr size_t kStudent = store_tally::kStudentColumn;
    constexpr size_t kItem = store_tally::kItemColumn;
    // Every column is decoded and checked, so that the file is listed exactly when it reads; only
    // the counted ones are stored, a page at a time.
    NullWatch nulls(reader, at);
    std::vector<bool> wanted(reader.columns.size());
    for (size_t column = 0; column < wanted.size(); ++column) {
        wanted[column] = nulls.watches(column);
    }
    for (const size_t c : {kAdministration, kStudent, kItem}) {
        if (at[c] < wanted.size()) {
            wanted[at[c]] = true;
        }
    }
    QB_TRY(platform::parquet::for_each_page(reader, wanted, [&](size_t, size_t column, const Array& values) {
        nulls.page(column, values);
        // A column of another type fails the file below; until then it is not counted.
        if (column == at[kAdministration] && values.type == Type::Utf8) {
            const auto& texts = platform::arrow::utf8_values(values);
            for (size_t i = 0; i < texts.size(); ++i) {
                tally.add_administration(texts.at(i));
            }
        } else if (column == at[kStudent] && values.type == Type::Utf8) {
            const auto& texts = platform::arrow::utf8_values(values);
            for (size_t i = 0; i < texts.size(); ++i) {
                tally.add_student(texts.at(i));
            }
        } else if (column == at[kItem] && values.type == Type::UInt32) {
            for (const uint32_t number : platform::arrow::uint32_values(values)) {
                tally.add_item(number);
            }
        }
    }));
    QB_TRY(nulls.status());
    // The footer's row counts (checked against every chunk by the decoder).
    bool any_rows = false;
    for (const platform::parquet::RowGroup& group : reader.meta.row_groups) {
        tally.rows += static_cast<uint64_t>(group.num_rows);
        any_rows = any_rows || group.num_rows > 0;
    }
    if (any_rows) {
        for (size_t c = 0; c < kCount; ++c) {
            const Array* array = nullptr;
            Array typed;
            if (at[c] < reader.columns.size()) {
                typed.type = reader.schema.fields[at[c]].type;
                array = &typed;
            }
            QB_TRY(check_column(path, c, array));
        }
    }
    return {};
}

namespace {

// The rows of one column as pages: a page of values, or a dictionary-encoded page with the value of
// each entry of its chunk's dictionary and its indices kept as the file encodes them (a few bits a
// row, often one run for many rows) and decoded again as the rows are converted, or, for a
// dictionary of at most 256 entries and indices of several bits, kept decoded a byte a row; a page
// whose values are one run keeps that run's value. Rows are taken in order.
template <class T>
struct PagedColumn {
    struct Page {
        std::string encoded;                      // the bit width, then the indices; empty: `values`
        const std::vector<T>* entries = nullptr;  // the value of each dictionary entry
        std::vector<T> values;
        size_t rows = 0;
        std::optional<T> constant;    // the value of every row, for a page of one run
        std::vector<uint8_t> narrow;  // the indices, for a small dictionary
    };
    std::deque<Page> pages;
    std::deque<std::vector<T>> dictionaries;  // of each chunk
    size_t rows = 0;
    size_t dictionary_group = SIZE_MAX;  // the chunk of dictionaries.back()

    // Where the next `count` rows' values go, in a page of values.
    std::vector<T>& values_for(size_t count) {
        if (pages.empty() || pages.back().entries != nullptr || pages.back().constant) {
            pages.emplace_back();
        }
        pages.back().rows += count;
        rows += count;
        return pages.back().values;
    }

    // The entries of the dictionary of chunk `group`: an empty list to fill when the chunk's first
    // encoded page comes, else nullptr.
    std::vector<T>* new_dictionary(size_t group) {
        if (group == dictionary_group && !dictionaries.empty()) {
            return nullptr;
        }
        dictionary_group = group;
        return &dictionaries.emplace_back();
    }

    // Indices of at least this many bits are kept a byte each: narrower ones take less room as
    // stored, and decode again about as fast.
    static constexpr uint8_t kNarrowWidth = 5;

    // A page of values all equal to `value`.
    void add_run(T value, size_t count) {
        pages.push_back(Page{{}, nullptr, {}, count, value, {}});
        rows += count;
    }

    // A page of dictionary indices: `encoded` as stored, `indices` decoded from it.
    void add_encoded(std::string_view encoded, std::span<const uint32_t> indices) {
        const std::vector<T>& entries = dictionaries.back();
        if (one_run(encoded, indices.size())) {
            pages.push_back(Page{{}, &entries, {}, indices.size(), entries[indices.front()], {}});
        } else if (entries.size() <= 256 && static_cast<uint8_t>(encoded[0]) >= kNarrowWidth && !indices.empty()) {
            pages.push_back(Page{
                {}, &entries, {}, indices.size(), std::nullopt, std::vector<uint8_t>(indices.begin(), indices.end())});
        } else {
            pages.push_back(Page{std::string(encoded), &entries, {}, indices.size(), std::nullopt, {}});
        }
        rows += indices.size();
    }

    // Whether stored indices (the bit width, then the hybrid stream) begin with one repeated run of
    // at least `count` values.
    static bool one_run(std::string_view encoded, size_t count) {
        if (encoded.size() < 2 || count == 0) {
            return false;
        }
        const auto* pos = reinterpret_cast<const uint8_t*>(encoded.data()) + 1;
        uint64_t header = 0;
        return platform::parquet::varint::read(pos, pos + (encoded.size() - 1), header) ==
                   platform::parquet::varint::Outcome::Read &&
               (header & 1) == 0 && (header >> 1) >= count;
    }

    // The reading position: the page that holds rows [start, end), and its indices when it keeps
    // them encoded. The values are taken from the page as they are copied out, so that no page's
    // values are held decoded beside it.
    size_t next_page = 0;
    size_t start = 0;
    size_t end = 0;
    const Page* page = nullptr;
    std::vector<uint32_t> indices;

    // The values of rows [row, row + count), which follow the rows read before, into `out`. A page
    // read to its end is let go.
    void copy(size_t row, size_t count, T* out) {
        while (count > 0) {
            if (row >= end) {
                advance_to(row);
            }
            const size_t here = std::min(count, end - row);
            const size_t at = row - start;
            if (page->constant) {
                std::fill_n(out, here, *page->constant);
            } else if (page->entries == nullptr) {
                std::copy_n(page->values.data() + at, here, out);
            } else if (!page->narrow.empty()) {
                const std::vector<T>& entries = *page->entries;
                for (size_t i = 0; i < here; ++i) {
                    out[i] = entries[page->narrow[at + i]];
                }
            } else {
                const std::vector<T>& entries = *page->entries;
                for (size_t i = 0; i < here; ++i) {
                    out[i] = entries[indices[at + i]];
                }
            }
            row += here;
            out += here;
            count -= here;
        }
    }

    [[gnu::noinline]] void advance_to(size_t row) {
        while (row >= end) {
            if (next_page > 0) {
                pages[next_page - 1] = Page{};
            }
            page = &pages[next_page++];
            start = end;
            end += page->rows;
        }
        if (page->constant || page->entries == nullptr || !page->narrow.empty()) {
            return;
        }
        // The same bytes were decoded and checked when the page was read: they decode alike.
        indices.resize(page->rows);
        const int width = static_cast<uint8_t>(page->encoded[0]);
        if (!platform::parquet::decode_rle_hybrid(std::string_view(page->encoded).substr(1), width, page->rows,
                                                  indices.data())) {
            std::fill(indices.begin(), indices.end(), 0u);
        }
    }
};

// The values of one store column for every row of a file, gathered page by page: a text column as
// indices into its distinct texts (a run of one text, which is how most text columns run, is found
// without a look-up), any other column as its values.
struct ColumnValues {
    std::deque<std::string> owned;           // every text kept, in the order met
    std::vector<std::string_view> distinct;  // views of `owned`, by index
    // The index of each text, made when a column has more than 8 texts and one is looked up.
    std::unordered_map<std::string_view, uint32_t, util::text::TextHash, std::equal_to<>> find;
    uint32_t indexed = 0;           // texts [0, indexed) are in `find`
    PagedColumn<uint32_t> ids;      // of a text column
    uint32_t last_id = UINT32_MAX;  // of the last text row so far
    PagedColumn<uint32_t> numbers;
    PagedColumn<double> reals;
    PagedColumn<uint8_t> flags;

    void add(const Array& values) {
        std::visit(
            [&](const auto& stored) {
                using T = std::remove_cvref_t<decltype(stored)>;
                if constexpr (std::is_same_v<T, platform::arrow::BinaryValues<int32_t>>) {
                    add_texts(stored);
                } else if constexpr (std::is_same_v<T, std::vector<uint32_t>>) {
                    auto& to = numbers.values_for(stored.size());
                    to.insert(to.end(), stored.begin(), stored.end());
                } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                    auto& to = reals.values_for(stored.size());
                    to.insert(to.end(), stored.begin(), stored.end());
                } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                    // Flags are nearly always one value throughout.
                    if (!stored.empty() &&
                        std::ranges::all_of(stored, [&](uint8_t f) { return f == stored.front(); })) {
                        flags.add_run(stored.front(), stored.size());
                    } else {
                        auto& to = flags.values_for(stored.size());
                        to.insert(to.end(), stored.begin(), stored.end());
                    }
                }
            },
            values.values);
    }

    template <class T>
    static void keep_encoded(PagedColumn<T>& column, size_t group, const std::vector<T>& entries,
                             const platform::parquet::ValueIndices& page) {
        if (std::vector<T>* dictionary = column.new_dictionary(group)) {
            dictionary->assign(entries.begin(), entries.end());
        }
        column.add_encoded(page.encoded, page.indices);
    }

    // A dictionary-encoded page of numbers: the values of its chunk's dictionary once, then the
    // page's encoded indices.
    void add_encoded_values(size_t group, const platform::parquet::ValueIndices& page) {
        std::visit(
            [&](const auto& entries) {
                using T = std::remove_cvref_t<decltype(entries)>;
                if constexpr (std::is_same_v<T, std::vector<uint32_t>>) {
                    keep_encoded(numbers, group, entries, page);
                } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                    keep_encoded(reals, group, entries, page);
                }
            },
            page.dictionary.values);
    }

    // The text that followed each distinct text last time: rows cycle through the questions of
    // an administration, so a text that changes from row to row is usually the one predicted.
    std::vector<uint32_t> next;

    void add_texts(const platform::arrow::BinaryValues<int32_t>& texts) {
        constexpr uint32_t kNone = UINT32_MAX;
        std::vector<uint32_t>& to = ids.values_for(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string_view text = texts.at(i);
            const uint32_t previous = last_id;
            if (previous != kNone && distinct[previous] == text) {
                to.push_back(previous);
                continue;
            }
            uint32_t id = previous != kNone ? next[previous] : kNone;
            if (id == kNone || distinct[id] != text) {
                id = look_up(text);
            }
            if (previous != kNone) {
                next[previous] = id;
            }
            to.push_back(id);
            last_id = id;
        }
    }

    // A dictionary-encoded page of texts: each entry of its chunk's dictionary is looked up once,
    // then the page's encoded indices are kept.
    void add_indices(size_t group, const platform::parquet::TextIndices& page) {
        if (std::vector<uint32_t>* dictionary = ids.new_dictionary(group)) {
            dictionary->reserve(page.dictionary.size());
            // The column's first dictionary is taken as it stands, without looking each text up:
            // a text a dictionary holds twice gets two indices, and the rows' values, which are
            // found by their texts, come out the same.
            const bool first = distinct.empty();
            for (const std::string_view text : page.dictionary) {
                dictionary->push_back(first ? add(text) : look_up(text));
            }
        }
        ids.add_encoded(page.encoded, page.indices);
        last_id = ids.dictionaries.back()[page.indices.back()];
    }

    uint32_t look_up(std::string_view text) {
        // A handful of texts (letters, correctness) are found faster by looking at each.
        if (distinct.size() <= 8) {
            for (uint32_t id = 0; id < distinct.size(); ++id) {
                if (distinct[id] == text) {
                    return id;
                }
            }
            return add(text);
        }
        for (; indexed < distinct.size(); ++indexed) {  // texts added without the index
            find.emplace(distinct[indexed], indexed);
        }
        if (const auto found = find.find(text); found != find.end()) {
            return found->second;
        }
        const uint32_t id = add(text);
        find.emplace(distinct[id], id);
        indexed = id + 1;
        return id;
    }

    // A new text's index.
    uint32_t add(std::string_view text) {
        const auto id = static_cast<uint32_t>(distinct.size());
        owned.emplace_back(text);
        distinct.push_back(owned.back());
        next.push_back(UINT32_MAX);
        return id;
    }
};

// The number of rows a column of the gathered columns holds.
size_t rows_of(const ColumnValues& column, Stored stored) {
    switch (stored) {
        case Stored::Text:
            return column.ids.rows;
        case Stored::Float64:
            return column.reals.rows;
        case Stored::Boolean:
            return column.flags.rows;
        case Stored::UInt32:
        case Stored::UInt8:
            break;
    }
    return column.numbers.rows;
}

// A block of consecutive rows of the gathered columns, column by column: a text as the index of
// its distinct text, a number or flag as its value.
struct Block {
    static constexpr size_t kRows = 1024;
    std::array<ColumnValues, kCount>* columns = nullptr;
    std::array<bool, kCount> held{};                  // the columns read; the others stay unset
    std::array<std::vector<uint32_t>, kCount> words;  // texts, numbers and flags
    std::array<std::vector<double>, kCount> reals;
    std::vector<uint8_t> bytes;  // a flag column's, before they are widened
    size_t count = 0;

    Block(std::array<ColumnValues, kCount>& from, responses::Fields fields) : columns(&from) {
        for (size_t c = 0; c < kCount; ++c) {
            held[c] = store_columns::held_by(c, fields);
            if (kInfo[c].stored == Stored::Float64) {
                reals[c].resize(kRows);
            } else {
                words[c].resize(kRows);
            }
        }
    }

    // Rows [first, first + count), which follow the rows filled before.
    void fill(size_t first, size_t rows) {
        count = rows;
        for (size_t c = 0; c < kCount; ++c) {
            if (!held[c]) {
                continue;
            }
            ColumnValues& column = (*columns)[c];
            switch (kInfo[c].stored) {
                case Stored::Text:
                    column.ids.copy(first, rows, words[c].data());
                    break;
                case Stored::UInt32:
                case Stored::UInt8:
                    column.numbers.copy(first, rows, words[c].data());
                    break;
                case Stored::Float64:
                    column.reals.copy(first, rows, reals[c].data());
                    break;
                case Stored::Boolean:
                    bytes.resize(rows);
                    column.flags.copy(first, rows, bytes.data());
                    std::copy_n(bytes.begin(), rows, words[c].begin());
                    break;
            }
        }
    }

    // Row k of the block with the stored values of a Parquet row.
    struct Row {
        const Block* block = nullptr;
        size_t k = 0;

        template <size_t I>
        store_columns::ValueAt<I> get(store_columns::Index<I>) const {
            constexpr Stored stored = store_columns::kStoredAt<I>;
            if constexpr (stored == Stored::Float64) {
                return block->reals[I][k];
            } else {
                const uint32_t word = block->words[I][k];
                if constexpr (stored == Stored::Text) {
                    return (*block->columns)[I].distinct[word];
                } else if constexpr (stored == Stored::Boolean) {
                    return word != 0;
                } else if constexpr (stored == Stored::UInt8) {
                    return static_cast<uint8_t>(word & 0xFF);  // the lowest eight bits
                } else {
                    return word;
                }
            }
        }
    };
    Row row(size_t k) const { return Row{this, k}; }
};

// A shared value's key: the distinct-text index or the number bits of each of its columns.
template <size_t N>
using Key = std::array<uint64_t, N>;

struct KeyHash {
    template <size_t N>
    size_t operator()(const Key<N>& key) const {
        uint64_t hash = 0x9E3779B97F4A7C15ULL;
        for (const uint64_t word : key) {
            hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
            hash ^= hash >> 31;
        }
        return static_cast<size_t>(hash);
    }
};

template <size_t N>
bool same(const Key<N>& a, const Key<N>& b) {
    uint64_t differ = 0;
    for (size_t i = 0; i < N; ++i) {
        differ |= a[i] ^ b[i];
    }
    return differ == 0;
}

// The table index of each distinct key met, and the key of the row before, which the next row
// usually repeats.
template <size_t N>
struct KeyedIndex {
    static constexpr size_t kSize = N;
    std::unordered_map<Key<N>, uint32_t, KeyHash> known;
    Key<N> last{};
    uint32_t last_index = UINT32_MAX;

    template <class Make>
    uint32_t find(const Key<N>& key, Make&& make) {
        if (last_index == UINT32_MAX || !same(key, last)) {
            const auto found = known.find(key);
            last_index = found != known.end() ? found->second : known.emplace(key, make()).first->second;
            last = key;
        }
        return last_index;
    }
};

// Turns the gathered columns into table rows. Equal texts of a column share one index, so a shared
// value (sitting, student, identity, question) is keyed by its texts' indices and its numbers'
// bits, and a row's own texts (letters, correctness, time) are converted once per distinct text:
// each distinct key is converted and looked up in the builder once, and every other row compares
// integers. Shared values are met, and so added to the builder's lists, in row order.
struct KeyedRows {
    static constexpr uint32_t kUnset = UINT32_MAX;
    template <auto Field>
    static constexpr size_t kAt = store_columns::column_of<Field>();
    using R = responses::Response;

    responses::TableBuilder& builder;
    template <class Columns>
    struct Keyed;
    template <size_t... I>
    struct Keyed<std::index_sequence<I...>> {
        using Index = KeyedIndex<sizeof...(I)>;
        // The key of row k of a block.
        static Key<sizeof...(I)> of(const Block& block, size_t k) { return {column_word<I>(block, k)...}; }
    };
    using Sittings = Keyed<store_columns::SittingColumns>;
    using Identities = Keyed<store_columns::IdentityColumns>;
    using Questions = Keyed<store_columns::QuestionColumns>;
    Sittings::Index sittings;
    Identities::Index identities;
    Questions::Index questions;
    // The question met last for each number below kNumbers: rows cycle through the questions of an
    // administration, so the row before rarely has the row's question, but this usually does.
    static constexpr uint32_t kNumbers = 1u << 16;
    std::vector<std::pair<Key<Questions::Index::kSize>, uint32_t>> by_number;
    // Per distinct text of the column.
    std::vector<uint32_t> students;
    std::vector<uint32_t> selected;
    std::vector<uint32_t> eliminated;
    std::vector<uint8_t> correct;  // a responses::Correct, or kUnknownYet
    std::vector<std::optional<std::optional<double>>> seconds;
    static constexpr uint8_t kUnknownYet = 0xFF;

    KeyedRows(responses::TableBuilder& into, const std::array<ColumnValues, kCount>& columns)
        : builder(into),
          students(columns[kAt<&R::student_key>].distinct.size(), kUnset),
          selected(columns[kAt<&R::selected>].distinct.size(), kUnset),
          eliminated(columns[kAt<&R::eliminated>].distinct.size(), kUnset),
          correct(columns[kAt<&R::correct>].distinct.size(), kUnknownYet),
          seconds(columns[kAt<&R::response_time_seconds>].distinct.size()) {
        // A student has one identity as a rule: room for them at once rather than by doubling.
        builder.table.students.reserve(builder.table.students.size() + students.size());
        builder.table.identities.reserve(builder.table.identities.size() + students.size());
    }

    template <auto Field>
    static uint32_t word(const Block& block, size_t k) {
        return block.words[kAt<Field>][k];
    }

    // The stored value of column I in row k of a block as a key word.
    template <size_t I>
    static uint64_t column_word(const Block& block, size_t k) {
        if constexpr (store_columns::kStoredAt<I> == Stored::Float64) {
            return std::bit_cast<uint64_t>(block.reals[I][k]);
        } else {
            return block.words[I][k];
        }
    }

    // Converts the block's rows into table rows [at, at + block.count), one field at a time: each
    // list of shared values is met in row order, so the builder adds to it in the order a row by
    // row reading would. First the fields that place a row (sitting, student, question), then the
    // others of the rows `kept` names (block indices, ascending), into rows at, at + 1, ...
    void convert_keys(const Block& block, size_t at) {
        responses::Table::Rows& to = builder.table.rows;
        const size_t count = block.count;
        for (size_t k = 0; k < count; ++k) {
            to.sitting[at + k] = sittings.find(
                Sittings::of(block, k), [&] { return builder.sitting(store_columns::sitting_of(block.row(k))); });
        }
        for (size_t k = 0; k < count; ++k) {
            uint32_t& student = students[word<&R::student_key>(block, k)];
            if (student == kUnset) [[unlikely]] {
                student = builder.student(block.row(k).get(store_columns::Index<kAt<&R::student_key>>{}));
            }
            to.student[at + k] = student;
        }
        for (size_t k = 0; k < count; ++k) {
            to.question[at + k] = question(block, k);
        }
    }

    // The fields the table holds, each filled column by column.
    void convert_rest(const Block& block, std::span<const uint32_t> kept, size_t at) {
        using F = responses::Field;
        responses::Table::Rows& to = builder.table.rows;
        const responses::Fields held = to.held;
        if (held.has(F::Identity)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                const size_t k = kept[j];
                to.identity[at + j] = identities.find(Identities::of(block, k), [&] {
                    return builder.identity(store_columns::identity_of(block.row(k)));
                });
            }
        }
        // Both letter columns name sets of one list: row by row, selection first.
        if (held.has(F::Selected) && held.has(F::Eliminated)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                to.selected[at + j] = letters<&R::selected>(selected, block.row(kept[j]));
                to.eliminated[at + j] = letters<&R::eliminated>(eliminated, block.row(kept[j]));
            }
        } else if (held.has(F::Selected)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                to.selected[at + j] = letters<&R::selected>(selected, block.row(kept[j]));
            }
        } else if (held.has(F::Eliminated)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                to.eliminated[at + j] = letters<&R::eliminated>(eliminated, block.row(kept[j]));
            }
        }
        if (held.has(F::Correct)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                const size_t k = kept[j];
                uint8_t& right = correct[word<&R::correct>(block, k)];
                if (right == kUnknownYet) [[unlikely]] {
                    std::optional<bool> value;
                    store_columns::read_field<&R::correct>(block.row(k), value);
                    right = static_cast<uint8_t>(responses::correct_of(value));
                }
                to.correct[at + j] = static_cast<responses::Correct>(right);
            }
        }
        if (held.has(F::Credit)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                to.credit[at + j] = block.reals[kAt<&R::credit>][kept[j]];
            }
        }
        if (held.has(F::Score)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                to.score[at + j] = block.reals[kAt<&R::score>][kept[j]];
            }
        }
        if (held.has(F::Seconds)) {
            for (size_t j = 0; j < kept.size(); ++j) {
                const size_t k = kept[j];
                std::optional<std::optional<double>>& time = seconds[word<&R::response_time_seconds>(block, k)];
                if (!time) [[unlikely]] {
                    time.emplace();
                    store_columns::read_field<&R::response_time_seconds>(block.row(k), *time);
                }
                if (time->has_value() || !to.timed.empty()) {
                    builder.table.set_seconds(at + j, *time);
                }
            }
        }
    }

    uint32_t question(const Block& block, size_t k) {
        const uint32_t number = word<&R::item_number>(block, k);
        const auto key = Questions::of(block, k);
        if (number < by_number.size() && by_number[number].second != kUnset && same(by_number[number].first, key)) {
            return by_number[number].second;
        }
        const uint32_t index =
            questions.find(key, [&] { return builder.question(store_columns::question_of(block.row(k))); });
        if (number < kNumbers) {
            if (by_number.size() <= number) {
                by_number.resize(number + 1, {decltype(key){}, kUnset});
            }
            by_number[number] = {key, index};
        }
        return index;
    }

    // The letter set of the row's selection or elimination, by the index of its text.
    template <auto Field>
    uint32_t letters(std::vector<uint32_t>& of_text, const Block::Row& row) {
        uint32_t& index = of_text[word<Field>(*row.block, row.k)];
        if (index == kUnset) {
            std::vector<std::string> list;
            store_columns::read_field<Field>(row, list);
            index = builder.letters(list);
        }
        return index;
    }
};

}  // namespace

Status read_table(const std::filesystem::path& path, responses::TableBuilder& builder,
                  const std::function<bool(const responses::Row&)>* keep) {
    // Column by column, one decoded page at a time: no batch of the whole file is held, only each
    // column's values (a text as the index of its distinct text), which then become the table's
    // rows.
    QB_TRY_ASSIGN(reader, platform::parquet::open_file(path));
    // Only the store columns of the fields the table holds are decoded; the others are checked for
    // their type alone.
    const responses::Fields fields = builder.table.rows.held;
    std::vector<size_t> store_column(reader.columns.size(), kCount);  // of each file column
    std::vector<bool> wanted(reader.columns.size(), false);
    std::array<size_t, kCount> at{};
    for (size_t c = 0; c < kCount; ++c) {
        at[c] = reader.schema.index_of(kInfo[c].name).value_or(reader.columns.size());
        if (at[c] < reader.columns.size()) {
            store_column[at[c]] = c;
            wanted[at[c]] = store_columns::held_by(c, fields);
        }
    }
    auto columns = std::make_unique<std::array<ColumnValues, kCount>>();
    NullWatch nulls(reader, at);
    platform::parquet::PageHandlers handlers;
    handlers.skip_unwanted = true;
    handlers.values = [&](size_t, size_t column, const Array& values) {
        nulls.page(column, values);
        const size_t c = store_column[column];
        // A column of another type fails the file below; until then it is not read.
        if (c < kCount && values.type == arrow_type(kInfo[c].stored)) {
            (*columns)[c].add(values);
        }
    };
    // A text column's dictionary pages come as indices: the table keeps texts as indices anyway.
    handlers.text_indices = [&](size_t group, size_t column, const platform::parquet::TextIndices& page) {
        const size_t c = store_column[column];
        if (c < kCount && kInfo[c].stored == Stored::Text && reader.schema.fields[column].type == Type::Utf8) {
            (*columns)[c].add_indices(group, page);
        }
    };
    // So do the pages of numbers.
    handlers.value_indices = [&](size_t group, size_t column, const platform::parquet::ValueIndices& page) {
        const size_t c = store_column[column];
        if (c < kCount && page.dictionary.type == arrow_type(kInfo[c].stored)) {
            (*columns)[c].add_encoded_values(group, page);
        }
    };
    // A column watched for nulls is read whatever the table holds.
    for (size_t column = 0; column < wanted.size(); ++column) {
        wanted[column] = wanted[column] || nulls.watches(column);
    }
    QB_TRY(platform::parquet::for_each_page(reader, wanted, handlers));
    QB_TRY(nulls.status());
    // The columns hold copies of what they keep: the file's bytes are let go before the rows are made.
    reader.bytes = std::string();
    bool any_rows = false;
    for (const platform::parquet::RowGroup& group : reader.meta.row_groups) {
        any_rows = any_rows || group.num_rows > 0;
    }
    if (!any_rows) {
        return {};
    }
    for (size_t c = 0; c < kCount; ++c) {
        Array typed;
        if (at[c] < reader.columns.size()) {
            typed.type = reader.schema.fields[at[c]].type;
        }
        QB_TRY(check_column(path, c, at[c] < reader.columns.size() ? &typed : nullptr));
    }
    const size_t rows = rows_of((*columns)[0], kInfo[0].stored);
    for (size_t c = 1; c < kCount; ++c) {
        if (store_columns::held_by(c, fields) && rows_of((*columns)[c], kInfo[c].stored) != rows) {
            return fail(Error::other(
                fmt::format("cannot read {}: its columns hold different numbers of rows", error::display_path(path))));
        }
    }
    responses::Table& table = builder.table;
    if (keep == nullptr) {
        table.resize(table.size() + rows);
    }
    KeyedRows converter(builder, *columns);
    auto block = std::make_unique<Block>(*columns, fields);
    std::vector<uint32_t> every(Block::kRows);
    std::iota(every.begin(), every.end(), uint32_t{0});
    std::vector<uint8_t> marks;
    std::vector<uint32_t> kept;
    size_t next = keep == nullptr ? table.size() - rows : table.size();
    for (size_t first = 0; first < rows; first += Block::kRows) {
        block->fill(first, std::min(Block::kRows, rows - first));
        if (keep == nullptr) {
            converter.convert_keys(*block, next);
            converter.convert_rest(*block, std::span(every).first(block->count), next);
            next += block->count;
            continue;
        }
        // A block at a time: the filter sees each row placed, and the rows it drops leave before the
        // rest of their values is made (an identity of a dropped row is never held).
        table.resize(next + block->count);
        converter.convert_keys(*block, next);
        marks.assign(block->count, 0);
        kept.clear();
        for (uint32_t k = 0; k < block->count; ++k) {
            if ((*keep)(table.row(next + k))) {
                marks[k] = 1;
                kept.push_back(k);
            }
        }
        store::retain_rows(table, next, marks);
        converter.convert_rest(*block, kept, next);
        next = table.size();
    }
    return {};
}

}  // namespace quillbrook::data::store_parquet
