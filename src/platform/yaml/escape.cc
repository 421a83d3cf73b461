// The double-quoted form shared by the YAML emitter and the reader's messages.
#include "platform/yaml/escape.h"

#include <utility>

#include "platform/utf8.h"

namespace quillbrook::platform::yaml {

namespace {

// The letter of a control character's one-letter escape, or 0.
char letter_of(char32_t c) {
    // NUL maps to the character '0', which is not zero, so a result of 0 can still mean "no
    // letter".
    static constexpr std::pair<char32_t, char> kLetters[] = {
        {0, '0'},    {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
        {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}, {0x1B, 'e'},
    };
    for (const auto& [code, letter] : kLetters) {
        if (code == c) {
            return letter;
        }
    }
    return 0;
}

}  // namespace

std::string backslash_quoted(std::string_view text, const EscapeRules& rules) {
    std::string out = "\"";
    for (const auto ch : utf8::chars(text)) {
        const char32_t c = ch.code;
        // Handled before the rules are consulted, so no rule set can leave a quote or backslash
        // bare.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        // A letter the rules leave out falls through: with letters "nt", 0x1B yields 'e', is not
        // found, and goes on to rules.escaped.
        if (const char letter = c < 0x20 ? letter_of(c) : 0;
            letter != 0 && rules.letters.find(letter) != std::string_view::npos) {
            out += '\\';
            out += letter;
            continue;
        }
        // Validity comes first, so rules.escaped is never asked about a malformed sequence.
        if (!ch.valid) {
            out += "\xEF\xBF\xBD";
        } else if (rules.escaped(c)) {
            rules.append_escape(out, c);
        } else {
            // Copies the character's own bytes from the input, so nothing is re-encoded.
            out.append(text.substr(ch.begin, ch.size()));
        }
    }
    out += '"';
    return out;
}

}  // namespace quillbrook::platform::yaml
