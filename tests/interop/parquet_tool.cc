// Test helper for the interop checks of the Parquet layer (not part of the product): writes a
// sample table shaped like the response store's 25 columns, and reads any Parquet file back,
// printing its schema and rows as JSON so that the checks can compare them with other readers.
//
//   qb_parquet_tool write OUT.parquet [--rows N] [--row-group-rows N] [--page-bytes N] [--codec C]
//       writes the file and prints the rows it wrote
//   qb_parquet_tool count FILE
//       reads the file and prints its row and batch counts
//   qb_parquet_tool read FILE
//       prints {"columns": [{"name", "type", "nullable"}...], "batches": N, "rows": [{...}...]}
//   qb_parquet_tool store-copy FILE DIR [--csv]
//       reads a response store file and writes its responses through the store into DIR
//       (Parquet, or CSV with --csv), printing the paths written
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/store.h"
#include "platform/arrow/arrow.h"
#include "platform/parquet/reader.h"
#include "platform/parquet/writer.h"
#include "testing/parquet_batch.h"

namespace {

namespace arrow = quillbrook::platform::arrow;
namespace parquet = quillbrook::platform::parquet;

const char* const kTextColumns[] = {"administration_id", "course", "term",  "assessment_id", "date", "form",
                                    "student_key",       "sid",    "email", "section"};

// The position of a field matters as well as its name: sample() passes the column index to the
// value functions, so moving or inserting a field changes the generated data of the columns after
// it.
arrow::Schema store_schema() {
    using arrow::Type;
    std::vector<std::pair<const char*, Type>> fields = {
        {"administration_id", Type::Utf8},
        {"course", Type::Utf8},
        {"term", Type::Utf8},
        {"assessment_id", Type::Utf8},
        {"date", Type::Utf8},
        {"form", Type::Utf8},
        {"student_key", Type::Utf8},
        {"sid", Type::Utf8},
        {"email", Type::Utf8},
        {"section", Type::Utf8},
        {"item_number", Type::UInt32},
        {"item_ref", Type::Utf8},
        {"item_version", Type::UInt32},
        {"selected", Type::Utf8},
        {"eliminated", Type::Utf8},
        {"correct", Type::Utf8},
        {"credit", Type::Float64},
        {"points_possible", Type::Float64},
        {"score", Type::Float64},
        {"response_time_seconds", Type::Utf8},
        {"level", Type::UInt32},
        {"learning_objectives", Type::Utf8},
        {"topics", Type::Utf8},
        {"bonus", Type::Boolean},
        {"dropped", Type::Boolean},
    };
    arrow::Schema schema;
    for (auto& [name, type] : fields) {
        schema.fields.push_back(arrow::Field{name, type, false});
    }
    return schema;
}

// Depends only on column and row, so the same cell has the same text in each run. Rows 3, 10, 17
// and so on take an awkward value: for column 0, row 10, (10 / 7 + 0) % 5 = 1 picks the non-ASCII
// text. Other rows end in row % 50, so column 2 has the same text in rows 12 and 62, and a column
// has at most 50 regular values.
std::string text_value(size_t column, size_t row) {
    static const char* const kOdd[] = {"", "Zoë «ü» 日本", "comma, \"quote\"\nnewline", " ", "\\"};
    if (row % 7 == 3) {
        return kOdd[(row / 7 + column) % 5];
    }
    return std::string(arrow::type_name(arrow::Type::Utf8)) + "-" + std::to_string(column) + "-" +
           std::to_string(row % 50);
}

// Rows 2, 7, 12 and so on take an edge value: for column 12, row 7, (7 / 5 + 12) % 4 = 1 gives
// 4294967295. That value and 2147483648 don't fit a signed 32-bit integer, so a reader that
// ignores the unsigned type shows a different number. Elsewhere column 10, row 6 gives 6 * 7 + 10
// = 52.
uint32_t uint_value(size_t column, size_t row) {
    static const uint32_t kOdd[] = {0, 4294967295u, 2147483648u, 1};
    if (row % 5 == 2) {
        return kOdd[(row / 5 + column) % 4];
    }
    return static_cast<uint32_t>(row * 7 + column);
}

// Rows 1, 7, 13 and so on take an edge value: for column 16, row 7, (7 / 6 + 16) % 5 = 2 gives the
// largest finite double. The others go up in quarters, which binary floating point holds exactly:
// column 16, row 3 gives 0.75 + 16 = 16.75.
double float_value(size_t column, size_t row) {
    static const double kOdd[] = {-1.5, 1e-300, 1.7976931348623157e308, 0.1, -0.0};
    if (row % 6 == 1) {
        return kOdd[(row / 6 + column) % 5];
    }
    return static_cast<double>(row) / 4.0 + static_cast<double>(column);
}

// Builds the table column by column. Each array gets one value per row and no nulls, so all
// columns end with the same length; with rows 0 they are all empty.
arrow::RecordBatch sample(size_t rows) {
    arrow::Schema schema = store_schema();
    std::vector<arrow::Array> columns;
    for (size_t c = 0; c < schema.fields.size(); ++c) {
        arrow::Array array = arrow::make_array(schema.fields[c].type);
        for (size_t r = 0; r < rows; ++r) {
            // The case must match the storage that make_array chose for the type, since std::get
            // throws when the variant holds another alternative.
            switch (schema.fields[c].type) {
                case arrow::Type::Utf8:
                    (void)arrow::append_text(std::get<arrow::BinaryValues<int32_t>>(array.values), text_value(c, r));
                    break;
                case arrow::Type::UInt32:
                    std::get<std::vector<uint32_t>>(array.values).push_back(uint_value(c, r));
                    break;
                case arrow::Type::Float64:
                    std::get<std::vector<double>>(array.values).push_back(float_value(c, r));
                    break;
                // Boolean is the only type of the schema that gets here; its values are stored one
                // byte each. Column 23, row 1 gives 24 % 3 == 0, so true. A new type in
                // store_schema that is stored differently needs a case of its own.
                default:
                    std::get<std::vector<uint8_t>>(array.values).push_back((r + c) % 3 == 0 ? 1 : 0);
                    break;
            }
        }
        columns.push_back(std::move(array));
    }
    return *arrow::make_batch(std::move(schema), std::move(columns));
}

// Appends s as a quoted JSON string. Bytes from 0x80 up pass through unchanged, so UTF-8 text
// stays UTF-8.
void json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    // Unsigned on purpose: as signed char, the bytes of "ë" would be negative and fall into the
    // control character branch below.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void json_double(std::string& out, double v) {
    // JSON has no literal for NaN or the infinities, so they are written as strings, which also
    // keeps them distinct from null.
    if (std::isnan(v)) {
        out += "\"NaN\"";
    } else if (std::isinf(v)) {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
        char buf[64];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double, so 0.1 stays 0.1 and negative zero keeps its sign as -0. That text is far
        // shorter than 64 characters.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, end);
    }
}

