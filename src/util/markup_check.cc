// What an author may mean as markup that the item markup does not have: fenced code blocks, math
// between dollar signs, raw Typst calls, and lines meant to stand apart (numbered or listed, or
// indented) that a paragraph joins to the line before. Every export prints them as written or
// joined, so `validate` names them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "util/markup.h"
#include "util/markup_tree.h"
#include "util/text.h"

namespace quillbrook::util::markup {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t kShown = 24;  // characters of a quoted piece of the text

bool is_blank_char(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// A piece of the text as a message quotes it: on one line, cut.
std::string quoted(std::string_view piece) {
    std::string line(piece);
    for (char& c : line) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return "\"" + text::cut(line, kShown) + "\"";
}

// The closing "$" of a span opened at `at`: a "$" after a non-blank character and before no
// digit; npos when the "$" at `at` opens no span (a blank follows it, or no closer comes).
size_t math_end(std::string_view s, size_t at) {
    if (at + 1 >= s.size() || is_blank_char(s[at + 1])) {
        return npos;
    }
    for (size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && markup_tree::is_ascii_punctuation(s[i + 1])) {
            ++i;
        } else if (s[i] == '$' && i > at + 1 && !is_blank_char(s[i - 1]) &&
                   !(i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
            return i;
        }
    }
    return npos;
}

// Math spans and raw Typst calls in one paragraph, outside code spans and escapes (a code span
// prints its content as written, as the author asked).
void scan_paragraph(std::string_view s, std::string& math, std::string& call) {
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size() && markup_tree::is_ascii_punctuation(s[i + 1])) {
            i += 2;
            continue;
        }
        if (c == '`') {
            const size_t close = s.find('`', i + 1);
            if (close != npos && close != i + 1) {
                i = close + 1;
                continue;
            }
        }
        if (c == '$' && math.empty()) {
            if (const size_t end = math_end(s, i); end != npos) {
                math = quoted(s.substr(i, end + 1 - i));
                i = end + 1;
                continue;
            }
        }
        if (c == '#' && call.empty()) {
            for (std::string_view raw : {"#text(", "#box(", "#set "}) {
                if (s.substr(i).starts_with(raw)) {
                    call = quoted(text::trim(raw));
                }
            }
        }
        ++i;
    }
}

// Roman numerals as the statements of a question are numbered: of I, V and X (either case), so that an
// initial such as "C." or "M." is no numeral.
bool is_roman(std::string_view word) {
    if (word.empty()) {
        return false;
    }
    const bool upper = word.front() >= 'A' && word.front() <= 'Z';
    for (char c : word) {
        if ((upper ? std::string_view("IVX") : std::string_view("ivx")).find(c) == npos) {
            return false;
        }
    }
    return true;
}

// Whether a line that a paragraph joins to the one before was meant to stand apart: it starts
// with two or more spaces, with a roman numeral and a period ("II."), or with a list marker
// ("-", "*", "1.") followed by a blank.
bool stands_apart(std::string_view line) {
    if (line.starts_with("  ")) {
        return true;
    }
    line = text::trim(line);
    const size_t word_end = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, word_end);
    if (word == "-" || word == "*") {
        return word_end != npos;
    }
    if (word.size() < 2 || word.back() != '.') {
        return false;
    }
    const std::string_view number = word.substr(0, word.size() - 1);
    const bool digits = number.find_first_not_of("0123456789") == npos;
    return (digits && word_end != npos) || is_roman(number);
}

}  // namespace

std::vector<std::string> literal_markup(std::string_view raw) {
    const std::string text = text::with_line_feeds(raw);
    std::string fence;
    std::string math;
    std::string call;
    std::string joined;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find("\n\n", from);
        if (end == npos) {
            end = text.size();
        }
        const std::string_view paragraph = std::string_view(text).substr(from, end - from);
        scan_paragraph(paragraph, math, call);
        bool after_line = false;  // a non-blank line of this paragraph came before
        size_t line_from = 0;
        while (line_from <= paragraph.size()) {
            size_t line_end = paragraph.find('\n', line_from);
            if (line_end == npos) {
                line_end = paragraph.size();
            }
            const std::string_view line = paragraph.substr(line_from, line_end - line_from);
            const std::string_view trimmed = text::trim(line);
            if (fence.empty() && trimmed.starts_with("```")) {
                fence = quoted(trimmed);
            }
            if (!trimmed.empty()) {
                if (after_line && joined.empty() && stands_apart(line)) {
                    joined = quoted(trimmed);
                }
                after_line = true;
            }
            line_from = line_end + 1;
        }
        from = end + 2;
    }
    std::vector<std::string> out;
    if (!fence.empty()) {
        out.push_back(
            fmt::format("the fence {} is no code block: its lines print joined, the backquotes as written", fence));
    }
    if (!math.empty()) {
        out.push_back(fmt::format("{} prints as written, not as math", math));
    }
    if (!call.empty()) {
        out.push_back(fmt::format("{} prints as written, not as a Typst call", call));
    }
    if (!joined.empty()) {
        out.push_back(fmt::format(
            "the line {} prints joined to the line before it (a blank line between them starts a paragraph)", joined));
    }
    return out;
}

}  // namespace quillbrook::util::markup
