// Tests of the assemble options turned into a blueprint and of the existence test that keeps the
// record commands from replacing files. The commands themselves run end to end in tests/cli.
#include "commands/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/support.h"

namespace quillbrook::commands::records {
namespace {

using model::taxonomy::CognitiveLevel;

// Repeated options follow two policies here: pieces that fill a map keep the last count for a key,
// while the plain filter lists are copied with their duplicates.
TEST(RecordsBlueprint, OptionsReachTheBlueprintAsGiven) {
    cli::AssembleArgs args;
    args.id = "q1";
    // The second piece for level 1 replaces the first, so 6 becomes 3 instead of adding up to 9.
    // Spaces around the level and the count are dropped.
    args.levels = {"1=6", " 2 = 8 ", "1=3"};
    args.bonus = {"4=1"};
    // An empty id before the equals sign is accepted and becomes the key "" with minimum 1.
    args.require = {"lo-a=2", "lo-a=4", "=1"};
    args.lectures = {"L01", "L01"};
    args.topics = {"cells"};
    args.banks = {"b"};
    args.max_per_bank = 0;
    args.cooldown = -5;
    // The largest 64-bit value, 2^64 - 1, would not survive a detour through a signed or narrower
    // type.
    args.seed = 18446744073709551615ULL;
    auto blueprint = blueprint_of(args);
    ASSERT_TRUE(blueprint.has_value()) << blueprint.error().message();
    EXPECT_EQ(blueprint->level_counts, (std::map<CognitiveLevel, uint64_t>{{CognitiveLevel::from_number(1), 3},
                                                                           {CognitiveLevel::from_number(2), 8}}));
    EXPECT_EQ(blueprint->bonus_counts, (std::map<CognitiveLevel, uint64_t>{{CognitiveLevel::from_number(4), 1}}));
    EXPECT_EQ(blueprint->objective_minimums, (std::map<std::string, uint64_t>{{"", 1}, {"lo-a", 4}}));
    EXPECT_EQ(blueprint->lectures, (std::vector<std::string>{"L01", "L01"}));
    EXPECT_EQ(blueprint->topics, (std::vector<std::string>{"cells"}));
    EXPECT_EQ(blueprint->banks, (std::vector<std::string>{"b"}));
    // A cap of 0 and a negative cooldown are passed on; the draw gives them their meaning.
    EXPECT_EQ(blueprint->max_per_bank, std::optional<uint64_t>(0));
    EXPECT_EQ(blueprint->cooldown_days, std::optional<int64_t>(-5));
    EXPECT_EQ(blueprint->seed, std::optional<uint64_t>(18446744073709551615ULL));
    // Only the scored levels add up, 3 + 8 = 11; the one bonus item is left out.
    EXPECT_EQ(blueprint->scored_total(), 11u);
}

TEST(RecordsBlueprint, DefaultsAlwaysSetCooldownAndSeedButNoCap) {
    auto blueprint = blueprint_of(cli::AssembleArgs{});
    ASSERT_TRUE(blueprint.has_value());
    EXPECT_EQ(blueprint->cooldown_days, std::optional<int64_t>(180));
    EXPECT_EQ(blueprint->seed, std::optional<uint64_t>(0));
    EXPECT_FALSE(blueprint->max_per_bank.has_value());
    EXPECT_EQ(blueprint->scored_total(), 0u);
}

// Levels are parsed before bonus pieces and those before objective minimums, whatever else is
// wrong further on.
TEST(RecordsBlueprint, FirstBadPieceFailsInOptionOrder) {
    struct Case {
        std::vector<std::string> levels, bonus, require;
        std::string message;
    };
    // The first two rows hold two bad pieces each, and the message must name the earlier option:
    // `3` wins over `x`, and level 7 wins over `lo`. The third has valid levels and bonus, so
    // parsing gets as far as the negative count.
    const Case cases[] = {
        {{"3"}, {"x"}, {}, "expected LEVEL=COUNT, got `3` (e.g. 3=10)"},
        {{"1=2"}, {"7=1"}, {"lo"}, "`7` is not a level number 1-5"},
        {{"1=2"}, {"2=1"}, {"lo=-1"}, "`-1` is not a count"},
        {{"1=2"}, {}, {"lo"}, "expected ID=COUNT, got `lo`"},
    };
    for (const Case& c : cases) {
        cli::AssembleArgs args;
        args.levels = c.levels;
        args.bonus = c.bonus;
        args.require = c.require;
        auto blueprint = blueprint_of(args);
        ASSERT_FALSE(blueprint.has_value()) << c.message;
        EXPECT_TRUE(blueprint.error().is<Error::Usage>());
        EXPECT_EQ(blueprint.error().message(), c.message);
    }
}

TEST(RecordsEntryExists, FilesDirectoriesAndDanglingLinksCount) {
    const testing::support::TempDir root("records");
    std::filesystem::create_directories(root / "dir");
    testing::support::put(root / "file.yaml", "x");
    // The first argument is the target, which is never created, so the link dangles. A test that
    // followed links would report nothing there.
    std::filesystem::create_symlink(root / "missing.yaml", root / "dangling.yaml");
    EXPECT_TRUE(entry_exists(root / "file.yaml"));
    EXPECT_TRUE(entry_exists(root / "dir"));
    EXPECT_TRUE(entry_exists(root / "dangling.yaml"));
    EXPECT_FALSE(entry_exists(root / "missing.yaml"));
    // A missing parent directory also counts as no entry, not as a failure.
    EXPECT_FALSE(entry_exists(root / "nowhere" / "q1.yaml"));
}

}  // namespace
}  // namespace quillbrook::commands::records
