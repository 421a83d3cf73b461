// Writer and reader together: round trips, files of other writers (the fixtures under
// tests/fixtures/parquet, written by DuckDB and arrow-rs), and damaged or hostile files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "platform/arrow/arrow.h"
#include "platform/arrow/ipc.h"
#include "platform/parquet/encoding.h"
#include "platform/parquet/metadata.h"
#include "platform/parquet/reader.h"
#include "platform/parquet/writer.h"
#include "testing/parquet.h"
#include "testing/parquet_batch.h"
#include "testing/support.h"
#include "util/hash.h"

namespace quillbrook::platform::parquet {
namespace {

namespace fs = std::filesystem;
using arrow::Type;

using testing::parquet::ColumnSource;
using testing::parquet::read_batches;
using testing::parquet::read_file;
using testing::parquet::write_batch;
using testing::parquet::write_columns;
using testing::parquet::write_file;
using testing::parquet::write_to_buffer;
using testing::support::TempDir;

// Four columns of the store's types with edge values; `rows` rows.
arrow::RecordBatch sample(size_t rows) {
    // Column positions matter beyond this function: expect_same_rows reads columns 0 to 3 as text,
    // uint32, double and boolean, the round-trip test expects column 3 to have no dictionary, and
    // other tests look for the names `name`, `item_number` and `bonus` in error messages.
    arrow::Schema schema{{{"name", Type::Utf8, false},
                          {"item_number", Type::UInt32, false},
                          {"score", Type::Float64, false},
                          {"bonus", Type::Boolean, false}}};
    const std::string texts[] = {"", "Zoë «ü» 日本", "comma, \"quote\"\nnewline", "plain"};
    // 2147483648 and 4294967295 do not fit a signed 32-bit integer, so a reader that took the
    // column for signed would not give them back.
    const uint32_t numbers[] = {0, 4294967295u, 2147483648u, 7};
    const double floats[] = {-1.5, 1e-300, 1.7976931348623157e308, -0.0, NAN, INFINITY};
    std::vector<std::string> name;
    std::vector<uint32_t> number;
    std::vector<double> score;
    std::vector<uint8_t> bonus;
    for (size_t i = 0; i < rows; ++i) {
        // Every third row gets its row number appended, which makes its text unique, while the
        // rest repeat the four base texts. The dictionary therefore grows with the row count: 1000
        // rows hold 334 numbered texts and 4 bare ones. Row 0 is "0", row 3 is "plain3", and the
        // empty text first appears at row 4.
        name.push_back(texts[i % 4] + (i % 3 == 0 ? std::to_string(i) : ""));
        // Every fifth row takes the next edge value and the others their own row number: row 5
        // holds 4294967295, row 10 holds 2147483648, row 15 holds 7 and row 20 starts over with 0.
        number.push_back(i % 5 == 0 ? numbers[(i / 5) % 4] : static_cast<uint32_t>(i));
        // Every seventh row takes the next edge value: -0.0 first comes at row 21, NaN at row 28
        // and infinity at row 35, so a sample needs at least 36 rows to hold them all. The other
        // rows hold eighths, such as 0.125 in row 1, which a double stores exactly.
        score.push_back(i % 7 == 0 ? floats[(i / 7) % 6] : static_cast<double>(i) / 8);
        bonus.push_back(i % 3 == 1 ? 1 : 0);
    }
    // The arrays must stand in the order of the schema's fields and have equal lengths, which the
    // single loop above ensures by pushing one entry to each column per row.
    auto batch =
        arrow::make_batch(schema, {testing::parquet::utf8_array(name), testing::parquet::uint32_array(number),
                                   testing::parquet::float64_array(score), testing::parquet::boolean_array(bonus)});
    return *batch;
}

// Compares two batches' rows, NaN equal to NaN and -0.0 distinct from 0.0.
void expect_same_rows(const std::vector<arrow::RecordBatch>& batches, const arrow::RecordBatch& want) {
    // Counts rows across the batches, while the inner index starts over in each one, so a table
    // cut into several row groups is compared with the one batch it came from.
    size_t row = 0;
    for (const auto& b : batches) {
        // A fatal assertion in a helper returns from the helper alone, and the calling test goes
        // on with its next statement.
        ASSERT_EQ(b.schema, want.schema);
        for (size_t r = 0; r < b.num_rows; ++r, ++row) {
            // Stops before indexing past the end of the expected columns when more rows came back
            // than were written.
            ASSERT_LT(row, want.num_rows);
            EXPECT_EQ(arrow::utf8_values(b.columns[0]).at(r), arrow::utf8_values(want.columns[0]).at(row));
            EXPECT_EQ(arrow::uint32_values(b.columns[1])[r], arrow::uint32_values(want.columns[1])[row]);
            double got = std::get<std::vector<double>>(b.columns[2].values)[r];
            double exp = std::get<std::vector<double>>(want.columns[2].values)[row];
            // The bytes are compared because == would call NaN unequal to itself and -0.0 equal to
            // 0.0.
            EXPECT_TRUE(std::memcmp(&got, &exp, sizeof got) == 0) << row << ": " << got << " vs " << exp;
            EXPECT_EQ(std::get<std::vector<uint8_t>>(b.columns[3].values)[r],
                      std::get<std::vector<uint8_t>>(want.columns[3].values)[row]);
        }
    }
    // The loop passes over whatever batches it is given, so missing rows show up only in this
    // count.
    EXPECT_EQ(row, want.num_rows);
}

// Each case writes a sample to memory, parses it back and checks three things: the number of row
// groups, the rows themselves, and which chunks have a dictionary page.
TEST(ParquetRoundTrip, RowsComeBackInOrderAcrossRowGroupsAndPages) {
    struct Case {
        size_t rows;
        WriterOptions options;
        // Row groups expected in the footer, and so batches read back, since each row group
        // becomes one batch. It is the row count divided by the row group limit, rounded up: 1000
        // rows at 100 a group give 10.
        size_t batches;
    };
    WriterOptions small;
    small.max_row_group_rows = 100;
    // A target this small is filled by eight doubles stored as they are, so a group of 100 rows
    // has to spread over several pages.
    small.data_page_bytes = 64;
    WriterOptions gzip;
    gzip.codec = Codec::Gzip;
    // A dictionary that outgrows its limit part-way: later pages of the chunk fall back to PLAIN.
    WriterOptions fallback;
    // At eight bytes each, 25 distinct scores already take 200 bytes, far fewer than 1000 rows
    // hold. The short pages set on the next line let the change of encoding fall between pages of
    // the same chunk.
    fallback.dictionary_page_bytes = 200;
    fallback.data_page_rows = 7;
    WriterOptions plain;
    plain.dictionary = false;
    const Case cases[] = {{1, {}, 1},     {1000, {}, 1},       {1000, small, 10},
                          {257, gzip, 1}, {1000, fallback, 1}, {300, plain, 1}};
    for (const auto& c : cases) {
        arrow::RecordBatch batch = sample(c.rows);
        auto bytes = write_to_buffer(batch, c.options);
        ASSERT_TRUE(bytes) << bytes.error().message();
        // Parsing works on the bytes in memory, so no file is needed and a failure here concerns
        // the format and not the disk.
        auto reader = parse(*bytes);
        ASSERT_TRUE(reader) << reader.error().message();
        EXPECT_EQ(reader->meta.row_groups.size(), c.batches);
        auto batches = read_batches(*reader);
        ASSERT_TRUE(batches) << batches.error().message();
        EXPECT_EQ(batches->size(), c.batches);
        expect_same_rows(*batches, batch);
        // Every chunk but the boolean one starts with a dictionary page unless told otherwise.
        const auto& columns = reader->meta.row_groups[0].columns;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Index 3 is the boolean column. The fallback case still expects an offset, because
            // its chunks begin with dictionary pages before they change to PLAIN.
            EXPECT_EQ(columns[i].meta_data->dictionary_page_offset.has_value(), c.options.dictionary && i != 3) << i;
        }
    }
}

// Encodes values with the hybrid of repeated runs and bit-packed groups and decodes them again,
// without a file around them, so that a fault in the encoding is not mistaken for one in page
// handling.
TEST(ParquetRoundTrip, HybridEncodingMixesRunsAndPackedGroups) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 100; ++i) {
        // Values 0 to 8 are fives, 9 to 11 are 2, 3 and 4, and value 12 is 12 % 7 = 5, which joins
        // the next nine fives into a run of ten. Runs thus start off the multiples of eight in
        // which packed groups are counted. No value exceeds 6, so three bits hold each.
        values.push_back(i % 13 < 9 ? 5 : i % 7);  // runs of nine fives between short stretches
    }
    // This makes 103 values, twelve groups of eight and seven left over, so the last group is not
    // full.
    values.insert(values.end(), 3, 6);  // an unaligned tail
    // Three bits is the least that holds a 6, eight bits is exactly one byte, and with 17 bits a
    // repeated value takes three whole bytes.
    for (int width : {3, 8, 17}) {
        std::string encoded;
        encode_rle_hybrid(values.data(), values.size(), width, encoded);
        std::vector<uint32_t> back(values.size());
        // The decoder has to be told the count: packed groups are stored in eights, so the padding
        // of the last one cannot be told from values.
        auto used = decode_rle_hybrid(encoded, width, back.size(), back.data());
        ASSERT_TRUE(used) << used.error().message();
        EXPECT_EQ(back, values) << width;
    }
    // A width of zero occurs when a dictionary has a single entry, as each index is then 0 and
    // needs no bits.
    std::string zero_width;
    const std::vector<uint32_t> zeros(20, 0);
    encode_rle_hybrid(zeros.data(), zeros.size(), 0, zero_width);
    // Filled with nines so that a decoder that reports success without writing the zeros is
    // caught.
    std::vector<uint32_t> back(20, 9);
    ASSERT_TRUE(decode_rle_hybrid(zero_width, 0, back.size(), back.data()));
    EXPECT_EQ(back, zeros);
}

