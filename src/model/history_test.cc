// Tests of the usage history: history order across dated, undated and same-day records, the last
// use of an item, and the reuse cooldown at its boundaries.
#include "model/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"

namespace quillbrook::model::history {
namespace {

using assessment::AssessmentFile;
using assessment::Placement;
using util::date::Date;

// Checks the order, look-up and cooldown rules of the history on small records built in memory,
// and the loading of records from YAML files in a temporary directory. The helpers day and record
// build the input, and shown flattens a history into short texts so that one comparison covers
// both content and order.
Date day(std::string_view text) {
    return Date::from_str(text).value();
}

// Derives the title from the id, so a test can tell which record a usage came from; fields not set
// here, such as kind and fingerprint, keep their defaults.
AssessmentFile record(std::string id, std::optional<Date> date, std::vector<std::pair<uint32_t, std::string>> items) {
    AssessmentFile file;
    file.assessment.id = std::move(id);
    file.assessment.title = "title of " + file.assessment.id;
    file.assessment.date = date;
    for (auto& [number, item] : items) {
        Placement p;
        p.number = number;
        p.item = item;
        file.items.push_back(std::move(p));
    }
    return file;
}

// Gives one text per usage in the form `mid1#1 bio::q1`, leaving out date and title.
std::vector<std::string> shown(const History& history) {
    std::vector<std::string> out;
    for (const auto& usage : history.usages) {
        out.push_back(usage.assessment + "#" + std::to_string(usage.number) + " " + usage.item);
    }
    return out;
}

TEST(History, OrderUndatedFirstThenDateThenIdThenNumber) {
    // Given in an order the history must not keep.
    std::vector<AssessmentFile> records = {
        record("mid2", day("2024-09-01"), {{2, "bio::q2"}, {1, "bio::q1"}}),
        record("mid1", day("2024-03-01"), {{1, "bio::q1"}}),
        record("quiz0", std::nullopt, {{1, "bio::q3"}}),
        record("b-same", day("2024-09-01"), {{1, "bio::q4"}}),
        record("B-same", day("2024-09-01"), {{1, "bio::q5"}}),
        record("empty", day("2024-01-01"), {}),
    };
    History history = History::from_records(records);
    // Three records share 2024-09-01, so their ids decide: `B` (0x42) sorts before `b` (0x62), and
    // both before `m`. Within mid2, question 1 moves ahead of question 2 although it was written
    // second. The record without items leaves no trace.
    EXPECT_EQ(shown(history), (std::vector<std::string>{
                                  "quiz0#1 bio::q3",
                                  "mid1#1 bio::q1",
                                  "B-same#1 bio::q5",
                                  "b-same#1 bio::q4",
                                  "mid2#1 bio::q1",
                                  "mid2#2 bio::q2",
                              }));
    EXPECT_EQ(history.usages.front().title, "title of quiz0");
}

TEST(History, LastUsedIgnoresUndatedAndMatchesTextExactly) {
    History history = History::from_records({
        record("a", day("2024-05-02"), {{1, "bio::q1"}}),
        record("b", day("2024-01-10"), {{1, "bio::q1"}, {2, "q2"}}),
        record("c", std::nullopt, {{1, "bio::q1"}, {2, "bio::q9"}}),
    });
    // Record a comes first in the input but holds the later date, so the result depends on neither
    // input order nor the undated use in record c.
    EXPECT_EQ(history.last_used("bio::q1"), day("2024-05-02"));
    EXPECT_FALSE(history.last_used("bio::q9").has_value());  // only undated
    EXPECT_FALSE(history.last_used("bio::q2").has_value());  // written bare as q2
    EXPECT_EQ(history.last_used("q2"), day("2024-01-10"));
    EXPECT_FALSE(history.last_used("nope").has_value());
    // With no dated use there is nothing to measure from, so even a cooldown of a million days
    // must answer false.
    for (int64_t days : {0, 1, 365, 1000000}) {
        EXPECT_FALSE(history.in_cooldown("bio::q9", days, day("2024-05-02")));
    }
    // A history assembled by hand (no index) answers the same.
    History by_hand;
    // Copying only the usages leaves the index empty, which sends last_used through its scan
    // instead of the look-up.
    by_hand.usages = history.usages;
    EXPECT_EQ(by_hand.last_used("bio::q1"), day("2024-05-02"));
    EXPECT_FALSE(by_hand.last_used("bio::q9").has_value());
}

TEST(History, CooldownBoundaries) {
    struct Case {
        std::string last;
        std::string today;
        int64_t days;
        bool inside;
    };
    // Each row gives last use, today, cooldown days and the expected answer. The pairs around 180
    // days and around the end of February pin the strict comparison and the day count. For a use
    // dated tomorrow, elapsed is -1: that is below 0, so inside, but not below -1, so outside.
    const std::vector<Case> cases = {
        {"2024-01-01", "2024-06-28", 180, true},                                          // 179 days
        {"2024-01-01", "2024-06-29", 180, false},                                         // 180 days
        {"2024-02-28", "2024-03-01", 2, false},                                           // leap year: 2 days
        {"2024-02-28", "2024-03-01", 3, true},    {"2023-02-28", "2023-03-01", 2, true},  // 1 day
        {"2024-05-02", "2024-05-02", 0, false},                                           // same day, no cooldown
        {"2024-05-02", "2024-05-02", 1, true},                                            // same day
        {"2024-05-03", "2024-05-02", 0, true},                                            // used after today
        {"2024-05-03", "2024-05-02", -1, false},  {"2024-05-01", "2024-05-02", -5, false},
    };
    for (const auto& c : cases) {
        History history = History::from_records({record("x", day(c.last), {{1, "bio::q1"}})});
        // The streamed values name the failing row, since all cases share this one expectation.
        EXPECT_EQ(history.in_cooldown("bio::q1", c.days, day(c.today)), c.inside)
            << c.last << " " << c.today << " " << c.days;
    }
}

TEST(History, LoadReadsEveryRecordOfTheDirectory) {
    const testing::support::TempDir temp("history");
    const auto dir = temp / "assessments";
    // The directory has not been created at this point, so this covers the empty history for a
    // missing one.
    auto missing = History::load(dir);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->usages.empty());
    // The file that sorts first by name holds the later date, so keeping the order of file names
    // would fail the comparison below.
    testing::support::put(dir / "a.yaml",
                          "assessment: {id: late, title: L, date: 2024-09-01, kind: practice}\n"
                          "items:\n- {number: 1, item: bio::q1, bonus: true, fingerprint: ab}\n");
    // Question 2 is written before question 1 and marked as dropped; both must appear, in number
    // order.
    testing::support::put(dir / "b.yaml",
                          "assessment: {id: early, title: E, date: 2024-03-01}\n"
                          "items:\n- {number: 2, item: bio::q1, dropped: true}\n- {number: 1, item: bio::q1}\n");
    auto history = History::load(dir);
    ASSERT_TRUE(history.has_value()) << history.error().message();
    EXPECT_EQ(shown(*history), (std::vector<std::string>{"early#1 bio::q1", "early#2 bio::q1", "late#1 bio::q1"}));
    // The last usage comes from a.yaml, the only file that sets a kind and a fingerprint, so this
    // shows both are carried from the record to the usage.
    EXPECT_EQ(history->usages.back().kind, assessment::Kind::Practice);
    EXPECT_EQ(history->usages.back().fingerprint, std::optional<std::string>("ab"));
    EXPECT_EQ(history->last_used("bio::q1"), day("2024-09-01"));
    // The two good files stay in place, so this shows that one unreadable record fails the whole
    // load instead of being skipped.
    testing::support::put(dir / "c.yaml", "assessment: {id: broken}\n");
    auto broken = History::load(dir);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().is<Error::Yaml>());
}

}  // namespace
}  // namespace quillbrook::model::history