// One entry of a column as JSON; 64-bit integers beyond 2^53 as strings.
void json_value(std::string& out, const arrow::Array& a, size_t i) {
    // Tested before the values are looked at, so that whatever is stored under a null entry is not
    // printed as data.
    if (a.is_null(i)) {
        out += "null";
        return;
    }
    // The branch follows from how the array stores its values, not from the schema's type. if
    // constexpr is required, because the body must compile for each alternative and they don't
    // share the same operations.
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // Bytes are the storage of booleans, as in sample(), so they print as true or false
            // and not as numbers.
            if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
                out += v[i] != 0 ? "true" : "false";
            } else if constexpr (std::is_same_v<V, std::vector<float>>) {
                json_double(out, static_cast<double>(v[i]));
            } else if constexpr (std::is_same_v<V, std::vector<double>>) {
                json_double(out, v[i]);
            } else if constexpr (std::is_same_v<V, std::vector<int64_t>> || std::is_same_v<V, std::vector<uint64_t>>) {
                auto x = v[i];
                // The bound is 2^53 - 1: up to there a reader that keeps numbers as doubles loses
                // nothing. 9007199254740991 prints bare, 9007199254740992 in quotes.
                bool safe = x <= static_cast<decltype(x)>(9007199254740991LL);
                // The lower bound is compiled for signed values only. Compared with an unsigned x,
                // the negative constant would turn into a huge number and small values would
                // wrongly get quotes.
                if constexpr (std::is_same_v<V, std::vector<int64_t>>) {
                    safe = safe && x >= -9007199254740991LL;
                }
                if (safe) {
                    out += std::to_string(x);
                } else {
                    out += "\"" + std::to_string(x) + "\"";
                }
            } else if constexpr (std::is_same_v<V, std::vector<int32_t>> || std::is_same_v<V, std::vector<uint32_t>>) {
                // 32-bit integers fit a double exactly, so they need no quoting.
                out += std::to_string(v[i]);
            } else {
                json_string(out, v.at(i));
            }
        },
        a.values);
}

// Puts the rows of all batches into one flat array, so the output doesn't depend on how the rows
// were split. Without any rows it appends just [].
void print_rows(std::string& out, const std::vector<arrow::RecordBatch>& batches) {
    out += "[";
    // Kept across batches: reset per batch, it would drop the comma between the last row of one
    // and the first row of the next.
    bool first = true;
    for (const auto& b : batches) {
        for (size_t r = 0; r < b.num_rows; ++r) {
            out += first ? "\n" : ",\n";
            first = false;
            out += "{";
            for (size_t c = 0; c < b.columns.size(); ++c) {
                if (c > 0) {
                    out += ",";
                }
                // Columns and schema fields are walked by the same index, so each batch must have
                // a field for each column.
                json_string(out, b.schema.fields[c].name);
                out += ":";
                json_value(out, b.columns[c], r);
            }
            out += "}";
        }
    }
    out += "]";
}

