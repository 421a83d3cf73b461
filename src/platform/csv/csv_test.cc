// Tests of the CSV reader and writer: splitting, quoting, positions and their messages.
#include "platform/csv/csv.h"

#include <gtest/gtest.h>

namespace quillbrook::platform::csv {
namespace {

// Every record of a text, fields joined by "|", or the error message.
std::vector<std::string> read_all(std::string_view text, Lengths lengths = Lengths::Flexible,
                                  Quotes quotes = Quotes::Lenient) {
    Reader r = reader("f.csv", text, lengths, quotes);
    Record record;
    std::vector<std::string> out;
    while (true) {
        auto more = next(r, record);
        if (!more) {
            out.push_back(more.error().message());
            break;
        }
        if (!*more) {
            break;
        }
        std::string joined;
        for (size_t i = 0; i < record.size(); ++i) {
            joined += (i ? "|" : "") + std::string(record[i]);
        }
        out.push_back(joined + " @" + std::to_string(record.position.record) + ":" +
                      std::to_string(record.position.line) + ":" + std::to_string(record.position.byte));
    }
    return out;
}

TEST(Csv, SplitsRecordsAndFields) {
    struct Case {
        std::string text;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"a,b\n1,2\n", {"a|b @0:1:0", "1|2 @1:2:4"}},
        {"a,b\r\n1,2\r3,4", {"a|b @0:1:0", "1|2 @1:2:5", "3|4 @2:3:9"}},
        {"\xEF\xBB\xBF"
         "a\n",
         {"a @0:1:0"}},
        {"a\n\n\r\nb\n", {"a @0:1:0", "b @1:4:5"}},
        {"\"x,\"\"y\"\"\nz\",w\nn\n", {"x,\"y\"\nz|w @0:1:0", "n @1:3:14"}},
        {",\n\"\"\n", {"| @0:1:0", " @1:2:2"}},
        {"a\"b,\"c\"d,\"open", {"a\"b|cd|open @0:1:0"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_all(c.text), c.records) << c.text;
    }
}

TEST(Csv, StrictReaderRefusesAnotherLength) {
    EXPECT_EQ(read_all("a,b\n1,2\n3\n", Lengths::Strict),
              (std::vector<std::string>{"a|b @0:1:0", "1|2 @1:2:4",
                                        "f.csv is not valid CSV: CSV error: record 2 (line: 3, byte: 8): found record "
                                        "with 1 fields, but the previous record has 2 fields"}));
    EXPECT_EQ(read_all("a,b\n1,2,3\n", Lengths::Flexible), (std::vector<std::string>{"a|b @0:1:0", "1|2|3 @1:2:4"}));
}

TEST(Csv, StrictQuotesNameTheOpeningQuote) {
    struct Case {
        std::string text;
        std::string last;  // the last record read, or the error
    };
    const std::string opened = "f.csv is not valid CSV: quoted field opened at ";
    const std::string trailing = " has text after its closing quote (a quote inside a quoted field is written twice)";
    const Case cases[] = {
        // Well-formed quoting reads as the lenient reader reads it.
        {"a,\"b,\"\"c\"\"\"\r\n\"x\ny\",\"\"\n", "x\ny| @1:2:13"},
        {"a,\"b\"", "a|b @0:1:0"},
        {"say \"hi\",x\n", "say \"hi\"|x @0:1:0"},  // a quote inside a bare field is text
        // Never closed: the line and character column of the opening quote.
        {"h\nAda,\"open,0\nBob,1\n", opened + "line 2, column 5 is not closed"},
        {"h\n\"a\nb\",\"é\",\"x\n", opened + "line 3, column 8 is not closed"},
        {"h\r\n\r\nx,\"", opened + "line 3, column 3 is not closed"},
        // A stray quote that a later quote closes: the text after that quote is refused.
        {"h\nAda,\"Vacuole,0\n\"Young, Cy\",1\n", opened + "line 2, column 5" + trailing},
        {"\"a\" ,b\n", opened + "line 1, column 1" + trailing},
    };
    for (const Case& c : cases) {
        std::vector<std::string> records = read_all(c.text, Lengths::Flexible, Quotes::Strict);
        ASSERT_FALSE(records.empty()) << c.text;
        EXPECT_EQ(records.back(), c.last) << c.text;
    }
    // The lenient reader keeps reading such text.
    EXPECT_EQ(read_all("a,\"b\"c,\"open\nx\n"), (std::vector<std::string>{"a|bc|open\nx\n @0:1:0"}));
}

TEST(Csv, Utf8CheckNamesFieldAndOffset) {
    Reader r = reader("f.csv", "h1,h2\nok,\xC3\xA9t\xE9\n", Lengths::Strict);
    Record record;
    ASSERT_TRUE(next(r, record).value());
    EXPECT_TRUE(check_utf8(r, record));
    ASSERT_TRUE(next(r, record).value());
    auto status = check_utf8(r, record);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(),
              "f.csv is not valid CSV: CSV parse error: record 1 (line 2, field: 1, byte: 6): "
              "invalid utf-8: invalid UTF-8 in field 1 near byte index 3");
}

TEST(Csv, WriterQuotesOnlyWhereNeededAndReadsBack) {
    std::string out;
    write_record(out, {"plain", "", "a,b", "say \"hi\"", "line\nbreak", "cr\r"});
    EXPECT_EQ(out, "plain,,\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\r\"\n");
    EXPECT_EQ(read_all(out), (std::vector<std::string>{"plain||a,b|say \"hi\"|line\nbreak|cr\r @0:1:0"}));
}

}  // namespace
}  // namespace quillbrook::platform::csv
