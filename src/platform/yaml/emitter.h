// The YAML writer. Record writers build an Out tree (mappings keep insertion order, which is the
// record's declared key order) and `emit` renders it by the project's layout rules: block style,
// two-space indentation, list items under a key at the key's own column, "[]" and "{}" for empty
// collections, texts quoted only when plain style would read back as something else, literal
// blocks for multi-line texts, shortest round-trip floats, no line folding, UTF-8 as is.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbrook::platform::yaml {

struct Out {
    enum class Kind { Text, Integer, Unsigned, Real, Boolean, Null, Sequence, Mapping };

    Kind kind = Kind::Null;
    std::string text;        // Text
    int64_t integer = 0;     // Integer
    uint64_t unsigned_ = 0;  // Unsigned
    double real = 0.0;       // Real
    bool boolean = false;    // Boolean
    std::vector<Out> items;  // Sequence
    // Mapping entries in insertion order. Keys are scalars: texts (quoted when needed) or
    // numbers (level maps write their keys as bare digits).
    std::vector<std::pair<Out, Out>> entries;

    // Declared here and defaulted in emitter.cc, where Out is complete: the entry pairs hold Out
    // itself, and some compilers cannot work out these members inside the class.
    Out();
    Out(const Out&);
    Out(Out&&) noexcept;
    Out& operator=(const Out&);
    Out& operator=(Out&&) noexcept;
    ~Out();

    static Out str(std::string value);
    static Out int64(int64_t value);
    static Out uint64(uint64_t value);
    static Out f64(double value);
    static Out flag(bool value);
    // The plain null scalar; record writers never write it, but the shared optional-level
    // writer of assessment records may.
    static Out null();
    static Out seq();
    static Out map();

    // Appends an entry with a text key to a mapping; returns *this for chaining.
    Out& add(std::string key, Out value);
    // Appends an entry with any scalar key.
    Out& add(Out key, Out value);
    // Appends an element to a sequence.
    Out& push(Out value);
    // A sequence of texts.
    static Out texts(const std::vector<std::string>& values);
};

// ---- record writers ----
// A record is written one line per key, in its declared key order. A key whose value is absent, an
// empty list or a false flag is left out; these add the key only when there is something to say.
void add_optional(Out& record, std::string key, const std::optional<std::string>& value);
void add_optional(Out& record, std::string key, const std::optional<double>& value);
void add_optional(Out& record, std::string key, const std::optional<uint64_t>& value);
void add_optional(Out& record, std::string key, const std::optional<uint32_t>& value);
void add_optional(Out& record, std::string key, const std::optional<int64_t>& value);
// A list of texts, left out when empty.
void add_nonempty(Out& record, std::string key, const std::vector<std::string>& values);
// A flag written only when set ("bonus: true").
void add_flag(Out& record, std::string key, bool value);

// An optional value written by `write` (a function or a member such as &T::serialize), left out
// when absent.
template <class T, class Fn>
void add_optional(Out& record, std::string key, const std::optional<T>& value, Fn write) {
    if (value) {
        record.add(std::move(key), std::invoke(write, *value));
    }
}

// A list of values, each written by `write` (a function or a member such as &T::serialize), written
// even when empty ("[]").
template <class T, class Fn>
void add_list(Out& record, std::string key, const std::vector<T>& values, Fn write) {
    Out list = Out::seq();
    for (const T& value : values) {
        list.push(std::invoke(write, value));
    }
    record.add(std::move(key), std::move(list));
}

// The same, left out when empty.
template <class T, class Fn>
void add_nonempty(Out& record, std::string key, const std::vector<T>& values, Fn write) {
    if (!values.empty()) {
        add_list(record, std::move(key), values, write);
    }
}

// A map from ids to values, one key per id in the map's order, each value written by `write`; left
// out when empty.
template <class T, class Compare, class Fn>
void add_id_map(Out& record, std::string key, const std::map<std::string, T, Compare>& entries, Fn write) {
    if (entries.empty()) {
        return;
    }
    Out map = Out::map();
    for (const auto& [id, value] : entries) {
        map.add(id, std::invoke(write, value));
    }
    record.add(std::move(key), std::move(map));
}

// Renders a whole document (no leading "---"; ends with a line feed). Fails only for a text that
// is not valid UTF-8: "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> emit(const Out& document);

// True when `text` must be quoted to read back as the same text (it would read as a number,
// boolean or null, has leading zeros, leading/trailing blanks, indicators, ": ", " #", ...).
bool needs_quotes(std::string_view text);

}  // namespace quillbrook::platform::yaml
