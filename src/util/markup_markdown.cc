// Item markup as CommonMark: what a Markdown viewer (cmark, raw HTML allowed) shows is what
// to_html shows. Paragraphs are written one to a line; symbols as the characters they stand for;
// sub- and superscripts as the HTML tags; strong text and emphasis with the marks they were written
// with where CommonMark can only pair them as the markup did, else as the HTML tags; code spans
// with their content kept. Every other
// character that CommonMark would read as markup is escaped with a backslash, at the start of a
// line also those that would begin a block (a heading, a list item, a quote, a fence).
#include "util/markup.h"

#include "util/markup_tree.h"
#include "util/text.h"

namespace quillbrook::util::markup {

namespace {

using markup_tree::Class;
using markup_tree::Inline;
using markup_tree::Inlines;
using markup_tree::Kind;

struct Where {
    bool line_start = false;  // the text begins a line
    bool heading = false;     // the line is a heading, which a "#" could close
};

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when the characters before `at` are all ASCII digits, at least one: "12" would make
// "12." or "12)" an ordered list marker at the start of a line.
bool digits_before(std::string_view s, size_t at) {
    if (at == 0) {
        return false;
    }
    for (size_t k = 0; k < at; ++k) {
        if (s[k] < '0' || s[k] > '9') {
            return false;
        }
    }
    return true;
}

// True when the "&" at `at` begins what CommonMark reads as an entity or a character reference:
// "&" then letters and digits (or "#" and digits, or "#x" and hexadecimal digits) then ";".
bool reference_at(std::string_view s, size_t at) {
    size_t i = at + 1;
    if (i < s.size() && s[i] == '#') {
        ++i;
        if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
            ++i;
        }
    }
    const size_t name = i;
    while (i < s.size() && is_ascii_alnum(s[i])) {
        ++i;
    }
    return i > name && i < s.size() && s[i] == ';';
}

void write_text(std::string_view s, Where where, std::string& out) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool first = where.line_start && i == 0;
        bool escape = false;
        switch (c) {
            case '\r':
            case '\n':
                // A line ending would end the line in CommonMark; in HTML it is white space.
                out += ' ';
                continue;
            case '\\':
                // Before punctuation (or whatever the next piece writes) it would escape it.
                escape = i + 1 == s.size() || markup_tree::is_ascii_punctuation(s[i + 1]);
                break;
            case '`':
            case '*':
            case '[':
            case ']':
            case '<':
                escape = true;
                break;
            case '_':
                // Between two letters or digits an underscore is text to CommonMark as well.
                escape = markup_tree::last_class(s.substr(0, i)) != Class::Other ||
                         markup_tree::first_class(s.substr(i + 1)) != Class::Other;
                break;
            case '&':
                escape = reference_at(s, i);
                break;
            case '#':
                escape = first || where.heading;
                break;
            case '>':
            case '-':
            case '+':
            case '~':
                escape = first;
                break;
            case '.':
            case ')':
                // "12." or "12)" then white space (or nothing) would begin an ordered list.
                escape = where.line_start && digits_before(s, i) &&
                         (i + 1 == s.size() || s[i + 1] == ' ' || s[i + 1] == '\t');
                break;
            default:
                break;
        }
        out.append(escape ? 1 : 0, '\\');  // the backslash, where one is needed
        out += c;
    }
}

// A code span whose content shows as written: CommonMark drops one space at both ends of a
// content that has a space at both ends (and something else), so such a content gets one more.
void write_code(std::string_view code, std::string& out) {
    const bool padded =
        code.size() >= 2 && code.front() == ' ' && code.back() == ' ' && code.find_first_not_of(' ') != code.npos;
    out += padded ? "` " : "`";
    for (char c : code) {
        out += c == '\r' || c == '\n' ? ' ' : c;
    }
    out += padded ? " `" : "`";
}

// What CommonMark sees of a piece as written, at its start and at its end.
Class edge(const Inline& piece, bool last) {
    switch (piece.kind) {
        case Kind::Text:
            return last ? markup_tree::last_class(piece.text) : markup_tree::first_class(piece.text);
        case Kind::Symbol:
            return markup_tree::first_class(piece.symbol->character);
        default:
            return Class::Punctuation;  // a backquote, a mark or a tag
    }
}

// A pair is written with its marks only where CommonMark cannot read them otherwise: white space
// outside both marks and a letter (or the like) inside, so that the opening marks can only open
// and the closing ones only close. Any other pair is written as the HTML tags, which cmark passes
// through: marks beside punctuation would fall under CommonMark's multiple-of-3 rule, whose runs
// differ once the marks that are text have been escaped.
bool plain_marks(const Inline& pair, Class before, Class after) {
    return before == Class::Space && after == Class::Space && !pair.children.empty() &&
           edge(pair.children.front(), false) == Class::Other && edge(pair.children.back(), true) == Class::Other;
}

// `before` and `after`: what CommonMark sees just outside the pieces.
void write_markdown(const Inlines& pieces, Where where, Class before, Class after, std::string& out) {
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Inline& piece = pieces[k];
        const Where inner{.line_start = false, .heading = where.heading};
        auto tagged = [&](std::string_view open, std::string_view close) {
            out += open;
            write_markdown(piece.children, inner, Class::Punctuation, Class::Punctuation, out);
            out += close;
        };
        switch (piece.kind) {
            case Kind::Text:
                write_text(piece.text, {.line_start = where.line_start && k == 0, .heading = where.heading}, out);
                break;
            case Kind::Code:
                if (k > 0 && pieces[k - 1].kind == Kind::Code) {
                    // Backquotes right after a span's closing one would make one longer run.
                    out += "<code>";
                    write_text(piece.text, inner, out);
                    out += "</code>";
                } else {
                    write_code(piece.text, out);
                }
                break;
            case Kind::Symbol:
                out += piece.symbol->character;
                break;
            case Kind::Sub:
                tagged("<sub>", "</sub>");
                break;
            case Kind::Sup:
                tagged("<sup>", "</sup>");
                break;
            case Kind::Strong:
            case Kind::Emphasis: {
                const Class outside_before = k == 0 ? before : edge(pieces[k - 1], true);
                const Class outside_after = k + 1 == pieces.size() ? after : edge(pieces[k + 1], false);
                if (plain_marks(piece, outside_before, outside_after)) {
                    out += piece.text;
                    write_markdown(piece.children, inner, Class::Punctuation, Class::Punctuation, out);
                    out += piece.text;
                } else if (piece.kind == Kind::Strong) {
                    tagged("<strong>", "</strong>");
                } else {
                    tagged("<em>", "</em>");
                }
                break;
            }
        }
    }
}

std::string join(std::string_view text, std::string_view separator, Where where) {
    std::string out;
    out.reserve(text.size());
    for (const Inlines& paragraph : markup_tree::parse(text)) {
        if (!out.empty()) {
            out += separator;
        }
        write_markdown(paragraph, where, Class::Space, Class::Space, out);
    }
    return out;
}

}  // namespace

std::string to_markdown(std::string_view text) {
    return join(text, "\n\n", {.line_start = true});
}

std::string to_markdown_line(std::string_view text) {
    return join(text, " ", {.heading = true});
}

std::string escape_markdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Every line break Typst reads is a line feed, and so a space, here as in the item markup.
    const std::string lines = text::with_line_feeds(text);
    write_text(text::trim(lines), {.line_start = true, .heading = true}, out);
    return out;
}

}  // namespace quillbrook::util::markup