// Checks what the footer tells other readers: the creator, the embedded Arrow schema, the
// repetition and logical type of the columns, and the default codec.
TEST(ParquetRoundTrip, FileCarriesTheArrowSchemaSnappyAndRequiredColumns) {
    arrow::RecordBatch batch = sample(10);
    auto bytes = write_to_buffer(batch);
    ASSERT_TRUE(bytes);
    auto reader = parse(*bytes);
    ASSERT_TRUE(reader);
    const FileMetaData& meta = reader->meta;
    EXPECT_EQ(meta.created_by, std::string(kCreatedBy));
    ASSERT_EQ(meta.key_value_metadata.size(), 1u);
    EXPECT_EQ(meta.key_value_metadata[0].key, "ARROW:schema");
    // The Arrow schema is decoded from the key-value entry itself and compared with the batch's
    // schema, independently of the schema the reader works out.
    auto schema = arrow::schema_from_footer_value(*meta.key_value_metadata[0].value);
    ASSERT_TRUE(schema);
    EXPECT_EQ(*schema, batch.schema);
    // Element 0 is the root of the flattened schema tree and not a column, so the columns start at
    // 1.
    for (size_t i = 1; i < meta.schema.size(); ++i) {
        EXPECT_EQ(meta.schema[i].repetition, Repetition::Required);
    }
    // Element 2 is the field `item_number`, one place further than in the Arrow schema because of
    // the root. Without the unsigned mark a reader would take its larger values for negative
    // numbers.
    EXPECT_EQ(meta.schema[2].logical.kind, LogicalType::Kind::Integer);
    EXPECT_FALSE(meta.schema[2].logical.is_signed);
    for (const auto& c : meta.row_groups[0].columns) {
        EXPECT_EQ(c.meta_data->codec, Codec::Snappy);
    }
}

