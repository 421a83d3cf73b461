// Item markup: the one parser, shared by the writers of util::markup.
//
// A text is split into paragraphs at blank lines (the lines of a paragraph trimmed and joined by
// one space), and each paragraph is read left to right into inline pieces: backslash escapes (a
// backslash before an ASCII punctuation character stands for that character, any other backslash
// is text), code spans (a backquote up to the next one; their content is raw), symbol names
// (the whole name only: a known name that goes on is text), "#sub[" and "#sup[" groups (up to the first "]" that is
// neither escaped nor inside a code span), runs of "*" or "_", and plain text.
//
// The runs then open and close strong text and emphasis as CommonMark has them (cmark is the
// reference): whether a run may open or close depends on what is on either side of it (white
// space, punctuation or anything else), so "_" inside a word and "*" between spaces are text;
// closers are matched left to right with the nearest opener of their kind, under CommonMark's
// "multiple of 3" rule. Two things differ: a symbol counts as the character it stands for, and
// strong text is written "**" only. A pair of "_" is always emphasis, and where the runs of a pair
// of "_" have marks to spare on both sides (CommonMark's "__x__"), those marks are text.
// Pairs never cross a group or a code span; a group's content is paired on its own.
#include "util/markup_tree.h"

#include <cctype>
#include <utility>

#include "util/text.h"

namespace quillbrook::util::markup_tree {

namespace {

constexpr size_t npos = std::string_view::npos;

// ---- scanning --------------------------------------------------------------------------------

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

// The length in bytes of the letter (`digits` false) or the letter or digit at `at`, 0 for none.
size_t name_char_at(std::string_view s, size_t at, bool digits) {
    for (const auto ch : text::chars(s.substr(at))) {
        const bool ascii_digit = ch.code >= '0' && ch.code <= '9';
        const bool letter =
            ch.code < 0x80 ? std::isalpha(static_cast<int>(ch.code)) != 0 : text::is_alphabetic(ch.code);
        return letter || (digits && ascii_digit) ? ch.size() : 0;
    }
    return 0;
}

// The length of the whole name written at the start of `s`: "#sym." and the name's parts, each a
// letter followed by letters and digits, joined by "."; 0 when `s` holds no name there. A "." that
// no letter follows ends the name, as it does in Typst ("#sym.pi." or "#sym.pi.5").
size_t name_length(std::string_view s) {
    constexpr std::string_view prefix = "#sym.";
    if (!s.starts_with(prefix) || name_char_at(s, prefix.size(), false) == 0) {
        return 0;
    }
    size_t end = prefix.size();
    while (end < s.size()) {
        if (const size_t width = name_char_at(s, end, true); width > 0) {
            end += width;
        } else if (s[end] == '.' && name_char_at(s, end + 1, false) > 0) {
            ++end;
        } else {
            break;
        }
    }
    return end;
}

// The symbol whose name is the whole name written at the start of `s`: a known name that goes on
// ("#sym.arrow.r.double", "#sym.alphabet") is no symbol of the table, and prints as written.
const Symbol* symbol_at(std::string_view s) {
    const std::string_view name = s.substr(0, name_length(s));
    for (const Symbol& symbol : kSymbols) {
        if (!name.empty() && name == symbol.name) {
            return &symbol;
        }
    }
    return nullptr;
}

void add_text(Inlines& out, std::string_view text) {
    if (text.empty()) {
        return;
    }
    if (!out.empty() && out.back().kind == Kind::Text) {
        out.back().text.append(text);
    } else {
        out.push_back(Inline{.kind = Kind::Text, .text = std::string(text)});
    }
}

// A run of one mark, and what it does once paired.
struct Run {
    char mark = '*';
    size_t length = 0;  // as written
    size_t left = 0;    // marks not used by a pair: text
    bool can_open = false;
    bool can_close = false;
    std::vector<Kind> closes = {};  // the pairs it closes, innermost first
    std::vector<Kind> opens = {};   // the pairs it opens, innermost first
    int prev = -1;                  // neighbours in the list of runs still open to pairing
    int next = -1;
};

// A paragraph (or a group's content) as read: pieces, and runs of marks not yet paired.
struct Token {
    Inline piece = {};
    int run = -1;  // the index of the run this token stands for, -1 for a piece
};

struct Scanned {
    std::vector<Token> tokens;
    std::vector<Run> runs;
};

Inlines pair(Scanned scanned);

Scanned scan(std::string_view s) {
    Scanned out;
    auto text = [&](std::string_view t) {
        if (!out.tokens.empty() && out.tokens.back().run < 0 && out.tokens.back().piece.kind == Kind::Text) {
            out.tokens.back().piece.text.append(t);
        } else {
            out.tokens.push_back(Token{.piece = Inline{.kind = Kind::Text, .text = std::string(t)}});
        }
    };
    auto piece = [&](Inline inline_) { out.tokens.push_back(Token{.piece = std::move(inline_)}); };
    // Once one group finds no closing bracket, no later one can (the search reads the rest of the
    // text the same way), so the search is not repeated: the scan stays linear.
    bool unclosed = false;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (escape_at(s, i)) {
            text(s.substr(i + 1, 1));
            i += 2;
            continue;
        }
        if (c == '`') {
            if (const size_t end = code_end(s, i); end != npos) {
                piece(Inline{.kind = Kind::Code, .text = std::string(s.substr(i + 1, end - i - 1))});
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
                    piece(Inline{.kind = sub ? Kind::Sub : Kind::Sup,
                                 .children = pair(scan(s.substr(from, end - from)))});
                    i = end + 1;
                    continue;
                }
                unclosed = true;
            }
            if (const Symbol* symbol = symbol_at(rest)) {
                piece(Inline{.kind = Kind::Symbol, .symbol = symbol});
                i += symbol->name.size();
                continue;
            }
        }
        if (c == '*' || c == '_') {
            size_t end = i;
            while (end < s.size() && s[end] == c) {
                ++end;
            }
            out.tokens.push_back(Token{.run = static_cast<int>(out.runs.size())});
            out.runs.push_back(Run{.mark = c, .length = end - i, .left = end - i});
            i = end;
            continue;
        }
        text(s.substr(i, 1));
        ++i;
    }
    return out;
}

