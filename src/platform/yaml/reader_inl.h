// Template definitions of the record reader framework (included by reader.h).
#pragma once

namespace quillbrook::platform::yaml {

// Stops at the first element that fails and drops what was read so far. Each element gets a place
// of its own, so a failure in the third item of `options` is reported under `options[2]`.
template <class T, class Fn>
Parsed<std::vector<T>> read_list(const Node& node, const Ctx& at, const Fn& element) {
    std::vector<T> out;
    // Has to come before the kind check: `tags:` with nothing after it is no sequence, yet reads
    // as an empty list, while an explicit `~` goes on and is refused.
    if (is_empty_plain(node)) {
        return out;
    }
    if (!node.is_sequence()) {
        return invalid_type(node, at, "a sequence");
    }
    out.reserve(node.items.size());
    for (size_t i = 0; i < node.items.size(); ++i) {
        auto value = element(*node.items[i], at.index(i));
        if (!value) {
            return std::unexpected(std::move(value).error());
        }
        out.push_back(std::move(*value));
    }
    return out;
}

template <class K, class T>
Parsed<std::map<K, T>> read_map(const Node& node, const Ctx& at, const ReadFn<K>& key, const ReadFn<T>& value) {
    std::map<K, T> out;
    if (is_empty_plain(node)) {
        return out;
    }
    if (!node.is_mapping()) {
        return invalid_type(node, at, "a map");
    }
    for (const auto& [key_node, value_node] : node.entries) {
        auto k = key(*key_node, at);
        if (!k) {
            return std::unexpected(std::move(k).error());
        }
        // The key is read at the map's own place, the value one step below it, so a bad value
        // under `a` in `counts` is reported at `counts.a`.
        auto v = value(*value_node, at.key(key_node->text));
        if (!v) {
            return std::unexpected(std::move(v).error());
        }
        // A repeated key replaces the earlier value: `b: 1` and then `b: 3` leaves 3.
        out.insert_or_assign(std::move(*k), std::move(*v));
    }
    return out;
}

template <class T>
Parsed<std::map<std::string, T>> read_id_map(const Node& node, const Ctx& at, const ReadFn<T>& value) {
    return read_map<std::string, T>(node, at, read_text, value);
}

template <class T, class Fn>
Field required(std::string_view key, T& out, Fn read) {
    // Holds `out` by reference, so the target must outlive the Field. It is assigned only after
    // `read` succeeds.
    return Field{key, true, [&out, read](const Node& node, const Ctx& at) -> Done {
                     auto value = read(node, at);
                     if (!value) {
                         return std::unexpected(std::move(value).error());
                     }
                     out = std::move(*value);
                     return {};
                 }};
}

template <class T, class Fn>
Field defaulted(std::string_view key, T& out, Fn read) {
    Field field = required(key, out, std::move(read));
    // The target's initial value serves as the default, but a null that is present still goes to
    // `read`.
    field.required = false;
    return field;
}

template <class T, class Fn>
Field optional(std::string_view key, std::optional<T>& out, Fn read) {
    return Field{key, false, [&out, read](const Node& node, const Ctx& at) -> Done {
                     // Null is tested before `read`, because read_text would take `~` as the text
                     // "~".
                     if (is_null(node)) {
                         out.reset();
                         return {};
                     }
                     auto value = read(node, at);
                     if (!value) {
                         return std::unexpected(std::move(value).error());
                     }
                     out = std::move(*value);
                     return {};
                 }};
}

}  // namespace quillbrook::platform::yaml