// The exact bytes of a file cut into several row groups and pages, whose dictionaries outgrow their
// limit part way: page headers, statistics and the footer must not change when the code that
// encodes them is reshaped.
TEST(ParquetRoundTrip, WrittenBytesStayTheSame) {
    TempDir dir;
    const fs::path path = dir.path / "pinned.parquet";
    WriterOptions options;
    // 300 rows in groups of at most 128 make three row groups of 128, 128 and 44 rows, so a full
    // and a short group are both covered.
    options.max_row_group_rows = 128;
    options.data_page_rows = 50;
    options.dictionary_page_bytes = 64;
    ASSERT_TRUE(write_file(path, sample(300), options));
    const std::string bytes = testing::support::slurp(path);
    // The hash covers whatever ends up in the file, so it also changes when sample() yields other
    // values, when the creator text in the footer changes or when the compressor gives other
    // bytes. A mismatch does not say where the files differ; the size printed with it at least
    // shows whether the length changed.
    EXPECT_EQ(util::hash::hex(util::hash::sha256(bytes)),
              "6e0c8da73bbc2138b23ee15cfd980219d37e75669aed311714bfc492956f61db")
        << bytes.size() << " bytes";
}

// Columns made one at a time, when each chunk is written, give the bytes of the batch of the same
// rows, across row groups and pages, a text column given as arrays or as indexed texts (in any
// order of the distinct texts, the dictionary within its limit or outgrowing it); a column that
// does not fit the schema, or a source that fails, fails the write and nothing is written.
TEST(ParquetRoundTrip, ColumnsMadeOnDemandWriteTheBatchsBytes) {
    const arrow::RecordBatch batch = sample(3000);
    const auto slice = [&](size_t c, size_t begin, size_t end) {
        return testing::parquet::slice(batch.columns[c], begin, end);
    };
    // Turns rows [begin, end) of the text column into a list of distinct texts and one index per
    // row. The indices refer to this list alone and count from 0 for each range asked for.
    const auto indexed = [&](size_t begin, size_t end, bool descending) {
        const auto& from = std::get<arrow::BinaryValues<int32_t>>(batch.columns[0].values);
        // The map keeps the texts sorted, so the numbering in the next loop is ascending whatever
        // order the rows come in. The zeros stored first are placeholders until then.
        std::map<std::string, uint32_t> distinct;
        for (size_t row = begin; row < end; ++row) {
            distinct.emplace(from.at(row), 0);
        }
        IndexedTexts out;
        for (auto& [text, index] : distinct) {
            index = static_cast<uint32_t>(out.texts.size());
            out.texts.push_back(text);
        }
        // Reversing the list moves each text, so the indices must be turned round with it: of four
        // texts, index 0 becomes 3 and index 1 becomes 2. Doing one without the other would name
        // the wrong texts.
        if (descending) {
            std::ranges::reverse(out.texts);
            for (auto& entry : distinct) {
                entry.second = static_cast<uint32_t>(out.texts.size()) - 1 - entry.second;
            }
        }
        for (size_t row = begin; row < end; ++row) {
            out.rows.push_back(distinct.at(std::string(from.at(row))));
        }
        return out;
    };
    WriterOptions small;
    // 3000 rows then fall into groups that begin at rows 0, 1100 and 2200, the last with 800 rows.
    small.max_row_group_rows = 1100;
    small.data_page_rows = 300;
    WriterOptions tight = small;
    tight.dictionary_page_bytes = 200;  // the dictionary outgrows its limit: PLAIN pages follow
    const std::pair<WriterOptions, bool> cases[] = {{WriterOptions{}, false}, {small, false}, {tight, false},
                                                    {WriterOptions{}, true},  {small, true},  {tight, true}};
    for (const auto& [options, by_index] : cases) {
        TempDir dir;
        const fs::path path = dir.path / "columns.parquet";
        auto writer = open_writer(path, batch.schema, options);
        ASSERT_TRUE(writer);
        // Column and first row of each request, to check below that the source is not asked twice
        // for the same chunk.
        std::vector<std::pair<size_t, size_t>> asked;
        ASSERT_TRUE(
            write_columns(*writer, batch.num_rows, [&](size_t c, size_t begin, size_t end) -> Result<ColumnValues> {
                asked.emplace_back(c, begin);
                // Only the text column is given as indexed texts here; the other three are handed
                // over as array slices in both kinds of case.
                if (by_index && c == 0) {
                    return indexed(begin, end, begin % 2 == 0);
                }
                return slice(c, begin, end);
            }));
        ASSERT_TRUE(finish(*writer));
        // Comparing whole files covers the dictionary order, page cuts and statistics too, which a
        // comparison of the decoded rows would not show.
        EXPECT_EQ(testing::support::slurp(path), *write_to_buffer(batch, options)) << by_index;
        // One request per column and row group: 4 columns times 3 groups make 12 for the small
        // limits, and 4 when the 3000 rows fit one group.
        EXPECT_EQ(asked.size(), batch.columns.size() * (options.max_row_group_rows < 3000 ? 3 : 1));
    }

    TempDir dir;
    const fs::path path = dir.path / "bad.parquet";
    // Runs a ten-row write that has to fail and returns its message. The writer is dropped without
    // finish, and a write that wrongly succeeds gives an empty text, which fails the comparison at
    // the call as well.
    const auto refused = [&](const ColumnSource& source) {
        auto writer = open_writer(path, batch.schema).value();  // a failure ends the test here
        auto written = write_columns(writer, 10, source);
        EXPECT_FALSE(written);
        return written ? std::string() : written.error().message();
    };
    EXPECT_NE(refused([&](size_t c, size_t begin, size_t end) -> Result<ColumnValues> {
                  // Gives the number column the slice of the text column, which has the right
                  // length but the wrong type.
                  return slice(c == 1 ? 0 : c, begin, end);
              }).find("column `item_number` does not match the rows"),
              std::string::npos);
    EXPECT_NE(refused([&](size_t c, size_t begin, size_t end) -> Result<ColumnValues> {
                  if (c == 0) {
                      // The list has one text, so 0 is the only valid index, and the number of
                      // rows is right. The refusal can come only from checking the indices against
                      // the list.
                      return IndexedTexts{{"a"}, std::vector<uint32_t>(end - begin, 1)};  // no text 1
                  }
                  return slice(c, begin, end);
              }).find("column `name` does not match the rows"),
              std::string::npos);
    EXPECT_NE(refused([&](size_t c, size_t begin, size_t end) -> Result<ColumnValues> {
                  if (c == 1) {
                      return indexed(begin, end, false);  // texts for a number column
                  }
                  return slice(c, begin, end);
              }).find("column `item_number` does not match the rows"),
              std::string::npos);
    // An error of the source itself is passed on with the path put before it, and is not turned
    // into a message about a column that does not match.
    EXPECT_EQ(refused([&](size_t, size_t, size_t) -> Result<ColumnValues> { return fail(Error::other("no values")); }),
              "cannot write " + path.string() + ": no values");
    // The refused writers above shared this path and none was finished, so no file may stand
    // there, not even an empty one.
    EXPECT_FALSE(fs::exists(path));
}

