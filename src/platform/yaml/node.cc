// Builds the node tree from libyaml's event stream. The builder keeps a stack of open
// collections and one stack of their children, which each collection takes over, exactly sized,
// when it closes; every closed node records its expanded size, scalar bytes and height so that
// aliases can be checked against the expansion budgets and the depth limit before they are
// shared. Nodes, their texts and their child lists come from one arena per document: a bump
// allocator over large blocks, so building a tree costs no allocation per node and freeing it
// touches no node.
#include "platform/yaml/node.h"

#include "platform/yaml/decoded_input.h"

#include <yaml.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

namespace quillbrook::platform::yaml {

namespace {

std::string position(uint64_t line, uint64_t column) {
    if (line == 1 && column == 1) {
        return "";
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Mark mark_of(const yaml_mark_t& mark) {
    return Mark{static_cast<uint32_t>(mark.line + 1), static_cast<uint32_t>(mark.column + 1)};
}

std::string at(std::string_view text, const Mark& mark) {
    return std::string(text) + position(mark.line, mark.column);
}

// Line and column (in characters, from 1) of a byte offset, for libyaml's reader errors, which
// carry only an offset.
Mark mark_of_offset(std::string_view text, size_t offset) {
    Mark mark;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++mark.line;
            mark.column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++mark.column;
        }
    }
    return mark;
}

std::string syntax_message(const yaml_parser_t& parser, std::string_view text) {
    std::string problem = parser.problem != nullptr ? parser.problem : "unknown YAML syntax error";
    if (parser.error == YAML_MEMORY_ERROR) {
        return "out of memory while parsing YAML";
    }
    if (parser.error == YAML_READER_ERROR) {
        Mark mark = mark_of_offset(text, parser.problem_offset);
        return at(problem, mark);
    }
    std::string out = at(problem, mark_of(parser.problem_mark));
    if (parser.context != nullptr) {
        out += ", ";
        out += parser.context;
        Mark context = mark_of(parser.context_mark);
        Mark problem_mark = mark_of(parser.problem_mark);
        if (context.line != problem_mark.line || context.column != problem_mark.column) {
            out += position(context.line, context.column);
        }
    }
    return out;
}

// Everything of one document, in blocks that never move, so that nodes can point at their
// texts and children directly; freed all at once with the document. Nothing stored here needs a
// destructor.
struct Arena {
    static constexpr size_t block_size = size_t{64} << 10;
    std::vector<std::unique_ptr<std::byte[]>> blocks;
    std::byte* next = nullptr;
    size_t left = 0;

    void* take(size_t bytes, size_t align) {
        size_t pad = (0 - reinterpret_cast<uintptr_t>(next)) & (align - 1);
        if (next == nullptr || pad + bytes > left) {
            // A value larger than a block (a long scalar) gets a block of its own size.
            const size_t size = std::max(block_size, bytes + align);
            blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
            next = blocks.back().get();
            left = size;
            pad = (0 - reinterpret_cast<uintptr_t>(next)) & (align - 1);
        }
        void* out = next + pad;
        next += pad + bytes;
        left -= pad + bytes;
        return out;
    }

    Node* make(Kind kind) {
        Node* node = new (take(sizeof(Node), alignof(Node))) Node();
        node->kind = kind;
        return node;
    }

    std::string_view copy_text(const void* text, size_t length) {
        if (length == 0) {
            return {};
        }
        auto* out = static_cast<char*>(take(length, 1));
        std::memcpy(out, text, length);
        return {out, length};
    }

    template <class T>
    Run<T> copy(const T* values, size_t count) {
        if (count == 0) {
            return {};
        }
        auto* out = static_cast<T*>(take(count * sizeof(T), alignof(T)));
        std::uninitialized_copy_n(values, count, out);
        return Run<T>{out, static_cast<uint32_t>(count)};
    }
};

struct Anchor {
    const Node* node = nullptr;
    bool closed = false;
    size_t size = 0;
    size_t bytes = 0;
    size_t height = 0;
};

// What a completed node brings to its parent: nodes, scalar bytes and levels, aliases expanded.
struct Extent {
    size_t size = 1;
    size_t bytes = 0;
    size_t height = 0;
};

struct Frame {
    Node* node = nullptr;
    std::string anchor;
    size_t first = 0;   // where this collection's children start on the builder's child stack
    size_t size = 1;    // this node and everything below it, aliases expanded
    size_t bytes = 0;   // scalar text of this node and everything below it, aliases expanded
    size_t height = 1;  // levels of collections from this node down, aliases expanded
};

class Builder {
public:
    Builder(std::string_view text, const Limits& limits)
        : text_(text), limits_(limits), arena_(std::make_shared<Arena>()) {}

