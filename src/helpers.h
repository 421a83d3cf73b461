// Small routines shared by the command handlers: cutting a text to a column width, and parsing the
// LEVEL=COUNT and ID=COUNT pieces of the assemble options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillbrook::helpers {

// Cognitive level (1 to 5) → count, iterated by ascending level.
using LevelMap = std::map<std::uint8_t, std::uint64_t>;
// Objective id → count, iterated in byte order of the ids.
using StringMap = std::map<std::string, std::uint64_t>;

// The text cut to at most `max` characters (not bytes): when longer, its first max − 1 characters
// and "…". A maximum of 0 gives the empty text.
std::string truncate(std::string_view text, std::size_t max);

// Parses LEVEL=COUNT pieces (the pieces of --levels or --bonus); a later piece for a level replaces
// an earlier one. The first bad piece fails with Error::Usage.
Result<LevelMap> parse_level_map(const std::vector<std::string>& pieces);

// Parses ID=COUNT pieces (the pieces of --require); any id is accepted, the empty one included.
Result<StringMap> parse_string_map(const std::vector<std::string>& pieces);

}  // namespace quillbrook::helpers
