// The record reader framework: how scalars read as YAML values (nulls, flags, numbers by the
// YAML 1.2 core rules, with `007` kept as text), the found-value descriptions of the messages,
// the typed scalar readers and the record reader with its unknown/duplicate/missing key rules.
#include "platform/yaml/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>
#include "platform/utf8.h"
#include "platform/yaml/escape.h"
#include "util/num.h"

namespace quillbrook::platform::yaml {

namespace {

// Tags are compared in their full form, because that is how the node tree holds the double-bang
// shorthand.
constexpr std::string_view tag_null = "tag:yaml.org,2002:null";
constexpr std::string_view tag_bool = "tag:yaml.org,2002:bool";
constexpr std::string_view tag_int = "tag:yaml.org,2002:int";
constexpr std::string_view tag_float = "tag:yaml.org,2002:float";

// Whether a scalar's text is open to typing as null/bool/number: plain scalars without a tag,
// local-tagged plain scalars (their content reads as usual), and scalars with the matching
// standard tag. `!!str`, the non-specific "!" and quoted or block scalars are texts.
bool typed_as(const Node& node, std::string_view standard_tag) {
    if (!node.is_scalar()) {
        return false;
    }
    if (node.tag.empty() || node.has_local_tag()) {
        return node.style == Style::Plain;
    }
    // Style is not looked at here, so an explicit standard tag types even a quoted scalar: !!int
    // "5" reads as the integer 5, while "5" alone is a text.
    return node.tag == standard_tag;
}

bool is_null_text(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> bool_text(std::string_view text) {
    if (text == "true" || text == "True" || text == "TRUE") {
        return true;
    }
    if (text == "false" || text == "False" || text == "FALSE") {
        return false;
    }
    return std::nullopt;
}

// Splits off the sign and the base prefix, then leaves the digits to parse_digits. For example
// -0x1F gives negative with magnitude 31. Base prefixes are lower case; 0X1F falls into the
// leading-zero case and is a text.
std::optional<Integer> integer_text(std::string_view text) {
    Integer out;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        out.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    // Needs at least one character after the prefix, so a bare 0x drops to the next branch and is
    // a text. Digits after a prefix may start with zero, since the leading-zero rule sits in the
    // other branch.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
        base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        // Two or more digits with a leading zero are a text.
        return std::nullopt;
    }
    auto magnitude = util::num::parse_digits(text, base, std::numeric_limits<Uint128>::max());
    if (!magnitude) {
        return std::nullopt;
    }
    out.magnitude = *magnitude;
    // Minus zero becomes plain zero. Otherwise read_integer would treat it as negative and refuse
    // it for the unsigned types, and messages would show -0.
    if (out.magnitude == 0) {
        out.negative = false;
    }
    return out;
}

// Decimal notation: [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits], finite; or the
// .inf/.nan spellings.
std::optional<double> float_text(std::string_view text) {
    // The part without its sign serves the checks below; parse_decimal is still given the whole
    // text and handles the sign itself.
    std::string_view unsigned_part = text;
    bool negative = false;
    if (!unsigned_part.empty() && (unsigned_part.front() == '+' || unsigned_part.front() == '-')) {
        negative = unsigned_part.front() == '-';
        unsigned_part.remove_prefix(1);
    }
    if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // Compares the whole text, so a signed .nan does not match, unlike a signed .inf.
    if (text == ".nan" || text == ".NaN" || text == ".NAN") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Digits alone with a leading zero (007) are a text; other digit runs only get here when they
    // are too long for an integer, and are then a (large) number.
    if (unsigned_part.size() > 1 && unsigned_part.front() == '0' &&
        std::ranges::all_of(unsigned_part, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const std::optional<double> value = util::num::parse_decimal(text);
    // Infinity is reached through its spellings above, not by overflow: 1e999 is not a number here
    // and stays a text.
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

// Magnitudes above 2^53 are rounded when a double cannot hold them: 9007199254740993 becomes
// 9007199254740992.
double integer_to_double(const Integer& value) {
    auto magnitude = static_cast<double>(value.magnitude);
    return value.negative ? -magnitude : magnitude;
}

// The standard to_string has no 128-bit overload, so the digits are taken from the low end and put
// in front: 120 builds up as 0, 20, 120. The loop writes nothing for zero, hence the early return.
std::string u128_text(Uint128 value) {
    if (value == 0) {
        return "0";
    }
    std::string out;
    while (value > 0) {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return out;
}

std::string integer_display(const Integer& value) {
    return (value.negative ? "-" : "") + u128_text(value.magnitude);
}

// "floating point `1.0`": the display form with at least one decimal place.
std::string float_display(double value) {
    std::string text = util::num::display(value);
    // Keeps a whole value recognisable as floating point in messages, and the finite check keeps
    // infinities and NaN from gaining a decimal place.
    if (std::isfinite(value) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

void append_hex_escape(std::string& out, char32_t c) {
    static const char* hex = "0123456789abcdef";
    std::string digits;
    // Runs at least once, so that zero still gets a digit. U+200B yields b, 0, 0, 2 from the low
    // end and is written as 200b, without padding.
    do {
        digits.insert(digits.begin(), hex[c & 0xF]);
        c >>= 4;
    } while (c != 0);
    out += "\\u{" + digits + "}";
}

// ASCII is settled before the ICU lookup, which is why an ordinary space is left alone although
// other space separators, such as U+00A0, are escaped. Unassigned characters depend on the Unicode
// data of the ICU in use, so the escaping of a recent character can differ between ICU releases.
bool escaped_in_debug(char32_t c) {
    if (c < 0x20 || c == 0x7F) {
        return true;
    }
    if (c < 0x80) {
        return false;
    }
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
            return true;
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// The text in double quotes with debug escapes: \" \\ \n \t \r \0, other invisible characters
// as \u{..}.
std::string debug_quoted(std::string_view text) {
    return backslash_quoted(text, EscapeRules{"ntr0", escaped_in_debug, append_hex_escape});
}

// Separates two failures: a node that is no integer is an invalid type, while an integer outside
// the range of T is an invalid value. For u8, "abc" gives the first and 300 the second.
template <class T>
Parsed<T> read_integer(const Node& node, const Ctx& at, std::string_view type_name) {
    auto value = as_integer(node);
    if (!value) {
        return invalid_type(node, at, type_name);
    }
    // Stays false for a negative value when T is unsigned, as the branch below is then compiled
    // out. So -1 read as u8 is reported as an invalid value.
    bool fits = false;
    if (value->negative) {
        if constexpr (std::numeric_limits<T>::is_signed) {
            // The negative side reaches one further than the positive. Adding 1 after widening to
            // 128 bits avoids overflow: for int64_t the limit is 2^63.
            auto limit = static_cast<Uint128>(std::numeric_limits<T>::max()) + 1;
            fits = value->magnitude <= limit;
        }
    } else {
        fits = value->magnitude <= static_cast<Uint128>(std::numeric_limits<T>::max());
    }
    if (!fits) {
        return at.fail("invalid value: integer `" + integer_display(*value) + "`, expected " + std::string(type_name),
                       node.mark);
    }
    if (value->negative) {
        // Two's complement wrap of the magnitude gives the negative value, -2^63 included.
        return static_cast<T>(static_cast<uint64_t>(0) - static_cast<uint64_t>(value->magnitude));
    }
    return static_cast<T>(value->magnitude);
}

}  // namespace

// ---- Ctx ------------------------------------------------------------------------------------

std::string Ctx::path() const {
    // The steps from the root down; places are seldom more than a few steps deep.
    std::vector<const Ctx*> steps;
    // Walks from the innermost place up and stops at the one without a parent, whose own name is
    // never written. The steps are then written in reverse, so the places items, index 3 and text
    // give items[3].text.
    for (const Ctx* step = this; step->parent != nullptr; step = step->parent) {
        steps.push_back(step);
    }
    std::string out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const Ctx& step = **it;
        if (step.is_index) {
            char digits[24];
            auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), step.position);
            (void)error;  // 24 characters hold any size_t
            out.append(1, '[').append(digits, end).append(1, ']');
        } else {
            // A key right at the start (or after only empty keys) takes no dot.
            if (!out.empty()) {
                out.append(1, '.');
            }
            out.append(step.name);
        }
    }
    return out;
}

// A record that starts at the very beginning of the document loses both the prefix and the
// position, so a missing key there reads as just the bare text.
std::string Ctx::message(std::string_view text, const Mark& at) const {
    std::string out = path();
    if (!out.empty()) {
        out += ": ";
    }
    out += text;
    if (at.line != 1 || at.column != 1) {
        out += " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
    }
    return out;
}

// The unexpected value converts to the result type of whichever reader returns it, so one helper
// serves readers of every value type.
std::unexpected<std::string> Ctx::fail(std::string_view text, const Mark& at) const {
    return std::unexpected(message(text, at));
}

// ---- Value typing -----------------------------------------------------------------------------

bool is_null(const Node& node) {
    // typed_as lets a plain scalar with a local tag through, so it has to be excluded here: !x ~
    // is not a null. A !!null tag does not suffice by itself either; the text must still be a null
    // spelling.
    return typed_as(node, tag_null) && !node.has_local_tag() && is_null_text(node.text);
}

// Stricter than is_null: ~ and null do not count, nor does an empty scalar with a tag. read_record
// depends on this to take a key followed by nothing as an empty record while refusing an explicit
// null.
bool is_empty_plain(const Node& node) {
    return node.is_scalar() && node.style == Style::Plain && node.tag.empty() && node.text.empty();
}

std::optional<Integer> as_integer(const Node& node) {
    if (!typed_as(node, tag_int)) {
        return std::nullopt;
    }
    return integer_text(node.text);
}

std::optional<double> as_float(const Node& node) {
    // The integer tag is accepted too, as whole numbers are valid floating-point input.
    if (!typed_as(node, tag_float) && !typed_as(node, tag_int)) {
        return std::nullopt;
    }
    // Whole numbers are tried first so that the prefixed forms work: 0x1F reads as 31.0, which
    // decimal parsing would not give.
    if (auto whole = integer_text(node.text)) {
        return integer_to_double(*whole);
    }
    // A scalar tagged as an integer gets no second chance as a decimal, so !!int 1.5 is no number
    // at all.
    if (node.tag == tag_int) {
        return std::nullopt;
    }
    return float_text(node.text);
}

std::optional<bool> as_bool(const Node& node) {
    if (!typed_as(node, tag_bool)) {
        return std::nullopt;
    }
    return bool_text(node.text);
}

// The order of the tests decides the wording. Integers must come before floats because as_float
// accepts whole numbers too, and 5 would otherwise be described as 5.0. Whatever matches no type,
// quoted scalars included, ends up as a string.
std::string describe(const Node& node) {
    if (node.is_sequence()) {
        return "sequence";
    }
    if (node.is_mapping()) {
        return "map";
    }
    // is_null refuses local tags, so the second half restores the null description for a plain
    // scalar such as !x ~.
    if (is_null(node) || (node.has_local_tag() && node.style == Style::Plain && is_null_text(node.text))) {
        return "unit value";
    }
    if (auto flag = as_bool(node)) {
        return std::string("boolean `") + (*flag ? "true" : "false") + "`";
    }
    if (auto whole = as_integer(node)) {
        return "integer `" + integer_display(*whole) + "`";
    }
    if (auto real = as_float(node)) {
        return "floating point `" + float_display(*real) + "`";
    }
    return "string " + debug_quoted(node.text);
}

std::unexpected<std::string> invalid_type(const Node& node, const Ctx& at, std::string_view expected) {
    return at.fail("invalid type: " + describe(node) + ", expected " + std::string(expected), node.mark);
}

// ---- Scalar readers -----------------------------------------------------------------------------

Parsed<std::string> read_text(const Node& node, const Ctx& at) {
    // Neither the tag nor the style matters, so 007, true and ~ all come back as their own text.
    if (!node.is_scalar()) {
        return invalid_type(node, at, "a string");
    }
    return std::string(node.text);
}

Parsed<bool> read_flag(const Node& node, const Ctx& at) {
    if (auto flag = as_bool(node)) {
        return *flag;
    }
    return invalid_type(node, at, "a boolean");
}

// In this and the next three readers the name passed on is what messages show as the expectation:
// 256 here gives an invalid value, expected u8. It has to be kept in step with the template
// argument by hand.
Parsed<uint8_t> read_u8(const Node& node, const Ctx& at) {
    return read_integer<uint8_t>(node, at, "u8");
}

Parsed<uint32_t> read_u32(const Node& node, const Ctx& at) {
    return read_integer<uint32_t>(node, at, "u32");
}

Parsed<uint64_t> read_u64(const Node& node, const Ctx& at) {
    return read_integer<uint64_t>(node, at, "u64");
}

Parsed<int64_t> read_i64(const Node& node, const Ctx& at) {
    return read_integer<int64_t>(node, at, "i64");
}

Parsed<double> read_f64(const Node& node, const Ctx& at) {
    // Infinities and NaN pass as well, so a caller that needs a finite number has to check for it.
    if (auto value = as_float(node)) {
        return *value;
    }
    return invalid_type(node, at, "f64");
}

// ---- Records ------------------------------------------------------------------------------------

Parsed<size_t> read_vocabulary(const Node& node, const Ctx& at, std::span<const std::string_view> names) {
    if (!node.is_scalar()) {
        return invalid_type(node, at, "a YAML tag starting with '!'");
    }
    const bool tagged = node.has_local_tag();
    // A local tag starts with an exclamation mark, which is dropped before the comparison. The
    // view points into the node or its text, so nothing is copied until a message is built.
    std::string_view wanted = tagged ? std::string_view(node.tag).substr(1) : std::string_view(node.text);
    size_t index = 0;
    while (index < names.size() && names[index] != wanted) {
        ++index;
    }
    // The name is checked before the content under a tag, so an unknown tag with a stray value is
    // reported as an unknown variant.
    if (index == names.size()) {
        std::string message = "unknown variant `";
        message += wanted;
        message += "`, expected ";
        message += expected_list(std::vector<std::string_view>(names.begin(), names.end()));
        return at.fail(message, node.mark);
    }
    // Both !approved and !approved ~ pass, while !approved 5 is refused as an integer. A quoted
    // empty string is refused too, because it is a text and not a null. The tag is cleared on a
    // copy, leaving the document's node unchanged.
    if (tagged && !(node.style == Style::Plain && is_null_text(node.text))) {
        // The value under a tag carries nothing; describe the content as if it were untagged.
        Node content = node;
        content.tag = {};
        return invalid_type(content, at, "nothing after the tag `" + std::string(node.tag) + "`");
    }
    return index;
}

std::string expected_list(const std::vector<std::string_view>& names) {
    if (names.empty()) {
        return "there are no fields";
    }
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1) {
        return quoted(names[0]);
    }
    if (names.size() == 2) {
        return quoted(names[0]) + " or " + quoted(names[1]);
    }
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += quoted(names[i]);
    }
    return out;
}

Done read_record(const Node& node, const Ctx& at, std::string_view name, std::initializer_list<Field> fields) {
    // No field reader runs for an empty value, so optional and defaulted targets keep what the
    // caller put there.
    if (is_empty_plain(node)) {
        for (const Field& field : fields) {
            if (field.required) {
                return at.fail("missing field `" + std::string(field.key) + "`", node.mark);
            }
        }
        return {};
    }
    if (!node.is_mapping()) {
        return invalid_type(node, at, "struct " + std::string(name));
    }
    // Keys seen so far, one bit per field (records have a few dozen keys at most; longer tables
    // spill into a vector).
    const size_t field_count = fields.size();
    uint64_t seen_bits = 0;
    // Fields from position 64 on live here, shifted down by 64: with 70 fields the vector has 6
    // flags, and field 64 uses the first.
    std::vector<bool> seen_more(field_count > 64 ? field_count - 64 : 0, false);
    auto seen = [&](size_t index) { return index < 64 ? (seen_bits >> index & 1) != 0 : bool(seen_more[index - 64]); };
    auto mark_seen = [&](size_t index) {
        if (index < 64) {
            // The one has to be 64 bits wide, since shifting a plain int by 32 or more is
            // undefined.
            seen_bits |= uint64_t{1} << index;
        } else {
            seen_more[index - 64] = true;
        }
    };
    const Field* const table = fields.begin();
    // Files usually hold their keys in declared order (the writers emit them so), so the search
    // for each key starts just after the previous match and wraps around.
    size_t cursor = 0;
    for (const auto& [key, value] : node.entries) {
        if (!key->is_scalar()) {
            return invalid_type(*key, at, "field identifier");
        }
        size_t index = field_count;
        for (size_t step = 0; step < field_count; ++step) {
            // Wraps by subtraction: with 5 fields and the cursor at 3 the candidates are 3, 4, 0,
            // 1, 2. Each field is tried at most once, and an empty table skips the loop, so every
            // key is then unknown.
            const size_t candidate = cursor + step < field_count ? cursor + step : cursor + step - field_count;
            // Matches on the key's text alone, so a quoted key names the same field as a plain
            // one.
            if (table[candidate].key == key->text) {
                index = candidate;
                break;
            }
        }
        if (index == field_count) {
            std::vector<std::string_view> names;
            names.reserve(fields.size());
            for (const Field& field : fields) {
                names.push_back(field.key);
            }
            // Points at the offending key itself, whereas duplicate and missing keys are reported
            // at the start of the mapping.
            return at.fail("unknown field `" + std::string(key->text) + "`, expected " + expected_list(names),
                           key->mark);
        }
        const Field* match = &table[index];
        cursor = index + 1 < field_count ? index + 1 : 0;
        // Checked before the reader runs, so a repeated value never overwrites the first one.
        if (seen(index)) {
            return at.fail("duplicate field `" + std::string(key->text) + "`", node.mark);
        }
        mark_seen(index);
        // A field without a reader is accepted and its value ignored, yet it is already marked as
        // seen and so satisfies a required key.
        if (match->read) {
            // The place made here is a temporary that links to the enclosing one and lasts until
            // the call returns, so a reader may use it and pass it down but must not store it.
            auto done = match->read(*value, at.key(key->text));
            if (!done) {
                return done;
            }
        }
    }
    size_t index = 0;
    for (const Field& field : fields) {
        // Runs after all entries have been read, so an unknown key or a bad value is reported
        // ahead of a missing one. The index counts in step with the table, giving the same
        // positions that the entry loop marked.
        if (field.required && !seen(index)) {
            return at.fail("missing field `" + std::string(field.key) + "`", node.mark);
        }
        ++index;
    }
    return {};
}

}  // namespace quillbrook::platform::yaml
