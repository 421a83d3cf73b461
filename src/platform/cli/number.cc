// Strict decimal parsing shared by the command line and the LEVEL=COUNT parsers.
#include "platform/cli/number.h"

namespace quillbrook::platform::cli {

namespace {

// Digits alone, accumulated with an overflow check against `max`.
std::optional<std::uint64_t> digits(std::string_view text, std::uint64_t max) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return digits(text, max);
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX.
    std::uint64_t limit = negative ? std::uint64_t{INT64_MAX} + 1 : std::uint64_t{INT64_MAX};
    auto magnitude = digits(text, limit);
    if (!magnitude) {
        return std::nullopt;
    }
    if (negative) {
        return static_cast<std::int64_t>(0 - *magnitude);
    }
    return static_cast<std::int64_t>(*magnitude);
}

}  // namespace quillbrook::platform::cli