// ---- pairing ---------------------------------------------------------------------------------

Class edge_class(const Token& token, bool last) {
    if (token.run >= 0) {
        return Class::Punctuation;
    }
    switch (token.piece.kind) {
        case Kind::Text:
            return last ? last_class(token.piece.text) : first_class(token.piece.text);
        case Kind::Symbol:
            return first_class(token.piece.symbol->character);
        default:
            return Class::Punctuation;  // a backquote, "#" or "]" as written; a tag in HTML
    }
}

// Whether each run may open or close, from CommonMark's left- and right-flanking runs; the start
// and the end of the text count as white space.
void flank(Scanned& scanned) {
    const std::vector<Token>& tokens = scanned.tokens;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].run < 0) {
            continue;
        }
        Run& run = scanned.runs[static_cast<size_t>(tokens[k].run)];
        const Class before = k == 0 ? Class::Space : edge_class(tokens[k - 1], true);
        const Class after = k + 1 == tokens.size() ? Class::Space : edge_class(tokens[k + 1], false);
        const bool left = after != Class::Space && (after != Class::Punctuation || before != Class::Other);
        const bool right = before != Class::Space && (before != Class::Punctuation || after != Class::Other);
        if (run.mark == '*') {
            run.can_open = left;
            run.can_close = right;
        } else {
            run.can_open = left && (!right || before == Class::Punctuation);
            run.can_close = right && (!left || after == Class::Punctuation);
        }
    }
}

// CommonMark's "process emphasis" over the list of runs: each closer, left to right, takes the
// nearest opener of its mark that the multiple-of-3 rule allows; the runs between them are text.
// The lowest opener worth a look is remembered per mark, closer length modulo 3 and whether the
// closer can open, so a text of many unmatched runs is still read in linear time.
void match(std::vector<Run>& runs) {
    const int count = static_cast<int>(runs.size());
    for (int r = 0; r < count; ++r) {
        runs[static_cast<size_t>(r)].prev = r - 1;
        runs[static_cast<size_t>(r)].next = r + 1 < count ? r + 1 : -1;
    }
    auto at = [&](int r) -> Run& { return runs[static_cast<size_t>(r)]; };
    auto unlink = [&](int r) {
        Run& run = at(r);
        if (run.prev >= 0) {
            at(run.prev).next = run.next;
        }
        if (run.next >= 0) {
            at(run.next).prev = run.prev;
        }
    };
    int bottom[2][3][2];
    for (auto& by_mark : bottom) {
        for (auto& by_length : by_mark) {
            by_length[0] = by_length[1] = -1;
        }
    }
    int current = count > 0 ? 0 : -1;
    while (current >= 0) {
        Run& closer = at(current);
        if (!closer.can_close) {
            current = closer.next;
            continue;
        }
        int& lowest = bottom[closer.mark == '_'][closer.length % 3][closer.can_open];
        int opener = closer.prev;
        while (opener > lowest) {
            const Run& candidate = at(opener);
            if (candidate.mark == closer.mark && candidate.can_open) {
                const bool odd = (candidate.can_close || closer.can_open) &&
                                 (candidate.length + closer.length) % 3 == 0 &&
                                 !(candidate.length % 3 == 0 && closer.length % 3 == 0);
                if (!odd) {
                    break;
                }
            }
            opener = candidate.prev;
        }
        if (opener <= lowest) {
            lowest = closer.prev;
            const int next = closer.next;
            if (!closer.can_open) {
                unlink(current);
            }
            current = next;
            continue;
        }
        Run& open = at(opener);
        const size_t width = closer.mark == '*' && open.left >= 2 && closer.left >= 2 ? 2 : 1;
        const Kind kind = width == 2 ? Kind::Strong : Kind::Emphasis;
        open.left -= width;
        closer.left -= width;
        open.opens.push_back(kind);
        closer.closes.push_back(kind);
        for (int between = open.next; between != current; between = at(between).next) {
            unlink(between);
        }
        open.next = current;
        closer.prev = opener;
        if (closer.mark == '_' && open.left > 0 && closer.left > 0) {
            // "__x__": no strong text of underscores; the spare marks on both sides are text.
            const int next = closer.next;
            unlink(opener);
            unlink(current);
            current = next;
            continue;
        }
        if (open.left == 0) {
            unlink(opener);
        }
        if (closer.left == 0) {
            const int next = closer.next;
            unlink(current);
            current = next;
        }
    }
}

