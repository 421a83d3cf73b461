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
    std::string FlatResponse::*member;
};

#define QB_TEXT(field)                                                                                    \
    TextColumn {                                                                                          \
#field, [](const FlatResponse& r) -> const std::string& { return r.field; }, &FlatResponse::field \
    }

// The 17 text columns.
const TextColumn kTexts[] = {
    QB_TEXT(administration_id),
    QB_TEXT(course),
    QB_TEXT(term),
    QB_TEXT(assessment_id),
    QB_TEXT(date),
    QB_TEXT(form),
    QB_TEXT(student_key),
    QB_TEXT(sid),
    QB_TEXT(email),
    QB_TEXT(section),
    QB_TEXT(item_ref),
    QB_TEXT(selected),
    QB_TEXT(eliminated),
    QB_TEXT(correct),
    QB_TEXT(response_time_seconds),
    QB_TEXT(learning_objectives),
    QB_TEXT(topics),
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
enum : size_t {
    kItemNumber = 10,
    kItemVersion = 12,
    kCredit = 16,
    kPointsPossible = 17,
    kScore = 18,
    kLevel = 20,
    kBonus = 23
};
static_assert(responses::kColumns[kItemNumber] == "item_number" &&
              responses::kColumns[kItemVersion] == "item_version" && responses::kColumns[kCredit] == "credit" &&
              responses::kColumns[kPointsPossible] == "points_possible" && responses::kColumns[kScore] == "score" &&
              responses::kColumns[kLevel] == "level" && responses::kColumns[kBonus] == "bonus" &&
              responses::kColumns[kBonus + 1] == "dropped");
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
            case kItemNumber:
                std::get<std::vector<uint32_t>>(array.values).push_back(row.item_number);
                break;
            case kItemVersion:
                std::get<std::vector<uint32_t>>(array.values).push_back(row.item_version);
                break;
            case kLevel:
                std::get<std::vector<uint32_t>>(array.values).push_back(row.level);
                break;
            case kCredit:
                std::get<std::vector<double>>(array.values).push_back(row.credit);
                break;
            case kPointsPossible:
                std::get<std::vector<double>>(array.values).push_back(row.points_possible);
                break;
            case kScore:
                std::get<std::vector<double>>(array.values).push_back(row.score);
                break;
            case kBonus:
                std::get<std::vector<uint8_t>>(array.values).push_back(row.bonus ? 1 : 0);
                break;
            default:
                std::get<std::vector<uint8_t>>(array.values).push_back(row.dropped ? 1 : 0);
                break;
        }
    }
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
    QB_TRY(read_each(
        path, [&](const FlatResponse& row) { rows.push_back(row); }, [&](size_t n) { rows.reserve(n); }));
    return rows;
}

namespace {

// Reads a file and hands each row, as views into its column arrays, to `each` in file order;
// `on_size` learns the number of rows first.
template <class Each, class OnSize>
Status read_views(const std::filesystem::path& path, Each&& each, OnSize&& on_size) {
    QB_TRY_ASSIGN(batches, platform::parquet::read_file(path));
    size_t total = 0;
    for (const platform::arrow::RecordBatch& batch : batches) {
        total += batch.num_rows;
    }
    on_size(total);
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
        const auto text = [&](size_t c) -> const platform::arrow::BinaryValues<int32_t>& {
            return platform::arrow::utf8_values(*columns[c]);
        };
        const auto& administration_id = text(0);
        const auto& course = text(1);
        const auto& term = text(2);
        const auto& assessment_id = text(3);
        const auto& date = text(4);
        const auto& form = text(5);
        const auto& student_key = text(6);
        const auto& sid = text(7);
        const auto& email = text(8);
        const auto& section = text(9);
        const auto& item_number = platform::arrow::uint32_values(*columns[kItemNumber]);
        const auto& item_ref = text(11);
        const auto& item_version = platform::arrow::uint32_values(*columns[kItemVersion]);
        const auto& selected = text(13);
        const auto& eliminated = text(14);
        const auto& correct = text(15);
        const auto& credit = platform::arrow::float64_values(*columns[kCredit]);
        const auto& points_possible = platform::arrow::float64_values(*columns[kPointsPossible]);
        const auto& score = platform::arrow::float64_values(*columns[kScore]);
        const auto& response_time_seconds = text(19);
        const auto& level = platform::arrow::uint32_values(*columns[kLevel]);
        const auto& learning_objectives = text(21);
        const auto& topics = text(22);
        const auto& bonus = platform::arrow::boolean_values(*columns[kBonus]);
        const auto& dropped = platform::arrow::boolean_values(*columns[kBonus + 1]);
        for (size_t i = 0; i < batch.num_rows; ++i) {
            each(responses::FlatView{administration_id.at(i),
                                     course.at(i),
                                     term.at(i),
                                     assessment_id.at(i),
                                     date.at(i),
                                     form.at(i),
                                     student_key.at(i),
                                     sid.at(i),
                                     email.at(i),
                                     section.at(i),
                                     item_number[i],
                                     item_ref.at(i),
                                     item_version[i],
                                     selected.at(i),
                                     eliminated.at(i),
                                     correct.at(i),
                                     credit[i],
                                     points_possible[i],
                                     score[i],
                                     response_time_seconds.at(i),
                                     static_cast<uint8_t>(level[i] & 0xFF),
                                     learning_objectives.at(i),
                                     topics.at(i),
                                     bonus[i] != 0,
                                     dropped[i] != 0});
        }
    }
    return {};
}

}  // namespace

Status read_each(const std::filesystem::path& path, const std::function<void(const FlatResponse&)>& each,
                 const std::function<void(size_t)>& on_size) {
    FlatResponse row;
    return read_views(
        path,
        [&](const responses::FlatView& view) {
            row.administration_id.assign(view.administration_id);
            row.course.assign(view.course);
            row.term.assign(view.term);
            row.assessment_id.assign(view.assessment_id);
            row.date.assign(view.date);
            row.form.assign(view.form);
            row.student_key.assign(view.student_key);
            row.sid.assign(view.sid);
            row.email.assign(view.email);
            row.section.assign(view.section);
            row.item_number = view.item_number;
            row.item_ref.assign(view.item_ref);
            row.item_version = view.item_version;
            row.selected.assign(view.selected);
            row.eliminated.assign(view.eliminated);
            row.correct.assign(view.correct);
            row.credit = view.credit;
            row.points_possible = view.points_possible;
            row.score = view.score;
            row.response_time_seconds.assign(view.response_time_seconds);
            row.level = view.level;
            row.learning_objectives.assign(view.learning_objectives);
            row.topics.assign(view.topics);
            row.bonus = view.bonus;
            row.dropped = view.dropped;
            each(row);
        },
        [&](size_t n) {
            if (on_size) {
                on_size(n);
            }
        });
}

Status read_responses(const std::filesystem::path& path, std::vector<responses::Response>& out) {
    responses::RowConverter converter;
    return read_views(
        path, [&](const responses::FlatView& view) { converter.append(view, out); },
        [&](size_t n) { out.reserve(out.size() + n); });
}

}  // namespace quillbrook::data::store_parquet
