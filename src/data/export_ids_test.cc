/*
 * Runs one table of ids through the spreadsheet check, naming the id of a case that fails.
 */
#include "data/export_ids.h"

#include <gtest/gtest.h>

namespace quillbrook::data::export_ids {
namespace {

TEST(ExportIds, ChangedBySpreadsheet) {
    struct Case {
        std::string_view id;
        bool changed;
    };
    // The near misses mark the limits: "12E4567" has two digits before its letter, "2E+1234" four
    // exponent digits, "1234567." nothing after its point.
    const Case cases[] = {
        {"2.03E+09", true},   {"2.0345E+11", true}, {"2E9", true},         {"1.5e-3", true},  {"1234567.0", true},
        {"1234567.00", true}, {"0.0", true},        {"2030000123", false}, {"001000", false}, {"1234567.", false},
        {"1234567.5", false}, {"12E4567", false},   {"2E+1234", false},    {"E+09", false},   {"2.E+09", false},
        {"A1234.0", false},   {"s-1234.0", false},  {"", false},           {".0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(changed_by_spreadsheet(c.id), c.changed) << c.id;
    }
}

}  // namespace
}  // namespace quillbrook::data::export_ids
