// Shared handler routines: column truncation and the LEVEL=COUNT / ID=COUNT parsers.
#include "helpers.h"

#include "platform/cli/number.h"

namespace quillbrook::helpers {

namespace {

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for a stray byte, so that a
// malformed text is still cut without running past its end).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        return 3;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        return 2;
    }
    return 1;
}

// Byte offsets where each character starts, plus the end.
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < text.size()) {
        starts.push_back(i);
        i += sequence_length(static_cast<unsigned char>(text[i]));
    }
    starts.push_back(text.size());
    return starts;
}

// Unicode White_Space characters, as UTF-8.
bool white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
    static constexpr std::string_view kSpaces[] = {
        "\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80",
    };
    for (std::string_view space : kSpaces) {
        if (text.substr(at).starts_with(space)) {
            length = space.size();
            return true;
        }
    }
    return false;
}

std::string_view trim(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && white_space_at(text, 0, length)) {
        text.remove_prefix(length);
    }
    // From the end: try each ending of one to three bytes.
    bool trimmed = true;
    while (!text.empty() && trimmed) {
        trimmed = false;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            std::size_t at = text.size() - n;
            if (white_space_at(text, at, length) && length == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

Result<std::uint64_t> count(std::string_view right) {
    auto value = platform::cli::parse_unsigned(trim(right));
    if (!value) {
        return fail(Error::usage("`" + std::string(right) + "` is not a count"));
    }
    return *value;
}

}  // namespace

std::string truncate(std::string_view text, std::size_t max) {
    auto starts = boundaries(text);
    std::size_t characters = starts.size() - 1;
    if (characters <= max) {
        return std::string(text);
    }
    if (max == 0) {
        return {};
    }
    return std::string(text.substr(0, starts[max - 1])) + "\xE2\x80\xA6";
}

Result<LevelMap> parse_level_map(const std::vector<std::string>& pieces) {
    LevelMap map;
    for (const std::string& piece : pieces) {
        std::size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            return fail(Error::usage("expected LEVEL=COUNT, got `" + piece + "` (e.g. 3=10)"));
        }
        std::string_view left = std::string_view(piece).substr(0, equals);
        auto level = platform::cli::parse_unsigned(trim(left), 255);
        if (!level) {
            return fail(Error::usage("`" + std::string(left) + "` is not a level number 1-5"));
        }
        if (*level == 0 || *level > 5) {
            return fail(Error::usage("`" + std::to_string(*level) + "` is not a level number 1-5"));
        }
        QB_TRY_ASSIGN(value, count(std::string_view(piece).substr(equals + 1)));
        map[static_cast<std::uint8_t>(*level)] = value;
    }
    return map;
}

Result<StringMap> parse_string_map(const std::vector<std::string>& pieces) {
    StringMap map;
    for (const std::string& piece : pieces) {
        std::size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            return fail(Error::usage("expected ID=COUNT, got `" + piece + "`"));
        }
        std::string_view view = piece;
        QB_TRY_ASSIGN(value, count(view.substr(equals + 1)));
        map[std::string(trim(view.substr(0, equals)))] = value;
    }
    return map;
}

}  // namespace quillbrook::helpers
