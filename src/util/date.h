// The calendar date used in every file, option and message, written "YYYY-MM-DD".
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "platform/yaml/fwd.h"

namespace quillbrook::util::date {

struct Date {
    int32_t year = 1970;
    uint32_t month = 1;
    uint32_t day = 1;

    // Parses "YYYY-MM-DD" (trimmed; each part digits with an optional "+"). Error::Date.
    static Result<Date> from_str(std::string_view text);
    // The current date in UTC.
    static Date today();

    // "{:04}-{:02}-{:02}"
    std::string to_string() const;

    auto operator<=>(const Date&) const = default;
};

bool is_leap_year(int32_t year);
uint32_t days_in_month(int32_t year, uint32_t month);
// Days since 1970-01-01 (negative before it); used for day differences such as reuse cooldowns.
int64_t days_from_civil(const Date& date);
Date civil_from_days(int64_t days);

// YAML: any scalar's text through from_str; collections refused with
// "a date in YYYY-MM-DD form".
platform::yaml::Parsed<Date> read(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Out write(const Date& date);

}  // namespace quillbrook::util::date