// Columns filled by index give the bytes of the batch too: texts and numbers as distinct values
// (each listed twice, in another order than met, so that equal values stand under two indices;
// -0.0, NaN and infinities among the numbers) with the rows' indices, across row groups, pages and
// a dictionary outgrowing its limit. Each fill gets the values made for the column before; values
// by index that do not fit the schema fail the write.
TEST(ParquetRoundTrip, ColumnsFilledByIndexWriteTheBatchsBytes) {
    const arrow::RecordBatch batch = sample(3000);
    // Builds the values of one column for rows [begin, end): a plain array for booleans, indexed
    // texts for texts and indexed values for numbers. The duplicates and the unusual order are
    // deliberate: the writer has to merge equal entries and order its dictionary by the rows to
    // match the batch's bytes.
    const auto by_index = [&](size_t c, size_t begin, size_t end) -> ColumnValues {
        return std::visit(
            [&](const auto& from) -> ColumnValues {
                using V = std::decay_t<decltype(from)>;
                if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
                    arrow::Array flags = arrow::make_array(Type::Boolean);
                    auto& into = std::get<V>(flags.values);
                    into.assign(from.begin() + static_cast<ptrdiff_t>(begin),
                                from.begin() + static_cast<ptrdiff_t>(end));
                    return flags;
                } else {
                    // Each distinct value by its bytes, in the order met.
                    const auto bytes_of = [&](size_t row) {
                        // Text columns are recognised by their `offsets` member, which the plain
                        // vectors of numbers do not have.
                        if constexpr (requires { from.offsets; }) {
                            return std::string(from.at(row));
                        } else {
                            // Keying numbers by their bytes keeps -0.0 and 0.0 apart and lets NaN
                            // match itself. A map keyed by the doubles would merge the zeros, and
                            // NaN would break its ordering.
                            return std::string(reinterpret_cast<const char*>(&from[row]), sizeof(from[row]));
                        }
                    };
                    std::map<std::string, uint32_t> met;
                    std::vector<size_t> first_rows;
                    std::vector<uint32_t> order;
                    for (size_t row = begin; row < end; ++row) {
                        // The index offered is the number of values met so far, so a new value
                        // gets the next free one and a known value keeps its own. The row must be
                        // added to first_rows right after, or the next new value would get the
                        // same index.
                        auto [it, fresh] = met.try_emplace(bytes_of(row), static_cast<uint32_t>(first_rows.size()));
                        if (fresh) {
                            first_rows.push_back(row);
                        }
                        order.push_back(it->second);
                    }
                    // Value j stands at 2 (n - 1 - j) and the place after it; rows name either.
                    const size_t n = first_rows.size();
                    std::vector<uint32_t> rows;
                    for (size_t k = 0; k < order.size(); ++k) {
                        // With three distinct values met in the order 0, 0, 1, 2, the rows get the
                        // indices 4, 5, 2 and 1: value 0 stands at 4 and 5, value 1 at 2 and 3,
                        // value 2 at 0 and 1. Odd rows take the second copy, so equal rows can
                        // carry different indices.
                        rows.push_back(static_cast<uint32_t>(2 * (n - 1 - order[k]) + k % 2));
                    }
                    if constexpr (requires { from.offsets; }) {
                        IndexedTexts texts;
                        // Counts from n - 1 down to 0, testing before the decrement so that the
                        // unsigned index does not wrap within the loop. The value met last is
                        // placed first, as the index formula above expects.
                        for (size_t j = n; j-- > 0;) {
                            texts.texts.insert(texts.texts.end(), 2, std::string(from.at(first_rows[j])));
                        }
                        texts.rows = std::move(rows);
                        return texts;
                    } else {
                        // The array takes its type from the column, since the writer refuses
                        // values whose type differs from the schema's.
                        IndexedValues numbers{arrow::make_array(batch.columns[c].type), std::move(rows)};
                        auto& into = std::get<V>(numbers.values.values);
                        for (size_t j = n; j-- > 0;) {
                            into.insert(into.end(), 2, from[first_rows[j]]);
                        }
                        return numbers;
                    }
                }
            },
            batch.columns[c].values);
    };
    WriterOptions small;
    small.max_row_group_rows = 1100;
    small.data_page_rows = 300;
    WriterOptions tight = small;
    tight.dictionary_page_bytes = 200;
    for (const WriterOptions& options : {WriterOptions{}, small, tight}) {
        TempDir dir;
        const fs::path path = dir.path / "filled.parquet";
        auto writer = open_writer(path, batch.schema, options);
        ASSERT_TRUE(writer);
        std::vector<size_t> handed;  // the kind of values each fill was handed
        ASSERT_TRUE(write_columns(*writer, batch.num_rows,
                                  [&](size_t c, size_t begin, size_t end, ColumnValues& values) -> Status {
                                      // The kind has to be noted before the next line overwrites
                                      // what was handed in.
                                      handed.push_back(values.index());
                                      values = by_index(c, begin, end);
                                      return {};
                                  }));
        ASSERT_TRUE(finish(*writer));
        EXPECT_EQ(testing::support::slurp(path), *write_to_buffer(batch, options));
        // Makes sure four entries exist before the iterators below reach that far.
        ASSERT_GE(handed.size(), 4u);
        EXPECT_EQ(handed[0], 0u);  // an empty array
        // Each fill sees what the column before it left: item_number gets the texts made for name
        // (kind 1), score gets the numbers of item_number (kind 2), and bonus gets those of score
        // (kind 2).
        EXPECT_EQ(std::vector<size_t>(handed.begin() + 1, handed.begin() + 4), (std::vector<size_t>{1, 2, 2}));
    }

    TempDir dir;
    const fs::path path = dir.path / "bad.parquet";
    // Writes three rows in which column `bad` gets the given values and the other columns get
    // proper ones, so the message can only be about that column.
    const auto refused = [&](size_t bad, ColumnValues values) {
        auto writer = open_writer(path, batch.schema).value();  // a failure ends the test here
        auto written = write_columns(writer, 3, [&](size_t c, size_t begin, size_t end, ColumnValues& out) -> Status {
            out = c == bad ? values : by_index(c, begin, end);
            return {};
        });
        EXPECT_FALSE(fs::exists(path));
        return written ? std::string() : written.error().message();
    };
    const std::string number_refused = "column `item_number` does not match the rows";
    EXPECT_NE(refused(1, IndexedValues{testing::parquet::uint32_array({1, 2}), {0, 1, 2}}).find(number_refused),
              std::string::npos);  // no value 2
    EXPECT_NE(refused(1, IndexedValues{testing::parquet::float64_array({1.0}), {0, 0, 0}}).find(number_refused),
              std::string::npos);  // doubles for a number column
    EXPECT_NE(refused(1, IndexedValues{testing::parquet::uint32_array({1}), {0, 0}}).find(number_refused),
              std::string::npos);  // too few rows
    EXPECT_NE(refused(3, IndexedValues{testing::parquet::boolean_array({1}), {0, 0, 0}})
                  .find("column `bonus` does not match the rows"),
              std::string::npos);  // flags are written as arrays
    EXPECT_NE(refused(0, IndexedValues{testing::parquet::utf8_array({"a"}), {0, 0, 0}})
                  .find("column `name` does not match the rows"),
              std::string::npos);  // texts are written as indexed texts
}

