// The CSV form of a store file: a header row of the 25 store-row column names, then one record
// per row. Numbers are written so that they read back exactly; fields are matched to columns by
// header name when read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/responses.h"
#include "error.h"

namespace quillbrook::data::store_csv {

// The file's bytes for these rows: the header row and one record per row. No rows give the empty
// text (the store never writes a file without rows).
std::string to_text(const std::vector<responses::FlatResponse>& rows);

// The header line, and one row's record, appended to `out` (for writers that convert as they go).
void append_header(std::string& out);
void append_row(std::string& out, const responses::FlatResponse& row);

// A float as the store files spell it: shortest round-trip digits, ".0" on whole numbers,
// exponent form below 1e-5 and from 1e16 on ("1e-7", "2.5e20"), "NaN", "inf", "-inf".
std::string float_text(double value);
void append_float(std::string& out, double value);

// Reads a CSV store file's text into responses, in file order. Failure: Error::Csv with the path.
Result<responses::ResponseSet> parse(const std::filesystem::path& path, std::string_view text);

// Reads the file whole and parses it. Failure: Error::Csv with the path (an unreadable file too).
Result<responses::ResponseSet> read(const std::filesystem::path& path);

}  // namespace quillbrook::data::store_csv
