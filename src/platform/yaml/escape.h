// Text in double quotes with backslash escapes, the one walk behind the emitter's double-quoted
// style and the reader's way of showing a found text in its messages. The two differ only in
// which control characters get a one-letter escape and how other characters are escaped.
#pragma once

#include <string>
#include <string_view>

namespace quillbrook::platform::yaml {

struct EscapeRules {
    // The one-letter escapes in use, out of "0abtnvfre" (NUL, bell, backspace, tab, line feed,
    // vertical tab, form feed, carriage return, escape).
    std::string_view letters;
    // Other characters that are escaped, and how.
    bool (*escaped)(char32_t c);
    void (*append_escape)(std::string& out, char32_t c);
};

// `"` and `\` escaped with a backslash, the rules' characters escaped, a malformed UTF-8
// sequence written as U+FFFD, everything else as it stands; the result is in double quotes.
std::string backslash_quoted(std::string_view text, const EscapeRules& rules);

}  // namespace quillbrook::platform::yaml
