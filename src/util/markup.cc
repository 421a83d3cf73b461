// Item markup: one parser and a writer each for Typst and HTML.
//
// A text is split into paragraphs at blank lines (the lines of a paragraph trimmed and joined by
// one space), and each paragraph is read left to right into inline pieces: backslash escapes (a
// backslash before an ASCII punctuation character stands for that character, any other backslash
// is text), code spans (a backquote up to the next one; their content is raw), symbol names
// (longest name first), "#sub[" and "#sup[" groups (up to the first "]" that is neither escaped
// nor inside a code span), the marks "*" and "_", and plain text. The marks are then paired in
// three passes, "**" (strong) before "*" and then "_" (emphasis), each left to right with the
// shortest pairs; an empty pair does not close, and a mark left without a partner is text.
// Pairs nest: a pass works inside the pairs of the passes before it, never across them.
#include "util/markup.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "util/text.h"

namespace quillbrook::util::markup {

namespace {

constexpr size_t npos = std::string_view::npos;

struct Symbol {
    std::string_view name;    // as authors write it
    std::string_view entity;  // in HTML
    std::string_view typst;   // the name Typst knows, after "#sym."
};

// A name that begins a longer one comes after it; matching takes the longest name anyway.
constexpr std::array<Symbol, 27> kSymbols{{
    {"#sym.gt.eq", "&ge;", "gt.eq"},
    {"#sym.lt.eq", "&le;", "lt.eq"},
    {"#sym.eq.not", "&ne;", "eq.not"},
    {"#sym.plus.minus", "&plusmn;", "plus.minus"},
    {"#sym.arrow.r", "&rarr;", "arrow.r"},
    {"#sym.arrow.lr", "&harr;", "arrow.l.r"},
    {"#sym.arrow.l", "&larr;", "arrow.l"},
    {"#sym.rightarrow", "&rarr;", "arrow.r"},
    {"#sym.leftarrow", "&larr;", "arrow.l"},
    {"#sym.times", "&times;", "times"},
    {"#sym.dot", "&middot;", "dot.c"},  // Typst's plain "dot" is the operator U+22C5
    {"#sym.degree", "&deg;", "degree"},
    {"#sym.infinity", "&infin;", "infinity"},
    {"#sym.approx", "&asymp;", "approx"},
    {"#sym.alpha", "&alpha;", "alpha"},
    {"#sym.beta", "&beta;", "beta"},
    {"#sym.gamma", "&gamma;", "gamma"},
    {"#sym.delta.cap", "&Delta;", "Delta"},
    {"#sym.delta", "&delta;", "delta"},
    {"#sym.epsilon", "&epsilon;", "epsilon"},
    {"#sym.lambda", "&lambda;", "lambda"},
    {"#sym.mu", "&mu;", "mu"},
    {"#sym.pi", "&pi;", "pi"},
    {"#sym.sigma", "&sigma;", "sigma"},
    {"#sym.tau", "&tau;", "tau"},
    {"#sym.phi", "&phi;", "phi"},
    {"#sym.omega", "&omega;", "omega"},
}};

enum class Kind : uint8_t { Text, Mark, Code, Symbol, Sub, Sup, Strong, Emphasis };

// One piece of a paragraph. Text, Mark (a "*" or "_" not yet paired) and Code carry `text`;
// Symbol its table row; the groups their content.
struct Inline {
    Kind kind = Kind::Text;
    std::string text = {};
    const Symbol* symbol = nullptr;
    std::vector<Inline> children = {};
};
using Inlines = std::vector<Inline>;

// ---- reading ---------------------------------------------------------------------------------

bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// True when a backslash escape starts at `at`.
bool escape_at(std::string_view s, size_t at) {
    return s[at] == '\\' && at + 1 < s.size() && is_ascii_punctuation(s[at + 1]);
}

// The closing backquote of the code span opened at `at`, or npos when that backquote is text: no
// later backquote, or the next one right after it (an empty pair does not close; the second
// backquote may open a span of its own).
size_t code_end(std::string_view s, size_t at) {
    const size_t close = s.find('`', at + 1);
    return close == at + 1 ? npos : close;
}

// The "]" closing a group whose content starts at `from`: the first that is neither escaped nor
// inside a code span (brackets are not counted), or npos.
size_t group_end(std::string_view s, size_t from) {
    size_t i = from;
    while (i < s.size()) {
        if (escape_at(s, i)) {
            i += 2;
        } else if (s[i] == '`' && code_end(s, i) != npos) {
            i = code_end(s, i) + 1;
        } else if (s[i] == ']') {
            return i;
        } else {
            ++i;
        }
    }
    return npos;
}

const Symbol* symbol_at(std::string_view s) {
    const Symbol* best = nullptr;
    for (const Symbol& symbol : kSymbols) {
        if (s.starts_with(symbol.name) && (!best || symbol.name.size() > best->name.size())) {
            best = &symbol;
        }
    }
    return best;
}

void add_text(Inlines& out, std::string_view text) {
    if (!out.empty() && out.back().kind == Kind::Text) {
        out.back().text.append(text);
    } else {
        out.push_back(Inline{.kind = Kind::Text, .text = std::string(text)});
    }
}

struct Pass {
    char mark;
    size_t width;
    Kind kind;
};
constexpr std::array<Pass, 3> kPasses{{{'*', 2, Kind::Strong}, {'*', 1, Kind::Emphasis}, {'_', 1, Kind::Emphasis}}};

Inlines resolve(Inlines pieces, size_t pass);

// The first place at or after `from` where `pass.width` marks of the pass's kind follow each other.
size_t next_marks(const Inlines& pieces, size_t from, const Pass& pass) {
    for (size_t at = from; at + pass.width <= pieces.size(); ++at) {
        bool all = true;
        for (size_t w = 0; w < pass.width && all; ++w) {
            all = pieces[at + w].kind == Kind::Mark && pieces[at + w].text[0] == pass.mark;
        }
        if (all) {
            return at;
        }
    }
    return npos;
}

// One pass: each pair of delimiters, left to right and shortest first, becomes one piece whose
// content goes through the later passes.
Inlines pair_marks(Inlines pieces, size_t index) {
    const Pass& pass = kPasses[index];
    Inlines out;
    auto move_range = [&](size_t from, size_t to) {
        std::move(pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.begin() + static_cast<std::ptrdiff_t>(to),
                  std::back_inserter(out));
    };
    size_t i = 0;
    while (true) {
        const size_t first = next_marks(pieces, i, pass);
        if (first == npos) {
            break;
        }
        const size_t inner = first + pass.width;
        const size_t second = next_marks(pieces, inner, pass);
        if (second == npos) {
            break;
        }
        if (second == inner) {
            // An empty pair does not close: the first delimiter stays, the second may open a pair.
            move_range(i, inner);
            i = inner;
            continue;
        }
        move_range(i, first);
        Inlines content(std::make_move_iterator(pieces.begin() + static_cast<std::ptrdiff_t>(inner)),
                        std::make_move_iterator(pieces.begin() + static_cast<std::ptrdiff_t>(second)));
        out.push_back(Inline{.kind = pass.kind, .children = resolve(std::move(content), index + 1)});
        i = second + pass.width;
    }
    move_range(i, pieces.size());
    return out;
}

// Runs the passes from `pass` on; marks still unpaired afterwards are text.
Inlines resolve(Inlines pieces, size_t pass) {
    for (; pass < kPasses.size(); ++pass) {
        pieces = pair_marks(std::move(pieces), pass);
    }
    Inlines out;
    for (Inline& piece : pieces) {
        if (piece.kind == Kind::Text || piece.kind == Kind::Mark) {
            add_text(out, piece.text);
        } else {
            out.push_back(std::move(piece));
        }
    }
    return out;
}

// The pieces of one paragraph (or of a group's content), marks not yet paired.
Inlines scan(std::string_view s) {
    Inlines out;
    // Once one group finds no closing bracket, no later one can (the search reads the rest of the
    // text the same way), so the search is not repeated: the scan stays linear.
    bool unclosed = false;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (escape_at(s, i)) {
            add_text(out, s.substr(i + 1, 1));
            i += 2;
            continue;
        }
        if (c == '`') {
            if (const size_t end = code_end(s, i); end != npos) {
                out.push_back(Inline{.kind = Kind::Code, .text = std::string(s.substr(i + 1, end - i - 1))});
                i = end + 1;
                continue;
            }
        }
        if (c == '#') {
            const std::string_view rest = s.substr(i);
            const bool sub = rest.starts_with("#sub[");
            if ((sub || rest.starts_with("#sup[")) && !unclosed) {
                const size_t from = i + 5;
                if (const size_t end = group_end(s, from); end != npos) {
                    out.push_back(Inline{.kind = sub ? Kind::Sub : Kind::Sup,
                                         .children = resolve(scan(s.substr(from, end - from)), 0)});
                    i = end + 1;
                    continue;
                }
                unclosed = true;
            }
            if (const Symbol* symbol = symbol_at(rest)) {
                out.push_back(Inline{.kind = Kind::Symbol, .symbol = symbol});
                i += symbol->name.size();
                continue;
            }
        }
        if (c == '*' || c == '_') {
            out.push_back(Inline{.kind = Kind::Mark, .text = std::string(1, c)});
        } else {
            add_text(out, s.substr(i, 1));
        }
        ++i;
    }
    return out;
}

// The non-blank paragraphs: split at every two consecutive line feeds, each piece's lines (a
// carriage return before a line feed dropped) trimmed, blank ones dropped, joined by one space.
std::vector<std::string> paragraphs(std::string_view text) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find("\n\n", from);
        if (end == npos) {
            end = text.size();
        }
        const std::string_view piece = text::trim(text.substr(from, end - from));
        std::string joined;
        size_t line_from = 0;
        while (!piece.empty() && line_from <= piece.size()) {
            size_t line_end = piece.find('\n', line_from);
            if (line_end == npos) {
                line_end = piece.size();
            }
            std::string_view line = piece.substr(line_from, line_end - line_from);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            line = text::trim(line);
            if (!line.empty()) {
                if (!joined.empty()) {
                    joined += ' ';
                }
                joined.append(line);
            }
            line_from = line_end + 1;
        }
        if (!joined.empty()) {
            out.push_back(std::move(joined));
        }
        from = end + 2;
    }
    return out;
}

std::vector<Inlines> parse(std::string_view text) {
    std::vector<Inlines> out;
    for (const std::string& paragraph : paragraphs(text)) {
        out.push_back(resolve(scan(paragraph), 0));
    }
    return out;
}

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
            case Kind::Mark:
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
        if (escape) {
            out += '\\';
        }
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
            case Kind::Mark:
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

std::string to_markdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Code spans end within their paragraph.
        size_t end = text.find("\n\n", i);
        end = end == npos ? text.size() : end + 2;
        const std::string_view paragraph = text.substr(0, end);
        while (i < end) {
            if (escape_at(paragraph, i)) {
                out.append(paragraph.substr(i, 2));
                i += 2;
                continue;
            }
            if (paragraph[i] == '`') {
                if (const size_t close = code_end(paragraph, i); close != npos) {
                    out.append(paragraph.substr(i, close + 1 - i));
                    i = close + 1;
                    continue;
                }
            }
            if (paragraph[i] == '<') {
                out += '\\';
            }
            out += paragraph[i];
            ++i;
        }
    }
    return out;
}

}  // namespace quillbrook::util::markup
