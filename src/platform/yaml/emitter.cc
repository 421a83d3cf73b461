// Renders an Out tree as block-style YAML. Scalars pick the plainest style that reads back as
// the same value: plain, single-quoted, a literal block for multi-line texts, and double quotes
// with escapes only for characters that no other style can carry.
#include "platform/yaml/emitter.h"

#include <unicode/umachine.h>

#include "platform/utf8.h"
#include "platform/yaml/escape.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::platform::yaml {

// ---- Out ------------------------------------------------------------------------------------

Out::Out() = default;
Out::Out(const Out&) = default;
Out::Out(Out&&) noexcept = default;
Out& Out::operator=(const Out&) = default;
Out& Out::operator=(Out&&) noexcept = default;
Out::~Out() = default;

Out Out::str(std::string value) {
    Out out;
    out.kind = Kind::Text;
    out.text = std::move(value);
    return out;
}

Out Out::int64(int64_t value) {
    Out out;
    out.kind = Kind::Integer;
    out.integer = value;
    return out;
}

Out Out::uint64(uint64_t value) {
    Out out;
    out.kind = Kind::Unsigned;
    out.unsigned_ = value;
    return out;
}

Out Out::f64(double value) {
    Out out;
    out.kind = Kind::Real;
    out.real = value;
    return out;
}

Out Out::flag(bool value) {
    Out out;
    out.kind = Kind::Boolean;
    out.boolean = value;
    return out;
}

Out Out::null() {
    return Out{};
}

Out Out::seq() {
    Out out;
    out.kind = Kind::Sequence;
    return out;
}

Out Out::map() {
    Out out;
    out.kind = Kind::Mapping;
    return out;
}

Out& Out::add(std::string key, Out value) {
    return add(Out::str(std::move(key)), std::move(value));
}

Out& Out::add(Out key, Out value) {
    if (kind == Kind::Null) {
        kind = Kind::Mapping;
    }
    entries.emplace_back(std::move(key), std::move(value));
    return *this;
}

Out Out::texts(const std::vector<std::string>& values) {
    Out seq = Out::seq();
    for (const std::string& value : values) {
        seq.push(Out::str(value));
    }
    return seq;
}

void add_optional(Out& record, std::string key, const std::optional<std::string>& value) {
    if (value) {
        record.add(std::move(key), Out::str(*value));
    }
}

void add_optional(Out& record, std::string key, const std::optional<double>& value) {
    if (value) {
        record.add(std::move(key), Out::f64(*value));
    }
}

void add_optional(Out& record, std::string key, const std::optional<uint64_t>& value) {
    if (value) {
        record.add(std::move(key), Out::uint64(*value));
    }
}

void add_optional(Out& record, std::string key, const std::optional<uint32_t>& value) {
    if (value) {
        record.add(std::move(key), Out::uint64(*value));
    }
}

void add_optional(Out& record, std::string key, const std::optional<int64_t>& value) {
    if (value) {
        record.add(std::move(key), Out::int64(*value));
    }
}

void add_nonempty(Out& record, std::string key, const std::vector<std::string>& values) {
    if (!values.empty()) {
        record.add(std::move(key), Out::texts(values));
    }
}

void add_flag(Out& record, std::string key, bool value) {
    if (value) {
        record.add(std::move(key), Out::flag(true));
    }
}

Out& Out::push(Out value) {
    if (kind == Kind::Null) {
        kind = Kind::Sequence;
    }
    items.push_back(std::move(value));
    return *this;
}

namespace {

// Characters that the YAML reader does not accept in a stream, or treats as line breaks or byte
// order marks: only double-quoted escapes carry them.
bool needs_escape(char32_t c) {
    if (c == '\t' || c == '\n') {
        return false;
    }
    if (c < 0x20 || c == 0x7F) {
        return true;
    }
    if (c >= 0x80 && c <= 0x9F) {
        return true;
    }
    return c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF);
}

bool has_escape_chars(std::string_view text) {
    for (const auto ch : utf8::chars(text)) {
        if (!ch.valid || needs_escape(ch.code)) {
            return true;
        }
    }
    return false;
}

bool is_blank_char(char c) {
    return c == ' ' || c == '\t';
}

