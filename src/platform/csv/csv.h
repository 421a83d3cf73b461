// RFC 4180 text: a reader that splits a file into records of fields, and a writer of records.
// Fields are separated by ","; a field in double quotes may hold ",", line breaks and doubled
// quotes. Records end at a line feed, a carriage return or both; empty lines are no records. A
// leading byte-order mark is dropped. A quote inside a bare field is kept as it stands. Where a
// quoted field is malformed the reader is lenient or strict by its `Quotes` setting: lenient, text
// after a closing quote is added to the field and a quote left open runs to the end of the file;
// strict, both are errors that name the line and column of the field's opening quote.
//
// The reader streams: a file is read in chunks of `kChunkBytes` into a buffer that holds the record
// being read and what follows it, so memory stays bounded by the longest record, never the file.
// A record longer than `kMaxRecordBytes` is refused before the buffer grows past it. A text already
// in memory is read the same way without a copy.
//
// Messages name positions as "record {} (line: {}, byte: {})": the header row is record 0, lines
// count from 1 and the byte is the offset of the record's start after any byte-order mark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillbrook::platform::csv {

// How much a streaming reader asks its source for at a time.
inline constexpr size_t kChunkBytes = size_t{256} << 10;
// The longest record a reader accepts (its bytes from its first field to its line break): far
// beyond any real export row or header, small enough that one damaged line cannot exhaust memory.
inline constexpr size_t kMaxRecordBytes = size_t{64} << 20;

struct Position {
    uint64_t record = 0;
    uint64_t line = 1;
    uint64_t byte = 0;
};

// One record: the unescaped bytes of its fields laid end to end, and where each field ends. Its
// storage is reused from record to record, so reading allocates only while records grow.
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

// Where a streaming reader takes its bytes from: fills up to `size` bytes at `into` and returns how
// many, fewer only at the end of the input (0 once it is reached), or the failure, which the reader
// passes up unchanged.
using Pull = std::function<Result<size_t>(char* into, size_t size)>;

struct Reader {
    std::filesystem::path path;  // named in errors
    Lengths lengths = Lengths::Strict;
    Quotes quotes = Quotes::Lenient;
    size_t max_record = kMaxRecordBytes;
    size_t chunk = kChunkBytes;  // bytes asked of the source at least per refill

    Pull pull;                      // empty when the whole text is in `window` from the start
    std::unique_ptr<char[]> store;  // the pulled bytes
    size_t capacity = 0;            // of `store`
    std::string_view window;        // the bytes at hand: the text in memory, or the filled part of `store`
    size_t offset = 0;              // the next byte of `window` to read
    uint64_t base = 0;              // the offset in the input of window[0]
    size_t mark = 0;                // bytes of a byte-order mark at the input's start (0 or 3)
    bool ended = false;             // the source has nothing more beyond `window`
    bool started = false;           // the start of the input was seen (its byte-order mark dropped)

    uint64_t line = 1;
    uint64_t records = 0;     // records read so far
    size_t first_length = 0;  // fields of the first record
};

// A reader over a text held in memory, which must outlive the reader.
Reader reader(std::filesystem::path path, std::string_view text, Lengths lengths, Quotes quotes = Quotes::Lenient);

// A reader over the bytes a source gives, read in chunks.
Reader stream(std::filesystem::path path, Pull pull, Lengths lengths, Quotes quotes = Quotes::Lenient);

// A reader over the regular file at `path`, read in chunks. Failure, also of a later read: Error::Csv
// with the system's reason ("No such file or directory (os error 2)", "not a regular file").
Result<Reader> open(const std::filesystem::path& path, Lengths lengths, Quotes quotes = Quotes::Lenient);

// Reads the next record into `record` (its storage is reused). False at the end of the input.
// Failures, as Error::Csv: with Lengths::Strict, "CSV error: record {} (line: {}, byte: {}): found
// record with {} fields, but the previous record has {} fields"; with Quotes::Strict, "quoted field
// opened at line {}, column {} is not closed" or "... has text after its closing quote ...", the
// line counted from 1 through every line break of the file and the column in characters from 1; a
// record longer than the reader's `max_record`: "record {} (line: {}, byte: {}) is longer than {}
// MiB", or "quoted field opened at line {}, column {} runs on for more than {} MiB without closing"
// when the record is inside a quoted field there. A failure of the source is passed up as it is.
Result<bool> next(Reader& reader, Record& record);

// Checks that every field is valid UTF-8. Failure: Error::Csv "CSV parse error: record {} (line {},
// field: {}, byte: {}): invalid utf-8: invalid UTF-8 in field {} near byte index {}".
Status check_utf8(const Reader& reader, const Record& record);

// Error::Csv "CSV deserialize error: record {} (line: {}, byte: {}): {what}".
Error deserialize_error(const Reader& reader, const Position& position, std::string_view what);

// Appends one field without separator, quoted only when it holds ",", a quote, a carriage return
// or a line feed (quotes inside doubled).
void write_field(std::string& out, std::string_view field);

}  // namespace quillbrook::platform::csv
