// Unicode helpers over UTF-8 text (ICU): trimming of Unicode white space, counting and padding by
// characters (never bytes), full lower-casing, and the character classes the linter needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillbrook::util::text {

// Removes every White_Space character from both ends.
std::string_view trim(std::string_view text);
// True when nothing is left after trim.
bool is_blank(std::string_view text);
// Number of Unicode scalar values.
size_t char_count(std::string_view text);
// Pads with spaces on the right (left-aligned) or left (right-aligned) to `width` characters.
std::string pad_right(std::string_view text, size_t width);
std::string pad_left(std::string_view text, size_t width);
// The first `count` characters.
std::string_view take_chars(std::string_view text, size_t count);
// Full Unicode lower-casing (final sigma, dotted capital I), locale-independent (root locale).
std::string to_lower(std::string_view text);
// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view text);
// Character classes of one code point.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // general categories Nd, Nl, No
// Decodes UTF-8 into code points (invalid sequences become U+FFFD).
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);

}  // namespace quillbrook::util::text
