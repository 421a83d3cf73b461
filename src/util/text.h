// Unicode helpers over UTF-8 text (ICU): the walk over the characters of a text, trimming of Unicode
// white space, counting, padding and cutting by characters (never bytes), the table rows of the
// program's listings, full lower-casing, and the character classes the linter needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace quillbrook::util::text {

// Hashes texts and their views alike, so that a hash container of texts is searched with a view
// (with std::equal_to<>) without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The characters of a text, each with its code point and byte range; a malformed sequence is one
// character U+FFFD with `valid` false. `for (const auto ch : chars(text))`.
using platform::utf8::Char;
using platform::utf8::chars;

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
// The text cut to at most `max` characters: when longer, its first max - 1 characters and "…".
// A maximum of 0 gives the empty text.
std::string cut(std::string_view text, size_t max);

// ---- tables ----
// The listings print rows of cells in columns. A column pads its cells with spaces to its width in
// characters, on the right (Left) or on the left (Right); a longer cell is either cut to the width
// with "…" or printed whole, pushing the rest of the row along.
enum class Align { Left, Right };

struct Column {
    size_t width = 0;  // 0: the cell is printed as it is
    Align align = Align::Left;
    bool cut = false;            // longer cells are cut to the width (see cut)
    std::string_view gap = " ";  // printed before the cell, except in the first column
};

struct Table {
    std::string_view indent = "";  // printed at the start of every row
    std::vector<Column> columns = {};

    // One row ending with a line feed. Cells beyond the columns are ignored; a row may have fewer
    // cells than columns (the remaining columns and their gaps are left out).
    std::string row(std::initializer_list<std::string_view> cells) const;
};
// Full Unicode lower-casing (final sigma, dotted capital I), locale-independent (root locale).
std::string to_lower(std::string_view text);
// The text in Unicode normalisation form C (composed): "e" and a combining acute accent become "é",
// so texts saved decomposed (as macOS tools write them) compare equal to composed ones. Accents are
// kept. Text that is not valid UTF-8 is returned unchanged.
std::string to_nfc(std::string_view text);

// The lines of a text: split at line feeds, a carriage return before a line feed dropped with it,
// no empty line after a final line feed (so none at all for the empty text).
std::vector<std::string_view> split_lines(std::string_view text);

// The text with each line break Typst reads other than a line feed made one line feed: a carriage
// return (a line feed after it belongs to it), a vertical tab, a form feed, NEL (U+0085) and the
// line and paragraph separators (U+2028, U+2029).
std::string with_line_feeds(std::string_view text);

// Replaces every occurrence of `from` (not empty) in `text` by `to`, left to right; a replacement
// is never searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// ---- ASCII ----
// Most texts are ASCII; these settle them without a look at Unicode properties.
constexpr bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}
// White_Space within ASCII: tab, line feed, vertical tab, form feed, carriage return and space.
constexpr bool is_ascii_white_space(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// A C1 control character (U+0080 to U+009F) starts at byte `at`: in UTF-8, C2 80 to C2 9F.
constexpr bool is_c1_control_at(std::string_view text, size_t at) {
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

// Keywords, headers and ids match with the case of the ASCII letters A-Z ignored; every other byte
// must be the same.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The text with A-Z lower-cased and every other byte kept.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// True when the bytes are valid UTF-8 (the walk's rules: no malformed character).
inline bool is_valid_utf8(std::string_view text) {
    return platform::utf8::is_valid(text);
}
// Character classes of one code point.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);          // general categories Nd, Nl, No
bool is_space_separator(char32_t c);  // general category Zs
bool is_punctuation(char32_t c);      // general categories Pc, Pd, Ps, Pe, Pi, Pf, Po
bool is_mark(char32_t c);             // general categories Mn, Mc, Me (combining marks)
// Decodes UTF-8 into code points (invalid sequences become U+FFFD).
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);

}  // namespace quillbrook::util::text
