// The Parquet form of a store file: the store's columns (data/store_columns.h) as REQUIRED columns
// (texts, unsigned 32-bit integers, doubles, booleans), Snappy-compressed, with the Arrow schema
// in the footer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/responses.h"
#include "data/store_columns.h"
#include "data/store_tally.h"
#include "error.h"
#include "platform/arrow/arrow.h"
#include "platform/file.h"
#include "platform/parquet/writer.h"

namespace quillbrook::data::store_parquet {

// The store's columns as Arrow fields, in order.
platform::arrow::Schema schema();

// An empty array of store column `column`, with room for `rows` values.
platform::arrow::Array empty_column(size_t column, size_t rows);

// Appends one value to the array of store column I; `status` takes the first failure.
template <size_t I>
void put_value(platform::arrow::Array& array, store_columns::Index<I>, store_columns::ValueAt<I> value, Status& status);

// The values of store column `column` of rows `row_at(k)` for k in [begin, end) into `out`, rows
// as `append` takes them: a text or number column as its distinct values and each row's index
// among them (rows repeat most values, and an array would hold every row's value), a flag column
// as an array. `out` holds the column made before, whose row indices' storage the new ones take
// over. Failure: as `finish`'s of an append.
template <class RowAt>
Status column_values(size_t column, size_t begin, size_t end, RowAt&& row_at, platform::parquet::ColumnValues& out) {
    std::vector<uint32_t> rows;
    if (auto* texts = std::get_if<platform::parquet::IndexedTexts>(&out)) {
        rows = std::move(texts->rows);
    } else if (auto* numbers = std::get_if<platform::parquet::IndexedValues>(&out)) {
        rows = std::move(numbers->rows);
    }
    rows.clear();
    Status status;
    store_columns::for_each_column([&](const auto&, auto index) {
        if (decltype(index)::value != column) {
            return;
        }
        constexpr store_columns::Stored stored = store_columns::kStoredAt<decltype(index)::value>;
        if constexpr (stored == store_columns::Stored::Text) {
            platform::parquet::IndexedTexts texts;
            texts.rows = std::move(rows);
            texts.rows.reserve(end - begin);
            std::unordered_map<std::string_view, uint32_t> index_of;
            std::deque<std::string> held;  // the texts the keys view, never moved
            for (size_t k = begin; k < end; ++k) {
                const std::string_view text = row_at(k).get(index);
                // Runs of one text are common (a row's administration, a student's rows).
                if (!texts.rows.empty() && held[texts.rows.back()] == text) {
                    texts.rows.push_back(texts.rows.back());
                    continue;
                }
                auto found = index_of.find(text);
                if (found == index_of.end()) {
                    held.emplace_back(text);
                    found = index_of.emplace(held.back(), static_cast<uint32_t>(held.size() - 1)).first;
                }
                texts.rows.push_back(found->second);
            }
            texts.texts.assign(std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
            out = std::move(texts);
        } else if constexpr (stored == store_columns::Stored::Boolean) {
            platform::arrow::Array array = empty_column(column, end - begin);
            for (size_t k = begin; k < end && status; ++k) {
                put_value(array, index, row_at(k).get(index), status);
            }
            out = std::move(array);
        } else {
            // Numbers are told apart by their bits, as the file's dictionary tells them apart.
            platform::parquet::IndexedValues numbers;
            numbers.values = empty_column(column, 0);
            numbers.rows = std::move(rows);
            numbers.rows.reserve(end - begin);
            std::unordered_map<uint64_t, uint32_t> index_of;
            uint64_t last = 0;
            for (size_t k = begin; k < end && status; ++k) {
                const auto value = row_at(k).get(index);
                uint64_t bits = 0;
                if constexpr (stored == store_columns::Stored::Float64) {
                    bits = std::bit_cast<uint64_t>(value);
                } else {
                    bits = value;
                }
                if (!numbers.rows.empty() && bits == last) {
                    numbers.rows.push_back(numbers.rows.back());
                    continue;
                }
                auto [found, fresh] = index_of.try_emplace(bits, static_cast<uint32_t>(index_of.size()));
                if (fresh) {
                    put_value(numbers.values, index, value, status);
                }
                numbers.rows.push_back(found->second);
                last = bits;
            }
            out = std::move(numbers);
        }
    });
    return status;
}

// Replaces the file at the path with `rows` rows whose columns `column` makes one at a time
// (platform::parquet::write_columns), atomically, replacing the file only when complete, the
// directory created first (`options` as for platform::file::write). Failure: Error::ReadWrite
// (path or directory), Error::Other "cannot write {}: {}", or the source's failure.
Status write_columns(const std::filesystem::path& path, size_t rows, const platform::parquet::ColumnFill& column,
                     const platform::file::Options& options = {});

// Whether a file's column for store column `c` (null when the file has none of that name) holds
// the store's type. Failure: Error::Other "{} is missing the `{}` column or it is not {}; this file
// was probably not written by quillbrook".
Status check_column(const std::filesystem::path& path, size_t c, const platform::arrow::Array* array);

// Counts a file's rows and the listing's values (data/store_tally.h) into `tally`, one decoded
// page at a time, without building rows; every column is decoded and checked (check_column), so
// that a file is listed exactly when it reads. On failure `tally` holds a part of the file.
// Failure: Error::ReadWrite, Error::Other "cannot read {} as Parquet: {}", "cannot read {}: {}" or
// check_column's.
Status tally(const std::filesystem::path& path, store_tally::Tally& tally);

// The rows of a file, decoded straight from its columns into the builder's table, in file order;
// with `keep`, only the rows it accepts stay (as store::read_path_table with a filter). Failure: as
// tally (the table may then hold some of the file's rows).
Status read_table(const std::filesystem::path& path, responses::TableBuilder& builder,
                  const std::function<bool(const responses::Row&)>* keep = nullptr);

template <size_t I>
void put_value(platform::arrow::Array& array, store_columns::Index<I>, store_columns::ValueAt<I> value,
               Status& status) {
    using store_columns::Stored;
    constexpr Stored stored = store_columns::kStoredAt<I>;
    auto& values = array.values;
    if constexpr (stored == Stored::Text) {
        auto& texts = std::get<platform::arrow::BinaryValues<int32_t>>(values);
        if (auto appended = platform::arrow::append_text(texts, value); !appended && status) {
            status = std::move(appended);
        }
    } else if constexpr (stored == Stored::Float64) {
        std::get<std::vector<double>>(values).push_back(value);
    } else if constexpr (stored == Stored::Boolean) {
        std::get<std::vector<uint8_t>>(values).push_back(value ? 1 : 0);
    } else {
        std::get<std::vector<uint32_t>>(values).push_back(value);
    }
}

}  // namespace quillbrook::data::store_parquet
