// The stored values no response can do without, and the fault of a row that lacks one.
#include "data/store_missing.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "data/store_columns.h"

namespace quillbrook::data::store_missing {

namespace {

// Doubles as the mark by which `is_missing` knows these errors, so no other Error::Other message
// may end with this text.
constexpr std::string_view kEnd = "; every stored response needs one";

// Matched by exact name against the store's column table: a column renamed there but not here
// drops out of the list, and its nulls then fail the file.
constexpr std::array<std::string_view, 14> kEmptyWhenNull = {"date",
                                                             "form",
                                                             "sid",
                                                             "email",
                                                             "section",
                                                             "item_ref",
                                                             "item_version",
                                                             "selected",
                                                             "eliminated",
                                                             "correct",
                                                             "response_time_seconds",
                                                             "level",
                                                             "learning_objectives",
                                                             "topics"};

}  // namespace

// The bound is tested first because it guards the table look-up; kCount, used for "no store
// column", gives false.
bool null_reads_as_empty(size_t column) {
    return column < store_columns::kCount &&
           std::ranges::find(kEmptyWhenNull, store_columns::kInfo[column].name) != kEmptyWhenNull.end();
}

// `column` indexes the table unchecked, so it must be below kCount. `null` only picks the wording.
// The Parquet reader passes rows seen + i + 1: after 2000 rows, a null at index 4 of the next page
// is row 2005.
Error missing(const std::filesystem::path& path, size_t column, uint64_t row, bool null) {
    return Error::other(fmt::format("{} cannot be read: row {} has {} `{}`{}", error::display_path(path), row,
                                    null ? "a null" : "an empty", store_columns::kInfo[column].name, kEnd));
}

// Only the end of the message is compared: text put before it does no harm, but text appended
// after it makes this false.
bool is_missing(const Error& error) {
    return error.is<Error::Other>() && error.as<Error::Other>().message.ends_with(kEnd);
}

}  // namespace quillbrook::data::store_missing
