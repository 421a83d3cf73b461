#include "util/terminal.h"

namespace quillbrook::util::terminal {

namespace {

bool is_c0_or_del(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

// A C1 control is U+0080 to U+009F, written in UTF-8 as C2 80 to C2 9F.
bool is_c1_at(std::string_view text, size_t i) {
    if (static_cast<unsigned char>(text[i]) != 0xC2 || i + 1 >= text.size()) {
        return false;
    }
    auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9F;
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
        if (is_c0_or_del(static_cast<unsigned char>(text[i])) || is_c1_at(text, i)) {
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
        } else if (is_c1_at(text, i)) {
            append_escape(out, static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace quillbrook::util::terminal