// With no row group in the file, the schema has to come from the footer alone. Reading succeeds
// and gives an empty list, not one batch without rows.
TEST(ParquetRoundTrip, EmptyTableIsAValidFileWithNoBatches) {
    TempDir dir;
    fs::path path = dir.path / "empty.parquet";
    arrow::RecordBatch batch = sample(0);
    ASSERT_TRUE(write_file(path, batch));
    auto reader = open_file(path);
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_EQ(reader->schema, batch.schema);
    EXPECT_TRUE(reader->meta.row_groups.empty());
    auto batches = read_batches(*reader);
    ASSERT_TRUE(batches);
    EXPECT_TRUE(batches->empty());
}

// Covers refusals at each stage: a nullable field when the writer is opened, an unwritable path at
// finish, a batch of another schema when it is written, and a second finish.
TEST(ParquetRoundTrip, WriterRefusesWhatItCannotStore) {
    TempDir dir;
    arrow::Schema nullable{{{"x", Type::Utf8, true}}};
    auto opened = open_writer(dir.path / "n.parquet", nullable);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "cannot open " + (dir.path / "n.parquet").string() +
                                            " for Parquet: field `x` is nullable; this writer "
                                            "stores only non-nullable fields");

    // The disk is first touched by finish: a path under a plain file is refused there.
    testing::support::put(dir / "plain", "not a directory");
    auto blocked = open_writer(dir / "plain" / "f.parquet", sample(1).schema);
    ASSERT_TRUE(blocked);
    // Opening and writing succeed although the path cannot exist, since the encoded data stays in
    // memory until finish.
    ASSERT_TRUE(write_batch(*blocked, sample(1)));
    auto unwritable = finish(*blocked);
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().is<Error::ReadWrite>());

    auto writer = open_writer(dir.path / "w.parquet", sample(1).schema);
    ASSERT_TRUE(writer);
    arrow::RecordBatch other =
        *arrow::make_batch(arrow::Schema{{{"y", Type::Boolean, false}}}, {testing::parquet::boolean_array({1})});
    auto written = write_batch(*writer, other);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find("cannot write "), std::string::npos);
    // The refused batch leaves the writer usable, so finishing still works. After that the writer
    // is spent, and a second finish must fail.
    ASSERT_TRUE(finish(*writer));
    EXPECT_FALSE(finish(*writer));
}

// Two batches of 30 rows stay two row groups, although both would fit one: each write_batch call
// starts a group of its own.
TEST(ParquetRoundTrip, SeveralBatchesAppendRowGroups) {
    TempDir dir;
    fs::path path = dir.path / "multi.parquet";
    arrow::RecordBatch batch = sample(30);
    auto writer = open_writer(path, batch.schema);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_batch(*writer, batch));
    ASSERT_TRUE(write_batch(*writer, batch));
    ASSERT_TRUE(finish(*writer));
    auto batches = read_file(path);
    ASSERT_TRUE(batches) << batches.error().message();
    ASSERT_EQ(batches->size(), 2u);
    // Looks at the second batch, whose offsets are the ones that would go wrong if positions were
    // counted from the start of the batch and not of the file.
    expect_same_rows({(*batches)[1]}, batch);
}

