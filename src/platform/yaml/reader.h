// A small framework for record readers over the node tree. A record is read from a table of its
// keys (in declared order); the framework reports unknown, duplicate and missing keys and wrong
// value kinds with the exact messages users see, prefixed by the place of the value
// ("items[3].options[0].text: ") and followed by " at line L column C" (left out at 1:1).
//
// Readers return Parsed<T>: the value, or the complete message. util::yaml::read turns a message
// into Error::Yaml naming the file.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaml/fwd.h"
#include "platform/yaml/node.h"

// Returns the message of a failed reader step (a Done or Parsed<T>) from the enclosing reader.
#define QB_YAML_TRY(expr)                                             \
    do {                                                              \
        if (auto qb_yaml_step_ = (expr); !qb_yaml_step_) {            \
            return std::unexpected(std::move(qb_yaml_step_).error()); \
        }                                                             \
    } while (0)

namespace quillbrook::platform::yaml {

using Done = Parsed<void>;

// The place of a value, written from the root: key names joined by "." and list positions as
// "[i]". Empty at the document root.
//
// A place is a link to its parent place plus one step (a key or a list position); the text is
// only built when a message is made, since places are made for every value read and almost
// none of them end up in a message. So a place must not outlive its parent, and a key's text
// must outlive the place: readers pass `at.key(...)` down the call stack with keys taken from
// the document's nodes or from string literals, and never keep a place.
struct Ctx {
    // The place this one is below; null at the document root.
    const Ctx* parent = nullptr;
    // The step from the parent: a key name, or (when `is_index`) a list position.
    std::string_view name;
    size_t position = 0;
    bool is_index = false;

