// The rule for ids that name files: a bank id, an assessment record id, and the names of exports
// and reports become "{id}.yaml" (or similar) inside one directory, so they must name exactly one
// file there and never climb out of it or hide control characters in a file name.
#pragma once

#include <string_view>

#include "error.h"

namespace quillbrook::model::file_id {

// True when `id` can name one file inside its directory: not empty, not "." or "..", and no "/",
// "\", NUL or other control character (C0, DEL, C1).
bool is_valid(std::string_view id);

// Ok for a valid id, else Error::Usage "`{id}` cannot be used as a file name".
Status check(std::string_view id);

}  // namespace quillbrook::model::file_id