// Pairs may nest without end ("*a *b *c .. c* b* a*"); the writers walk the pieces recursively,
// so pairs nested deeper than this stay text.
constexpr size_t kMaxDepth = 32;

// The pieces with every pair made a Strong or Emphasis piece around what it encloses; marks that
// no pair used are text.
Inlines pair(Scanned scanned) {
    flank(scanned);
    match(scanned.runs);
    struct Open {
        Kind kind = Kind::Text;
        std::string marks = {};
        Inlines children = {};
        bool flat = false;  // deeper than kMaxDepth: the pair stays text
    };
    std::vector<Open> stack(1);
    auto close = [&]() {
        Open done = std::move(stack.back());
        stack.pop_back();
        Inlines& parent = stack.back().children;
        if (!done.flat) {
            parent.push_back(
                Inline{.kind = done.kind, .text = std::move(done.marks), .children = std::move(done.children)});
            return;
        }
        add_text(parent, done.marks);
        for (Inline& child : done.children) {
            if (child.kind == Kind::Text) {
                add_text(parent, child.text);
            } else {
                parent.push_back(std::move(child));
            }
        }
        add_text(parent, done.marks);
    };
    for (Token& token : scanned.tokens) {
        if (token.run < 0) {
            Inline& piece = token.piece;
            if (piece.kind == Kind::Text) {
                add_text(stack.back().children, piece.text);
            } else {
                stack.back().children.push_back(std::move(piece));
            }
            continue;
        }
        const Run& run = scanned.runs[static_cast<size_t>(token.run)];
        // A run's marks in order: those closing pairs (innermost first), the unused ones, then
        // those opening pairs (outermost first).
        for (size_t k = 0; k < run.closes.size() && stack.size() > 1; ++k) {
            close();
        }
        add_text(stack.back().children, std::string(run.left, run.mark));
        for (auto kind = run.opens.rbegin(); kind != run.opens.rend(); ++kind) {
            stack.push_back(Open{.kind = *kind,
                                 .marks = std::string(*kind == Kind::Strong ? 2 : 1, run.mark),
                                 .flat = stack.size() > kMaxDepth});
        }
    }
    while (stack.size() > 1) {
        close();  // not reached: every pair closes within its text
    }
    return std::move(stack.back().children);
}

// The non-blank paragraphs: split at every two consecutive line feeds, each piece's lines trimmed,
// blank ones dropped, joined by one space.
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
            const std::string_view line = text::trim(piece.substr(line_from, line_end - line_from));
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

}  // namespace

bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

Class class_of(char32_t c) {
    if (c < 0x80) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            return Class::Space;
        }
        return is_ascii_punctuation(static_cast<char>(c)) ? Class::Punctuation : Class::Other;
    }
    if (text::is_space_separator(c)) {
        return Class::Space;
    }
    return text::is_punctuation(c) ? Class::Punctuation : Class::Other;
}

Class first_class(std::string_view s) {
    for (const auto ch : text::chars(s)) {
        return class_of(ch.code);
    }
    return Class::Space;
}

Class last_class(std::string_view s) {
    if (s.empty()) {
        return Class::Space;
    }
    size_t at = s.size() - 1;
    while (at > 0 && s.size() - at < 4 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) {
        --at;
    }
    Class last = Class::Space;
    for (const auto ch : text::chars(s.substr(at))) {
        last = class_of(ch.code);
    }
    return last;
}

std::vector<Inlines> parse(std::string_view text) {
    std::vector<Inlines> out;
    // Every line break Typst reads is a line feed here, so that it joins lines or separates
    // paragraphs as one, in every writer, and never reaches a document as a line start that the
    // escaping did not see.
    for (const std::string& paragraph : paragraphs(text::with_line_feeds(text))) {
        out.push_back(pair(scan(paragraph)));
    }
    return out;
}

}  // namespace quillbrook::util::markup_tree