    std::expected<NodePtr, std::string> run() {
        yaml_parser_t parser;
        if (yaml_parser_initialize(&parser) == 0) {
            return std::unexpected("out of memory while parsing YAML");
        }
        std::expected<NodePtr, std::string> result = std::unexpected(std::string("EOF while parsing a value"));
        {
            const DecodedInput input(
                parser, text_, [this](size_t size) { return static_cast<unsigned char*>(arena_->take(size, 1)); });
            if (input.ascii()) {
                source_ = input.installed();
            }
            result = events(parser);
        }
        yaml_parser_delete(&parser);
        return result;
    }

private:
    using Step = std::expected<void, std::string>;

    std::expected<NodePtr, std::string> events(yaml_parser_t& parser) {
        std::expected<NodePtr, std::string> result = std::unexpected(std::string("EOF while parsing a value"));
        bool done = false;
        while (!done) {
            yaml_event_t event;
            if (yaml_parser_parse(&parser, &event) == 0) {
                result = std::unexpected(syntax_message(parser, text_));
                break;
            }
            auto step = handle(event);
            if (event.type == YAML_STREAM_END_EVENT) {
                done = true;
            }
            yaml_event_delete(&event);
            if (!step) {
                result = std::unexpected(std::move(step).error());
                break;
            }
            if (done) {
                if (root_ != nullptr) {
                    // The root handle shares ownership of the whole arena.
                    result = NodePtr(arena_, root_);
                }
            }
        }
        return result;
    }

    Step handle(const yaml_event_t& event) {
        switch (event.type) {
            case YAML_DOCUMENT_START_EVENT:
                if (documents_ > 0) {
                    return std::unexpected(
                        std::string("deserializing from YAML containing more than one document is not supported"));
                }
                ++documents_;
                return {};
            case YAML_SCALAR_EVENT: {
                Node* node = arena_->make(Kind::Scalar);
                node->text = scalar_text(event);
                node->style = style_of(event.data.scalar.style);
                node->tag = copy_tag(event.data.scalar.tag);
                node->mark = mark_of(event.start_mark);
                return add(node, event.data.scalar.anchor, Extent{1, node->text.size(), 0});
            }
            case YAML_SEQUENCE_START_EVENT:
                return open(Kind::Sequence, event.data.sequence_start.tag, event.data.sequence_start.anchor, event);
            case YAML_MAPPING_START_EVENT:
                return open(Kind::Mapping, event.data.mapping_start.tag, event.data.mapping_start.anchor, event);
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                return close();
            case YAML_ALIAS_EVENT:
                return alias(reinterpret_cast<const char*>(event.data.alias.anchor), mark_of(event.start_mark));
            default:
                return {};
        }
    }

    // Most nodes carry no tag or anchor; those leave the text empty without building a string.
    static void assign(std::string& out, const yaml_char_t* text) {
        if (text != nullptr) {
            out.assign(reinterpret_cast<const char*>(text));
        }
    }

    // A scalar's text: a view of the document's own bytes where the value is written there as it
    // is (a plain or quoted scalar on one line without escapes, which is most of them), else a copy.
    std::string_view scalar_text(const yaml_event_t& event) {
        const auto* value = reinterpret_cast<const char*>(event.data.scalar.value);
        const size_t length = event.data.scalar.length;
        if (!source_.empty() && length > 0) {
            size_t begin = event.start_mark.index;
            size_t end = event.end_mark.index;
            const auto style = event.data.scalar.style;
            const bool quoted = style == YAML_SINGLE_QUOTED_SCALAR_STYLE || style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
            if (quoted && end >= begin + 2) {
                ++begin;
                --end;
            }
            if ((quoted || style == YAML_PLAIN_SCALAR_STYLE) && begin <= end && end <= source_.size() &&
                end - begin == length && std::memcmp(source_.data() + begin, value, length) == 0) {
                return source_.substr(begin, length);
            }
        }
        return arena_->copy_text(value, length);
    }

    std::string_view copy_tag(const yaml_char_t* tag) {
        if (tag == nullptr) {
            return {};
        }
        return arena_->copy_text(tag, std::strlen(reinterpret_cast<const char*>(tag)));
    }

    static Style style_of(yaml_scalar_style_t style) {
        switch (style) {
            case YAML_SINGLE_QUOTED_SCALAR_STYLE:
                return Style::SingleQuoted;
            case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
                return Style::DoubleQuoted;
            case YAML_LITERAL_SCALAR_STYLE:
                return Style::Literal;
            case YAML_FOLDED_SCALAR_STYLE:
                return Style::Folded;
            default:
                return Style::Plain;
        }
    }