bool is_null_text(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Texts that the program reads as something other than a text (null, flag, number), or that
// other YAML readers (YAML 1.1) would: yes/no/on/off, octal-looking digit runs, sexagesimal
// and underscored numbers, the merge key.
bool reads_as_non_text(std::string_view text) {
    if (is_null_text(text)) {
        return true;
    }
    static constexpr std::string_view words[] = {
        "true", "True", "TRUE", "false", "False", "FALSE", "y",  "Y",   "yes", "Yes", "YES", "n",
        "N",    "no",   "No",   "NO",    "on",    "On",    "ON", "off", "Off", "OFF", "=",   "<<",
    };
    for (std::string_view word : words) {
        if (text == word) {
            return true;
        }
    }
    std::string_view body = text;
    bool signed_ = false;
    if (body.front() == '+' || body.front() == '-') {
        body.remove_prefix(1);
        signed_ = true;
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF" || text == ".nan" || text == ".NaN" || text == ".NAN") {
        return true;
    }
    (void)signed_;
    if (body.empty()) {
        return false;
    }
    // Prefixed integers: 0x, 0o, 0b (and the YAML 1.1 forms with capitals).
    if (body.size() > 2 && body[0] == '0' && std::string_view("xXoObB").find(body[1]) != std::string_view::npos) {
        return true;
    }
    // Anything made only of digits, '.', '_', ':', and an exponent that starts with a digit or a
    // '.' followed by a digit is number-like: quote it rather than risk a reader's guess.
    bool starts_numeric = is_digit(body[0]) || (body[0] == '.' && body.size() > 1 && is_digit(body[1]));
    if (!starts_numeric) {
        return false;
    }
    size_t i = 0;
    bool seen_exponent = false;
    while (i < body.size()) {
        char c = body[i];
        if (is_digit(c) || c == '.' || c == '_' || c == ':') {
            ++i;
            continue;
        }
        if ((c == 'e' || c == 'E') && !seen_exponent) {
            seen_exponent = true;
            ++i;
            if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
                ++i;
            }
            continue;
        }
        return false;
    }
    // Number-like runs with more than one '.' (such as version texts 1.0.0) read as texts
    // everywhere; leave them plain.
    size_t dots = 0;
    for (char c : body) {
        dots += c == '.' ? 1 : 0;
    }
    return dots <= 1 || body.find_first_of("e_:E") != std::string_view::npos;
}

std::string spaces(size_t count) {
    return std::string(count, ' ');
}

std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

// \xXX, \uXXXX or \UXXXXXXXX, the shortest that holds the character.
void append_hex_escape(std::string& out, char32_t c) {
    static const char* hex = "0123456789ABCDEF";
    const auto value = static_cast<uint32_t>(c);
    const int digits = value <= 0xFF ? 2 : value <= 0xFFFF ? 4 : 8;
    out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
    for (int d = digits - 1; d >= 0; --d) {
        out += hex[(value >> (4 * d)) & 0xF];
    }
}

// A malformed sequence (never in text read from a checked file) is written as U+FFFD.
std::string double_quoted(std::string_view text) {
    return backslash_quoted(text, EscapeRules{"0abtnvfre", needs_escape, append_hex_escape});
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A literal block carries a multi-line text exactly when it has a line with visible content
// (a block of nothing but line breaks is ambiguous to write).
bool literal_can_carry(std::string_view text) {
    for (char c : text) {
        if (c != '\n' && c != ' ') {
            return true;
        }
    }
    return false;
}

// "|", "|-" or "|+" (with "2" when the first content line starts with a blank), then the lines
// indented by `indent`; every line ends with a line feed.
std::string literal_block(std::string_view text, size_t indent) {
    size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') {
        ++trailing;
    }
    std::string_view body = text.substr(0, text.size() - trailing);
    std::vector<std::string_view> lines = split_lines(body);
    bool indicator = false;
    for (std::string_view line : lines) {
        if (!line.empty()) {
            // Readers guess the indentation from the first line, and refuse a tab there.
            indicator = line.front() == ' ' || line.front() == '\t';
            break;
        }
    }
    std::string out = "|";
    if (indicator) {
        out += "2";
    }
    out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
    out += "\n";
    for (std::string_view line : lines) {
        if (!line.empty()) {
            out += spaces(indent);
            out += line;
        }
        out += "\n";
    }
    for (size_t i = 1; i < trailing; ++i) {
        out += "\n";
    }
    return out;
}

// Keys longer than this are written as explicit keys ("? key"), since readers limit the length
// of implicit keys.
constexpr size_t max_implicit_key = 1000;

class Emitter {
public:
    std::string out;
    std::string error;

    void document(const Out& node) {
        switch (node.kind) {
            case Out::Kind::Mapping:
                if (node.entries.empty()) {
                    out += "{}\n";
                } else {
                    mapping(node, 0, false);
                }
                return;
            case Out::Kind::Sequence:
                if (node.items.empty()) {
                    out += "[]\n";
                } else {
                    sequence(node, 0, false);
                }
                return;
            default:
                scalar(node, 2, true);
                return;
        }
    }

private:
    bool check_text(std::string_view text) {
        if (!util::text::is_valid_utf8(text)) {
            if (error.empty()) {
                error = "path contains invalid UTF-8 characters";
            }
            return false;
        }
        return true;
    }

