// RFC 4180 text: a reader that splits a whole file held in memory into records of fields, and a
// writer of records. Fields are separated by ","; a field in double quotes may hold ",", line breaks
// and doubled quotes. Records end at a line feed, a carriage return or both; empty lines are no
// records. A leading byte-order mark is dropped. A quote inside a bare field is kept as it stands.
// Where a quoted field is malformed the reader is lenient or strict by its `Quotes` setting:
// lenient, text after a closing quote is added to the field and a quote left open runs to the end of
// the file; strict, both are errors that name the line and column of the field's opening quote.
//
// Messages name positions as "record {} (line: {}, byte: {})": the header row is record 0, lines
// count from 1 and the byte is the offset of the record's start after any byte-order mark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillbrook::platform::csv {

struct Position {
    uint64_t record = 0;
    uint64_t line = 1;
    uint64_t byte = 0;
};

// One record: the unescaped bytes of its fields laid end to end, and where each field ends.
struct Record {
    std::string bytes;
    std::vector<size_t> ends;
    Position position;

    size_t size() const { return ends.size(); }
    std::string_view operator[](size_t i) const {
        const size_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(start, ends[i] - start);
    }
};

// Strict: every record must have as many fields as the first one (the store's files).
// Flexible: records of any length (the grading exports).
enum class Lengths : uint8_t { Strict, Flexible };

// Lenient: a malformed quoted field is read as well as it can be (the store's own files).
// Strict: a quoted field must close, and its closing quote must end the field (files of other
// tools, where a stray quote would otherwise swallow the rows after it without a word).
enum class Quotes : uint8_t { Lenient, Strict };

struct Reader {
    std::filesystem::path path;  // named in errors
    std::string_view text;       // the file without its byte-order mark
    Lengths lengths = Lengths::Strict;
    Quotes quotes = Quotes::Lenient;
    size_t offset = 0;
    uint64_t line = 1;
    uint64_t records = 0;     // records read so far
    size_t first_length = 0;  // fields of the first record
};

// A reader over a whole file's text; the text must outlive the reader.
Reader reader(std::filesystem::path path, std::string_view text, Lengths lengths, Quotes quotes = Quotes::Lenient);

// Reads the next record into `record` (its storage is reused). False at the end of the text.
// Failures, as Error::Csv: with Lengths::Strict, "CSV error: record {} (line: {}, byte: {}): found
// record with {} fields, but the previous record has {} fields"; with Quotes::Strict, "quoted field
// opened at line {}, column {} is not closed" or "... has text after its closing quote ...", the
// line counted from 1 through every line break of the file and the column in characters from 1.
Result<bool> next(Reader& reader, Record& record);

// Checks that every field is valid UTF-8. Failure: Error::Csv "CSV parse error: record {} (line {},
// field: {}, byte: {}): invalid utf-8: invalid UTF-8 in field {} near byte index {}".
Status check_utf8(const Reader& reader, const Record& record);

// Error::Csv "CSV deserialize error: record {} (line: {}, byte: {}): {what}".
Error deserialize_error(const Reader& reader, const Position& position, std::string_view what);

// Appends one record to `out`: fields joined by ",", each quoted only when it holds ",", a quote,
// a carriage return or a line feed (quotes inside doubled), ended by a line feed.
void write_record(std::string& out, const std::vector<std::string_view>& fields);
// Appends one field, quoted when needed, without separator.
void write_field(std::string& out, std::string_view field);

}  // namespace quillbrook::platform::csv
