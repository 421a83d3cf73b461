// Tests of the shared handler routines: truncation by characters and the map parsers.
#include "helpers.h"

#include <gtest/gtest.h>

namespace quillbrook::helpers {
namespace {

TEST(HelpersTruncate, CutsByCharactersWithEllipsis) {
    std::string id35(35, 'x');
    EXPECT_EQ(truncate(id35, 34), std::string(33, 'x') + "…");
    EXPECT_EQ(truncate(std::string(34, 'x'), 34), std::string(34, 'x'));
    EXPECT_EQ(truncate("ab", 1), "…");
    EXPECT_EQ(truncate("", 3), "");
    EXPECT_EQ(truncate("ab", 0), "");
    // 35 two-byte characters: cut by characters, never inside one.
    std::string accented;
    for (int i = 0; i < 35; ++i) {
        accented += "é";
    }
    std::string expected;
    for (int i = 0; i < 33; ++i) {
        expected += "é";
    }
    EXPECT_EQ(truncate(accented, 34), expected + "…");
    EXPECT_EQ(truncate("日本語テキスト", 4), "日本語…");
}

TEST(HelpersLevelMap, ParsesAndReplaces) {
    auto map = parse_level_map({"1=6", " 2 = 8 ", "1=3"});
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (LevelMap{{1, 3}, {2, 8}}));
    EXPECT_EQ(*parse_level_map({}), LevelMap{});
    EXPECT_EQ(*parse_level_map({"+5=+0"}), (LevelMap{{5, 0}}));
}

TEST(HelpersLevelMap, Refusals) {
    struct Case {
        const char* piece;
        const char* message;
    };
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
        auto map = parse_level_map({"1=1", c.piece});
        ASSERT_FALSE(map) << c.piece;
        EXPECT_TRUE(map.error().is<Error::Usage>());
        EXPECT_EQ(map.error().message(), c.message);
    }
}

TEST(HelpersStringMap, ParsesIdsAndCounts) {
    EXPECT_EQ(*parse_string_map({"lo-kinetics=2", "lo-kinetics=4"}), (StringMap{{"lo-kinetics", 4}}));
    EXPECT_EQ(*parse_string_map({"=3"}), (StringMap{{"", 3}}));
    EXPECT_EQ(*parse_string_map({"\u3000lo\u00a0=1"}), (StringMap{{"lo", 1}}));
    auto missing = parse_string_map({"lo-kinetics"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "expected ID=COUNT, got `lo-kinetics`");
    auto bad = parse_string_map({"a=b=1"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "`b=1` is not a count");
}

}  // namespace
}  // namespace quillbrook::helpers
