// The Typst value writer and the YAML-to-Typst conversion.
#include "export/typst/value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>

#include "util/num.h"
#include "util/text.h"

namespace quillbrook::export_::typst::value {

// Builds trees of Typst values, writes them as Typst source and converts YAML values into such
// trees. Each factory sets the kind and, where there is one, the field that belongs to it; the
// writer switches on the kind and reads that field alone. Both the writer and the conversion call
// themselves for nested collections, the writer with a depth one greater each time. Output is
// appended to the caller's string, so a value can be written after text that is already there.
Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value Value::none() {
    return Value{};
}

Value Value::flag(bool value) {
    Value out;
    out.kind = Kind::Bool;
    out.boolean = value;
    return out;
}

Value Value::int64(int64_t value) {
    Value out;
    out.kind = Kind::Int;
    out.integer = value;
    return out;
}

Value Value::f64(double value) {
    Value out;
    out.kind = Kind::Float;
    out.real = value;
    return out;
}

namespace {

// Str and Content share the `text` field, so the kind alone decides whether the text is later
// quoted and escaped or put in brackets as it is.
Value with_text(Value::Kind kind, std::string text) {
    Value out;
    out.kind = kind;
    out.text = std::move(text);
    return out;
}

// The cast comes before the doubling, so the product is computed in size_t and not in unsigned.
void indent(std::string& out, unsigned depth) {
    out.append(2 * static_cast<size_t>(depth), ' ');
}

}  // namespace

Value Value::str(std::string value) {
    return with_text(Kind::Str, std::move(value));
}

Value Value::content(std::string markup) {
    return with_text(Kind::Content, std::move(markup));
}

Value Value::array(std::vector<Value> items) {
    Value out;
    out.kind = Kind::Array;
    out.items = std::move(items);
    return out;
}

Value Value::dict() {
    Value out;
    out.kind = Kind::Dict;
    return out;
}

void Value::insert(std::string_view key, Value value) {
    if (kind == Kind::Dict) {
        pairs.emplace_back(std::string(key), std::move(value));
    }
}

void Value::push(Value value) {
    if (kind == Kind::Array) {
        items.push_back(std::move(value));
    }
}

namespace {

// Typst's keywords: written bare as keys they parse as expressions or fail to parse.
constexpr std::array<std::string_view, 22> kKeywords{
    "none", "auto", "true", "false", "not",   "and",   "or",       "let",    "set",    "show",    "context",
    "if",   "else", "for",  "in",    "while", "break", "continue", "return", "import", "include", "as",
};

// A letter or digit that Typst also takes inside an identifier: "²" or "½" are numeric but not
// valid in Typst code.
bool identifier_start(char32_t c) {
    // Both tests are needed. U+0345, for example, is alphabetic in Unicode but may not start an
    // identifier, so a key beginning with it gets quotes.
    return c == U'_' || (util::text::is_alphabetic(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START));
}

// Allows digits and "-" in addition, but only after the first character: "a-" and "x2" can stay
// bare while "-a" and "2nd" cannot. "½" is numeric but lacks XID_Continue, so "a½" is refused.
bool identifier_continue(char32_t c) {
    return c == U'_' || c == U'-' ||
           ((util::text::is_alphabetic(c) || util::text::is_numeric(c)) &&
            u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE));
}

}  // namespace

bool is_bare_key(std::string_view key) {
    // The empty key must be ruled out here, because front() below needs at least one character.
    // Keywords are compared with the whole key, so "show" is quoted but "show-x" is not.
    if (key.empty() || key == "_" || std::find(kKeywords.begin(), kKeywords.end(), key) != kKeywords.end()) {
        return false;
    }
    // Decoding gives one element per character, so a letter of several bytes such as "é" is tested
    // as a whole and not byte by byte.
    const std::u32string chars = util::text::decode(key);
    if (!identifier_start(chars.front())) {
        return false;
    }
    for (size_t i = 1; i < chars.size(); ++i) {
        if (!identifier_continue(chars[i])) {
            return false;
        }
    }
    return true;
}

void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        // The remaining text from here on, needed because three of the line separators take more
        // than one byte.
        const std::string_view rest = text.substr(i);
        switch (text[i]) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // The other characters Typst starts a line at are escaped too, so that the document's
            // lines are the same for Typst, an editor and the template reader.
            case '\v':
                out += "\\u{b}";
                break;
            case '\f':
                out += "\\u{c}";
                break;
            default:
                if (rest.starts_with("\xC2\x85")) {
                    out += "\\u{85}";
                    // Skips one byte less than the sequence has, because the loop adds the last
                    // step. NEL has two bytes, hence 1; the two separators below have three, hence
                    // 2: with U+2028 at i = 4, i becomes 6 and the loop goes on at 7.
                    i += 1;
                } else if (rest.starts_with("\xE2\x80\xA8")) {
                    out += "\\u{2028}";
                    i += 2;
                } else if (rest.starts_with("\xE2\x80\xA9")) {
                    out += "\\u{2029}";
                    i += 2;
                } else {
                    // Copying single bytes still gives correct UTF-8, since the bytes of any other
                    // character follow one another unchanged. U+2027 shares its first two bytes
                    // with U+2028 and arrives here because whole sequences are compared above.
                    out += text[i];
                }
        }
    }
    out += '"';
}

