// Stored rows that lack a value a response cannot do without. Another tool's Parquet file (a copy
// of the store, say) may hold nulls, and a CSV file edited by hand empty fields: in a column a
// response may leave empty (a date, an e-mail address, a selection) that is what it reads as, but
// a row without its administration, student, question or score would be merged with others or
// scored wrongly. Such a file is not read at all, and unlike other unreadable files no reader of
// the whole store passes over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error.h"

namespace quillbrook::data::store_missing {

// Whether a null of store column `column` (data/store_columns.h) reads as the empty text or 0:
// date, form, sid, email, section, item_ref, item_version, selected, eliminated, correct,
// response_time_seconds, level, learning_objectives and topics.
bool null_reads_as_empty(size_t column);

// The fault of row `row` (counted from 1) of a store file whose store column `column` is null (or,
// in a CSV file, empty): Error::Other "{path} cannot be read: row {row} has a null (an empty)
// `{column}`; every stored response needs one".
Error missing(const std::filesystem::path& path, size_t column, uint64_t row, bool null);

// Whether an error is one `missing` made.
bool is_missing(const Error& error);

}  // namespace quillbrook::data::store_missing