// A file already at the path must keep its bytes through refused writes and is replaced only when
// finish succeeds.
TEST(ParquetRoundTrip, FailedWriteLeavesTheOldFileIntact) {
    TempDir dir;
    fs::path path = dir / "store.parquet";
    ASSERT_TRUE(write_file(path, sample(4)));
    const std::string old = testing::support::slurp(path);

    // A batch that cannot be stored, by the one-shot writer.
    arrow::Schema nullable{{{"x", Type::Utf8, true}}};
    // The batch itself is valid Arrow data, as the check below confirms, so the refusal comes from
    // the Parquet writer.
    auto batch = arrow::make_batch(nullable, {testing::parquet::utf8_array({"a"})});
    ASSERT_TRUE(batch);
    EXPECT_FALSE(write_file(path, *batch));
    EXPECT_EQ(testing::support::slurp(path), old);

    // A batch refused half-way by the streaming writer, which is then dropped unfinished.
    auto writer = open_writer(path, sample(1).schema);
    ASSERT_TRUE(writer);
    // These seven rows are accepted before the bad batch arrives, so the writer already holds data
    // when the next write fails.
    ASSERT_TRUE(write_batch(*writer, sample(7)));
    arrow::RecordBatch other =
        *arrow::make_batch(arrow::Schema{{{"y", Type::Boolean, false}}}, {testing::parquet::boolean_array({1})});
    EXPECT_FALSE(write_batch(*writer, other));
    EXPECT_EQ(testing::support::slurp(path), old);

    // Finishing writes the new file whole.
    ASSERT_TRUE(finish(*writer));
    auto batches = read_file(path);
    ASSERT_TRUE(batches) << batches.error().message();
    ASSERT_EQ(batches->size(), 1u);
    expect_same_rows(*batches, sample(7));
    // The directory may hold nothing but the store file, so a temporary file left over by a
    // refused or finished write would be noticed.
    EXPECT_EQ(std::vector<std::string>{"store.parquet"}, [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }());
}

// ---- files of other writers ----

std::vector<fs::path> fixtures() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(fs::path(QB_SOURCE_DIR) / "tests/fixtures/parquet")) {
        if (entry.path().extension() == ".parquet") {
            out.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order. The damage tests draw from a seeded generator file
    // after file, so without sorting the same seed would damage different bytes on another
    // machine.
    std::sort(out.begin(), out.end());
    return out;
}

// Turns one slot of an array into JSON, the common form in which tests compare columns of
// different types and the expected files of the fixtures.
nlohmann::json entry_json(const arrow::Array& a, size_t i) {
    // The null mark has to be checked first, because a null slot still holds an ordinary default
    // value such as 0 or an empty text.
    if (a.is_null(i)) {
        return nullptr;
    }
    return std::visit(
        [&](const auto& v) -> nlohmann::json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
                return v[i] != 0;
            } else if constexpr (std::is_same_v<V, arrow::BinaryValues<int32_t>> ||
                                 std::is_same_v<V, arrow::BinaryValues<int64_t>>) {
                return std::string(v.at(i));
            } else if constexpr (std::is_same_v<V, std::vector<double>> || std::is_same_v<V, std::vector<float>>) {
                // Widening a float to double is exact, so both column types yield the same kind of
                // JSON number.
                return static_cast<double>(v[i]);
            } else {
                return v[i];
            }
        },
        a.values);
}

// Each fixture has a JSON file of the same base name with the expected rows as an array of
// objects. The rows of all batches are joined into one such array, so the way a writer cut its row
// groups does not matter.
TEST(ParquetForeignFiles, FixturesReadAsTheirWritersReadThem) {
    auto files = fixtures();
    // An empty or misplaced fixture directory would otherwise let the loop below pass without
    // checking anything.
    ASSERT_GE(files.size(), 8u);
    for (const auto& path : files) {
        fs::path json_path = path;
        json_path.replace_extension(".json");
        std::ifstream in(json_path);
        nlohmann::json expected = nlohmann::json::parse(in);
        auto batches = read_file(path);
        ASSERT_TRUE(batches) << path << ": " << batches.error().message();
        nlohmann::json got = nlohmann::json::array();
        for (const auto& b : *batches) {
            for (size_t r = 0; r < b.num_rows; ++r) {
                nlohmann::json row = nlohmann::json::object();
                for (size_t c = 0; c < b.columns.size(); ++c) {
                    row[b.schema.fields[c].name] = entry_json(b.columns[c], r);
                }
                got.push_back(row);
            }
        }
        EXPECT_EQ(got, expected) << path;
        ASSERT_FALSE(batches->empty());
        const auto& schema = (*batches)[0].schema;
        // JSON numbers do not show how wide or signed a column is, so the types of three columns
        // are checked separately. This fixes the position of those columns in each fixture.
        EXPECT_EQ(schema.fields[0].type, Type::UInt32) << path;
        EXPECT_EQ(schema.fields[3].type, Type::Utf8) << path;
        EXPECT_EQ(schema.fields[4].type, Type::Int64) << path;
    }
}

// Parquet stores no value for a null, so the decoder has to leave a gap filled with the default.
// Code that reads the values without looking at the null marks then gets 0 or an empty text and
// not a neighbour's value.
TEST(ParquetForeignFiles, NullsReadAsTheSlotDefault) {
    auto batches = read_file(fs::path(QB_SOURCE_DIR) / "tests/fixtures/parquet/duckdb-v1-snappy-dict.parquet");
    ASSERT_TRUE(batches);
    const arrow::RecordBatch& b = (*batches)[0];
    const arrow::Array* opt_name = b.column("opt_name");
    const arrow::Array* opt_num = b.column("opt_num");
    ASSERT_TRUE(opt_name && opt_num);
    EXPECT_TRUE(b.schema.fields[*b.schema.index_of("opt_name")].nullable);
    ASSERT_TRUE(opt_name->is_null(1));
    EXPECT_EQ(arrow::utf8_values(*opt_name).at(1), "");
    ASSERT_TRUE(opt_num->is_null(2));
    EXPECT_EQ(std::get<std::vector<int32_t>>(opt_num->values)[2], 0);
    // A value before the null, to show that the stored values still land in their own rows.
    EXPECT_EQ(std::get<std::vector<int32_t>>(opt_num->values)[0], -50);
}

// ---- damaged and hostile files ----

