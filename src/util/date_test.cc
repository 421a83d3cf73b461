// Date parsing with its exact refusals, display, day-number conversions and the YAML reader.
#include "util/date.h"

#include <gtest/gtest.h>

#include <ctime>

#include "util/yaml.h"

namespace quillbrook::util::date {
namespace {

// A refusal quotes one of two texts. Input that cannot be split into three numbers comes back as
// given, only trimmed; three numbers that form no real date come back in the display form. So
// "2023-2-29" is read as 2023, 2 and 29, fails because that February has 28 days, and is quoted as
// 2023-02-29, while "2024 -03-05" keeps its inner space.
TEST(Date, ParsesAndRefusesWithExactText) {
    struct Case {
        std::string_view text;
        std::string_view result;  // the display form, or the text inside the refusal
        bool ok;
    };
    // Ten characters with dashes at positions 4 and 7 and digits elsewhere take the direct path;
    // other forms such as "2024-3-5" or "+2024-+3-+5" go through the split. The limits of the
    // split path are tried from both sides: year 2147483647 is accepted and 2147483648 refused,
    // and month 4294967295 still parses as a number, where 4294967296 does not.
    const Case cases[] = {
        {"2024-02-29", "2024-02-29", true},
        {"2000-02-29", "2000-02-29", true},
        {"0000-02-29", "0000-02-29", true},  // year 0 is a leap year
        {"2023-02-29", "2023-02-29", false},
        {"2023-2-29", "2023-02-29", false},  // reported in the normal form
        {"2100-02-29", "2100-02-29", false},
        {" \t2024-03-05\n ", "2024-03-05", true},
        {"\u00a02024-03-05\u3000", "2024-03-05", true},  // Unicode white space is trimmed too
        {"2024-3-5", "2024-03-05", true},
        {"+2024-+3-+5", "2024-03-05", true},
        {"02024-001-05", "2024-01-05", true},
        {"24-1-1", "0024-01-01", true},
        {"12345-01-01", "12345-01-01", true},
        {"2147483647-12-31", "2147483647-12-31", true},
        {"2024-04-31", "2024-04-31", false},
        {"2024-13-01", "2024-13-01", false},
        {"2024-00-10", "2024-00-10", false},
        {"2024-01-00", "2024-01-00", false},
        {"2024-1-0", "2024-01-00", false},
        {"2024-4294967295-1", "2024-4294967295-01", false},  // fits u32, out of range
        {"2024 -03-05", "2024 -03-05", false},
        {" 2024 -03-05 ", "2024 -03-05", false},
        {"2024-01-05-", "2024-01-05-", false},
        {"-2024-01-05", "-2024-01-05", false},
        {"2024--01-05", "2024--01-05", false},
        {"2024/01/05", "2024/01/05", false},
        {"20240105", "20240105", false},
        {"", "", false},
        {" \n ", "", false},
        {"2024-01", "2024-01", false},
        {"+-01-01", "+-01-01", false},
        {"++2024-01-01", "++2024-01-01", false},
        {"2024-+-01", "2024-+-01", false},
        {"2_024-01-01", "2_024-01-01", false},
        {"2024-0x1-01", "2024-0x1-01", false},
        {"2024-01-05T00", "2024-01-05T00", false},
        {"2147483648-01-01", "2147483648-01-01", false},
        {"2024-4294967296-01", "2024-4294967296-01", false},
        {"2024-01-99999999999999999999", "2024-01-99999999999999999999", false},
        {"２０２４-01-01", "２０２４-01-01", false},  // digits must be ASCII
    };
    for (const auto& c : cases) {
        auto date = Date::from_str(c.text);
        if (c.ok) {
            // The check has to end the test on failure, since the next line dereferences the
            // result.
            ASSERT_TRUE(date.has_value()) << c.text;
            EXPECT_EQ(date->to_string(), c.result) << c.text;
        } else {
            ASSERT_FALSE(date.has_value()) << c.text;
            ASSERT_TRUE(date.error().is<Error::Date>());
            EXPECT_EQ(date.error().as<Error::Date>().text, c.result) << c.text;
            EXPECT_EQ(date.error().message(), "`" + std::string(c.result) + "` is not a date in YYYY-MM-DD form");
        }
    }
}

// The dates are built directly, not parsed, so that to_string also meets values from_str would
// refuse. 9999-99-99 is the last value laid out by hand; year 10000, year -1 and month 100 each go
// to the format string instead. There the width of four includes the sign, so -1 becomes "-001".
TEST(Date, DisplaysEveryYearWithFourDigitsAtLeast) {
    const std::pair<Date, std::string_view> cases[] = {
        {Date{2024, 3, 5}, "2024-03-05"},    {Date{0, 1, 1}, "0000-01-01"},      {Date{5, 12, 31}, "0005-12-31"},
        {Date{9999, 99, 99}, "9999-99-99"},  {Date{10000, 1, 1}, "10000-01-01"}, {Date{-1, 1, 1}, "-001-01-01"},
        {Date{2024, 100, 7}, "2024-100-07"},
    };
    for (const auto& [date, text] : cases) {
        EXPECT_EQ(date.to_string(), text);
    }
}

// The defaulted comparison goes by year, then month, then day, in the order the fields are
// declared. Each pair makes a later field disagree with the deciding one: 2024-02-01 is greater
// than 2024-01-31 although its day is smaller.
TEST(Date, OrdersChronologically) {
    // The result is dereferenced unchecked, so pass only valid dates here.
    auto d = [](std::string_view text) { return *Date::from_str(text); };
    EXPECT_LT(d("2023-12-31"), d("2024-01-01"));
    EXPECT_GT(d("2024-02-01"), d("2024-01-31"));
    EXPECT_LT(d("2024-01-09"), d("2024-01-10"));
    EXPECT_EQ(d("2024-3-5"), d("2024-03-05"));
}

TEST(Date, MonthLengthsAndLeapYears) {
    // The years cover each branch of the rule: 2024 divides by 4, 1900 by 100 but not by 400, 2000
    // and 0 by 400, and 2023 by none of them.
    EXPECT_TRUE(is_leap_year(2024));
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_TRUE(is_leap_year(0));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_FALSE(is_leap_year(2023));
    const uint32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t month = 1; month <= 12; ++month) {
        EXPECT_EQ(days_in_month(2023, month), lengths[month - 1]) << month;
    }
    EXPECT_EQ(days_in_month(2024, 2), 29u);
}

TEST(Date, DayNumbers) {
    EXPECT_EQ(days_from_civil(Date{1970, 1, 1}), 0);
    EXPECT_EQ(days_from_civil(Date{1969, 12, 31}), -1);
    // 30 years of 365 days plus the 7 leap days from 1972 to 1996 give 10957 for 2000-01-01;
    // January and the 29 days of February add 60.
    EXPECT_EQ(days_from_civil(Date{2000, 3, 1}), 11017);
    // This is the first day of era 0, where every term but the fixed offset is zero.
    EXPECT_EQ(days_from_civil(Date{0, 3, 1}), -719468);
    EXPECT_EQ(civil_from_days(19'797), (Date{2024, 3, 15}));
    // Day by day across several leap days and a century boundary, both ways.
    Date expected{1899, 12, 31};
    // `expected` is stepped by the month lengths alone, so it checks the conversions independently
    // of their era arithmetic. The range starts at negative day numbers and crosses February of
    // 1900 and 2100, which have no leap day, and of 2000, which has one.
    for (int64_t day = days_from_civil(expected); day < days_from_civil(Date{2101, 3, 2}); ++day) {
        Date date = civil_from_days(day);
        // A mismatch ends the test at once; otherwise one slip could be reported again for each of
        // the many days after it.
        ASSERT_EQ(date, expected) << day;
        ASSERT_EQ(days_from_civil(date), day);
        if (expected.day < days_in_month(expected.year, expected.month)) {
            ++expected.day;
        } else if (expected.month < 12) {
            expected = Date{expected.year, expected.month + 1, 1};
        } else {
            expected = Date{expected.year + 1, 1, 1};
        }
    }
}

TEST(Date, TodayIsTheUtcDate) {
    // The clock is read on both sides of today(), because midnight may pass between two calls: a
    // today() before midnight matches `before`, one after it matches `after`.
    std::time_t before = std::time(nullptr);
    Date today = Date::today();
    std::time_t after = std::time(nullptr);
    std::tm utc{};
    // Either reading of the clock may fall on the same day as today(), around midnight.
    bool matches = false;
    for (std::time_t t : {before, after}) {
        gmtime_r(&t, &utc);
        // The C structure counts years from 1900 and months from 0, while Date holds the plain
        // year and months from 1.
        Date clock{utc.tm_year + 1900, static_cast<uint32_t>(utc.tm_mon + 1), static_cast<uint32_t>(utc.tm_mday)};
        matches = matches || clock == today;
    }
    EXPECT_TRUE(matches) << today.to_string();
}

// Reads `value: ...` (or the given document) through a one-key record.
platform::yaml::Parsed<Date> read_doc(std::string_view text) {
    // The date is read as a field and not as the whole document, so that errors carry the key
    // "value" as their place.
    return util::yaml::parse(
        text, [](const platform::yaml::Node& node, const platform::yaml::Ctx& at) -> platform::yaml::Parsed<Date> {
            Date out;
            auto done = platform::yaml::read_record(node, at, "Doc", {platform::yaml::required("value", out, read)});
            if (!done) {
                return std::unexpected(done.error());
            }
            return out;
        });
}

TEST(Date, YamlReaderMessagesCarryPlaceAndPosition) {
    EXPECT_EQ(read_doc("value: 2024-3-5\n").value(), (Date{2024, 3, 5}));
    EXPECT_EQ(read_doc("value: '2024-03-05'\n").value(), (Date{2024, 3, 5}));
    // The column is that of the value: "value: " takes seven characters, so the date starts at
    // column 8.
    EXPECT_EQ(read_doc("value: 2023-2-29\n").error(),
              "value: `2023-02-29` is not a date in YYYY-MM-DD form at line 1 column 8");
    // The reader works on the scalar's text, so a number is refused as a malformed date and not as
    // a wrong type.
    EXPECT_EQ(read_doc("value: 20240105\n").error(),
              "value: `20240105` is not a date in YYYY-MM-DD form at line 1 column 8");
    // A required field passes the null form on to the date reader as the text "~"; the optional
    // field in the next test turns it into no value.
    EXPECT_EQ(read_doc("value: ~\n").error(), "value: `~` is not a date in YYYY-MM-DD form at line 1 column 8");
    EXPECT_EQ(read_doc("value: [2024-01-01]\n").error(),
              "value: invalid type: sequence, expected a date in YYYY-MM-DD form at line 1 column 8");
    EXPECT_EQ(read_doc("value:\n  a: 1\n").error(),
              "value: invalid type: map, expected a date in YYYY-MM-DD form at line 2 column 3");
}

TEST(Date, YamlOptionalDateAndWriting) {
    auto read_optional = [](std::string_view text) {
        return util::yaml::parse(text,
                                 [](const platform::yaml::Node& node,
                                    const platform::yaml::Ctx& at) -> platform::yaml::Parsed<std::optional<Date>> {
                                     std::optional<Date> out;
                                     auto done = platform::yaml::read_record(
                                         node, at, "Doc", {platform::yaml::optional("value", out, read)});
                                     if (!done) {
                                         return std::unexpected(done.error());
                                     }
                                     return out;
                                 });
    };
    // An absent text, "~" and "null" all leave the optional empty, without reaching the date
    // parser, which would refuse them.
    EXPECT_EQ(read_optional("value:\n").value(), std::nullopt);
    EXPECT_EQ(read_optional("value: ~\n").value(), std::nullopt);
    EXPECT_EQ(read_optional("value: null\n").value(), std::nullopt);
    EXPECT_EQ(read_optional("value: 2024-01-02\n").value(), (Date{2024, 1, 2}));

    auto text = platform::yaml::emit(platform::yaml::Out::map().add("value", write(Date{2024, 3, 5})));
    ASSERT_TRUE(text.has_value());
    // The date is written without quotes, and the same text is read back below to show that the
    // two directions agree.
    EXPECT_EQ(*text, "value: 2024-03-05\n");
    EXPECT_EQ(read_doc(*text).value(), (Date{2024, 3, 5}));
}

}  // namespace
}  // namespace quillbrook::util::date
