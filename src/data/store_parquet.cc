// Parquet store files on the program's Arrow and Parquet layer. The schema, the batch builder and
// the reader's column checks all follow the store's column table.
#include "data/store_parquet.h"

#include <fmt/format.h>

#include "platform/parquet/reader.h"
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

}  // namespace

platform::arrow::Schema schema() {
    platform::arrow::Schema s;
    for (const store_columns::ColumnInfo& column : kInfo) {
        s.fields.push_back(
            platform::arrow::Field{std::string(column.name), arrow_type(column.stored), column.nullable});
    }
    return s;
}

BatchBuilder batch_builder(size_t expected_rows) {
    BatchBuilder builder;
    for (const store_columns::ColumnInfo& column : kInfo) {
        Array array = platform::arrow::make_array(arrow_type(column.stored));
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

Result<platform::arrow::RecordBatch> finish(BatchBuilder&& builder) {
    QB_TRY(builder.status);
    auto batch = platform::arrow::make_batch(schema(), std::move(builder.columns));
    if (!batch) {
        return fail(
            Error::other(fmt::format("internal error building a Parquet batch: {}. This means the Arrow schema "
                                     "and the column builders in store_parquet have drifted apart",
                                     batch.error().message())));
    }
    return batch;
}

Status write_batch(const std::filesystem::path& path, const platform::arrow::RecordBatch& batch,
                   const platform::file::Options& options) {
    QB_TRY_ASSIGN(writer, platform::parquet::open_writer(path, batch.schema));
    writer.file_options = options;
    QB_TRY(platform::parquet::write_batch(writer, batch));
    return platform::parquet::finish(writer);
}

namespace {

// Every column present with the store's type, found by name: the column of store column `c`.
Status check_column(const std::filesystem::path& path, size_t c, const Array* array) {
    const Type type = arrow_type(kInfo[c].stored);
    if (array == nullptr || array->type != type) {
        return fail(Error::other(fmt::format(
            "{} is missing the `{}` column or it is not {}; this file was probably not written by quillbrook",
            error::display_path(path), kInfo[c].name, platform::arrow::type_name(type))));
    }
    return {};
}

}  // namespace

Status read_rows(const std::filesystem::path& path, const std::function<void(size_t)>& on_size,
                 const std::function<void(const BatchRow&)>& each) {
    QB_TRY_ASSIGN(batches, platform::parquet::read_file(path));
    if (on_size) {
        size_t total = 0;
        for (const platform::arrow::RecordBatch& batch : batches) {
            total += batch.num_rows;
        }
        on_size(total);
    }
    BatchRow row;
    for (const platform::arrow::RecordBatch& batch : batches) {
        for (size_t c = 0; c < kCount; ++c) {
            const Array* array = batch.column(kInfo[c].name);
            QB_TRY(check_column(path, c, array));
            switch (kInfo[c].stored) {
                case Stored::Text:
                    row.texts[c] = &platform::arrow::utf8_values(*array);
                    break;
                case Stored::UInt32:
                case Stored::UInt8:
                    row.numbers[c] = &platform::arrow::uint32_values(*array);
                    break;
                case Stored::Float64:
                    row.reals[c] = &platform::arrow::float64_values(*array);
                    break;
                case Stored::Boolean:
                    row.flags[c] = &platform::arrow::boolean_values(*array);
                    break;
            }
        }
        for (row.row = 0; row.row < batch.num_rows; ++row.row) {
            each(row);
        }
    }
    return {};
}

Status read_responses(const std::filesystem::path& path, std::vector<responses::Response>& out) {
    store_columns::RowConverter converter;
    return read_rows(
        path, [&](size_t rows) { out.reserve(out.size() + rows); },
        [&](const BatchRow& row) { converter.append(row, out); });
}

Status tally(const std::filesystem::path& path, store_tally::Tally& tally) {
    QB_TRY_ASSIGN(reader, platform::parquet::open_file(path));
    // The file's column of each store column, as a batch finds it by name (none: past the end).
    std::array<size_t, kCount> at{};
    for (size_t c = 0; c < kCount; ++c) {
        at[c] = reader.schema.index_of(kInfo[c].name).value_or(reader.columns.size());
    }
    constexpr size_t kAdministration = store_columns::index_of("administration_id");
    constexpr size_t kStudent = store_columns::index_of("student_key");
    constexpr size_t kItem = store_columns::index_of("item_number");
    QB_TRY(platform::parquet::for_each_page(reader, [&](size_t, size_t column, const Array& values) {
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

Status read_table(const std::filesystem::path& path, responses::TableBuilder& builder) {
    store_columns::TableConverter converter{builder};
    return read_rows(
        path, [&](size_t rows) { builder.table.reserve(builder.table.size() + rows); },
        [&](const BatchRow& row) { converter.append(row); });
}

}  // namespace quillbrook::data::store_parquet
