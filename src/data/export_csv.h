// What the two grading-export readers share: the export streamed from its file (or read where it
// lies in memory, as a zip archive's entry is), and its records read one at a time with any number
// of fields, each checked as UTF-8, a malformed quoted field refused. Every failure, opening the file included, is
// Error::Csv naming the file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"
#include "platform/csv/csv.h"

namespace quillbrook::data {

// How an export's records are read: any number of fields each, and a stray quote is an error.
inline constexpr platform::csv::Lengths kExportLengths = platform::csv::Lengths::Flexible;
inline constexpr platform::csv::Quotes kExportQuotes = platform::csv::Quotes::Strict;

// A reader of records of any length over the bytes, which must outlive it. A quoted field must
// close and end at its closing quote: a stray quote is an error naming where it opened, never a
// field that silently swallows the rows after it.
platform::csv::Reader export_reader(const std::filesystem::path& path, std::string_view bytes);

// The same reader over the export file at `path`, read in chunks so that memory holds one record at
// a time, never the file; a file that cannot be opened gives Error::Csv with the system error.
Result<platform::csv::Reader> open_export(const std::filesystem::path& path);

// The next record, its fields valid UTF-8; false at the end of the text.
Result<bool> next_record(platform::csv::Reader& reader, platform::csv::Record& record);

// The fields of a record with Unicode white space trimmed from both ends (the header's names).
std::vector<std::string> trimmed_fields(const platform::csv::Record& record);

}  // namespace quillbrook::data
