// Tests of CSV store files: the written layout, reading back, and the messages of bad files.
#include "data/store_csv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <expected>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "data/store_columns.h"
#include "testing/responses.h"
#include "testing/store.h"
#include "testing/support.h"
#include "util/num.h"

namespace quillbrook::data::store_csv {
namespace {

using responses::Response;
using testing::store::FlatResponse;
using testing::store::float_text;
using testing::store::to_text;

// A CSV store file's text read as the store reads its files (read_table), as whole responses; the
// file stands at `name` in a folder of its own, which failures leave out of their message.
std::expected<responses::ResponseSet, std::string> parse(const std::filesystem::path& name, std::string_view text) {
    testing::support::TempDir dir("store-csv");
    // `name` may hold a folder of its own, as "d/x.csv" does, so its parent is created before the
    // file is put there.
    std::filesystem::create_directories((dir.path / name).parent_path());
    testing::support::put(dir.path / name, text);
    auto table = read_table(dir.path / name);
    if (!table) {
        std::string message = table.error().message();
        const std::string folder = dir.path.string() + "/";
        // Each pass erases one occurrence of the temporary folder and its trailing slash, so a
        // message about /tmp-folder/x.csv starts with "x.csv" and the tests can compare whole
        // messages although the folder's path isn't fixed.
        for (size_t at = message.find(folder); at != std::string::npos; at = message.find(folder)) {
            message.erase(at, folder.size());
        }
        return std::unexpected(std::move(message));
    }
    return testing::responses::set_of(*table);
}

// The 25 column names in written order. The line is 243 bytes long, so with its line feed the
// first record starts at byte 244, the offset the error messages below expect; a changed column
// name or a new column moves that offset.
constexpr std::string_view kHeader =
    "administration_id,course,term,assessment_id,date,form,student_key,sid,email,section,item_number,item_ref,"
    "item_version,selected,eliminated,correct,credit,points_possible,score,response_time_seconds,level,"
    "learning_objectives,topics,bonus,dropped";

// A response whose text forces quoting in two places: `section` holds double quotes, and the two
// `selected` answers are joined by a comma in one field. The fields not set here show how defaults
// are written.
Response sample() {
    Response r;
    r.administration_id = "ECON 101/Fall 2025/m1";
    r.course = "ECON 101";
    r.term = "Fall 2025";
    r.assessment_id = "m1";
    r.student_key = "s-1";
    r.section = "say \"hi\"";
    r.item_number = 3;
    r.selected = {"A", "C"};
    r.credit = 1.0;
    r.points_possible = 2.0;
    r.score = 2.0;
    return r;
}

TEST(StoreCsv, WritesTheHeaderAndQuotesOnlyWhereNeeded) {
    const std::string text = to_text({FlatResponse::from_response(sample())});
    // Inner quotes are doubled inside the quoted field, while "ECON 101/Fall 2025/m1" stays bare
    // since spaces and slashes need no quoting. An unset text or optional value leaves its field
    // empty, but `item_version` and `level` still write 0.
    EXPECT_EQ(text, std::string(kHeader) +
                        "\nECON 101/Fall 2025/m1,ECON 101,Fall 2025,m1,,,s-1,,,\"say \"\"hi\"\"\",3,,0,\"A,C\",,,1.0,"
                        "2.0,2.0,,0,,,false,false\n");
    // With no responses the text is wholly empty: not even the header line is expected.
    EXPECT_EQ(to_text({}), "");
}

TEST(StoreCsv, FloatSpellings) {
    // The pairs sit on both sides of the switch to exponent form: 1e-5 is still written out as
    // 0.00001 while 1.5e-6 isn't, and 1e16 already takes an exponent, without a ".0". Negative
    // zero must keep its sign.
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {12.0, "12.0"},
        {1e-5, "0.00001"},
        {1e-7, "1e-7"},
        {1.5e-6, "1.5e-6"},
        {1e16, "1e16"},
        {2.5e20, "2.5e20"},
        {-2.75, "-2.75"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(float_text(value), text);
    }
}

TEST(StoreCsv, RoundTripsAndReadsColumnsInAnyOrder) {
    Response other = sample();
    other.student_key = "s-2";
    other.date = util::date::Date{2025, 10, 1};
    other.correct = false;
    // NaN never equals itself, so this response can't be compared whole after reading; the checks
    // below look at its fields one by one, with isnan for the credit.
    other.credit = std::nan("");
    other.topics = {"ünïcode", "x"};
    other.response_time_seconds = 7.0;
    const std::string text = to_text({FlatResponse::from_response(sample()), FlatResponse::from_response(other)});
    auto set = parse("d/x.csv", text);
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->responses.size(), 2u);
    EXPECT_EQ(set->responses[0], sample());
    EXPECT_TRUE(std::isnan(set->responses[1].credit));
    // The two topics share one CSV field and must come apart again as two entries, with the
    // non-ASCII letters intact.
    EXPECT_EQ(set->responses[1].topics, (std::vector<std::string>{"ünïcode", "x"}));
    EXPECT_EQ(set->responses[1].date, other.date);

