// Tests of the shared handler routines: the map parsers.
#include "helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/support.h"

namespace quillbrook::helpers {
namespace {

using model::taxonomy::CognitiveLevel;

CognitiveLevel level(int number) {
    // The cast narrows to eight bits, so a number above 255 would wrap to another level instead of
    // failing; the tests here pass 1 to 5.
    return CognitiveLevel::from_number(static_cast<std::uint8_t>(number));
}

// Blanks around the level and the count are ignored, and the second piece for level 1 replaces the
// 6 with 3 instead of adding to it.
TEST(HelpersLevelMap, ParsesAndReplaces) {
    auto map = parse_level_map({"1=6", " 2 = 8 ", "1=3"});
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (LevelMap{{level(1), 3}, {level(2), 8}}));
    EXPECT_EQ(*parse_level_map({}), LevelMap{});
    // A leading plus sign is accepted on both sides, and a count of zero is kept as an entry, not
    // dropped from the map.
    EXPECT_EQ(*parse_level_map({"+5=+0"}), (LevelMap{{level(5), 0}}));
}

TEST(HelpersLevelMap, Refusals) {
    struct Case {
        const char* piece;
        const char* message;
    };
    // The quoted text shows how far parsing got. A level that reads as a number but is out of
    // range is quoted as that number, so 06 appears as 6, while text that is no number is quoted
    // as typed, with its blanks.
    const Case cases[] = {
        {"3", "expected LEVEL=COUNT, got `3` (e.g. 3=10)"},
        {"7=2", "`7` is not a level number 1-5"},
        {"06=2", "`6` is not a level number 1-5"},
        {"0=2", "`0` is not a level number 1-5"},
        {" x =2", "` x ` is not a level number 1-5"},
        {"=2", "`` is not a level number 1-5"},
        {"-1=2", "`-1` is not a level number 1-5"},
        {"256=2", "`256` is not a level number 1-5"},
        {"2=x", "`x` is not a count"},
        {"2=-1", "`-1` is not a count"},
        {"2= ", "` ` is not a count"},
    };
    for (const Case& c : cases) {
        // The valid first piece shows that one bad piece fails the whole call; no partly filled
        // map is returned.
        auto map = parse_level_map({"1=1", c.piece});
        ASSERT_FALSE(map) << c.piece;
        EXPECT_TRUE(map.error().is<Error::Usage>());
        EXPECT_EQ(map.error().message(), c.message);
    }
}

// A record without forms gets the requested one unshuffled; otherwise the form spelled exactly so,
// else the first declared form matching without regard to ASCII case, in its declared spelling
// ("ALL" is an ordinary id here).
TEST(HelpersPickForm, DeclaredOrDefault) {
    model::assessment::AssessmentFile record;
    auto fallback = pick_form(record, "b");
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->id, "b");
    EXPECT_EQ(fallback->seed, 0u);
    EXPECT_FALSE(fallback->shuffle_items);
    EXPECT_FALSE(fallback->shuffle_options);

    // Ab and aB differ only in case, so their order matters: ab matches neither exactly and takes
    // the earlier Ab with seed 6, while aB is found by its exact spelling although Ab comes first.
    record.forms = {{.id = "A", .seed = 5}, {.id = "Ab", .seed = 6}, {.id = "aB", .seed = 7}, {.id = "all", .seed = 8}};
    EXPECT_EQ(pick_form(record, "ab")->seed, 6u);
    EXPECT_EQ(pick_form(record, "ab")->id, "Ab");
    EXPECT_EQ(pick_form(record, "aB")->seed, 7u);
    EXPECT_EQ(pick_form(record, "Ab")->seed, 6u);
    EXPECT_EQ(pick_form(record, "a")->id, "A");
    EXPECT_EQ(pick_form(record, "ALL")->seed, 8u);
    // Ids are compared whole, so B does not match Ab. Once a record declares forms, the unshuffled
    // default is no longer given for an unmatched id.
    auto missing = pick_form(record, "B");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "no form `B` on this assessment; it declares A, Ab, aB, all");
}