// The first line starts wherever `out` ends, without indentation; `depth` affects only the lines
// after it. At depth 2 the elements are indented by (2 + 1) * 2 = 6 spaces and the closing
// parenthesis by 4.
void write_value(std::string& out, const Value& value, unsigned depth) {
    switch (value.kind) {
        case Value::Kind::None:
            out += "none";
            return;
        case Value::Kind::Bool:
            out += value.boolean ? "true" : "false";
            return;
        case Value::Kind::Int:
            out += std::to_string(value.integer);
            return;
        case Value::Kind::Float:
            // Plain positional digits (2, 0.5, 0.0000001, 1000000000000000000000, -0); Typst has
            // no literal for NaN or the infinities.
            out += std::isfinite(value.real) ? util::num::display(value.real) : "none";
            return;
        case Value::Kind::Str:
            write_string(out, value.text);
            return;
        case Value::Kind::Content:
            out += '[';
            // The markup is copied without escaping, so it has to be complete by itself: a lone
            // "]" in it would end the content block early.
            out += value.text;
            out += ']';
            return;
        case Value::Kind::Array:
            if (value.items.empty()) {
                out += "()";
                return;
            }
            out += "(\n";
            for (const Value& item : value.items) {
                indent(out, depth + 1);
                write_value(out, item, depth + 1);
                // The comma after the last element matters for the meaning too: in Typst "(1,)" is
                // an array, but "(1)" is just the number 1.
                out += ",\n";
            }
            indent(out, depth);
            out += ')';
            return;
        case Value::Kind::Dict:
            // An empty dictionary needs the colon, because "()" is an empty array in Typst.
            if (value.pairs.empty()) {
                out += "(:)";
                return;
            }
            out += "(\n";
            for (const auto& [key, item] : value.pairs) {
                indent(out, depth + 1);
                if (is_bare_key(key)) {
                    out += key;
                } else {
                    // Keys such as "1", "a b" or "none" become string literals, with the same
                    // escapes as string values.
                    write_string(out, key);
                }
                out += ": ";
                write_value(out, item, depth + 1);
                out += ",\n";
            }
            indent(out, depth);
            out += ')';
            return;
    }
}

using platform::yaml::Out;

// Numbers are printed from their value and not from their spelling in the YAML, so 0x10 gives "16"
// and 1.50 gives "1.5". An empty result tells from_yaml to leave the entry out.
std::optional<std::string> key_text(const Out& key) {
    switch (key.kind) {
        case Out::Kind::Text:
            return key.text;
        case Out::Kind::Boolean:
            return std::string(key.boolean ? "true" : "false");
        case Out::Kind::Integer:
            return std::to_string(key.integer);
        case Out::Kind::Unsigned:
            return std::to_string(key.unsigned_);
        case Out::Kind::Real:
            return util::num::yaml_float(key.real);
        case Out::Kind::Null:
        case Out::Kind::Sequence:
        case Out::Kind::Mapping:
            return std::nullopt;
    }
    return std::nullopt;
}

// `strings_as_content` is handed down to every nested list and mapping. It applies to values only;
// keys remain plain text.
Value from_yaml(const Out& yaml, bool strings_as_content) {
    switch (yaml.kind) {
        case Out::Kind::Null:
            return Value::none();
        case Out::Kind::Boolean:
            return Value::flag(yaml.boolean);
        case Out::Kind::Integer:
            return Value::int64(yaml.integer);
        case Out::Kind::Unsigned:
            // The limit is compared in uint64_t, so the cast below cannot overflow.
            // 9223372036854775807 still becomes an integer; 18446744073709551615 becomes the
            // nearest double, 2^64, and is written as 18446744073709552000.
            if (yaml.unsigned_ <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return Value::int64(static_cast<int64_t>(yaml.unsigned_));
            }
            return Value::f64(static_cast<double>(yaml.unsigned_));
        case Out::Kind::Real:
            return Value::f64(yaml.real);
        case Out::Kind::Text:
            return strings_as_content ? Value::content(yaml.text) : Value::str(yaml.text);
        case Out::Kind::Sequence: {
            Value out = Value::array();
            out.items.reserve(yaml.items.size());
            for (const Out& item : yaml.items) {
                out.items.push_back(from_yaml(item, strings_as_content));
            }
            return out;
        }
        case Out::Kind::Mapping: {
            Value out = Value::dict();
            for (const auto& [key, item] : yaml.entries) {
                // An entry whose key has no text is skipped together with its value, which is not
                // converted at all.
                if (auto text = key_text(key)) {
                    out.insert(*text, from_yaml(item, strings_as_content));
                }
            }
            return out;
        }
    }
    return Value::none();
}

}  // namespace quillbrook::export_::typst::value