    // Columns reversed and an extra column: the same responses.
    std::string swapped = "extra," + std::string(kHeader) + "\n";
    // The record mirrors its header: "false,false" stands for `dropped` and `bonus`, and
    // "whatever" falls under `extra`. Matching by position would put "false" into
    // `administration_id`, so equality with the sample shows that names decide and that the
    // unknown column is ignored.
    swapped =
        "dropped,bonus,topics,learning_objectives,level,response_time_seconds,score,points_possible,credit,"
        "correct,eliminated,selected,item_version,item_ref,item_number,section,email,sid,student_key,form,date,"
        "assessment_id,term,course,administration_id,extra\n"
        "false,false,,,0,,2.0,2.0,1.0,,,\"A,C\",0,,3,\"say \"\"hi\"\"\",,,s-1,,,m1,Fall 2025,ECON 101,"
        "ECON 101/Fall 2025/m1,whatever\n";
    auto back = parse("x.csv", swapped);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->responses, std::vector<Response>{sample()});

    // A header alone reads as no responses, even when a column is missing.
    auto header_only = parse("x.csv", "administration_id\n");
    // Missing columns are reported against a record, as "record 1 ... missing field" in
    // HeaderFaults, so a file without records gives no such error.
    ASSERT_TRUE(header_only);
    EXPECT_TRUE(header_only->responses.empty());
}

// The sample's row with one field replaced, under the standard header.
std::string with_field(std::string_view name, std::string_view value) {
    // The index counts from 0, as do the "field N" places in the error messages: `student_key` is
    // 6 and `credit` is 16.
    const size_t index = testing::store::column_index(name);
    // The row has 25 fields and no quoted ones, which is what lets the loop below split it at
    // every comma.
    std::string row = "a,c,t,m,,,s,,,,3,,0,,,,1.0,1.0,1.0,,0,,,false,false";
    std::vector<std::string> fields;
    size_t start = 0;
    // The last field has no comma after it: `comma` is then npos, substr takes the rest of the
    // row, and the loop ends only after that field is stored.
    for (size_t comma = row.find(',');; comma = row.find(',', start)) {
        fields.push_back(row.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // The value goes in as raw CSV text, so a caller whose value holds a comma must quote it
    // first, or the row gains a field.
    fields[index] = value;
    std::string out = std::string(kHeader) + "\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        out += (i ? "," : "") + fields[i];
    }
    return out + "\n";
}

TEST(StoreCsv, ValueConversions) {
    struct Case {
        std::string_view column;
        std::string value;
        std::string error;  // empty: reads; else the message after "field {place}: "
    };
    // The integer cases mark the ranges: 4294967296 is 2^32, one past the largest 32-bit unsigned
    // value, and `level` takes 255 but not 256. Spaces and a decimal point are refused, while a
    // plus sign and a 0x prefix are accepted.
    const Case cases[] = {
        {"item_number", "1.0", "invalid digit found in string"},
        {"item_number", " 3", "invalid digit found in string"},
        {"item_number", "-3", "invalid digit found in string"},
        {"item_number", "4294967296", "number too large to fit in target type"},
        {"item_number", "0x1A", ""},
        {"item_number", "+7", ""},
        {"bonus", "TRUE", "provided string was not `true` or `false`"},
        {"bonus", "1", "provided string was not `true` or `false`"},
        {"credit", "NaN", ""},
        {"credit", "-Infinity", ""},
        {"credit", "", "cannot parse float from empty string"},
        {"credit", "1,5", ""},  // quoted below: "1,5" is one field
        {"credit", "x", "invalid float literal"},
        {"level", "256", "number too large to fit in target type"},
        {"level", "255", ""},
    };
    for (const Case& c : cases) {
        const std::string field = "field " + std::to_string(testing::store::column_index(c.column)) + ": ";
        std::string value = c.value.find(',') == std::string::npos ? c.value : "\"" + c.value + "\"";
        auto set = parse("x.csv", with_field(c.column, value));
        // This case has an empty `error` in the table but must fail, so it is checked here and
        // skips the general branch. Quoted, "1,5" arrives as one field and fails as a float;
        // unquoted, it would be a wrong field count.
        if (c.value == "1,5") {
            ASSERT_FALSE(set);
            EXPECT_EQ(set.error(), "x.csv is not valid CSV: CSV deserialize error: record 1 (line: 2, byte: 244): " +
                                       field + "invalid float literal");
            continue;
        }
        if (c.error.empty()) {
            EXPECT_TRUE(set) << c.value << ": " << set.error();
        } else {
            ASSERT_FALSE(set) << c.value;
            EXPECT_EQ(set.error(), "x.csv is not valid CSV: CSV deserialize error: record 1 (line: 2, byte: 244): " +
                                       field + c.error);
        }
    }
    auto hex = parse("x.csv", with_field("item_number", "0x1A"));
    ASSERT_TRUE(hex) << hex.error();
    // 0x1A is 1 * 16 + 10 = 26, so the prefix is read as hexadecimal and not merely tolerated.
    EXPECT_EQ(hex->responses.at(0).item_number, 26u);
}

// Every float a record holds reads as the general parser reads it: short decimals, long ones,
// signs, zeros, exponents and the words.
TEST(StoreCsv, FloatsReadAsTheParserReadsThem) {
    // Among these are whole numbers of 15 and 16 digits, and 9007199254740993, which is 2^53 + 1
    // and has no exact double, so reading it needs correct rounding.
    std::vector<std::string> texts = {"0.0",
                                      "-0.0",
                                      "1.0",
                                      "0.1",
                                      "0.3",
                                      "2.675",
                                      "-3",
                                      "007.50",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.000000000000001",
                                      "99999999.9999999",
                                      "1e-7",
                                      "2.5e20",
                                      "NaN",
                                      "inf",
                                      "-inf",
                                      "+1.5",
                                      "5",
                                      "9007199254740993"};
    // The fixed seed gives the same 2000 texts on every run. Each has at most 15 digits; a `dot`
    // of 0 leaves it a whole number, and every third one is negative.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t digits = rng() % 1'000'000'000'000'000ull;
        std::string text = std::to_string(digits);
        const size_t dot = rng() % text.size();
        if (dot > 0) {
            text.insert(dot, ".");
        }
        texts.push_back((i % 3 == 0 ? "-" : "") + text);
    }
    for (const std::string& text : texts) {
        auto set = parse("x.csv", with_field("credit", text));
        ASSERT_TRUE(set) << text;
        const double expected = util::num::parse_float(text).value();
        const double got = set->responses[0].credit;
        // Comparing bits tells -0.0 from 0.0, which == would not. NaN is accepted by kind, as its
        // bits may differ.
        EXPECT_TRUE(std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(expected) ||
                    (std::isnan(got) && std::isnan(expected)))
            << text;
    }
}

