#include "data/export_ids.h"

#include <string>

#include <fmt/format.h>

namespace quillbrook::data::export_ids {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number of digits from `at` on.
size_t digits_at(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && is_digit(text[end])) {
        ++end;
    }
    return end - at;
}

// "2.03E+09", "2E9": a spreadsheet writes a large number with one digit before the point. An id
// with several digits before an "E" (or a long exponent) is left alone: some ids hold a letter.
bool scientific(std::string_view id) {
    if (id.empty() || !is_digit(id[0])) {
        return false;
    }
    size_t at = 1;
    if (at < id.size() && id[at] == '.') {
        const size_t fraction = digits_at(id, at + 1);
        if (fraction == 0) {
            return false;
        }
        at += 1 + fraction;
    }
    if (at >= id.size() || (id[at] != 'E' && id[at] != 'e')) {
        return false;
    }
    ++at;
    if (at < id.size() && (id[at] == '+' || id[at] == '-')) {
        ++at;
    }
    const size_t exponent = digits_at(id, at);
    return exponent >= 1 && exponent <= 3 && at + exponent == id.size();
}

// "1234567.0", "1234567.00".
bool zero_fraction(std::string_view id) {
    const size_t whole = digits_at(id, 0);
    if (whole == 0 || whole + 1 >= id.size() || id[whole] != '.') {
        return false;
    }
    return id.find_first_not_of('0', whole + 1) == std::string_view::npos;
}

}  // namespace

bool changed_by_spreadsheet(std::string_view id) {
    return scientific(id) || zero_fraction(id);
}

Error spreadsheet_changed(const std::filesystem::path& path, std::string_view kind, std::string_view value,
                          uint64_t line) {
    return Error::problems({fmt::format(
        "{} line {}: the {} {} shows that a spreadsheet changed the ids of this export (into numbers such as "
        "2.03E+09 or 1234567.0), so its students cannot be told apart; download the export again and ingest it "
        "without opening it in a spreadsheet",
        error::display_path(path), line, kind, value)});
}

std::string_view without_leading_zeros(std::string_view id) {
    const size_t first = id.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return id.empty() ? id : id.substr(id.size() - 1);
    }
    return id.substr(first);
}

}  // namespace quillbrook::data::export_ids
