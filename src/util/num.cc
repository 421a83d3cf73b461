// Number formatting: the YAML form of floats, the display form used in messages, fixed-point
// rounding, and strict decimal parsing. All forms start from the shortest digit string that reads
// back as the same double (std::to_chars), then lay it out as each form requires.
#include "util/num.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "util/text.h"

namespace quillbrook::util::num {

namespace {

// The shortest round-trip digits of a finite, non-negative value, and the position of the
// decimal point relative to the first digit (value = 0.DIGITS * 10^point).
struct Shortest {
    std::string digits;
    int point = 0;
};

Shortest shortest(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string text(buf, ec == std::errc{} ? end : buf);
    // text is "d[.ddd]e[+-]XX"
    Shortest out;
    size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i) {
        if (text[i] != '.') {
            out.digits += text[i];
        }
    }
    int exponent = std::stoi(text.substr(e + 1));
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
    }
    if (out.digits == "0") {
        out.point = 1;
    } else {
        out.point = exponent + 1;
    }
    return out;
}

// Plain decimal notation of the digits: "123.45", "0.001", "1200" (no forced fraction).
std::string plain_decimal(const Shortest& s) {
    const int len = static_cast<int>(s.digits.size());
    if (s.point <= 0) {
        return "0." + std::string(static_cast<size_t>(-s.point), '0') + s.digits;
    }
    if (s.point >= len) {
        return s.digits + std::string(static_cast<size_t>(s.point - len), '0');
    }
    return s.digits.substr(0, static_cast<size_t>(s.point)) + "." + s.digits.substr(static_cast<size_t>(s.point));
}

// A fixed-point text that rounded to zero from below (or from -0.0): "-0", "-0.00". Printed
// numbers show such a value as zero is shown.
bool is_negative_zero(std::string_view text) {
    return text.size() >= 2 && text.front() == '-' && text.find_first_not_of("0.", 1) == std::string_view::npos;
}

}  // namespace

std::string yaml_float(double value) {
    if (std::isnan(value)) {
        return ".nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? ".inf" : "-.inf";
    }
    std::string sign = std::signbit(value) ? "-" : "";
    Shortest s = shortest(std::fabs(value));
    const int len = static_cast<int>(s.digits.size());
    // Decimal notation for moderate magnitudes (1e-5 .. below 1e16), exponent form otherwise.
    if (s.point > -5 && s.point <= 16) {
        std::string text = plain_decimal(s);
        if (text.find('.') == std::string::npos) {
            text += ".0";
        }
        return sign + text;
    }
    std::string mantissa = s.digits.substr(0, 1);
    if (len > 1) {
        mantissa += "." + s.digits.substr(1);
    }
    return sign + mantissa + "e" + std::to_string(s.point - 1);
}

std::optional<std::string_view> non_finite_word(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return std::nullopt;
}

std::string display(double value) {
    if (auto word = non_finite_word(value)) {
        return std::string(*word);
    }
    std::string sign = std::signbit(value) ? "-" : "";
    return sign + plain_decimal(shortest(std::fabs(value)));
}

int decimals(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    const Shortest s = shortest(std::fabs(value));
    return std::max(0, static_cast<int>(s.digits.size()) - s.point);
}

std::string exact(double value, int min_decimals) {
    if (auto word = non_finite_word(value)) {
        return std::string(*word);
    }
    std::string text = display(value == 0.0 ? 0.0 : value);  // no "-0.0"
    const size_t dot = text.find('.');
    const int have = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    if (have < min_decimals) {
        if (dot == std::string::npos) {
            text += '.';
        }
        text.append(static_cast<size_t>(min_decimals - have), '0');
    }
    return text;
}

std::string fixed(double value, int decimals, NonFinite spelling) {
    if (spelling == NonFinite::Words) {
        if (auto word = non_finite_word(value)) {
            return std::string(*word);
        }
    }
    std::string text = fmt::format("{:.{}f}", value, decimals);
    if (is_negative_zero(text)) {
        text.erase(0, 1);
    }
    return text;
}

std::string signed_fixed(double value, int decimals, NonFinite spelling) {
    if (spelling == NonFinite::Words) {
        if (auto word = non_finite_word(value)) {
            // Only the positive infinity takes a "+": a NaN has no sign.
            return (value > 0 ? "+" : "") + std::string(*word);
        }
    }
    std::string text = fmt::format("{:+.{}f}", value, decimals);
    if (is_negative_zero(text)) {
        text[0] = '+';
    }
    return text;
}

std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    auto value = parse_digits(text, 10, max);
    return value ? std::optional(*value) : std::nullopt;
}

std::optional<int64_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX.
    constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    auto magnitude = parse_digits(text, 10, negative ? max + 1 : max);
    if (!magnitude) {
        return std::nullopt;
    }
    return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

std::optional<double> parse_decimal(std::string_view text) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return std::nullopt;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    // from_chars takes no "+"; out-of-range magnitudes go through strtod, which saturates.
    std::string_view body = text.front() == '+' ? text.substr(1) : text;
    double value = 0.0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        return std::strtod(std::string(body).c_str(), nullptr);
    }
    if (ec != std::errc{} || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_float(std::string_view text) {
    std::string_view word = text;
    bool negative = false;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    if (!word.empty() && (word.front() == 'i' || word.front() == 'I' || word.front() == 'n' || word.front() == 'N')) {
        using text::equal_ignoring_ascii_case;
        if (equal_ignoring_ascii_case(word, "inf") || equal_ignoring_ascii_case(word, "infinity")) {
            return negative ? -HUGE_VAL : HUGE_VAL;
        }
        if (equal_ignoring_ascii_case(word, "nan")) {
            return negative ? -std::nan("") : std::nan("");
        }
        return std::nullopt;
    }
    return parse_decimal(text);
}

}  // namespace quillbrook::util::num