TEST(ParquetDamage, OpeningReportsThePathAndTheReason) {
    TempDir dir;
    fs::path text = dir.path / "notes.parquet";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is opened. It is long enough for the magic to be the reason for the refusal, not
    // the size.
    std::ofstream(text) << "just some text, long enough to have a footer\n";
    auto opened = open_file(text);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "cannot read " + text.string() +
                                            " as Parquet: the file does not begin and end with the Parquet magic PAR1");

    // A file that cannot be opened is reported as a read error, a different kind from a file with
    // the wrong contents.
    auto missing = open_file(dir.path / "missing.parquet");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<Error::ReadWrite>());

    // LZO chunks are refused when the batch is read.
    auto bytes = write_to_buffer(sample(5));
    ASSERT_TRUE(bytes);
    auto reader = parse(*bytes);
    ASSERT_TRUE(reader);
    for (auto& c : reader->meta.row_groups[0].columns) {
        // Changes the codec in the parsed footer only. The pages still hold Snappy data, so the
        // expected message shows that the codec is judged by the footer.
        c.meta_data->codec = Codec::Lzo;
    }
    // The reader was parsed from memory, so it is given a path here for the message to name.
    reader->path = dir.path / "lzo.parquet";
    auto batches = read_batches(*reader);
    ASSERT_FALSE(batches);
    EXPECT_EQ(
        batches.error().message().rfind("cannot read " + reader->path.string() + ": column `name`: the LZO codec", 0),
        0u)
        << batches.error().message();
}

// Every truncation and a spread of byte changes either read or fail; none may crash, hang or
// allocate without bound (the sanitizer build checks the memory side).
TEST(ParquetDamage, DamagedFilesFailCleanly) {
    std::vector<std::string> files;
    WriterOptions small;
    small.max_row_group_rows = 7;
    small.data_page_bytes = 16;
    files.push_back(*write_to_buffer(sample(20), small));
    for (const auto& path : fixtures()) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ReadOptions options;
    options.max_decoded_bytes = 64 << 20;
    options.max_page_bytes = 16 << 20;
    // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(12345);
    size_t failures = 0;
    for (const std::string& file : files) {
        // The step grows with the file and keeps the cuts to about 200: a file of 10000 bytes is
        // cut at every 51st byte, 197 times. Short files are cut at each length.
        for (size_t n = 0; n < file.size(); n += 1 + file.size() / 200) {
            auto r = parse(file.substr(0, n), options);
            failures += r ? 0 : 1;
        }
        for (int k = 0; k < 300; ++k) {
            std::string copy = file;
            size_t at = rng() % copy.size();
            // The new byte can equal the old one or fall where no check notices it, so a copy that
            // still reads is not an error. The test counts failures but does not require one per
            // copy.
            copy[at] = static_cast<char>(rng());
            auto r = parse(copy, options);
            if (r) {
                // A footer that parses can still describe pages that do not decode, so the batches
                // have to be read as well.
                auto batches = read_batches(*r);
                failures += batches ? 0 : 1;
            } else {
                ++failures;
            }
        }
    }
    EXPECT_GT(failures, 0u);
}

