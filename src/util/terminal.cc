/*
 * Turns control characters into readable escapes so that a terminal shows them and does not act on
 * them. visible first asks has_controls and returns a plain copy when nothing matches. Both apply
 * the same two checks, so a new kind of control must be added to both.
 */
#include "util/terminal.h"

#include "util/text.h"

namespace quillbrook::util::terminal {

namespace {

bool is_c0_or_del(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

void append_escape(std::string& out, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u{";
    if (value >= 0x10) {
        out += digits[value >> 4];
    }
    out += digits[value & 0xF];
    out += '}';
}

}  // namespace

bool has_controls(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_c0_or_del(static_cast<unsigned char>(text[i])) || util::text::is_c1_control_at(text, i)) {
            return true;
        }
    }
    return false;
}

std::string visible(std::string_view text) {
    if (!has_controls(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (is_c0_or_del(c)) {
            append_escape(out, c);
        } else if (util::text::is_c1_control_at(text, i)) {
            append_escape(out, static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace quillbrook::util::terminal