    // A scalar on the current line, ending with a line feed (literal blocks run over the
    // following lines, indented by `indent`).
    void scalar(const Out& node, size_t indent, bool allow_literal) {
        switch (node.kind) {
            case Out::Kind::Text:
                text(node.text, indent, allow_literal);
                out += "\n";
                return;
            default:
                out += scalar_inline(node);
                out += "\n";
                return;
        }
    }

    void text(std::string_view value, size_t indent, bool allow_literal) {
        if (!check_text(value)) {
            return;
        }
        bool multiline = value.find('\n') != std::string_view::npos;
        bool escapes = has_escape_chars(value);
        if (multiline && allow_literal && !escapes && literal_can_carry(value)) {
            std::string block = literal_block(value, indent);
            block.pop_back();  // the caller ends the line
            out += block;
            return;
        }
        if (multiline || escapes) {
            out += double_quoted(value);
        } else if (needs_quotes(value)) {
            out += single_quoted(value);
        } else {
            out += value;
        }
    }

    std::string scalar_inline(const Out& node) {
        switch (node.kind) {
            case Out::Kind::Text: {
                if (!check_text(node.text)) {
                    return "";
                }
                if (node.text.find('\n') != std::string::npos || has_escape_chars(node.text)) {
                    return double_quoted(node.text);
                }
                return needs_quotes(node.text) ? single_quoted(node.text) : node.text;
            }
            case Out::Kind::Integer:
                return std::to_string(node.integer);
            case Out::Kind::Unsigned:
                return std::to_string(node.unsigned_);
            case Out::Kind::Real:
                return util::num::yaml_float(node.real);
            case Out::Kind::Boolean:
                return node.boolean ? "true" : "false";
            case Out::Kind::Null:
                return "null";
            case Out::Kind::Sequence:
                return node.items.empty() ? "[]" : "";
            case Out::Kind::Mapping:
                return node.entries.empty() ? "{}" : "";
        }
        return "";
    }

    // The value of a key, written right after the ":" of a key at column `indent`.
    void value_after_key(const Out& value, size_t indent) {
        switch (value.kind) {
            case Out::Kind::Sequence:
                if (value.items.empty()) {
                    out += " []\n";
                } else {
                    out += "\n";
                    sequence(value, indent, false);
                }
                return;
            case Out::Kind::Mapping:
                if (value.entries.empty()) {
                    out += " {}\n";
                } else {
                    out += "\n";
                    mapping(value, indent + 2, false);
                }
                return;
            default:
                out += " ";
                scalar(value, indent + 2, true);
                return;
        }
    }

    // Items at column `indent`; the first one continues the current line when `inline_first`.
    void sequence(const Out& node, size_t indent, bool inline_first) {
        for (size_t i = 0; i < node.items.size(); ++i) {
            const Out& item = node.items[i];
            if (i > 0 || !inline_first) {
                out += spaces(indent);
            }
            out += "-";
            if (item.kind == Out::Kind::Sequence && !item.items.empty()) {
                out += " ";
                sequence(item, indent + 2, true);
            } else if (item.kind == Out::Kind::Mapping && !item.entries.empty()) {
                out += " ";
                mapping(item, indent + 2, true);
            } else {
                out += " ";
                scalar(item, indent + 2, true);
            }
        }
    }

    // Entries at column `indent`; the first one continues the current line when `inline_first`.
    void mapping(const Out& node, size_t indent, bool inline_first) {
        for (size_t i = 0; i < node.entries.size(); ++i) {
            const auto& [key, value] = node.entries[i];
            if (i > 0 || !inline_first) {
                out += spaces(indent);
            }
            if (key.kind == Out::Kind::Sequence || key.kind == Out::Kind::Mapping) {
                if (error.empty()) {
                    error = "mapping keys must be scalars";
                }
                return;
            }
            std::string key_text = scalar_inline(key);
            if (key_text.size() > max_implicit_key) {
                out += "? " + key_text + "\n" + spaces(indent) + ":";
            } else {
                out += key_text + ":";
            }
            value_after_key(value, indent);
        }
    }
};

}  // namespace

std::expected<std::string, std::string> emit(const Out& document) {
    Emitter emitter;
    emitter.document(document);
    if (!emitter.error.empty()) {
        return std::unexpected(emitter.error);
    }
    return std::move(emitter.out);
}

bool needs_quotes(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.find('\n') != std::string_view::npos || has_escape_chars(text)) {
        return true;
    }
    if (is_blank_char(text.front()) || is_blank_char(text.back())) {
        return true;
    }
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string_view::npos) {
        return true;
    }
    if (text.starts_with("...")) {
        return true;
    }
    if (text.back() == ':') {
        return true;
    }
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == ':' && is_blank_char(text[i + 1])) {
            return true;
        }
        if (is_blank_char(text[i]) && text[i + 1] == '#') {
            return true;
        }
    }
    return reads_as_non_text(text);
}

}  // namespace quillbrook::platform::yaml
