// Item markup: HTML escaping, and the writers for Typst, HTML and plain text over the parsed markup
// (util/markup_tree.h); the Markdown writer is markup_markdown.cc.
#include "util/markup.h"

#include <cstdint>

#include "util/markup_tree.h"
#include "util/text.h"

namespace quillbrook::util::markup {

namespace {

using markup_tree::Inline;
using markup_tree::Inlines;
using markup_tree::Kind;
using markup_tree::parse;

// ---- HTML ------------------------------------------------------------------------------------

void write_html(const Inlines& pieces, std::string& out) {
    auto wrap = [&](std::string_view open, const Inlines& children, std::string_view close) {
        out += open;
        write_html(children, out);
        out += close;
    };
    for (const Inline& piece : pieces) {
        switch (piece.kind) {
            case Kind::Text:
                out += escape_html(piece.text);
                break;
            case Kind::Code:
                out += "<code>";
                out += escape_html(piece.text);
                out += "</code>";
                break;
            case Kind::Symbol:
                out += piece.symbol->entity;
                break;
            case Kind::Sub:
                wrap("<sub>", piece.children, "</sub>");
                break;
            case Kind::Sup:
                wrap("<sup>", piece.children, "</sup>");
                break;
            case Kind::Strong:
                wrap("<strong>", piece.children, "</strong>");
                break;
            case Kind::Emphasis:
                wrap("<em>", piece.children, "</em>");
                break;
        }
    }
}

// ---- plain text ------------------------------------------------------------------------------

void write_plain(const Inlines& pieces, std::string& out) {
    for (const Inline& piece : pieces) {
        switch (piece.kind) {
            case Kind::Text:
            case Kind::Code:
                out += piece.text;
                break;
            case Kind::Symbol:
                out += piece.symbol->character;
                break;
            default:
                write_plain(piece.children, out);
        }
    }
}

// ---- Typst -----------------------------------------------------------------------------------

bool numeric_at(std::string_view s, size_t at) {
    for (const auto ch : text::chars(s.substr(at))) {
        return text::is_numeric(ch.code);
    }
    return false;
}

// Plain text as Typst markup that shows it. Always escaped: the characters that start code, math,
// raw text, labels, references, content blocks, strong and emphasis, escapes and the non-breaking
// space. Escaped where they would mean something: "//" and "/*" (comments), "--", "-?" and "-"
// before a digit (dashes, soft hyphen, minus sign), "..." (ellipsis), and at the start of a line
// "-", "+", "/", "=" and the "." after digits (list, enumeration, term and heading markers).
void write_typst_text(std::string_view s, bool line_start, std::string& out) {
    enum class At : uint8_t { LineStart, Digits, Other };
    At at = line_start ? At::LineStart : At::Other;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        bool escape = false;
        switch (c) {
            case '\\':
            case '#':
            case '$':
            case '*':
            case '_':
            case '`':
            case '<':
            case '>':
            case '@':
            case '[':
            case ']':
            case '~':
                escape = true;
                break;
            case '/':
                escape = at == At::LineStart || next == '/' || next == '*';
                break;
            case '-':
                escape = at == At::LineStart || next == '-' || next == '?' || numeric_at(s, i + 1);
                break;
            case '+':
            case '=':
                escape = at == At::LineStart;
                break;
            case '.':
                escape = at == At::Digits || s.substr(i + 1, 2) == "..";
                break;
            default:
                break;
        }
        out.append(escape ? 1 : 0, '\\');  // the backslash, where one is needed
        out += c;
        if (at != At::Other) {
            const bool blank = c == ' ' || c == '\t';
            const bool digit = c >= '0' && c <= '9';
            if (at == At::LineStart && digit) {
                at = At::Digits;
            } else if (!(at == At::LineStart && blank) && !(at == At::Digits && digit)) {
                at = At::Other;
            }
        }
    }
}

bool starts_identifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// True when Typst would read the start of `next` as part of an embedded expression written just
// before it, which is then ended with ";": a call or a field access ("#emph[x]" then "(y)" or
// ".y"), and after a name also the characters of a name ("#sym.alpha" then "bet" or "-1").
bool continues_expression(std::string_view next, bool after_name) {
    const char c = next.front();
    if (c == '(' || c == '[' || c == ';') {
        return true;
    }
    if (c == '.') {
        return next.size() > 1 && starts_identifier(next[1]);
    }
    return after_name && (starts_identifier(c) || (c >= '0' && c <= '9') || c == '-');
}

void write_typst(const Inlines& pieces, std::string& out) {
    enum class After : uint8_t { Text, Name, Group };
    After after = After::Text;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Inline& piece = pieces[k];
        std::string written;
        auto group = [&](std::string_view open) {
            written += open;
            write_typst(piece.children, written);
            written += ']';
        };
        switch (piece.kind) {
            case Kind::Text:
                // A paragraph and a group's content both begin a line for Typst.
                write_typst_text(piece.text, k == 0, written);
                break;
            case Kind::Code:
                written = "`" + piece.text + "`";
                break;
            case Kind::Symbol:
                written = "#sym.";
                written += piece.symbol->typst;
                break;
            case Kind::Sub:
                group("#sub[");
                break;
            case Kind::Sup:
                group("#super[");
                break;
            case Kind::Strong:
                group("#strong[");
                break;
            case Kind::Emphasis:
                group("#emph[");
                break;
        }
        if (after != After::Text && !written.empty() && continues_expression(written, after == After::Name)) {
            out += ';';
        }
        out += written;
        switch (piece.kind) {
            case Kind::Symbol:
                after = After::Name;
                break;
            case Kind::Sub:
            case Kind::Sup:
            case Kind::Strong:
            case Kind::Emphasis:
                after = After::Group;
                break;
            default:
                after = After::Text;
        }
    }
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string to_typst(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const Inlines& paragraph : parse(text)) {
        if (!out.empty()) {
            out += "\n\n";
        }
        write_typst(paragraph, out);
    }
    return out;
}

std::string to_plain_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const Inlines& paragraph : parse(text)) {
        if (!out.empty()) {
            out += ' ';
        }
        write_plain(paragraph, out);
    }
    return out;
}

std::string to_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const Inlines& paragraph : parse(text)) {
        if (!out.empty()) {
            out += '\n';
        }
        out += "<p>";
        write_html(paragraph, out);
        out += "</p>";
    }
    return out;
}

}  // namespace quillbrook::util::markup
