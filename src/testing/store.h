// Support for the tests of the response store (header only): the store row as a record with one
// field per column, so that a test can build rows the program never writes (a list with spaces
// around its elements, a level of 257) and see a file's stored values without their conversion
// to responses; and whole-file helpers over such rows for both file forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "data/responses.h"
#include "data/store.h"
#include "data/store_columns.h"
#include "data/store_csv.h"
#include "data/store_parquet.h"
#include "error.h"
#include "platform/arrow/arrow.h"
#include "testing/responses.h"

namespace quillbrook::testing::store {

namespace columns = data::store_columns;
using data::responses::Response;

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
    columns::RowConverter{}.append(*this, out);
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
    data::store_parquet::BatchBuilder builder = data::store_parquet::batch_builder(rows.size());
    for (const FlatResponse& row : rows) {
        data::store_parquet::append(builder, row);
    }
    return data::store_parquet::finish(std::move(builder));
}

// A Parquet store file of these rows at the path.
inline Status write(const std::filesystem::path& path, const std::vector<FlatResponse>& rows) {
    QB_TRY_ASSIGN(batch, to_batch(rows));
    return data::store_parquet::write_batch(path, batch);
}

// The rows of a Parquet store file, as stored.
inline Result<std::vector<FlatResponse>> read(const std::filesystem::path& path) {
    std::vector<FlatResponse> rows;
    QB_TRY(data::store_parquet::read_rows(
        path, [&](size_t n) { rows.reserve(n); },
        [&](const data::store_parquet::BatchRow& stored) {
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
    columns::RowConverter converter;
    return data::store_parquet::read_rows(
        path, [&](size_t rows) { out.reserve(out.size() + rows); },
        [&](const data::store_parquet::BatchRow& row) { converter.append(row, out); });
}

inline Result<std::vector<data::store::Written>> write(const data::store::Store& store,
                                                       const data::responses::ResponseSet& set) {
    return store.write(responses::table_of(set));
}

}  // namespace quillbrook::testing::store