    Ctx key(std::string_view step) const { return Ctx{this, step, 0, false}; }
    Ctx index(size_t step) const { return Ctx{this, {}, step, true}; }
    // The written place ("items[3].options[0].text"; "" at the root).
    std::string path() const;
    // The complete message: "{path}: " when below the root, then the text, then
    // " at line L column C" unless the mark is line 1, column 1.
    std::string message(std::string_view text, const Mark& at) const;
    // Shorthand for std::unexpected(message(text, at)).
    std::unexpected<std::string> fail(std::string_view text, const Mark& at) const;
};

// ---- How a node reads as a plain YAML value ------------------------------------------------

// A plain empty value, `~`, `null`, `Null` or `NULL` (plain, untagged).
bool is_null(const Node& node);
// A plain scalar with no text (a key followed by nothing).
bool is_empty_plain(const Node& node);

// What a node was found to be, for the invalid-type and invalid-value messages:
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"abc\"", "unit value",
// "sequence", "map".
std::string describe(const Node& node);

// "invalid type: {describe(node)}, expected {expected}" at the node.
std::unexpected<std::string> invalid_type(const Node& node, const Ctx& at, std::string_view expected);

// A plain scalar read as a whole number by the YAML number rules (sign, 0x/0o/0b; `007` is not
// a number). Values beyond the 64-bit range are still numbers (held as a wider integer) so that
// range errors read "invalid value".
__extension__ typedef unsigned __int128 Uint128;
struct Integer {
    bool negative = false;
    Uint128 magnitude = 0;
};
std::optional<Integer> as_integer(const Node& node);
// A plain scalar read as a floating-point number (decimal, or the .inf/.nan spellings), whole
// numbers included.
std::optional<double> as_float(const Node& node);
// A plain scalar with one of the six boolean spellings.
std::optional<bool> as_bool(const Node& node);

// ---- Scalar readers -------------------------------------------------------------------------

// Any scalar as written (rule: a plain 123 is "123", a plain empty value is ""). Lists and maps
// are refused with "a string".
Parsed<std::string> read_text(const Node& node, const Ctx& at);
Parsed<bool> read_flag(const Node& node, const Ctx& at);
Parsed<uint8_t> read_u8(const Node& node, const Ctx& at);
Parsed<uint32_t> read_u32(const Node& node, const Ctx& at);
Parsed<uint64_t> read_u64(const Node& node, const Ctx& at);
Parsed<int64_t> read_i64(const Node& node, const Ctx& at);
Parsed<double> read_f64(const Node& node, const Ctx& at);

// A value reader: reads one node at a place.
template <class T>
using ReadFn = std::function<Parsed<T>(const Node&, const Ctx&)>;

// ---- Collections ----------------------------------------------------------------------------

// A list: a sequence, or a plain empty value (an empty list). `~` and other scalars give
// "invalid type: ..., expected a sequence". Elements are read at at.index(i).
// `element` is any callable (const Node&, const Ctx&) -> Parsed<T>.
template <class T, class Fn = ReadFn<T>>
Parsed<std::vector<T>> read_list(const Node& node, const Ctx& at, const Fn& element);

// A map keyed by id text (any scalar key, as written): a mapping, or a plain empty value.
// A key given twice is no error: the later entry wins. Values are read at at.key(id).
// Anything else gives "invalid type: ..., expected a map".
template <class T>
Parsed<std::map<std::string, T>> read_id_map(const Node& node, const Ctx& at, const ReadFn<T>& value);

// The general form of read_id_map with a key reader of its own (level maps). Keys are read at
// `at` (the map's place) with the key node's position; later entries win.
template <class K, class T>
Parsed<std::map<K, T>> read_map(const Node& node, const Ctx& at, const ReadFn<K>& key, const ReadFn<T>& value);

// ---- Records --------------------------------------------------------------------------------

// One key of a record: its name, whether it is required, and what to do with its value.
struct Field {
    std::string_view key;
    bool required = false;
    std::function<Done(const Node&, const Ctx&)> read;
};

// Reads a record of the given name ("Course" gives the expectation "struct Course"):
// the node must be a mapping (or a plain empty value, read as an empty mapping). Entries are
// handled in file order: an undeclared key gives "unknown field `k`, expected ..." (the keys
// in declared order), a repeated key "duplicate field `k`" (at the mapping's start), otherwise
// the field's reader runs at at.key(k). Then the first missing required key, in declared order,
// gives "missing field `k`" at the mapping's start.
Done read_record(const Node& node, const Ctx& at, std::string_view name, std::initializer_list<Field> fields);

// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`": the list used by the unknown-field and
// unknown-variant messages.
std::string expected_list(const std::vector<std::string_view>& names);

// A value of a closed vocabulary, as its position in `names`. A scalar without a local tag names
// the value by its text exactly as written, whatever kind of scalar it would otherwise read as
// (`approved`, `'approved'`; `3` and `~` are texts that match no name). A local tag (`!approved`)
// names the value instead, and the node under it must be empty or a null: other content is
// refused as invalid type "nothing after the tag `!approved`". A standard tag (`!!str`) is not a
// local tag. Lists and maps give "invalid type: ..., expected a YAML tag starting with '!'"; an
// unknown name gives "unknown variant `x`, expected ..." (the names in order).
Parsed<size_t> read_vocabulary(const Node& node, const Ctx& at, std::span<const std::string_view> names);

// Field builders. `read` is any callable (const Node&, const Ctx&) -> Parsed<T>.
// required: the key must be present; its value is read by `read`.
template <class T, class Fn>
Field required(std::string_view key, T& out, Fn read);
// defaulted: the key may be absent (then `out` keeps the default the caller set); when present
// its value is read by `read` exactly as for a required key (a null is not absence).
template <class T, class Fn>
Field defaulted(std::string_view key, T& out, Fn read);
// optional: absent or null (plain empty, ~, null, Null, NULL) leaves `out` empty.
template <class T, class Fn>
Field optional(std::string_view key, std::optional<T>& out, Fn read);

}  // namespace quillbrook::platform::yaml

#include "platform/yaml/reader_inl.h"
