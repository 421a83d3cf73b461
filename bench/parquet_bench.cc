// Benchmark of the Parquet layer on the response store's shape (its schema, 25 columns: 17 texts,
// 3 unsigned integers, 3 floats, 2 booleans), 1,000,000 rows written to a file and read back.
//
// Besides the Google Benchmark runs, the program times one write and one read of the same table
// with a plain clock and, when QB_BENCH_OUT names a directory, leaves there the file and the
// timings (parquet_bench.parquet, parquet_bench.json) for bench/parquet_duckdb.mjs, which times
// DuckDB on the same data and prints the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.h"
#include "data/store_parquet.h"
#include "platform/arrow/arrow.h"
#include "platform/file.h"
#include "platform/parquet/writer.h"
#include "testing/parquet_batch.h"

namespace {

namespace arrow = quillbrook::platform::arrow;
namespace parquet = quillbrook::testing::parquet;
namespace fs = std::filesystem;
using arrow::Type;

// 10,000 students by 100 items. text_of and store_batch both rely on 100 rows per student.
constexpr size_t kRows = 1000000;

// Plausible store rows: one administration, 10,000 students by 100 items.
std::string text_of(const std::string& column, size_t row) {
    // Rows run student by student: row 250 is student 2, item 50.
    size_t student = row / 100;
    size_t item = row % 100;
    if (column == "administration_id") {
        return "CS 101/2024 Fall/midterm-1";
    }
    if (column == "course") {
        return "CS 101";
    }
    if (column == "term") {
        return "2024 Fall";
    }
    if (column == "assessment_id") {
        return "midterm-1";
    }
    if (column == "date") {
        return "2024-10-15";
    }
    if (column == "form") {
        return student % 2 == 0 ? "A" : "B";
    }
    if (column == "student_key") {
        char buf[32];
        // Spreads the student number into 12 hex digits. The largest product, for student 9,999,
        // is about 2.7e13 and below the modulus, so no two of these students share a key.
        std::snprintf(buf, sizeof buf, "s-%012zx", student * 2654435761u % 0xffffffffffffu);
        return buf;
    }
    if (column == "sid" || column == "email") {
        return "";
    }
    if (column == "section") {
        return "L0" + std::to_string(student % 4 + 1);
    }
    if (column == "item_ref") {
        // Twenty items to a bank: item 45 is bank-2/q45.
        return "bank-" + std::to_string(item / 20) + "/q" + std::to_string(item);
    }
    if (column == "selected") {
        // Cycles through a to e: row 3 gives 21 % 5 = 1, so b.
        return std::string(1, static_cast<char>('a' + (row * 7 % 5)));
    }
    if (column == "eliminated") {
        return row % 9 == 0 ? "b,d" : "";
    }
    if (column == "correct") {
        // Every third row is wrong. store_batch uses the same r % 3 test for credit and the last
        // float column, which keeps a row's text and numbers consistent.
        return row % 3 == 0 ? "0" : "1";
    }
    if (column == "response_time_seconds") {
        return std::to_string(row % 600) + "." + std::to_string(row % 10);
    }
    if (column == "learning_objectives") {
        // Two objectives in one comma-separated text: item 13 gives lo-1,lo-6.
        return "lo-" + std::to_string(item % 12) + ",lo-" + std::to_string(item % 7);
    }
    // Any text column not named above ends here, so a new one in the schema gets topic text until
    // it has its own case.
    return "topic " + std::to_string(item % 15);
}

// Fills one column at a time in schema order, giving each the same number of values, as a batch
// requires. The type picks which vector inside the array is filled; std::get throws if the two do
// not match.
arrow::RecordBatch store_batch(size_t rows) {
    arrow::Schema schema = quillbrook::data::store_parquet::schema();
    std::vector<arrow::Array> columns;
    for (const auto& field : schema.fields) {
        arrow::Array array = arrow::make_array(field.type);
        for (size_t r = 0; r < rows; ++r) {
            switch (field.type) {
                // The longest text, administration_id, has 26 bytes, so a million rows need 26 MB,
                // far below the 2 GB that Arrow's 32-bit offsets for this type can address.
                case Type::Utf8:
                    (void)arrow::append_text(std::get<arrow::BinaryValues<int32_t>>(array.values),
                                             text_of(field.name, r));
                    break;
                case Type::UInt32: {
                    // Item numbers run from 1 to 100 and match the row's item; levels run from 0
                    // to 5, and the remaining integer column from 0 to 2.
                    uint32_t v = field.name == "item_number" ? static_cast<uint32_t>(r % 100 + 1)
                                 : field.name == "level"     ? static_cast<uint32_t>(r % 6)
                                                             : static_cast<uint32_t>(r % 3);
                    std::get<std::vector<uint32_t>>(array.values).push_back(v);
                    break;
                }
                case Type::Float64: {
                    // Full marks are 2 points. A right row has credit 1 and 2 in the remaining
                    // column, a wrong row 0 in both, so credit times points possible always equals
                    // that column.
                    double v = field.name == "points_possible" ? 2.0
                               : field.name == "credit"        ? (r % 3 == 0 ? 0.0 : 1.0)
                                                               : (r % 3 == 0 ? 0.0 : 2.0);
                    std::get<std::vector<double>>(array.values).push_back(v);
                    break;
                }
                // Booleans are held one byte per value, with one row in fifty true. Another type
                // added to the schema would also land here, and std::get would throw unless it too
                // is stored as bytes.
                default:
                    std::get<std::vector<uint8_t>>(array.values).push_back(r % 50 == 0 ? 1 : 0);
                    break;
            }
        }
        columns.push_back(std::move(array));
    }
    return *arrow::make_batch(std::move(schema), std::move(columns));
}

// The million rows are built on the first call and shared by both benchmarks and the export. The
// callers fetch the batch before they start timing.
const arrow::RecordBatch& shared_batch() {
    static const arrow::RecordBatch batch = store_batch(kRows);
    return batch;
}

// The process id keeps two simultaneous runs apart. Within one run the name is always the same, so
// each benchmark removes the file when it is done.
fs::path scratch_file() {
    return fs::temp_directory_path() / ("qb-parquet-bench-" + std::to_string(::getpid()) + ".parquet");
}

void BM_ParquetWrite(benchmark::State& state) {
    const arrow::RecordBatch& batch = shared_batch();
    fs::path path = scratch_file();
    for (auto _ : state) {
        auto ok = quillbrook::testing::parquet::write_file(path, batch);
        if (!ok) {
            state.SkipWithError(ok.error().message().c_str());
            // After SkipWithError the loop has to be left by hand; Google Benchmark does not end
            // it.
            break;
        }
    }
    // Iterations times rows, which the report turns into rows per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch.num_rows));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    fs::remove(path);
}
// One pass over a million rows is slow, so a minimum time is set to average over several.
BENCHMARK(BM_ParquetWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParquetRead(benchmark::State& state) {
    const arrow::RecordBatch& batch = shared_batch();
    fs::path path = scratch_file();
    // Written once before the loop, so only reading is measured.
    if (auto ok = quillbrook::testing::parquet::write_file(path, batch); !ok) {
        state.SkipWithError(ok.error().message().c_str());
        return;
    }
    for (auto _ : state) {
        auto batches = parquet::read_file(path);
        if (!batches) {
            state.SkipWithError(batches.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(batches->size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch.num_rows));
    fs::remove(path);
}
BENCHMARK(BM_ParquetRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Leaves the file and our timings for the DuckDB comparison.
int export_for_comparison(const fs::path& dir) {
    const arrow::RecordBatch& batch = shared_batch();
    fs::path file = dir / "parquet_bench.parquet";
    // The write comes first because the read below needs its file. Each repetition replaces the
    // file, and the last one is left for the comparison.
    double write = quillbrook::bench::best_time([&] { (void)quillbrook::testing::parquet::write_file(file, batch); });
    size_t rows = 0;
    double read = quillbrook::bench::best_time([&] {
        auto batches = parquet::read_file(file);
        // The lambda runs several times, so the count starts again each time; otherwise it would
        // come out as a multiple of the table's rows.
        rows = 0;
        for (const auto& b : *batches) {
            rows += b.num_rows;
        }
    });
    std::ostringstream json;
    // The row count is what the reader returned, summed over its batches, not kRows.
    json << "{\"rows\": " << rows << ", \"write_seconds\": " << write << ", \"read_seconds\": " << read
         << ", \"file_bytes\": " << fs::file_size(file) << "}\n";
    auto written = quillbrook::platform::file::write(dir / "parquet_bench.json", json.str());
    // Rates are rows over best time: 1,000,000 rows in 0.5 s print as 2000000 rows/s.
    std::printf("quillbrook parquet: %zu rows, write %.3f s (%.0f rows/s), read %.3f s (%.0f rows/s)\n", rows, write,
                static_cast<double>(rows) / write, read, static_cast<double>(rows) / read);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Removes the flags it knows from argv, so what is left for the next check is unrecognised.
    // The order of the two calls matters.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the registered benchmarks and takes its own timings. It builds the batch itself
    // if a filter left no benchmark to do so.
    if (const char* dir = std::getenv("QB_BENCH_OUT"); dir != nullptr && *dir != '\0') {
        return export_for_comparison(dir);
    }
    return 0;
}
