// Parquet store files on the program's Arrow and Parquet layer. Text columns share one builder
// fed by a per-column accessor, so the schema and the builders are listed once, side by side.
#include "data/store_parquet.h"

#include <fmt/format.h>

#include "platform/parquet/reader.h"
#include "platform/parquet/writer.h"

namespace quillbrook::data::store_parquet {

using platform::arrow::Array;
using platform::arrow::Type;
using responses::FlatResponse;

namespace {

using TextOf = const std::string& (*)(const FlatResponse&);

struct TextColumn {
    std::string_view name;
    TextOf text;
    std::string FlatResponse::* member;
};

#define QB_TEXT(field) \
    TextColumn{#field, [](const FlatResponse& r) -> const std::string& { return r.field; }, &FlatResponse::field}

// The 17 text columns.
const TextColumn kTexts[] = {
    QB_TEXT(administration_id), QB_TEXT(course), QB_TEXT(term), QB_TEXT(assessment_id), QB_TEXT(date),
    QB_TEXT(form), QB_TEXT(student_key), QB_TEXT(sid), QB_TEXT(email), QB_TEXT(section), QB_TEXT(item_ref),
    QB_TEXT(selected), QB_TEXT(eliminated), QB_TEXT(correct), QB_TEXT(response_time_seconds),
    QB_TEXT(learning_objectives), QB_TEXT(topics),
};

#undef QB_TEXT

Type column_type(std::string_view name) {
    for (const TextColumn& c : kTexts) {
        if (c.name == name) {
            return Type::Utf8;
        }
    }
    if (name == "item_number" || name == "item_version" || name == "level") {
        return Type::UInt32;
    }
    if (name == "credit" || name == "points_possible" || name == "score") {
        return Type::Float64;
    }
    return Type::Boolean;
}

const TextColumn* text_column(std::string_view name) {
    for (const TextColumn& c : kTexts) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// One Utf8 array from one accessor over all rows.
Result<Array> text_array(const std::vector<FlatResponse>& rows, TextOf text) {
    Array array = platform::arrow::make_array(Type::Utf8);
    auto& values = std::get<platform::arrow::BinaryValues<int32_t>>(array.values);
    values.offsets.reserve(rows.size() + 1);
    for (const FlatResponse& row : rows) {
        QB_TRY(platform::arrow::append_text(values, text(row)));
    }
    return array;
}

template <class T, class Get>
std::vector<T> numbers(const std::vector<FlatResponse>& rows, Get get) {
    std::vector<T> out;
    out.reserve(rows.size());
    for (const FlatResponse& row : rows) {
        out.push_back(static_cast<T>(get(row)));
    }
    return out;
}

}  // namespace

platform::arrow::Schema schema() {
    platform::arrow::Schema s;
    for (std::string_view name : responses::kColumns) {
        s.fields.push_back(platform::arrow::Field{std::string(name), column_type(name), false});
    }
    return s;
}

Result<platform::arrow::RecordBatch> to_batch(const std::vector<FlatResponse>& rows) {
    std::vector<Array> columns;
    for (std::string_view name : responses::kColumns) {
        if (const TextColumn* text = text_column(name)) {
            QB_TRY_ASSIGN(array, text_array(rows, text->text));
            columns.push_back(std::move(array));
        } else if (name == "item_number") {
            columns.push_back(platform::arrow::uint32_array(numbers<uint32_t>(rows, [](auto& r) { return r.item_number; })));
        } else if (name == "item_version") {
            columns.push_back(platform::arrow::uint32_array(numbers<uint32_t>(rows, [](auto& r) { return r.item_version; })));
        } else if (name == "level") {
            columns.push_back(platform::arrow::uint32_array(numbers<uint32_t>(rows, [](auto& r) { return r.level; })));
        } else if (name == "credit") {
            columns.push_back(platform::arrow::float64_array(numbers<double>(rows, [](auto& r) { return r.credit; })));
        } else if (name == "points_possible") {
            columns.push_back(
                platform::arrow::float64_array(numbers<double>(rows, [](auto& r) { return r.points_possible; })));
        } else if (name == "score") {
            columns.push_back(platform::arrow::float64_array(numbers<double>(rows, [](auto& r) { return r.score; })));
        } else if (name == "bonus") {
            columns.push_back(platform::arrow::boolean_array(numbers<uint8_t>(rows, [](auto& r) { return r.bonus; })));
        } else {
            columns.push_back(platform::arrow::boolean_array(numbers<uint8_t>(rows, [](auto& r) { return r.dropped; })));
        }
    }
    auto batch = platform::arrow::make_batch(schema(), std::move(columns));
    if (!batch) {
        return fail(Error::other(fmt::format("internal error building a Parquet batch: {}. This means the Arrow schema "
                                             "and the column builders in store_parquet have drifted apart",
                                             batch.error().message())));
    }
    return batch;
}

Status write(const std::filesystem::path& path, const std::vector<FlatResponse>& rows) {
    QB_TRY_ASSIGN(batch, to_batch(rows));
    return platform::parquet::write_file(path, batch);
}

Result<std::vector<FlatResponse>> read(const std::filesystem::path& path) {
    QB_TRY_ASSIGN(batches, platform::parquet::read_file(path));
    std::vector<FlatResponse> rows;
    for (const platform::arrow::RecordBatch& batch : batches) {
        // Every column present with the store's type, in the row's order.
        const Array* columns[std::size(responses::kColumns)];
        for (size_t c = 0; c < std::size(responses::kColumns); ++c) {
            const std::string_view name = responses::kColumns[c];
            const Type type = column_type(name);
            columns[c] = batch.column(name);
            if (columns[c] == nullptr || columns[c]->type != type) {
                return fail(Error::other(fmt::format(
                    "{} is missing the `{}` column or it is not {}; this file was probably not written by quillbrook",
                    error::display_path(path), name, platform::arrow::type_name(type))));
            }
        }
        const size_t first = rows.size();
        rows.resize(first + batch.num_rows);
        for (size_t c = 0; c < std::size(responses::kColumns); ++c) {
            const std::string_view name = responses::kColumns[c];
            const Array& array = *columns[c];
            if (const TextColumn* text = text_column(name)) {
                const auto& values = platform::arrow::utf8_values(array);
                for (size_t i = 0; i < batch.num_rows; ++i) {
                    (rows[first + i].*(text->member)).assign(values.at(i));
                }
            } else if (array.type == Type::UInt32) {
                const auto& values = platform::arrow::uint32_values(array);
                if (name == "level") {
                    for (size_t i = 0; i < batch.num_rows; ++i) {
                        rows[first + i].level = static_cast<uint8_t>(values[i] & 0xFF);
                    }
                    continue;
                }
                uint32_t FlatResponse::* member = name == "item_number" ? &FlatResponse::item_number
                                                                        : &FlatResponse::item_version;
                for (size_t i = 0; i < batch.num_rows; ++i) {
                    rows[first + i].*member = values[i];
                }
            } else if (array.type == Type::Float64) {
                const auto& values = platform::arrow::float64_values(array);
                double FlatResponse::* member = name == "credit"            ? &FlatResponse::credit
                                                : name == "points_possible" ? &FlatResponse::points_possible
                                                                            : &FlatResponse::score;
                for (size_t i = 0; i < batch.num_rows; ++i) {
                    rows[first + i].*member = values[i];
                }
            } else {
                const auto& values = platform::arrow::boolean_values(array);
                bool FlatResponse::* member = name == "bonus" ? &FlatResponse::bonus : &FlatResponse::dropped;
                for (size_t i = 0; i < batch.num_rows; ++i) {
                    rows[first + i].*member = values[i] != 0;
                }
            }
        }
    }
    return rows;
}

}  // namespace quillbrook::data::store_parquet
