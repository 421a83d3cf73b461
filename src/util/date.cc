// Calendar dates: the strict "YYYY-MM-DD" parser, the display form, conversions between dates
// and day numbers (proleptic Gregorian calendar, day 0 = 1970-01-01), today's date in UTC, and
// the YAML reader and writer.
#include "util/date.h"

#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::util::date {
namespace {

// A date in exactly "YYYY-MM-DD" digits, read directly: the form nearly every date has (the
// store's rows among them), which needs neither the split nor the general number rules.
std::optional<Date> canonical_form(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    uint32_t parts[3] = {};
    const size_t starts[3] = {0, 5, 8};
    const size_t ends[3] = {4, 7, 10};
    for (size_t part = 0; part < 3; ++part) {
        for (size_t i = starts[part]; i < ends[part]; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(text[i] - '0');
        }
    }
    return Date{static_cast<int32_t>(parts[0]), parts[1], parts[2]};
}

std::vector<std::string_view> split_dashes(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

// Floor division for day and era arithmetic with negative numbers.
constexpr int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

bool is_leap_year(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t days_in_month(int32_t year, uint32_t month) {
    switch (month) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return is_leap_year(year) ? 29 : 28;
        default:
            return 0;
    }
}

Result<Date> Date::from_str(std::string_view text) {
    std::string_view trimmed = util::text::trim(text);
    std::optional<Date> canonical = canonical_form(trimmed);
    Date date;
    if (canonical) {
        date = *canonical;
    } else {
        auto refuse = [&] { return fail(Error::date(std::string(trimmed))); };
        std::vector<std::string_view> parts = split_dashes(trimmed);
        if (parts.size() != 3) {
            return refuse();
        }
        // Each part: an optional "+" then digits, leading zeros allowed, within the field's range.
        auto year = num::parse_unsigned(parts[0], static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
        auto month = num::parse_unsigned(parts[1], std::numeric_limits<uint32_t>::max());
        auto day = num::parse_unsigned(parts[2], std::numeric_limits<uint32_t>::max());
        if (!year || !month || !day) {
            return refuse();
        }
        date = Date{static_cast<int32_t>(*year), static_cast<uint32_t>(*month), static_cast<uint32_t>(*day)};
    }
    if (date.month < 1 || date.month > 12 || date.day == 0 || date.day > days_in_month(date.year, date.month)) {
        // Out-of-range parts are reported in the normal form (2023-2-29 as 2023-02-29).
        return fail(Error::date(date.to_string()));
    }
    return date;
}

std::string Date::to_string() const {
    // Four-digit years with two-digit months and days (every real date) are laid out by hand:
    // writers such as the store's print one per row.
    if (year >= 0 && year <= 9999 && month <= 99 && day <= 99) {
        const auto y = static_cast<uint32_t>(year);
        const char text[10] = {static_cast<char>('0' + y / 1000),
                               static_cast<char>('0' + y / 100 % 10),
                               static_cast<char>('0' + y / 10 % 10),
                               static_cast<char>('0' + y % 10),
                               '-',
                               static_cast<char>('0' + month / 10),
                               static_cast<char>('0' + month % 10),
                               '-',
                               static_cast<char>('0' + day / 10),
                               static_cast<char>('0' + day % 10)};
        return std::string(text, sizeof text);
    }
    return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

Date Date::today() {
    struct timespec now {};
    int64_t seconds = 0;
    if (clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec > 0) {
        seconds = static_cast<int64_t>(now.tv_sec);
    }
    return civil_from_days(seconds / 86400);
}

// Both conversions count in 400-year eras of 146097 days from 0000-03-01, with years that start
// in March so that the leap day is the last day of a year.
int64_t days_from_civil(const Date& date) {
    int64_t year = static_cast<int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
    int64_t era = floor_div(year, 400);
    int64_t year_of_era = year - era * 400;
    int64_t month = date.month;
    int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + static_cast<int64_t>(date.day) - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

Date civil_from_days(int64_t days) {
    int64_t shifted = days + 719468;
    int64_t era = floor_div(shifted, 146097);
    int64_t day_of_era = shifted - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t month_index = (5 * day_of_year + 2) / 153;
    int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return Date{static_cast<int32_t>(year), static_cast<uint32_t>(month), static_cast<uint32_t>(day)};
}

platform::yaml::Parsed<Date> read(const platform::yaml::Node& node, const platform::yaml::Ctx& at) {
    if (!node.is_scalar()) {
        return platform::yaml::invalid_type(node, at, "a date in YYYY-MM-DD form");
    }
    auto date = Date::from_str(node.text);
    if (!date) {
        return at.fail(date.error().message(), node.mark);
    }
    return *date;
}

platform::yaml::Out write(const Date& date) {
    return platform::yaml::Out::str(date.to_string());
}

}  // namespace quillbrook::util::date
