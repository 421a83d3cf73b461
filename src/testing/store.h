// Support for the tests of the response store (header only): the store row as a record with one
// field per column, so that a test can build rows the program never writes (a list with spaces
// around its elements, a level of 257) and see a file's stored values without their conversion
// to responses; and whole-file helpers over such rows for both file forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "data/responses.h"
#include "data/store.h"
#include "data/store_columns.h"
#include "data/store_csv.h"
#include "data/store_parquet.h"
#include "error.h"
#include "platform/arrow/arrow.h"
#include "platform/parquet/reader.h"
#include "platform/parquet/writer.h"
#include "testing/parquet_batch.h"
#include "testing/responses.h"

namespace quillbrook::testing::store {

// The place of the store column of that name in file order (data::store_columns::kInfo), so that
// tests reach a column by its name; kCount when no column has it, which a static_assert refuses.
constexpr size_t column_index(std::string_view name) {
    for (size_t i = 0; i < data::store_columns::kCount; ++i) {
        if (data::store_columns::kInfo[i].name == name) {
            return i;
        }
    }
    return data::store_columns::kCount;
}

namespace columns = data::store_columns;
using data::responses::Response;

// The whole-batch forms of a store file, which the tests use to write files the program never
// writes and to read a file's rows back as stored, apart from the store's own page-by-page reads.

// Appends to a list the responses that rows of one file convert to. Rows repeat most texts of
// the row before (the administration on every row, a student's on a run of rows), so a date,
// list or time whose text equals the previous row's takes that row's converted value instead of
// being parsed again. The texts of the row last appended must stay valid until the next append,
// and `out` must not change in between.
struct RowConverter {
    std::array<std::string_view, columns::kCount> previous{};  // the texts of the reused columns
    bool has_previous = false;

    template <class Row>
    void append(const Row& row, std::vector<Response>& out) {
        Response& response = out.emplace_back();
        const Response* before = has_previous ? &out[out.size() - 2] : nullptr;
        columns::for_each_column([&](const auto& column, auto index) {
            using C = std::remove_cvref_t<decltype(column)>;
            const auto value = row.get(index);
            if constexpr (C::conversion::kReuse) {
                if (before != nullptr && value == previous[index]) {
                    response.*C::field = before->*C::field;
                } else {
                    C::conversion::read(value, response.*C::field);
                }
                previous[index] = value;
            } else {
                C::conversion::read(value, response.*C::field);
            }
        });
        has_previous = true;
    }
};

// The one record batch of a Parquet store file, built a row at a time: it takes a row's stored
// values in column order.
struct BatchBuilder {
    std::vector<platform::arrow::Array> columns;
    Status status;  // the first failure of an append

    template <size_t I>
    void put(columns::Index<I> index, columns::ValueAt<I> value) {
        data::store_parquet::put_value(columns[I], index, value, status);
    }
};

inline BatchBuilder batch_builder(size_t expected_rows) {
    BatchBuilder builder;
    for (size_t c = 0; c < columns::kCount; ++c) {
        builder.columns.push_back(data::store_parquet::empty_column(c, expected_rows));
    }
    return builder;
}

// Appends one row (any row of store_columns.h, such as a response's values).
template <class Row>
void append(BatchBuilder& builder, const Row& row) {
    if (builder.status) {
        columns::copy_row(row, builder);
    }
}

// The batch over the store's schema. Failure: the first append's, or the batch's.
inline Result<platform::arrow::RecordBatch> finish(BatchBuilder&& builder) {
    QB_TRY(builder.status);
    return platform::arrow::make_batch(data::store_parquet::schema(), std::move(builder.columns));
}

// One row of a file: its stored values, read from the columns of a batch.
struct BatchRow {
    std::array<const platform::arrow::BinaryValues<int32_t>*, columns::kCount> texts{};
    std::array<const std::vector<uint32_t>*, columns::kCount> numbers{};
    std::array<const std::vector<double>*, columns::kCount> reals{};
    std::array<const std::vector<uint8_t>*, columns::kCount> flags{};
    size_t row = 0;