TEST(HelpersStringMap, ParsesIdsAndCounts) {
    EXPECT_EQ(*parse_string_map({"lo-kinetics=2", "lo-kinetics=4"}), (StringMap{{"lo-kinetics", 4}}));
    EXPECT_EQ(*parse_string_map({"=3"}), (StringMap{{"", 3}}));
    // Trimming covers Unicode blanks too, here an ideographic space before the id and a no-break
    // space after it.
    EXPECT_EQ(*parse_string_map({"\u3000lo\u00a0=1"}), (StringMap{{"lo", 1}}));
    auto missing = parse_string_map({"lo-kinetics"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "expected ID=COUNT, got `lo-kinetics`");
    // The piece is split at its first equals sign, which leaves b=1 as the count. An id can
    // therefore not contain that sign.
    auto bad = parse_string_map({"a=b=1"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "`b=1` is not a count");
}

// A course directory in a temporary location, removed after the test.
class HelpersCourse : public ::testing::Test {
protected:
    testing::support::FixtureCourse course;
    // Must stay below the course member: members are initialised in declaration order, and this
    // reference is bound through it.
    const std::filesystem::path& root = course.root();
    void SetUp() override {
        // The bank holds just a1 and a2. The summary test also places items that are not in it.
        course.course().bank("bio", {testing::support::item("a1"), testing::support::item("a2", "approved", 2)});
    }
    void put(const std::string& relative, const std::string& text) { course.file(relative, text); }
    cli::Cli cli_for(const std::filesystem::path& course) {
        cli::Cli cli;
        cli.course = course;
        return cli;
    }
    // A failed load is recorded as a test failure and an empty catalog is returned, because the
    // fatal ASSERT macros cannot be used in a function that returns a value.
    model::catalog::Catalog catalog() {
        auto loaded = load(cli_for(root));
        EXPECT_TRUE(loaded) << loaded.error().message();
        return loaded ? std::move(*loaded) : model::catalog::Catalog{};
    }
};

TEST_F(HelpersCourse, LoadRefusesADirectoryWithoutCourseFile) {
    std::filesystem::remove(root / "course.yaml");
    // A directory that exists without the file and one that does not exist get the same message,
    // each naming its own path.
    for (const std::filesystem::path& course : {root, root / "missing"}) {
        auto loaded = load(cli_for(course));
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().is<Error::Usage>());
        EXPECT_EQ(loaded.error().message(),
                  course.string() +
                      " has no course.yaml. Run `quillbrook init --code ... --title ... --term ...` here, or point "
                      "at a course with --course");
    }
}

TEST_F(HelpersCourse, LoadRecordByFileNameThenById) {
    // The file name and the id inside differ, so looking up q1 can succeed only through the file
    // name, and q2 below only through the id.
    put("assessments/q1.yaml", "assessment: {id: quiz-1, title: Quiz}\n");
    put("assessments/other.yaml", "assessment: {id: q2, title: Second}\n");
    auto cat = catalog();
    auto by_file = load_record(cat, "q1");
    ASSERT_TRUE(by_file) << by_file.error().message();
    EXPECT_EQ(by_file->assessment.id, "quiz-1");
    auto by_id = load_record(cat, "q2");
    ASSERT_TRUE(by_id) << by_id.error().message();
    EXPECT_EQ(by_id->assessment.title, "Second");
    auto unknown = load_record(cat, "nope");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().is<Error::Unknown>());
    EXPECT_EQ(unknown.error().message(),
              "unknown assessment `nope` (referenced by " + (root / "assessments").string() + ")");
}

std::string printed(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record) {
    return testing::support::printed([&] { print_record(catalog, record); });
}

TEST_F(HelpersCourse, PrintRecordSummary) {
    // Each placement adds a case: default points, two key letters with points of its own, a bonus
    // question, and a dropped one with an overlong item id.
    put("assessments/q1.yaml",
        "assessment: {id: quiz-1, title: Quiz One, kind: quiz, date: 2026-03-02}\n"
        "items:\n"
        "- {number: 1, item: 'bio::a1', key: [A], level: 1}\n"
        "- {number: 2, item: 'bio::a2', key: [A, C], level: 2, points: 2}\n"
        "- {number: 3, item: 'bio::a3', key: [B], level: 3, bonus: true}\n"
        "- {number: 4, item: 'bio::an-id-that-is-much-longer-than-thirty-four', key: [A], level: 2, "
        "dropped: true}\n");
    auto cat = catalog();
    auto record = load_record(cat, "q1");
    ASSERT_TRUE(record) << record.error().message();
    // The 3.0 points are 1 and 2 from the first two questions; the bonus and the dropped question
    // add none. The level list leaves out the bonus question, so level 3 is missing, but counts
    // the dropped one, which gives level 2 its 2. The long id is cut to 33 characters and an
    // ellipsis, which keeps the KEY column aligned.
    EXPECT_EQ(printed(cat, *record),
              "quiz-1 — Quiz One (quiz)\n"
              "3 item(s), 3.0 point(s), 2026-03-02\n"
              "estimated 2 minutes of working time\n"
              "\n"
              "By level:\n"
              "  1 Remember     1\n"
              "  2 Understand   2\n"
              "\n"
              "  #  ITEM                               KEY    POINTS\n"
              "  1  bio::a1                            A         1.0\n"
              "  2  bio::a2                            AC        2.0\n"
              "  3  bio::a3                            B         1.0  (bonus)\n"
              "  4  bio::an-id-that-is-much-longer-th… A         1.0\n");
}

TEST_F(HelpersCourse, PrintEmptyRecord) {
    put("assessments/e.yaml", "assessment: {id: e, title: Empty}\n");
    auto cat = catalog();
    auto record = load_record(cat, "e");
    ASSERT_TRUE(record) << record.error().message();
    // A record with no kind prints as an exam, and one with no date ends its totals line after the
    // points. The headings are printed even when nothing follows them.
    EXPECT_EQ(printed(cat, *record),
              "e — Empty (exam)\n"
              "0 item(s), 0.0 point(s)\n"
              "estimated 0 minutes of working time\n"
              "\n"
              "By level:\n"
              "\n"
              "  #  ITEM                               KEY    POINTS\n");
}

}  // namespace
}  // namespace quillbrook::helpers
