// Template definitions of util::yaml (included by yaml.h).
#pragma once

namespace quillbrook::util::yaml {

template <class Fn>
auto parse(std::string_view text, Fn record)
    -> Parsed<typename std::invoke_result_t<Fn, const Node&, const Ctx&>::value_type> {
    // A syntax error returns here, so `record` is called only with the root of a text that parsed.
    auto root = platform::yaml::parse(text);
    if (!root) {
        return std::unexpected(std::move(root).error());
    }
    return record(**root, Ctx{});
}

template <class Fn>
auto read(const std::filesystem::path& path, Fn record)
    -> Result<typename std::invoke_result_t<Fn, const Node&, const Ctx&>::value_type> {
    // This text lives only until the function returns, so a record that kept views into it would
    // leave them dangling.
    auto text = read_file(path);
    if (!text) {
        return std::unexpected(std::move(text).error());
    }
    auto value = parse(*text, std::move(record));
    if (!value) {
        // The parse error knows only the text, so the path is added here.
        return std::unexpected(Error::yaml(path, std::move(value).error()));
    }
    return std::move(*value);
}

}  // namespace quillbrook::util::yaml