    template <size_t I>
    columns::ValueAt<I> get(columns::Index<I>) const {
        using columns::Stored;
        constexpr Stored stored = columns::kStoredAt<I>;
        if constexpr (stored == Stored::Text) {
            return texts[I]->at(row);
        } else if constexpr (stored == Stored::Float64) {
            return (*reals[I])[row];
        } else if constexpr (stored == Stored::Boolean) {
            return (*flags[I])[row] != 0;
        } else if constexpr (stored == Stored::UInt8) {
            return static_cast<uint8_t>((*numbers[I])[row] & 0xFF);  // the lowest eight bits
        } else {
            return (*numbers[I])[row];
        }
    }
};

// Reads a Parquet store file whole and hands each of its rows to `each`, in file order (one
// BatchRow object, moved from row to row); `on_size`, when given, learns the number of rows
// first. Columns are found by exact name, in any order, and checked as the store's reads check
// them (data::store_parquet::check_column).
inline Status read_rows(const std::filesystem::path& path, const std::function<void(size_t)>& on_size,
                        const std::function<void(const BatchRow&)>& each) {
    using columns::Stored;
    QB_TRY_ASSIGN(batches, testing::parquet::read_file(path));
    if (on_size) {
        size_t total = 0;
        for (const platform::arrow::RecordBatch& batch : batches) {
            total += batch.num_rows;
        }
        on_size(total);
    }
    BatchRow row;
    for (const platform::arrow::RecordBatch& batch : batches) {
        for (size_t c = 0; c < columns::kCount; ++c) {
            const platform::arrow::Array* array = batch.column(columns::kInfo[c].name);
            QB_TRY(data::store_parquet::check_column(path, c, array));
            switch (columns::kInfo[c].stored) {
                case Stored::Text:
                    row.texts[c] = &platform::arrow::utf8_values(*array);
                    break;
                case Stored::UInt32:
                case Stored::UInt8:
                    row.numbers[c] = &platform::arrow::uint32_values(*array);
                    break;
                case Stored::Float64:
                    row.reals[c] = &std::get<std::vector<double>>(array->values);
                    break;
                case Stored::Boolean:
                    row.flags[c] = &std::get<std::vector<uint8_t>>(array->values);
                    break;
            }
        }
        for (row.row = 0; row.row < batch.num_rows; ++row.row) {
            each(row);
        }
    }
    return {};
}

// One row of a store file: each column's stored value, in a field of the column's name.
struct FlatResponse {
    std::string administration_id;
    std::string course;
    std::string term;
    std::string assessment_id;
    std::string date;
    std::string form;
    std::string student_key;
    std::string sid;
    std::string email;
    std::string section;
    uint32_t item_number = 0;
    std::string item_ref;
    uint32_t item_version = 0;
    std::string selected;
    std::string eliminated;
    std::string correct;
    double credit = 0.0;
    double points_possible = 0.0;
    double score = 0.0;
    std::string response_time_seconds;
    uint8_t level = 0;
    std::string learning_objectives;
    std::string topics;
    bool bonus = false;
    bool dropped = false;

    // The row the store writes for a response.
    static FlatResponse from_response(const Response& response);
    // The response the store reads from this row.
    Response to_response() const;

    template <size_t I>
    columns::ValueAt<I> get(columns::Index<I>) const;
    template <size_t I>
    void put(columns::Index<I>, columns::ValueAt<I> value);