    Step open(Kind kind, const yaml_char_t* tag, const yaml_char_t* anchor, const yaml_event_t& event) {
        Mark mark = mark_of(event.start_mark);
        if (stack_.size() >= max_depth) {
            return std::unexpected(at("recursion limit exceeded", mark));
        }
        Node* node = arena_->make(kind);
        node->tag = copy_tag(tag);
        node->mark = mark;
        Frame frame;
        frame.node = node;
        frame.first = children_.size();
        assign(frame.anchor, anchor);
        if (!frame.anchor.empty()) {
            // Registered now so that an alias inside the collection is recognised as recursive.
            anchors_[frame.anchor] = Anchor{node, false, 0, 0, 0};
        }
        stack_.push_back(std::move(frame));
        return {};
    }

    // Moves the children gathered since the collection opened into it, sized exactly once.
    Step close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        const Node* const* begin = children_.data() + frame.first;
        const size_t count = children_.size() - frame.first;
        if (frame.node->kind == Kind::Sequence) {
            frame.node->items = arena_->copy(begin, count);
        } else {
            pairs_.clear();
            for (size_t i = 0; i + 1 < count; i += 2) {
                pairs_.emplace_back(begin[i], begin[i + 1]);
            }
            frame.node->entries = arena_->copy(pairs_.data(), pairs_.size());
        }
        children_.resize(frame.first);
        return add(frame.node, frame.anchor, Extent{frame.size, frame.bytes, frame.height});
    }

    Step alias(const char* name, const Mark& mark) {
        auto found = anchors_.find(name == nullptr ? std::string() : std::string(name));
        if (found == anchors_.end()) {
            return std::unexpected(at("unknown anchor", mark));
        }
        const Anchor& anchor = found->second;
        if (!anchor.closed) {
            return std::unexpected(at("recursive alias: the anchor's node is still open", mark));
        }
        // Both sums only grow and each stays within its budget, so neither can overflow.
        expanded_ += anchor.size;
        expanded_bytes_ += anchor.bytes;
        if (expanded_ > limits_.alias_nodes || expanded_bytes_ > limits_.alias_bytes) {
            return std::unexpected(at("repetition limit exceeded", mark));
        }
        if (stack_.size() + anchor.height > max_depth) {
            return std::unexpected(at("recursion limit exceeded", mark));
        }
        return attach(anchor.node, Extent{anchor.size, anchor.bytes, anchor.height});
    }

    // A completed node: registers its anchor, then attaches it to the open collection.
    Step add(const Node* node, const yaml_char_t* anchor, const Extent& extent) {
        if (anchor != nullptr && anchor[0] != 0) {
            anchors_[reinterpret_cast<const char*>(anchor)] =
                Anchor{node, true, extent.size, extent.bytes, extent.height};
        }
        return attach(node, extent);
    }

    Step add(const Node* node, const std::string& anchor, const Extent& extent) {
        if (!anchor.empty()) {
            anchors_[anchor] = Anchor{node, true, extent.size, extent.bytes, extent.height};
        }
        return attach(node, extent);
    }

    Step attach(const Node* node, const Extent& extent) {
        if (stack_.empty()) {
            root_ = node;
            return {};
        }
        Frame& parent = stack_.back();
        // A node's size and bytes, aliases expanded, are bounded by the text plus the budgets.
        parent.size += extent.size;
        parent.bytes += extent.bytes;
        parent.height = std::max(parent.height, extent.height + 1);
        // A mapping's children alternate key, value; close() pairs them.
        children_.push_back(node);
        return {};
    }

    std::string_view text_;
    Limits limits_;
    std::shared_ptr<Arena> arena_;
    std::vector<Frame> stack_;
    std::vector<const Node*> children_;
    std::vector<std::pair<const Node*, const Node*>> pairs_;  // scratch of close()
    // The document's bytes as libyaml reads them, kept in the arena; set only when they are all
    // ASCII, so that libyaml's marks (counted in characters) are offsets into them.
    std::string_view source_;
    std::unordered_map<std::string, Anchor> anchors_;
    const Node* root_ = nullptr;
    size_t documents_ = 0;
    size_t expanded_ = 0;
    size_t expanded_bytes_ = 0;
};

}  // namespace

std::expected<NodePtr, std::string> parse(std::string_view text, const Limits& limits) {
    // A byte order mark is not part of the text; dropping it keeps the first line's columns.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return Builder(text, limits).run();
}

}  // namespace quillbrook::platform::yaml
