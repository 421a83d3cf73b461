// The texts the Canvas reader compares. Canvas shows a question or an option as the HTML that the
// QTI package carried, and its export gives that either as HTML or as the plain text a browser
// shows. Both reduce to the same text: tags removed (block boundaries become a space), entities
// decoded, white space folded. The item markup is first rendered to HTML by the writer that made
// the package, so a stem written "H#sub[2]O" and a header "H2O" reduce alike. Every text is
// compared in Unicode normalisation form C, its accents kept.
#include <string>
#include <utility>

#include "data/canvas.h"
#include "util/markup.h"
#include "util/text.h"

namespace quillbrook::data::canvas {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Tags that end a block of text: they separate words, where inline tags (sub, strong, span ...)
// join them.
bool is_block_tag(std::string_view name) {
    static constexpr std::string_view blocks[] = {
        "p",  "div", "br", "li", "ul", "ol",  "h1",    "h2",         "h3", "h4", "h5",
        "h6", "tr",  "td", "th", "hr", "pre", "table", "blockquote", "dd", "dt", "dl",
    };
    for (std::string_view block : blocks) {
        if (util::text::equal_ignoring_ascii_case(name, block)) {
            return true;
        }
    }
    return false;
}

// Named entities: those that escape_html writes, those of the item markup's symbols, and the few
// others Canvas writes.
constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
    {"amp", "&"},     {"lt", "<"},     {"gt", ">"},    {"quot", "\""},  {"apos", "'"},   {"nbsp", "\u00A0"},
    {"minus", "-"},   {"ge", "≥"},     {"le", "≤"},    {"ne", "≠"},     {"plusmn", "±"}, {"rarr", "→"},
    {"harr", "↔"},    {"larr", "←"},   {"times", "×"}, {"middot", "·"}, {"deg", "°"},    {"infin", "∞"},
    {"asymp", "≈"},   {"alpha", "α"},  {"beta", "β"},  {"gamma", "γ"},  {"Delta", "Δ"},  {"delta", "δ"},
    {"epsilon", "ε"}, {"lambda", "λ"}, {"mu", "μ"},    {"pi", "π"},     {"sigma", "σ"},  {"tau", "τ"},
    {"phi", "φ"},     {"omega", "ω"},
};

// Decodes the entity at the start of `text` (which begins with "&") onto `out`; returns the bytes
// it took, 0 when the text does not begin with a known entity.
size_t decode_entity(std::string_view text, std::string& out) {
    const size_t semicolon = text.find(';', 1);
    if (semicolon == std::string_view::npos || semicolon > 32) {
        return 0;
    }
    const std::string_view name = text.substr(1, semicolon - 1);
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) {
            return 0;
        }
        char32_t code = 0;
        for (char c : digits) {
            uint32_t digit = 0;
            if (is_ascii_digit(c)) {
                digit = static_cast<uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = static_cast<uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return 0;
            }
            code = code * (hex ? 16 : 10) + digit;
        }
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return 0;
        }
        out += util::text::encode(std::u32string(1, code));
        return semicolon + 1;
    }
    for (const auto& [entity, character] : kEntities) {
        if (name == entity) {
            out.append(character);
            return semicolon + 1;
        }
    }
    return 0;
}

}  // namespace

namespace {

// Where a tag starts at text[i] ("<" before an ASCII letter, "/" or "!"), the position of its ">";
// npos when no tag starts there.
size_t tag_end(std::string_view text, size_t i) {
    if (text[i] != '<' || i + 1 >= text.size() ||
        !(is_ascii_letter(text[i + 1]) || text[i + 1] == '/' || text[i + 1] == '!')) {
        return std::string_view::npos;
    }
    return text.find('>', i + 1);
}

// The text with every run of white space made one space, trimmed, in normalisation form C.
std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (const auto ch : util::text::chars(text)) {
        if (util::text::is_white_space(ch.code)) {
            space = !out.empty();
        } else {
            if (space) {
                out.push_back(' ');
                space = false;
            }
            out.append(text, ch.begin, ch.size());
        }
    }
    return util::text::to_nfc(out);
}

}  // namespace

std::string reduce(std::string_view text) {
    // Tags and entities first; white space is folded in a second pass.
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (const size_t close = tag_end(text, i); close != std::string_view::npos) {
            size_t name_at = text[i + 1] == '/' ? i + 2 : i + 1;
            size_t name_end = name_at;
            while (name_end < close && (is_ascii_letter(text[name_end]) || is_ascii_digit(text[name_end]))) {
                ++name_end;
            }
            if (is_block_tag(text.substr(name_at, name_end - name_at))) {
                plain.push_back(' ');
            }
            i = close + 1;
            continue;
        }
        if (c == '&') {
            if (size_t taken = decode_entity(text.substr(i), plain)) {
                i += taken;
                continue;
            }
        }
        plain.push_back(c);
        ++i;
    }
    return folded(plain);
}

std::string plain(std::string_view text) {
    return folded(text);
}

std::string stripped(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    for (size_t i = 0; i < html.size();) {
        if (const size_t close = tag_end(html, i); close != std::string_view::npos) {
            i = close + 1;
            continue;
        }
        out.push_back(html[i]);
        ++i;
    }
    return out;
}

std::string question_html(const model::item::Item& item, const model::course::Stimulus* stimulus) {
    // The package's layout of a question; an image is a paragraph of its own whose tag carries no
    // text, so it stands here as an empty paragraph.
    std::string html = "<div>";
    if (stimulus) {
        html += "<div>" + util::markup::to_html(stimulus->body);
        if (stimulus->asset) {
            html += "<p></p>";
        }
        if (stimulus->caption) {
            html += util::markup::to_html(*stimulus->caption);
        }
        html += "</div>";
    }
    html += util::markup::to_html(item.stem);
    for (const model::item::Asset& asset : item.assets) {
        html += "<p></p>";
        if (asset.caption) {
            html += util::markup::to_html(*asset.caption);
        }
    }
    return html + "</div>";
}

std::string rendered(std::string_view markup) {
    return reduce(util::markup::to_html(markup));
}

std::string normalize(std::string_view text) {
    return comparison_form(reduce(text));
}

std::string comparison_form(std::string_view text) {
    // Letters and digits are kept with their accents; white space, "-" and "_" separate words; the
    // rest is dropped.
    std::string out;
    out.reserve(text.size());
    bool separated = true;  // nothing written yet, or a separator written last
    auto separator = [&] {
        if (!separated) {
            out.push_back(' ');
            separated = true;
        }
    };
    for (const auto ch : util::text::chars(text)) {
        const char32_t c = ch.code;
        if (c < 0x80) {
            const char lower = util::text::ascii_lower(static_cast<char>(c));
            if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
                out.push_back(lower);
                separated = false;
            } else if (util::text::is_ascii_white_space(c) || c == '-' || c == '_') {
                separator();
            }
        } else if (util::text::is_alphabetic(c) || util::text::is_numeric(c)) {
            out.append(text, ch.begin, ch.size());
            separated = false;
        } else if (util::text::is_mark(c) && !separated) {
            // An accent that no composed letter holds stays on its letter: accents are never folded.
            out.append(text, ch.begin, ch.size());
        } else if (util::text::is_white_space(c)) {
            separator();
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

}  // namespace quillbrook::data::canvas
