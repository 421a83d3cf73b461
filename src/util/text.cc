// Unicode helpers over UTF-8 text, on ICU's character properties and case mapping. Every count
// and width here is in Unicode scalar values, never bytes.
#include "util/text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quillbrook::util::text {

namespace {

const uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// ICU's UTF-8 macros and StringPiece count in int32_t.
int32_t length_of(std::string_view text) {
    return static_cast<int32_t>(text.size());
}

}  // namespace

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool is_alphabetic(char32_t c) {
    return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}

bool is_numeric(char32_t c) {
    // Covers all three number categories, so a fraction such as U+00BD and a Roman numeral such as
    // U+2167 count as well as the decimal digits.
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_space_separator(char32_t c) {
    // Narrower than is_white_space: a no-break space is in this category, but tab and line feed
    // are control characters and are not.
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool is_punctuation(char32_t c) {
    // ICU counts only the punctuation categories here; symbols such as "+" and "$" are not
    // included.
    return u_ispunct(static_cast<UChar32>(c)) != 0;
}

bool is_mark(char32_t c) {
    // The mask joins the three mark categories: non-spacing, spacing and enclosing.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Returns a view into the same bytes, so the result lives only as long as the caller's text.
std::string_view trim(std::string_view text) {
    // Most texts start and end in ASCII: settle those ends without a property look-up.
    while (!text.empty() && is_ascii_white_space(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ascii_white_space(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    // The loops above have stopped, so an ASCII byte at an end is known to be kept. Only a byte of
    // 0x80 or more at either end needs the full look-up below.
    if (text.empty() ||
        (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80)) {
        return text;
    }
    // Starts at the full length, so a text made only of Unicode white space finds nothing to keep
    // and comes out empty.
    int32_t start = length_of(text);
    for (const auto ch : chars(text)) {
        // An invalid sequence counts as content and stops the trimming, as it does from the other
        // end.
        if (!ch.valid || !is_white_space(ch.code)) {
            start = static_cast<int32_t>(ch.begin);
            break;
        }
    }
    // From the end backwards, down to the first character kept.
    const uint8_t* s = bytes_of(text);
    int32_t end = length_of(text);
    while (end > start) {
        int32_t prev = end;
        UChar32 c = 0;
        // Steps prev back over one whole character, never past start, and sets c negative for an
        // ill-formed sequence.
        U8_PREV(s, start, prev, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) {
            break;
        }
        end = prev;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

size_t char_count(std::string_view text) {
    // An ASCII byte is one character on its own: count those directly and walk the characters
    // only from the first other byte on.
    size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
        ++ascii;
    }
    size_t count = ascii;
    for ([[maybe_unused]] const auto ch : chars(text.substr(ascii))) {
        ++count;
    }
    return count;
}

std::string pad_right(std::string_view text, size_t width) {
    std::string out(text);
    size_t count = char_count(text);
    // The width is a minimum and longer text is kept whole. The test also keeps the unsigned
    // subtraction from wrapping.
    if (count < width) {
        out.append(width - count, ' ');
    }
    return out;
}

std::string pad_left(std::string_view text, size_t width) {
    size_t count = char_count(text);
    std::string out;
    if (count < width) {
        out.append(width - count, ' ');
    }
    out += text;
    return out;
}

std::string_view take_chars(std::string_view text, size_t count) {
    size_t end = 0;
    size_t taken = 0;
    for (const auto ch : chars(text)) {
        // Compares before it counts, so a character is taken only while fewer than count have
        // been. For "abc" and 2, end moves to 1 and 2, and the c breaks the loop, giving "ab"; a
        // count of 0 gives an empty view.
        if (taken++ == count) {
            break;
        }
        end = ch.end;
    }
    return text.substr(0, end);
}

std::string cut(std::string_view text, size_t max) {
    if (char_count(text) <= max) {
        return std::string(text);
    }
    // Without this, max - 1 would wrap to a huge count and the whole text would come back with an
    // ellipsis added.
    if (max == 0) {
        return {};
    }
    // The ellipsis uses one of the max characters: "abcdef" cut to 4 is "abc" and the ellipsis.
    return std::string(take_chars(text, max - 1)) + "\u2026";
}

std::string Table::row(std::initializer_list<std::string_view> cells) const {
    std::string out(indent);
    size_t index = 0;
    for (std::string_view cell : cells) {
        // Cells beyond the last column are dropped; a row with fewer cells simply ends early.
        if (index == columns.size()) {
            break;
        }
        const Column& column = columns[index];
        // The gap belongs to the column it precedes, so that of the first column is never written.
        // index moves on here, after column was fetched with the old value.
        if (index++ > 0) {
            out += column.gap;
        }
        std::string shown = column.cut ? text::cut(cell, column.width) : std::string(cell);
        // Padding never shortens, so a cell wider than a column that does not cut pushes the rest
        // of the row to the right.
        out += column.align == Align::Left ? pad_right(shown, column.width) : pad_left(shown, column.width);
    }
    out += '\n';
    return out;
}

// The lines are views into text, which must outlive them. A final line feed opens no extra line:
// "a\n" gives one line, "a\n\nb" gives three with an empty one between, and an empty text gives
// none.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        std::string_view line = text.substr(from, end - from);
        // Only one carriage return is dropped, and only as part of a "\r\n" pair.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

namespace {

// The length of the line break other than a line feed that starts `rest`, or 0.
size_t other_line_break(std::string_view rest) {
    // The pair must be tried before the lone carriage return below, or "\r\n" would become two
    // line feeds.
    if (rest.starts_with("\r\n") || rest.starts_with("\xC2\x85")) {
        return 2;
    }
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    // Reads the first byte unchecked, so rest must not be empty; the loop in with_line_feeds
    // guarantees that.
    return rest[0] == '\r' || rest[0] == '\v' || rest[0] == '\f' ? 1 : 0;
}

}  // namespace

std::string with_line_feeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        if (const size_t length = other_line_break(text.substr(at))) {
            out += '\n';
            at += length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t at = text.find(from);
    if (at == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    // The search resumes behind each match in the untouched original, so inserted text is never
    // scanned again: replacing "a" by "aa" in "aba" gives "aabaa".
    for (; at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    // text is replaced only at the end, so the positions found stay valid throughout the loop.
    text = std::move(out);
}

std::string to_lower(std::string_view text) {
    // ASCII text (most item text) lower-cases byte by byte, with the same result as the full
    // Unicode mapping and without the round trip through UTF-16.
    if (is_ascii(text)) return ascii_lower(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length_of(text)));
    // The root locale keeps the result the same on every machine; a Turkish locale, for one, would
    // map "I" to a dotless i.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Invalid UTF-8 comes back unchanged, because the trip through UTF-16 would replace its bad bytes
// with U+FFFD. A failure inside ICU also returns the text as it was.
std::string to_nfc(std::string_view text) {
    // ASCII text is already composed; so is text whose every character ICU's quick check passes.
    if (is_ascii(text) || !is_valid_utf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length_of(text)));
    if (nfc->isNormalized(unicode, status) && U_SUCCESS(status)) return std::string(text);
    // ICU functions return at once when handed a failed status, so an error from the check above
    // must be cleared before normalize can run.
    status = U_ZERO_ERROR;
    // For example, "e" followed by U+0301 becomes the single character U+00E9.
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    // A character takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    for (const auto ch : chars(text)) {
        out.push_back(ch.code);
    }
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Surrogates and values above U+10FFFF have no UTF-8 form. Replacing them first means that
        // U8_APPEND always succeeds and fits in the four bytes of buf.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = U'\uFFFD';
        }
        uint8_t buf[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
        (void)error;
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

}  // namespace quillbrook::util::text
