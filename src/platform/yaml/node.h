// The YAML document as a tree of nodes, built from libyaml's event stream. Scalars keep their raw
// text, style and tag, and every node keeps its start position (line and column in characters,
// counted from 1), so record readers can word their messages exactly. Aliases are resolved by
// sharing the anchored node; limits on depth and on alias expansion (in nodes and in scalar bytes)
// keep hostile input harmless.
// Everything of a document (nodes, scalar texts, tags, child lists) lives in one arena owned by the
// root handle: texts are views and children plain pointers into it, valid as long as the root's
// NodePtr (or a copy of it) is held. Nodes own nothing, so a document is freed a block at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbrook::platform::yaml {

// Lines and columns fit 32 bits: files are read whole and are far smaller than 4 GiB.
struct Mark {
    uint32_t line = 1;
    uint32_t column = 1;
};

enum class Kind { Scalar, Sequence, Mapping };

enum class Style { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// A run of values stored in the document's arena: a node's children.
template <class T>
struct Run {
    const T* first = nullptr;
    uint32_t count = 0;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
    const T& operator[](size_t i) const { return first[i]; }
    const T& at(size_t i) const;
    const T& front() const { return first[0]; }
    const T& back() const { return first[count - 1]; }
};

struct Node;
// The handle of a parsed document's root; it keeps every node of the document alive.
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    // Scalar content after unquoting and unescaping; empty for collections.
    std::string_view text;
    // The resolved tag as libyaml reports it: "" when none was written, "!approved" for a local
    // tag, "tag:yaml.org,2002:str" for `!!str`.
    std::string_view tag;
    Run<const Node*> items;                            // Sequence
    Run<std::pair<const Node*, const Node*>> entries;  // Mapping, in file order
    Mark mark;
    Kind kind = Kind::Scalar;
    Style style = Style::Plain;

    bool is_scalar() const { return kind == Kind::Scalar; }
    bool is_sequence() const { return kind == Kind::Sequence; }
    bool is_mapping() const { return kind == Kind::Mapping; }
    // A local tag is written with a single "!" (such as !approved); `!!str` is not one.
    bool has_local_tag() const { return tag.size() > 1 && tag[0] == '!' && tag[1] != '!'; }
};

// Nesting deeper than this is refused ("recursion limit exceeded").
inline constexpr size_t max_depth = 128;
// Nodes reachable through aliases beyond this count are refused ("repetition limit exceeded").
inline constexpr size_t max_alias_expansion = 1'000'000;
// Scalar bytes reachable through aliases beyond this count are refused the same way: a few aliases
// of one long scalar would otherwise make every reader copy it again and again.
inline constexpr size_t max_alias_bytes = size_t{64} << 20;

// The budgets of one parse; the defaults suit course files, tests and fuzzing may pass less.
struct Limits {
    size_t alias_nodes = max_alias_expansion;
    size_t alias_bytes = max_alias_bytes;
};

template <class T>
const T& Run<T>::at(size_t i) const {
    if (i >= count) {
        throw std::out_of_range("Run::at");  // as std::vector::at
    }
    return first[i];
}

// Parses a text that must hold exactly one document. The error is the reader's complete message
// (with " at line L column C" where the position is not 1:1):
//   "EOF while parsing a value" for a text without a document,
//   "deserializing from YAML containing more than one document is not supported",
//   libyaml's own syntax messages with their position, and the limit messages above.
std::expected<NodePtr, std::string> parse(std::string_view text, const Limits& limits = {});

}  // namespace quillbrook::platform::yaml
