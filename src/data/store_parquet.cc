// Parquet store files on the program's Arrow and Parquet layer. Text columns share one builder
// fed by a per-column accessor, so the schema and the builders are listed once, side by side.
#include "data/store_parquet.h"

#include <array>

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

// Positions of the non-text columns in the row's order, and the text column at each position.
enum : size_t { kItemNumber = 10, kItemVersion = 12, kCredit = 16, kPointsPossible = 17, kScore = 18, kLevel = 20,
                kBonus = 23 };
static_assert(responses::kColumns[kItemNumber] == "item_number" && responses::kColumns[kItemVersion] == "item_version" &&
              responses::kColumns[kCredit] == "credit" && responses::kColumns[kPointsPossible] == "points_possible" &&
              responses::kColumns[kScore] == "score" && responses::kColumns[kLevel] == "level" &&
              responses::kColumns[kBonus] == "bonus" && responses::kColumns[kBonus + 1] == "dropped");
const std::array<const TextColumn*, std::size(responses::kColumns)> kTextOfColumn = [] {
    std::array<const TextColumn*, std::size(responses::kColumns)> out{};
    for (size_t c = 0; c < out.size(); ++c) {
        out[c] = text_column(responses::kColumns[c]);
    }
    return out;
}();

}  // namespace

platform::arrow::Schema schema() {
    platform::arrow::Schema s;
    for (std::string_view name : responses::kColumns) {
        s.fields.push_back(platform::arrow::Field{std::string(name), column_type(name), false});
    }
    return s;
}

BatchBuilder batch_builder(size_t expected_rows) {
    BatchBuilder builder;
    for (std::string_view name : responses::kColumns) {
        Array array = platform::arrow::make_array(column_type(name));
        std::visit(
            [&](auto& values) {
                if constexpr (requires { values.offsets; }) {
                    values.offsets.reserve(expected_rows + 1);
                } else {
                    values.reserve(expected_rows);
                }
            },
            array.values);
        builder.columns.push_back(std::move(array));
    }
    return builder;
}

void append(BatchBuilder& builder, const FlatResponse& row) {
    if (!builder.status) {
        return;
    }
    for (size_t c = 0; c < std::size(responses::kColumns); ++c) {
        Array& array = builder.columns[c];
        if (const TextColumn* text = kTextOfColumn[c]) {
            auto ok = platform::arrow::append_text(std::get<platform::arrow::BinaryValues<int32_t>>(array.values),
                                                   text->text(row));
            if (!ok) {
                builder.status = std::move(ok);
                return;
            }
            continue;
        }
        switch (c) {
            case kItemNumber: std::get<std::vector<uint32_t>>(array.values).push_back(row.item_number); break;
            case kItemVersion: std::get<std::vector<uint32_t>>(array.values).push_back(row.item_version); break;
            case kLevel: std::get<std::vector<uint32_t>>(array.values).push_back(row.level); break;
            case kCredit: std::get<std::vector<double>>(array.values).push_back(row.credit); break;
            case kPointsPossible: std::get<std::vector<double>>(array.values).push_back(row.points_possible); break;
            case kScore: std::get<std::vector<double>>(array.values).push_back(row.score); break;
            case kBonus: std::get<std::vector<uint8_t>>(array.values).push_back(row.bonus ? 1 : 0); break;
            default: std::get<std::vector<uint8_t>>(array.values).push_back(row.dropped ? 1 : 0); break;
        }
    }
}

Result<platform::arrow::RecordBatch> finish(BatchBuilder&& builder) {
    QB_TRY(builder.status);
    auto batch = platform::arrow::make_batch(schema(), std::move(builder.columns));
    if (!batch) {
        return fail(Error::other(fmt::format("internal error building a Parquet batch: {}. This means the Arrow schema "
                                             "and the column builders in store_parquet have drifted apart",
                                             batch.error().message())));
    }
    return batch;
}

Result<platform::arrow::RecordBatch> to_batch(const std::vector<FlatResponse>& rows) {
    BatchBuilder builder = batch_builder(rows.size());
    for (const FlatResponse& row : rows) {
        append(builder, row);
    }
    return finish(std::move(builder));
}

Status write_batch(const std::filesystem::path& path, const platform::arrow::RecordBatch& batch) {
    return platform::parquet::write_file(path, batch);
}

Status write(const std::filesystem::path& path, const std::vector<FlatResponse>& rows) {
    QB_TRY_ASSIGN(batch, to_batch(rows));
    return write_batch(path, batch);
}

Result<std::vector<FlatResponse>> read(const std::filesystem::path& path) {
    std::vector<FlatResponse> rows;
    QB_TRY(read_each(path, [&](const FlatResponse& row) { rows.push_back(row); }, [&](size_t n) { rows.reserve(n); }));
    return rows;
}

Status read_each(const std::filesystem::path& path, const std::function<void(const FlatResponse&)>& each,
                 const std::function<void(size_t)>& on_size) {
    QB_TRY_ASSIGN(batches, platform::parquet::read_file(path));
    if (on_size) {
        size_t total = 0;
        for (const platform::arrow::RecordBatch& batch : batches) {
            total += batch.num_rows;
        }
        on_size(total);
    }
    FlatResponse row;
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
        for (size_t i = 0; i < batch.num_rows; ++i) {
            for (size_t c = 0; c < std::size(responses::kColumns); ++c) {
                const Array& array = *columns[c];
                if (const TextColumn* text = kTextOfColumn[c]) {
                    (row.*(text->member)).assign(platform::arrow::utf8_values(array).at(i));
                    continue;
                }
                switch (c) {
                    case kItemNumber: row.item_number = platform::arrow::uint32_values(array)[i]; break;
                    case kItemVersion: row.item_version = platform::arrow::uint32_values(array)[i]; break;
                    case kLevel: row.level = static_cast<uint8_t>(platform::arrow::uint32_values(array)[i] & 0xFF); break;
                    case kCredit: row.credit = platform::arrow::float64_values(array)[i]; break;
                    case kPointsPossible: row.points_possible = platform::arrow::float64_values(array)[i]; break;
                    case kScore: row.score = platform::arrow::float64_values(array)[i]; break;
                    case kBonus: row.bonus = platform::arrow::boolean_values(array)[i] != 0; break;
                    default: row.dropped = platform::arrow::boolean_values(array)[i] != 0; break;
                }
            }
            each(row);
        }
    }
    return {};
}

}  // namespace quillbrook::data::store_parquet