int usage() {
    std::fprintf(stderr,
                 "usage: qb_parquet_tool write OUT [--rows N] [--row-group-rows N] "
                 "[--page-bytes N] [--codec NAME] | read FILE\n");
    // Exit status 2 stands for a wrong command line; main returns 1 when reading or writing fails.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    std::string command = argv[1];
    std::string path = argv[2];
    if (command == "write") {
        size_t rows = 40;
        parquet::WriterOptions options;
        // Options come as flag and value, hence the step of two. An unknown flag or codec name
        // returns before any file is written.
        for (int i = 3; i + 1 < argc; i += 2) {
            std::string flag = argv[i];
            std::string value = argv[i + 1];
            if (flag == "--rows") {
                rows = std::stoul(value);
            } else if (flag == "--row-group-rows") {
                options.max_row_group_rows = std::stoul(value);
            } else if (flag == "--page-bytes") {
                options.data_page_bytes = std::stoul(value);
            } else if (flag == "--codec") {
                // The index is cast straight to parquet::Codec, so the names must stay in the
                // order of the enum's values: ZSTD, for example, becomes 6.
                const char* names[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZO", "BROTLI", "LZ4", "ZSTD", "LZ4_RAW"};
                bool found = false;
                for (int k = 0; k < 8; ++k) {
                    if (value == names[k]) {
                        options.codec = static_cast<parquet::Codec>(k);
                        found = true;
                    }
                }
                if (!found) {
                    return usage();
                }
            } else {
                return usage();
            }
        }
        // Built only after the loop, since --rows may stand anywhere among the options.
        arrow::RecordBatch batch = sample(rows);
        if (auto ok = quillbrook::testing::parquet::write_file(path, batch, options); !ok) {
            std::fprintf(stderr, "error: %s\n", ok.error().message().c_str());
            return 1;
        }
        std::string out;
        // Prints the batch in memory, not the file read back, so a comparison with a reader's
        // output also tests the writer.
        print_rows(out, {batch});
        out += "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (command == "store-copy") {
        if (argc < 4) {
            return usage();
        }
        // The table is read before the store is opened, so an unreadable file ends the command
        // without opening DIR.
        auto set = quillbrook::data::store::read_path_table(path);
        if (!set) {
            std::fprintf(stderr, "error: %s\n", set.error().message().c_str());
            return 1;
        }
        auto store = quillbrook::data::store::Store::open(argv[3]);
        if (!store) {
            std::fprintf(stderr, "error: %s\n", store.error().message().c_str());
            return 1;
        }
        // Must be set before write(). The flag is recognised only directly after DIR, and the argc
        // test keeps argv[4] from being read when it isn't there.
        store->csv = argc > 4 && std::string(argv[4]) == "--csv";
        auto paths = store->write(*set);
        if (!paths) {
            std::fprintf(stderr, "error: %s\n", paths.error().message().c_str());
            return 1;
        }
        for (const auto& written : *paths) {
            std::printf("%s\n", written.path.c_str());
        }
        return 0;
    }
    if (command == "count") {
        auto batches = quillbrook::testing::parquet::read_file(path);
        if (!batches) {
            std::fprintf(stderr, "error: %s\n", batches.error().message().c_str());
            return 1;
        }
        // Adds up the rows of the batches; a file without batches gives 0 rows in 0 batches.
        size_t rows = 0;
        for (const auto& b : *batches) {
            rows += b.num_rows;
        }
        std::printf("%zu rows in %zu batches\n", rows, batches->size());
        return 0;
    }
    if (command == "read") {
        auto batches = quillbrook::testing::parquet::read_file(path);
        if (!batches) {
            std::fprintf(stderr, "error: %s\n", batches.error().message().c_str());
            return 1;
        }
        // The schema is taken from the file and not from the first batch, so the columns are
        // listed even when there are no batches.
        auto reader = parquet::open_file(path);
        std::string out = "{\"columns\":[";
        const arrow::Schema& schema = reader->schema;
        for (size_t i = 0; i < schema.fields.size(); ++i) {
            out += i > 0 ? "," : "";
            out += "{\"name\":";
            json_string(out, schema.fields[i].name);
            out += ",\"type\":";
            json_string(out, arrow::type_name(schema.fields[i].type));
            out += std::string(",\"nullable\":") + (schema.fields[i].nullable ? "true" : "false") + "}";
        }
        // print_rows hides the batch boundaries, so the count is given separately.
        out += "],\"batches\":" + std::to_string(batches->size()) + ",\"rows\":";
        print_rows(out, *batches);
        out += "}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    // Reached only when the command matches none of the names above.
    return usage();
}
