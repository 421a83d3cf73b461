// Number formatting shared by the writers and the messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::util::num {

// The YAML form of a float: shortest round-trip digits, always with a "." or an exponent
// (1.0, 0.75, 1e-7, 1e16), ".nan", ".inf", "-.inf".
std::string yaml_float(double value);

// The display form used in messages: shortest round-trip digits, never an exponent, no ".0" for
// whole numbers (1, 0.75, 0.0000001), "NaN", "inf", "-inf".
std::string display(double value);

// "{:.Nf}" rounding as printf does it.
std::string fixed(double value, int decimals);

// Strict decimal parsing of an unsigned number with an optional leading "+": digits only, no
// blanks, no wrap-around. Empty result when the text is not such a number or does not fit.
std::optional<uint64_t> parse_unsigned(std::string_view text);
std::optional<int64_t> parse_signed(std::string_view text);

// Strict decimal parsing of a float: an optional sign, digits with an optional fraction (either
// side of the "." may be empty, not both) and an optional exponent; no blanks, no "inf" or "nan".
// A magnitude beyond the double range reads as infinity, one below it as zero.
std::optional<double> parse_decimal(std::string_view text);
// parse_decimal, and also inf, infinity and nan in any letter case with an optional sign.
std::optional<double> parse_float(std::string_view text);

}  // namespace quillbrook::util::num
