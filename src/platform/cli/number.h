// Strict decimal numbers for command-line values and the LEVEL=COUNT pieces: digits only, with an
// optional leading sign, and refused (never wrapped or saturated) when they do not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillbrook::platform::cli {

// Reads an unsigned decimal number: an optional "+" and one or more ASCII digits, nothing else,
// at most `max`. Anything else (blanks, "-", hex, a fraction, an overflow) gives nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX);

// Reads a signed 64-bit decimal number: an optional "+" or "-" and one or more ASCII digits.
std::optional<std::int64_t> parse_signed(std::string_view text);

}  // namespace quillbrook::platform::cli
