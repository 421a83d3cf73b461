// Number formatting shared by the writers and the messages, and the one strict reading of numbers:
// digit runs, unsigned and signed decimals, floats.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::util::num {

// The YAML form of a float: shortest round-trip digits, always with a "." or an exponent
// (1.0, 0.75, 1e-7, 1e16), ".nan", ".inf", "-.inf".
std::string yaml_float(double value);

// How a number that is not finite is spelled.
enum class NonFinite {
    // The program's own words, "NaN", "inf" and "-inf" (non_finite_word): in messages, console
    // listings and the store's CSV files.
    Words,
    // As printf writes them: "nan" or "-nan" by the sign bit, "inf", "-inf", and a "+" in front
    // where the sign is always written. The Markdown reports have always printed these.
    Printf,
};

// "NaN", "inf" or "-inf" for a value that is not finite; nothing for a finite one.
std::optional<std::string_view> non_finite_word(double value);

// The display form used in messages: shortest round-trip digits, never an exponent, no ".0" for
// whole numbers (1, 0.75, 0.0000001), "NaN", "inf", "-inf".
std::string display(double value);

// The number of decimals of the shortest round-trip digits of a finite value: 0 for 3 and for
// 1200, 1 for 1.1, 4 for 0.0625, 7 for 1e-7; 0 for a value that is not finite.
int decimals(double value);

// The exact form with at least `min_decimals` decimals: the shortest round-trip digits, never an
// exponent, padded with zeros (exact(3, 1) is "3.0", exact(2.5, 2) "2.50", exact(0.125, 2)
// "0.125"); the words "NaN", "inf", "-inf" for a value that is not finite.
std::string exact(double value, int min_decimals);

// The one fixed-point form of a number that may be NaN or infinite: "{:.Nf}" rounding as printf
// does it, the non-finite values spelled as `spelling` says. A value that rounds to zero prints as
// zero does, without a minus sign: -0.001 and -0.0 give "0.00".
std::string fixed(double value, int decimals, NonFinite spelling = NonFinite::Words);
// The same with the sign always written: "+0.31", "-0.05", "+0.00" (also for -0.001). In Words a
// NaN has no sign ("NaN"); in Printf it is "+nan" or "-nan".
std::string signed_fixed(double value, int decimals, NonFinite spelling = NonFinite::Words);

// Why a run of digits is not a number.
enum class DigitsFault {
    Empty,      // no digits at all
    NotADigit,  // a character that is no digit of the radix (a sign included)
    TooLarge,   // the value is larger than the maximum
};

// The value of a run of digits in `radix` (2 to 16; the letters a-f in either case), refused rather
// than wrapped when it would exceed `max`. The run is read from the left and the first fault met is
// the one reported. `Unsigned` is any unsigned integer type (128-bit ones included).
template <class Unsigned>
constexpr std::expected<Unsigned, DigitsFault> parse_digits(std::string_view digits, unsigned radix, Unsigned max) {
    if (digits.empty()) {
        return std::unexpected(DigitsFault::Empty);
    }
    Unsigned value = 0;
    for (char c : digits) {
        const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                      : radix;
        if (digit >= radix) {
            return std::unexpected(DigitsFault::NotADigit);
        }
        if (value > (max - digit) / radix) {
            return std::unexpected(DigitsFault::TooLarge);
        }
        value = value * radix + digit;
    }
    return value;
}

// Strict decimal parsing of an unsigned number with an optional leading "+": digits only, no
// blanks, no wrap-around, at most `max`. Empty result when the text is not such a number or does
// not fit.
std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max = UINT64_MAX);
// The same with an optional "+" or "-", within the range of int64_t.
std::optional<int64_t> parse_signed(std::string_view text);

// Strict decimal parsing of a float: an optional sign, digits with an optional fraction (either
// side of the "." may be empty, not both) and an optional exponent; no blanks, no "inf" or "nan".
// A magnitude beyond the double range reads as infinity, one below it as zero.
std::optional<double> parse_decimal(std::string_view text);
// parse_decimal, and also inf, infinity and nan in any letter case with an optional sign.
std::optional<double> parse_float(std::string_view text);

}  // namespace quillbrook::util::num