TEST(StoreCsv, HeaderFaults) {
    constexpr size_t kColumns = data::store_columns::kCount;
    std::string header(kHeader);
    const std::string row = "a,c,t,m,,,s,,,,3,,0,,,,1.0,1.0,1.0,,0,,,false,false\n";
    struct Case {
        std::string text;
        std::string error;
    };
    std::string no_score = header;
    // Only the case of one letter changes, so the byte offset stays 244 and the error shows that
    // column names match case-sensitively.
    no_score.replace(no_score.find(",score,"), 7, ",Score,");
    std::string twice = header;
    // ",course," is three bytes longer than ",sid,", which moves the first record from byte 244 to
    // 247.
    twice.replace(twice.find(",sid,"), 5, ",course,");
    // Cutting seven characters removes ",false" and the line feed, leaving 24 fields. A header
    // that isn't valid UTF-8 doesn't fail by itself: a full row in standard order still reads,
    // while two columns give a length error instead of a missing name. The stray 0xC3 byte follows
    // "s" in field 6, hence byte index 1.
    const Case cases[] = {
        {no_score + "\n" + row, "CSV deserialize error: record 1 (line: 2, byte: 244): missing field `score`"},
        {twice + "\n" + row, "CSV deserialize error: record 1 (line: 2, byte: 247): duplicate field `course`"},
        {header + "\n" + row.substr(0, row.size() - 7) + "\n",
         "CSV error: record 1 (line: 2, byte: 244): found record with " + std::to_string(kColumns - 1) +
             " fields, but the previous record has " + std::to_string(kColumns) + " fields"},
        {"\xff" + header + "\n" + row, ""},
        {"\xff"
         "a,b\n1,2\n",
         "CSV deserialize error: record 1 (line: 2, byte: 5): invalid length 2, expected struct "
         "FlatResponse with " +
             std::to_string(kColumns) + " elements"},
        {header + "\n" + "a,c,t,m,,,s\xC3,,,,3,,0,,,,1.0,1.0,1.0,,0,,,false,false\n",
         "CSV parse error: record 1 (line 2, field: 6, byte: 244): invalid utf-8: invalid UTF-8 in field 6 near byte "
         "index 1"},
    };
    for (const Case& c : cases) {
        auto set = parse("x.csv", c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(set) << set.error();
            EXPECT_EQ(set->responses.size(), 1u);
        } else {
            ASSERT_FALSE(set) << c.text;
            EXPECT_EQ(set.error(), "x.csv is not valid CSV: " + c.error);
        }
    }
}

TEST(StoreCsv, UnreadableFileIsACsvError) {
    // Calls read_table directly because `parse` would create the file. The system's error comes
    // back under the same "is not valid CSV" wording as a malformed file.
    auto set = read_table("/nonexistent-dir/x.csv");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message(), "/nonexistent-dir/x.csv is not valid CSV: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillbrook::data::store_csv
