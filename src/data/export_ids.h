// What the grading-export readers check of the student ids they read. A spreadsheet that opens
// and saves an export turns ids into numbers: "2030000123" becomes "2.03E+09" (so that students
// share one id) or "1234567.0", and "001000" loses its leading zeros.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error.h"

namespace quillbrook::data::export_ids {

// Whether an id (trimmed) reads as a spreadsheet's number rather than an id as exported: one digit,
// an optional fraction, "E" or "e", an optional sign and one to three digits ("2.03E+09"), or digits
// with a decimal point followed only by zeros ("1234567.0").
bool changed_by_spreadsheet(std::string_view id);

// The error of an export whose ids a spreadsheet changed: names the file, the kind of id ("SIS id",
// "SID"), the first changed value and the line its row starts on.
Error spreadsheet_changed(const std::filesystem::path& path, std::string_view kind, std::string_view value,
                          uint64_t line);

// The id without its leading zeros; "0" stays "0" (an id of zeros keeps one).
std::string_view without_leading_zeros(std::string_view id);

}  // namespace quillbrook::data::export_ids
