// Item markup conversions. to_html runs its steps in a fixed order: escaping first (so an entity
// typed by the author stays literal text), then symbols longest name first, then brackets, then the
// paired marks with "**" before "*", and paragraphs last.
#include "util/markup.h"

#include <array>

#include "util/text.h"

namespace quillbrook::util::markup {

namespace {

struct Symbol {
    std::string_view name;
    std::string_view entity;
};

// A name that begins a longer one comes after it, so the longer name is replaced whole.
constexpr std::array<Symbol, 27> kSymbols{{
    {"#sym.gt.eq", "&ge;"},       {"#sym.lt.eq", "&le;"},
    {"#sym.eq.not", "&ne;"},      {"#sym.plus.minus", "&plusmn;"},
    {"#sym.arrow.r", "&rarr;"},   {"#sym.arrow.lr", "&harr;"},
    {"#sym.arrow.l", "&larr;"},   {"#sym.rightarrow", "&rarr;"},
    {"#sym.leftarrow", "&larr;"}, {"#sym.times", "&times;"},
    {"#sym.dot", "&middot;"},     {"#sym.degree", "&deg;"},
    {"#sym.infinity", "&infin;"}, {"#sym.approx", "&asymp;"},
    {"#sym.alpha", "&alpha;"},    {"#sym.beta", "&beta;"},
    {"#sym.gamma", "&gamma;"},    {"#sym.delta.cap", "&Delta;"},
    {"#sym.delta", "&delta;"},    {"#sym.epsilon", "&epsilon;"},
    {"#sym.lambda", "&lambda;"},  {"#sym.mu", "&mu;"},
    {"#sym.pi", "&pi;"},          {"#sym.sigma", "&sigma;"},
    {"#sym.tau", "&tau;"},        {"#sym.phi", "&phi;"},
    {"#sym.omega", "&omega;"},
}};

std::string replace_symbols(std::string text) {
    for (const Symbol& symbol : kSymbols) {
        if (text.find(symbol.name) != std::string::npos) {
            util::text::replace_all(text, symbol.name, symbol.entity);
        }
    }
    return text;
}

std::string paragraphs(std::string_view text) {
    std::string out;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find("\n\n", from);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view piece = text::trim(text.substr(from, end - from));
        std::string joined;
        size_t line_from = 0;
        while (!piece.empty() && line_from <= piece.size()) {
            size_t line_end = piece.find('\n', line_from);
            if (line_end == std::string_view::npos) {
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
            if (!out.empty()) {
                out += '\n';
            }
            out += "<p>";
            out += joined;
            out += "</p>";
        }
        from = end + 2;
    }
    return out;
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
    text = text::trim(text);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<' || c == '>' || c == '@') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string wrap_bracket(std::string_view text, std::string_view opener, std::string_view open_tag,
                         std::string_view close_tag) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        const size_t at = text.find(opener);
        if (at == std::string_view::npos) {
            break;
        }
        const size_t close = text.find(']', at + opener.size());
        if (close == std::string_view::npos) {
            break;
        }
        out.append(text.substr(0, at));
        out.append(open_tag);
        out.append(text.substr(at + opener.size(), close - at - opener.size()));
        out.append(close_tag);
        text.remove_prefix(close + 1);
    }
    out.append(text);
    return out;
}

std::string wrap_delimited(std::string_view text, std::string_view delimiter, std::string_view open_tag,
                           std::string_view close_tag) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        const size_t first = text.find(delimiter);
        if (first == std::string_view::npos) {
            break;
        }
        const size_t inner = first + delimiter.size();
        const size_t second = text.find(delimiter, inner);
        if (second == std::string_view::npos) {
            break;
        }
        if (second == inner) {
            // An empty pair does not close: keep the first delimiter, let the second open a pair.
            out.append(text.substr(0, inner));
            text.remove_prefix(inner);
            continue;
        }
        out.append(text.substr(0, first));
        out.append(open_tag);
        out.append(text.substr(inner, second - inner));
        out.append(close_tag);
        text.remove_prefix(second + delimiter.size());
    }
    out.append(text);
    return out;
}

std::string to_html(std::string_view text) {
    std::string html = replace_symbols(escape_html(text));
    html = wrap_bracket(html, "#sub[", "<sub>", "</sub>");
    html = wrap_bracket(html, "#sup[", "<sup>", "</sup>");
    html = wrap_delimited(html, "`", "<code>", "</code>");
    html = wrap_delimited(html, "**", "<strong>", "</strong>");
    html = wrap_delimited(html, "*", "<em>", "</em>");
    html = wrap_delimited(html, "_", "<em>", "</em>");
    return paragraphs(html);
}

}  // namespace quillbrook::util::markup