    bool operator==(const FlatResponse&) const = default;
};

// The fields in column order.
inline constexpr std::tuple kFlatFields{
    &FlatResponse::administration_id,
    &FlatResponse::course,
    &FlatResponse::term,
    &FlatResponse::assessment_id,
    &FlatResponse::date,
    &FlatResponse::form,
    &FlatResponse::student_key,
    &FlatResponse::sid,
    &FlatResponse::email,
    &FlatResponse::section,
    &FlatResponse::item_number,
    &FlatResponse::item_ref,
    &FlatResponse::item_version,
    &FlatResponse::selected,
    &FlatResponse::eliminated,
    &FlatResponse::correct,
    &FlatResponse::credit,
    &FlatResponse::points_possible,
    &FlatResponse::score,
    &FlatResponse::response_time_seconds,
    &FlatResponse::level,
    &FlatResponse::learning_objectives,
    &FlatResponse::topics,
    &FlatResponse::bonus,
    &FlatResponse::dropped,
};
static_assert(std::tuple_size_v<decltype(kFlatFields)> == columns::kCount);

template <size_t I>
columns::ValueAt<I> FlatResponse::get(columns::Index<I>) const {
    return this->*std::get<I>(kFlatFields);
}

template <size_t I>
void FlatResponse::put(columns::Index<I>, columns::ValueAt<I> value) {
    this->*std::get<I>(kFlatFields) = value;
}

inline FlatResponse FlatResponse::from_response(const Response& response) {
    FlatResponse row;
    columns::Scratch scratch;
    columns::copy_row(columns::ResponseValues{response, scratch}, row);
    return row;
}

inline Response FlatResponse::to_response() const {
    std::vector<Response> out;
    RowConverter{}.append(*this, out);
    return std::move(out.front());
}

// A float as the CSV form spells it.
inline std::string float_text(double value) {
    std::string out;
    data::store_csv::append_float(out, value);
    return out;
}

// The bytes of a CSV store file of these rows; no rows give the empty text.
inline std::string to_text(const std::vector<FlatResponse>& rows) {
    std::string out;
    if (rows.empty()) {
        return out;
    }
    data::store_csv::append_header(out);
    for (const FlatResponse& row : rows) {
        data::store_csv::append_record(out, row);
    }
    return out;
}

// The record batch of a Parquet store file of these rows.
inline Result<platform::arrow::RecordBatch> to_batch(const std::vector<FlatResponse>& rows) {
    BatchBuilder builder = batch_builder(rows.size());
    for (const FlatResponse& row : rows) {
        append(builder, row);
    }
    return finish(std::move(builder));
}

// A Parquet store file of these rows at the path.
inline Status write(const std::filesystem::path& path, const std::vector<FlatResponse>& rows) {
    QB_TRY_ASSIGN(batch, to_batch(rows));
    QB_TRY_ASSIGN(writer, platform::parquet::open_writer(path, batch.schema));
    QB_TRY(testing::parquet::write_batch(writer, batch));
    return platform::parquet::finish(writer);
}

// The rows of a Parquet store file, as stored.
inline Result<std::vector<FlatResponse>> read(const std::filesystem::path& path) {
    std::vector<FlatResponse> rows;
    QB_TRY(read_rows(
        path, [&](size_t n) { rows.reserve(n); },
        [&](const BatchRow& stored) {
            FlatResponse row;
            columns::copy_row(stored, row);
            rows.push_back(std::move(row));
        }));
    return rows;
}

// The store's reads and write over whole responses: the table reads and write, with the rows as
// responses (testing/responses.h).
inline Result<data::responses::ResponseSet> read(const data::store::Store& store, std::string_view administration_id) {
    QB_TRY_ASSIGN(table, data::store::read_table(store, administration_id));
    return responses::set_of(table);
}
inline Result<data::responses::ResponseSet> read_all(const data::store::Store& store) {
    QB_TRY_ASSIGN(table, data::store::read_all_table(store));
    return responses::set_of(table);
}
inline Result<data::responses::ResponseSet> read_assessment(const data::store::Store& store,
                                                            std::string_view assessment_id) {
    QB_TRY_ASSIGN(table, data::store::read_assessment_table(store, assessment_id));
    return responses::set_of(table);
}
inline Result<data::responses::ResponseSet> read_path(const std::filesystem::path& path) {
    QB_TRY_ASSIGN(table, data::store::read_path_table(path));
    return responses::set_of(table);
}
// The responses of a Parquet store file read row by row from its record batches (read_rows) and
// converted one by one, appended to `out`: what the table read must give. Failure: as read_rows.
inline Status read_responses(const std::filesystem::path& path, std::vector<Response>& out) {
    RowConverter converter;
    return read_rows(
        path, [&](size_t rows) { out.reserve(out.size() + rows); },
        [&](const BatchRow& row) { converter.append(row, out); });
}

inline Result<std::vector<data::store::Written>> write(const data::store::Store& store,
                                                       const data::responses::ResponseSet& set) {
    return store.write(responses::table_of(set));
}

// The administration of the small sets the store's tests write, and such a set: each student,
// keyed as given, answering questions 1 and 2 with `letter`.
inline constexpr std::string_view kMidterm = "BIO 101/2026s/midterm";
inline data::responses::ResponseSet midterm_answers(const std::vector<std::string>& students,
                                                    const std::string& letter = "A") {
    data::responses::ResponseSet set;
    for (const std::string& student : students) {
        for (uint32_t q = 1; q <= 2; ++q) {
            Response r;
            r.administration_id = std::string(kMidterm);
            r.course = "BIO 101";
            r.term = "2026s";
            r.assessment_id = "midterm";
            r.student_key = student;
            r.item_number = q;
            r.selected = {letter};
            set.responses.push_back(std::move(r));
        }
    }
    return set;
}

}  // namespace quillbrook::testing::store
