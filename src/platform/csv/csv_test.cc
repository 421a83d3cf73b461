// Tests of the CSV reader and writer: splitting, quoting, positions and their messages.
#include "platform/csv/csv.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/csv.h"
#include "testing/support.h"

namespace quillbrook::platform::csv {
namespace {

using testing::csv::write_record;

// A source that hands out a text a few bytes at a time.
Pull pieces(std::string_view text, size_t most) {
    // The offset sits behind a shared pointer so that copies of the returned closure advance one
    // position; an offset captured by value would let each copy start the text again. The closure
    // keeps only a view, so the text must outlive the reader that pulls from it.
    auto at = std::make_shared<size_t>(0);
    return [text, most, at](char* into, size_t size) -> Result<size_t> {
        // The smallest of three bounds: the per-call cap, the room in the caller's buffer, and
        // what is left of the text. Once the text is used up this is 0, which stands for the end
        // of input.
        const size_t n = std::min({most, size, text.size() - *at});
        std::memcpy(into, text.data() + *at, n);
        *at += n;
        return n;
    };
}

// Every record a reader gives, fields joined by "|", or the error message.
std::vector<std::string> read_each(Reader& r) {
    // One record is passed to each call, so its fields are copied into a string before the next
    // call.
    Record record;
    std::vector<std::string> out;
    while (true) {
        auto more = next(r, record);
        // An error becomes the last element, after the records read before it, so a test can check
        // both.
        if (!more) {
            out.push_back(more.error().message());
            break;
        }
        // A clean end adds nothing, so an empty text gives an empty list.
        if (!*more) {
            break;
        }
        std::string joined;
        for (size_t i = 0; i < record.size(); ++i) {
            // Fields are joined without escaping, so a test text with "|" in a field would be
            // ambiguous.
            joined += (i ? "|" : "") + std::string(record[i]);
        }
        // The suffix is record:line:byte, with records and bytes counted from 0 and lines from 1.
        // In "a,b\n1,2\n" the second record is "@1:2:4": four bytes precede it.
        out.push_back(joined + " @" + std::to_string(record.position.record) + ":" +
                      std::to_string(record.position.line) + ":" + std::to_string(record.position.byte));
    }
    return out;
}

// Every record of a text read from memory; the same text streamed in chunks of every small size,
// from sources that give a few bytes per call, must read exactly alike.
std::vector<std::string> read_all(std::string_view text, Lengths lengths = Lengths::Flexible,
                                  Quotes quotes = Quotes::Lenient, size_t max_record = kMaxRecordBytes) {
    Reader whole = reader("f.csv", text, lengths, quotes);
    whole.max_record = max_record;
    const std::vector<std::string> out = read_each(whole);
    // A chunk of 1 puts boundaries inside CRLF pairs, doubled quotes and the byte-order mark; 64
    // takes in most of the short texts whole.
    for (size_t chunk : {1, 2, 3, 5, 8, 64}) {
        // SIZE_MAX puts no cap on a call, so the source fills whatever room it is offered.
        for (size_t most : {size_t{1}, size_t{4}, SIZE_MAX}) {
            // Each combination needs a new source, because a source's offset only moves forward.
            Reader streamed = stream("f.csv", pieces(text, most), lengths, quotes);
            streamed.chunk = chunk;
            streamed.max_record = max_record;
            EXPECT_EQ(read_each(streamed), out) << "chunk " << chunk << ", " << most << " per call: " << text;
        }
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
    // Columns count characters: in the third line of the "é" case the unclosed quote is the eighth
    // character but the ninth byte. The line is the quote's own, even when its record began
    // earlier.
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
        // Stops the test here, since calling back() on an empty list is undefined.
        ASSERT_FALSE(records.empty()) << c.text;
        EXPECT_EQ(records.back(), c.last) << c.text;
    }
    // The lenient reader keeps reading such text.
    EXPECT_EQ(read_all("a,\"b\"c,\"open\nx\n"), (std::vector<std::string>{"a|bc|open\nx\n @0:1:0"}));
}

TEST(Csv, RecordsPastTheLimitAreRefusedWithTheirPlace) {
    const std::string opened = "f.csv is not valid CSV: quoted field opened at ";
    struct Case {
        std::string text;
        Quotes quotes;
        std::string last;
    };
    // The line end is not counted: "0123456789\r\n" fits a limit of 10, and a trailing comma makes
    // 11. In the third case the quoted field closes on the tenth byte, so the limit is passed
    // outside quotes and the error gives the record's place.
    const Case cases[] = {
        // A record of exactly the limit reads; one byte more is refused, by its record's place.
        {"h\n0123456789\r\n", Quotes::Strict, "0123456789 @1:2:2"},
        {"h\n0123456789,\n", Quotes::Strict,
         "f.csv is not valid CSV: record 1 (line: 2, byte: 2) is longer than 10 bytes"},
        {"h\n\nabc,\"de\nf\",0123\n", Quotes::Lenient,
         "f.csv is not valid CSV: record 1 (line: 3, byte: 3) is longer than 10 bytes"},
        // Inside a quoted field: where that field opened, in either quoting mode.
        {"h\nx,\"012345678901234567890", Quotes::Strict,
         opened + "line 2, column 3 runs on for more than 10 bytes without closing"},
        {"h\nx,\"012345678901234567890", Quotes::Lenient,
         opened + "line 2, column 3 runs on for more than 10 bytes without closing"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> records = read_all(c.text, Lengths::Flexible, c.quotes, 10);
        ASSERT_FALSE(records.empty()) << c.text;
        EXPECT_EQ(records.back(), c.last) << c.text;
    }
}

TEST(Csv, StreamingKeepsItsBufferToAboutAChunkAndTheLongestRecord) {
    std::string text = "name,score\n";
    for (int i = 0; i < 20000; ++i) {
        text += "student " + std::to_string(i) + "," + std::to_string(i % 7) + "\n";
    }
    // About five times the chunk set below, so the buffer has to grow to hold this record.
    text += "\"" + std::string(5000, 'x') + "\",1\n";
    Reader r = stream("f.csv", pieces(text, SIZE_MAX), Lengths::Strict);
    r.chunk = 1024;
    Record record;
    size_t count = 0;
    size_t longest = 0;
    while (next(r, record).value()) {
        ++count;
        longest = std::max(longest, record[0].size());
    }
    // The header, 20000 students and the long record.
    EXPECT_EQ(count, 20002u);
    EXPECT_EQ(longest, 5000u);
    EXPECT_LE(r.capacity, 3 * 5000 + 2048u);
    // The text is 313906 bytes, so this holds only up to a capacity of 15695, a tighter bound than
    // the 17048 above.
    EXPECT_GT(text.size(), 20 * r.capacity);
}

TEST(Csv, FilesAreStreamedAndFailuresNameThem) {
    quillbrook::testing::support::TempDir dir;
    quillbrook::testing::support::put(dir.path / "a.csv", "\xEF\xBB\xBFh,i\n1,2\n");
    auto r = open(dir.path / "a.csv", Lengths::Strict, Quotes::Strict);
    ASSERT_TRUE(r);
    EXPECT_EQ(read_each(*r), (std::vector<std::string>{"h|i @0:1:0", "1|2 @1:2:4"}));
    // Nothing ever writes to this pipe, so an open that waited for a writer would hang the test.
    ASSERT_EQ(::mkfifo((dir.path / "fifo.csv").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path / "dir.csv");
    for (const auto& [name, reason] :
         std::vector<std::pair<std::string, std::string>>{{"missing.csv", "No such file or directory (os error 2)"},
                                                          {"fifo.csv", "not a regular file"},
                                                          {"dir.csv", "Is a directory (os error 21)"}}) {
        auto failed = open(dir.path / name, Lengths::Flexible);
        ASSERT_FALSE(failed) << name;
        EXPECT_EQ(failed.error().message(), (dir.path / name).string() + " is not valid CSV: " + reason);
    }
    // A failing source fails the read with its own error.
    Reader broken = stream(
        "s.csv", [](char*, size_t) -> Result<size_t> { return fail(Error::other("gone")); }, Lengths::Flexible);
    Record record;
    auto more = next(broken, record);
    ASSERT_FALSE(more);
    // The source's message comes through as it is, without the "is not valid CSV" prefix or the
    // name "s.csv".
    EXPECT_EQ(more.error().message(), "gone");
}

TEST(Csv, Utf8CheckNamesFieldAndOffset) {
    Reader r = reader("f.csv", "h1,h2\nok,\xC3\xA9t\xE9\n", Lengths::Strict);
    Record record;
    ASSERT_TRUE(next(r, record).value());
    EXPECT_TRUE(check_utf8(r, record));
    // Reading succeeds despite the bad byte; only the separate check reports it.
    ASSERT_TRUE(next(r, record).value());
    auto status = check_utf8(r, record);
    ASSERT_FALSE(status);
    // Byte 6 is where the record starts, after "h1,h2\n". Index 3 is counted within the field: é
    // takes bytes 0 and 1, "t" is 2, and the lone E9 is 3.
    EXPECT_EQ(status.error().message(),
              "f.csv is not valid CSV: CSV parse error: record 1 (line 2, field: 1, byte: 6): "
              "invalid utf-8: invalid UTF-8 in field 1 near byte index 3");
}

TEST(Csv, WriterQuotesOnlyWhereNeededAndReadsBack) {
    std::string out;
    write_record(out, {"plain", "", "a,b", "say \"hi\"", "line\nbreak", "cr\r"});
    EXPECT_EQ(out, "plain,,\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\r\"\n");
    // The quoted line break and CR stay inside their fields, so the two written lines read back as
    // one record.
    EXPECT_EQ(read_all(out), (std::vector<std::string>{"plain||a,b|say \"hi\"|line\nbreak|cr\r @0:1:0"}));
}

}  // namespace
}  // namespace quillbrook::platform::csv
