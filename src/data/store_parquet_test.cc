// Tests of Parquet store files: round trips and the files that are not store files.
#include "data/store_parquet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string_view>

#include "data/store_columns.h"
#include "platform/file.h"
#include "platform/parquet/writer.h"
#include "testing/parquet.h"
#include "testing/parquet_batch.h"
#include "testing/store.h"

namespace quillbrook::data::store_parquet {
namespace {

namespace fs = std::filesystem;
using platform::arrow::Type;
using testing::store::FlatResponse;
using testing::store::read;
using testing::store::to_batch;
using testing::store::write;

struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("qb-store-parquet-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

std::vector<FlatResponse> rows() {
    FlatResponse a;
    a.administration_id = "BIO 1/Hiver 2025/é1";
    a.student_key = "s-0123456789ab";
    a.topics = "cellule, «mitose»";
    a.item_number = 4'000'000'000u;
    a.item_version = 2;
    a.credit = 0.5;
    a.score = -0.0;
    a.level = 5;
    a.bonus = true;
    FlatResponse b = a;
    b.student_key = "s-2";
    b.selected = "A,C";
    b.dropped = true;
    b.level = 0;
    return {a, b};
}

// A file's table holds the rows its responses do, or the read fails alike.
void expect_table_agrees(const fs::path& path) {
    std::vector<responses::Response> responses;
    const Status by_rows = testing::store::read_responses(path, responses);
    responses::TableBuilder builder;
    const Status by_table = read_table(path, builder);
    ASSERT_EQ(by_table.has_value(), by_rows.has_value()) << path;
    if (by_rows) {
        EXPECT_EQ(testing::responses::responses_of(builder.finish()), responses) << path;
    } else {
        EXPECT_EQ(by_table.error().message(), by_rows.error().message());
    }
}

TEST(StoreParquet, TablesOfManyPagesHoldTheRows) {
    // Enough rows for several pages per column; texts that run, return and change.
    TempDir dir;
    std::vector<FlatResponse> many;
    for (uint32_t i = 0; i < 40000; ++i) {
        FlatResponse r = rows()[i % 2];
        r.student_key = "s-" + std::to_string(i / 7);
        r.item_number = i % 7 + 1;
        r.selected = std::string(1, static_cast<char>('A' + i % 3));
        r.credit = i % 3 == 0 ? 1.0 : 0.0;
        r.response_time_seconds = i % 5 == 0 ? "" : std::to_string(i % 11);
        many.push_back(r);
    }
    const fs::path path = dir.path / "many.parquet";
    ASSERT_TRUE(write(path, many));
    expect_table_agrees(path);
    // Row groups with dictionaries of their own, and dictionaries that outgrow their limit midway
    // through a chunk, after which its pages hold the texts.
    for (const size_t group_rows : {size_t{9000}, size_t{1} << 20}) {
        platform::parquet::WriterOptions options;
        options.max_row_group_rows = group_rows;
        options.data_page_rows = 3000;
        options.dictionary_page_bytes = 4000;
        ASSERT_TRUE(testing::parquet::write_file(path, to_batch(many).value(), options));
        expect_table_agrees(path);
    }
    ASSERT_TRUE(write(path, {}));
    expect_table_agrees(path);
}

TEST(StoreParquet, TablesOfWideDictionariesAndRunsHoldTheRows) {
    // Indices of several bits (kept a byte a row), a dictionary past 256 texts, flags that hold one
    // value for pages and then change, and a column that turns from one run into varied values.
    TempDir dir;
    std::vector<FlatResponse> many;
    for (uint32_t i = 0; i < 50000; ++i) {
        FlatResponse r = rows()[0];
        r.student_key = "s-" + std::to_string(i / 40);
        r.item_number = i % 40 + 1;
        r.item_ref = "bank::q" + std::to_string(i % 40);
        r.bonus = i >= 45000 && i % 2 == 0;
        r.dropped = false;
        r.section = i < 30000 ? "one" : std::to_string(i % 300);
        many.push_back(r);
    }
    const fs::path path = dir.path / "wide.parquet";
    ASSERT_TRUE(write(path, many));
    expect_table_agrees(path);
}

TEST(StoreParquet, RoundTripsRowsAndEmptyFiles) {
    TempDir dir;
    const fs::path path = dir.path / "new" / "x.parquet";
    ASSERT_TRUE(write(path, rows()));
    auto back = read(path);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, rows());

    ASSERT_TRUE(write(path, {}));
    auto empty = read(path);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// The store's columns in the order of their list, each with the Arrow type of its conversion.
TEST(StoreParquet, SchemaHasTheRequiredColumnsOfTheColumnList) {
    const auto s = schema();
    ASSERT_EQ(s.fields.size(), data::store_columns::kCount);
    for (size_t i = 0; i < s.fields.size(); ++i) {
        EXPECT_EQ(s.fields[i].name, data::store_columns::kInfo[i].name);
    }
    const auto type_of = [&](std::string_view name) { return s.fields.at(testing::store::column_index(name)).type; };
    EXPECT_EQ(type_of("item_number"), Type::UInt32);
    EXPECT_EQ(type_of("level"), Type::UInt32);  // widened
    EXPECT_EQ(type_of("credit"), Type::Float64);
    EXPECT_EQ(type_of("dropped"), Type::Boolean);
    EXPECT_EQ(type_of("topics"), Type::Utf8);
    for (const auto& f : s.fields) {
        EXPECT_FALSE(f.nullable) << f.name;
    }
}

// A file with the store's columns changed by `edit` (on the schema and the arrays together).
template <class Edit>
fs::path foreign_file(const TempDir& dir, Edit edit) {
    // value() rather than a check and a dereference: a failure ends the test instead of reading
    // what is not there.
    platform::arrow::RecordBatch batch = to_batch(rows()).value();
    platform::arrow::Schema schema = batch.schema;
    std::vector<platform::arrow::Array> columns = batch.columns;
    edit(schema, columns);
    const platform::arrow::RecordBatch edited = platform::arrow::make_batch(schema, columns).value();
    const fs::path path = dir.path / "f.parquet";
    EXPECT_TRUE(testing::parquet::write_file(path, edited));
    return path;
}

TEST(StoreParquet, ColumnsAreFoundByNameAndChecked) {
    TempDir dir;
    using Schema = platform::arrow::Schema;
    using Arrays = std::vector<platform::arrow::Array>;
    // Reversed, with an extra column: reads the same rows.
    auto reordered = foreign_file(dir, [](Schema& s, Arrays& a) {
        std::reverse(s.fields.begin(), s.fields.end());
        std::reverse(a.begin(), a.end());
        s.fields.push_back({"extra", Type::Utf8, false});
        a.push_back(testing::parquet::utf8_array({"x", "y"}));
    });
    EXPECT_EQ(read(reordered).value(), rows());
    expect_table_agrees(reordered);

    struct Case {
        std::string_view name;
        bool drop;  // else: store it as int64
        std::string message;
    };
    const Case cases[] = {
        {"topics", true, "is missing the `topics` column or it is not string"},
        {"item_number", false, "is missing the `item_number` column or it is not uint32"},
    };
    for (const Case& c : cases) {
        const size_t column = testing::store::column_index(c.name);
        ASSERT_LT(column, data::store_columns::kCount) << c.name;
        auto path = foreign_file(dir, [&](Schema& s, Arrays& a) {
            if (c.drop) {
                s.fields.erase(s.fields.begin() + static_cast<long>(column));
                a.erase(a.begin() + static_cast<long>(column));
            } else {
                s.fields[column].type = Type::Int64;
                a[column] = platform::arrow::Array{Type::Int64, std::vector<int64_t>{1, 2}, {}};
            }
        });
        expect_table_agrees(path);
        auto result = read(path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(),
                  path.string() + " " + c.message + "; this file was probably not written by quillbrook");
    }

    // A stored level keeps its lowest eight bits.
    constexpr size_t kLevel = testing::store::column_index("level");
    static_assert(kLevel < data::store_columns::kCount);
    auto wide = foreign_file(dir, [](Schema&, Arrays& a) { a[kLevel] = testing::parquet::uint32_array({257, 3}); });
    expect_table_agrees(wide);
    auto levels = read(wide).value();
    EXPECT_EQ(levels[0].level, 1);
    EXPECT_EQ(levels[1].level, 3);
}

TEST(StoreParquet, TextFileIsNotParquet) {
    TempDir dir;
    const fs::path path = dir.path / "t.parquet";
    ASSERT_TRUE(platform::file::write(path, "administration_id\n"));
    auto result = read(path);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("cannot read " + path.string() + " as Parquet: "))
        << result.error().message();
}

}  // namespace
}  // namespace quillbrook::data::store_parquet
