// Hands libyaml a whole text as already decoded input. libyaml's reader decodes its input a few
// thousand characters at a time into a buffer of its own, checking each character for valid UTF-8
// and for the characters YAML forbids; on a course file that pass is a sixth of the parse. When a
// text is valid UTF-8 and holds none of those characters, that pass would give the text back
// unchanged, so the parser can be given the text itself, with the end marker libyaml appends at
// the end of its input, and its reader has nothing left to do. Any other text (and any libyaml
// other than the 0.2.5 whose reader this mirrors) goes through libyaml's reader as usual, so every
// reader error keeps its message and its place.
#pragma once

#include <yaml.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quillbrook::platform::yaml {

// The number of characters of `text` when it is valid UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF) made only of characters YAML allows (tab, line feed, carriage return,
// U+0020-U+007E, U+0085, U+00A0-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF); nullopt otherwise.
std::optional<size_t> allowed_characters(std::string_view text);

// The text loaded into a parser as its decoded buffer, for the life of one parse.
class DecodedInput {
public:
    // Where the buffer goes: a function giving `size` bytes that stay valid at least until the
    // parse ends (the node builder takes them from the document's arena, so that scalar texts can
    // point into them). Without one the buffer is held here.
    using Storage = std::function<unsigned char*(size_t size)>;

    // Sets the parser's input to `text` (yaml_parser_set_input_string and UTF-8). When the text
    // qualifies, also installs a copy of it as the parser's decoded buffer. `text` must outlive
    // the parse.
    DecodedInput(yaml_parser_t& parser, std::string_view text, const Storage& storage = {});
    // Gives the parser back its own buffer, so that yaml_parser_delete frees what it allocated.
    ~DecodedInput();
    DecodedInput(const DecodedInput&) = delete;
    DecodedInput& operator=(const DecodedInput&) = delete;

    // The installed copy of the text (empty when not installed).
    std::string_view installed() const { return installed_; }
    // Whether the installed text is all ASCII, so that libyaml's marks (which count characters)
    // are also byte offsets into installed().
    bool ascii() const { return ascii_; }

private:
    yaml_parser_t& parser_;
    decltype(yaml_parser_t::buffer) own_buffer_{};
    std::vector<unsigned char> bytes_;
    std::string_view installed_;
    bool preloaded_ = false;
    bool ascii_ = false;
};

}  // namespace quillbrook::platform::yaml