// Reading page by page sees the values of the whole file read as batches and fails exactly where
// and as that read fails, whether it hands on every column's values, none, or dictionary pages as
// indices: on whole and damaged files, and on footers whose schema the decoded chunks do not satisfy.
TEST(ParquetDamage, PageByPageReadsAndFailsAsTheBatchesDo) {
    std::vector<std::string> files;
    WriterOptions small;
    small.max_row_group_rows = 7;
    small.data_page_bytes = 16;
    files.push_back(*write_to_buffer(sample(20), small));
    // Many small pages: what the whole file holds, not one page's work space, sets its budget.
    files.push_back(*write_to_buffer(sample(3000), small));
    for (const auto& path : fixtures()) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<FileReader> readers;
    std::mt19937 rng(777);
    for (const std::string& file : files) {
        if (auto whole = parse(file)) {
            // Stores a copy of the undamaged reader; the two variants that follow start from it
            // and alter just the schema, leaving the footer and pages as they were.
            readers.push_back(*whole);
            // Columns that may hold no null, and a column of a type no array holds.
            FileReader strict = *whole;
            for (arrow::Field& field : strict.schema.fields) {
                field.nullable = false;
            }
            readers.push_back(strict);
            FileReader unsupported = *whole;
            unsupported.schema.fields.back().type = Type::Unsupported;
            readers.push_back(unsupported);
        }
        for (int k = 0; k < 100; ++k) {
            std::string copy = file;
            // The right side of an assignment is evaluated first, so the new byte is drawn before
            // its position. Swapping the two draws would change the damage this seed produces.
            copy[rng() % copy.size()] = static_cast<char>(rng());
            if (auto damaged = parse(copy)) {
                readers.push_back(std::move(*damaged));
            }
        }
    }
    size_t read = 0;
    size_t failed = 0;
    for (FileReader& reader : readers) {
        // The error messages contain the path, and they are compared as whole texts below.
        reader.path = "f.parquet";
        reader.options.max_decoded_bytes = 64 << 20;
        const size_t columns = reader.columns.size();
        std::vector<nlohmann::json> chunked(columns, nlohmann::json::array());
        // The mask asks for the values of each column. Pages of a column arrive in order, so
        // appending them gives the column of the whole file.
        const Status status =
            for_each_page(reader, std::vector<bool>(columns, true), [&](size_t, size_t c, const arrow::Array& values) {
                for (size_t i = 0; i < values.length(); ++i) {
                    chunked[c].push_back(entry_json(values, i));
                }
            });
        // The empty mask asks for no column, so the handler must not run. The pages still have to
        // be checked, or damage in them would go unreported and this status would differ from the
        // others.
        const Status unseen = for_each_page(reader, {}, [](size_t, size_t, const arrow::Array&) { ADD_FAILURE(); });
        // Dictionary pages as indices: the same values, the same failures.
        std::vector<nlohmann::json> indexed(columns, nlohmann::json::array());
        PageHandlers handlers;
        handlers.values = [&](size_t, size_t c, const arrow::Array& values) {
            for (size_t i = 0; i < values.length(); ++i) {
                indexed[c].push_back(entry_json(values, i));
            }
        };
        // Only texts are added here, never a null, so for the comparison below to hold, a page
        // with nulls has to arrive through the values handler.
        handlers.text_indices = [&](size_t, size_t c, const TextIndices& page) {
            for (const uint32_t index : page.indices) {
                indexed[c].push_back(std::string(page.dictionary[index]));
            }
        };
        // The dictionary is an array of the column's own type, so entry_json turns its entries
        // into the same JSON as plain values.
        handlers.value_indices = [&](size_t, size_t c, const ValueIndices& page) {
            for (const uint32_t index : page.indices) {
                indexed[c].push_back(entry_json(page.dictionary, index));
            }
        };
        const Status by_index = for_each_page(reader, std::vector<bool>(columns, true), handlers);
        auto batches = read_batches(reader);
        // If the two disagree, exactly one of them holds an error, and the message shown is taken
        // from that one.
        ASSERT_EQ(status.has_value(), batches.has_value()) << (status ? batches.error() : status.error()).message();
        ASSERT_EQ(unseen.has_value(), batches.has_value());
        ASSERT_EQ(by_index.has_value(), batches.has_value());
        if (!batches) {
            // Equal messages show that the ways of reading stop at the same fault, not merely that
            // each of them fails.
            EXPECT_EQ(status.error().message(), batches.error().message());
            EXPECT_EQ(unseen.error().message(), batches.error().message());
            EXPECT_EQ(by_index.error().message(), batches.error().message());
            ++failed;
            continue;
        }
        std::vector<nlohmann::json> whole(columns, nlohmann::json::array());
        for (const arrow::RecordBatch& batch : *batches) {
            for (size_t c = 0; c < columns; ++c) {
                for (size_t i = 0; i < batch.num_rows; ++i) {
                    whole[c].push_back(entry_json(batch.columns[c], i));
                }
            }
        }
        for (size_t c = 0; c < columns; ++c) {
            // As texts: NaN is not equal to itself, and damage may leave bytes that are not UTF-8.
            constexpr auto replace = nlohmann::json::error_handler_t::replace;
            // The arguments ask for compact output with invalid UTF-8 replaced, where the default
            // would throw. NaN is written as null on both sides.
            EXPECT_EQ(chunked[c].dump(-1, ' ', false, replace), whole[c].dump(-1, ' ', false, replace));
            EXPECT_EQ(indexed[c].dump(-1, ' ', false, replace), whole[c].dump(-1, ' ', false, replace));
        }
        ++read;
    }
    // An undamaged file accounts for at most one read, and its variant with the unsupported column
    // for one failure. Exceeding the number of files both times means that the other variants or
    // damaged copies also ended both ways.
    EXPECT_GT(read, files.size());
    EXPECT_GT(failed, files.size());

    // Both charge the same memory budget: the smallest budget that reads a file whole reads it page
    // by page, and one byte less fails both ways alike.
    for (const std::string& file : files) {
        for (const int way : {0, 1, 2}) {  // handed on as values, as indices, or not at all
            const auto page_by_page = [&](const FileReader& reader) {
                PageHandlers handlers;
                handlers.values = [](size_t, size_t, const arrow::Array&) {};
                if (way == 1) {
                    handlers.text_indices = [](size_t, size_t, const TextIndices&) {};
                    handlers.value_indices = [](size_t, size_t, const ValueIndices&) {};
                }
                // The third way passes a mask of false values, so no handler is called, yet the
                // budget must be charged as if the values were handed on.
                return for_each_page(reader, std::vector<bool>(reader.columns.size(), way != 2), handlers);
            };
            FileReader reader = *parse(file);
            uint64_t low = 0;  // too small
            uint64_t high = 64 << 20;
            // Halves the gap while keeping two facts true: `low` is too small and `high` is
            // enough. The gap starts at 2 to the 26th, so 26 rounds leave the two one byte apart,
            // with `high` as the smallest budget that works.
            while (high - low > 1) {
                // The midpoint replaces `high` if the file reads with it and `low` if not: when
                // 33554432 bytes suffice, the search goes on below that.
                reader.options.max_decoded_bytes = low + (high - low) / 2;
                (read_batches(reader) ? high : low) = reader.options.max_decoded_bytes;
            }
            reader.options.max_decoded_bytes = high;
            EXPECT_TRUE(page_by_page(reader));
            // One byte under the smallest sufficient budget, so charging a single byte less than
            // read_batches does would make this read succeed.
            reader.options.max_decoded_bytes = low;
            const Status status = page_by_page(reader);
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().message(), read_batches(reader).error().message());
        }
    }
}

TEST(ParquetDamage, HugeClaimsAreRefusedBeforeAllocating) {
    // A row group that claims a billion rows of an RLE-encoded boolean column.
    auto bytes = write_to_buffer(sample(3));
    ASSERT_TRUE(bytes);
    auto reader = parse(*bytes);
    ASSERT_TRUE(reader);
    reader->options.max_decoded_bytes = 1 << 20;
    // Only the row count in the footer is changed. At eight bytes a row the score column alone
    // would need 8 GB, far over the 1 MiB budget, so the claim must not be used to size a buffer.
    reader->meta.row_groups[0].num_rows = 1000000000;
    auto batches = read_batches(*reader);
    ASSERT_FALSE(batches);  // the pages hold 3 values, not a billion

    // A budget too small for the file itself.
    reader = parse(*write_to_buffer(sample(5000)));
    ASSERT_TRUE(reader);
    reader->options.max_decoded_bytes = 10000;
    auto small = read_batches(*reader);
    ASSERT_FALSE(small);
    // The wording shows that the budget stopped the read and not some other fault.
    EXPECT_NE(small.error().message().find("bytes of memory to decode"), std::string::npos);
}

}  // namespace
}  // namespace quillbrook::platform::parquet
