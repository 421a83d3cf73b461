// The page on writing item texts shows complete items that an instructor pastes into a course: made
// by `init`, the page's lecture and objectives put in place of the example ones, the items in a
// bank made by `bank new`, `validate` finds no problem and warns about none of the texts.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "commands.h"
#include "model/catalog.h"
#include "testing/support.h"

namespace quillbrook::commands {
namespace {

namespace fs = std::filesystem;
using testing::support::put;
using testing::support::slurp;

// The YAML blocks of a Markdown text, in order.
std::vector<std::string> yaml_blocks(std::string_view text) {
    std::vector<std::string> out;
    constexpr std::string_view open = "\n```yaml\n";
    for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const size_t from = at + open.size();
        const size_t end = text.find("\n```\n", from - 1);
        if (end == std::string_view::npos) {
            ADD_FAILURE() << "a YAML block is not closed";
            break;
        }
        out.emplace_back(text.substr(from, end + 1 - from));
    }
    return out;
}

// Runs one command on the course; what it prints goes to `output` when given.
CommandResult run_in(const fs::path& course, decltype(cli::Command::value) command, std::string* output = nullptr) {
    cli::Cli cli;
    cli.course = course;
    cli.today = util::date::Date{.year = 2026, .month = 9, .day = 1};
    cli.command.value = std::move(command);
    CommandResult result = false;
    std::string printed = testing::support::printed([&] { result = run(cli); });
    if (output != nullptr) {
        *output = std::move(printed);
    }
    return result;
}

TEST(ItemMarkupPage, ItsItemsValidateInACourseMadeByInit) {
    const std::string page = slurp(fs::path(QB_SOURCE_DIR) / "docs" / "item-markup.md");
    ASSERT_FALSE(page.empty());
    std::string course_block;
    std::string items;
    size_t item_count = 0;
    for (const std::string& block : yaml_blocks(page)) {
        if (block.starts_with("lectures:")) {
            course_block = block;
        } else if (block.starts_with("- id:")) {
            items += block;
            ++item_count;
        }
    }
    ASSERT_FALSE(course_block.empty());
    ASSERT_EQ(item_count, 3u);
    for (std::string_view format : {"single_best_answer", "multiple_response", "true_false"}) {
        EXPECT_NE(items.find("format: " + std::string(format)), std::string::npos) << format;
    }

    testing::support::TempDir dir("markup-page");
    const fs::path course = dir / "course";
    ASSERT_TRUE(run_in(course, cli::InitArgs{.code = "CHEM 101", .title = "Chemistry", .term = "2026f"}).has_value());
    ASSERT_TRUE(run_in(course, cli::BankCommand{cli::BankNew{.id = "unit-1", .title = "Unit 1"}}).has_value());

    std::string course_file = slurp(course / "course.yaml");
    const size_t lectures = course_file.find("\nlectures:\n");
    ASSERT_NE(lectures, std::string::npos);
    ASSERT_LT(lectures, course_file.find("\nlearning_objectives:\n")) << "init's example ends the file";
    put(course / "course.yaml", course_file.substr(0, lectures + 1) + course_block);

    const fs::path bank = course / "banks" / "unit-1.yaml";
    std::string bank_file = slurp(bank);
    const size_t empty = bank_file.find("\nitems: []\n");
    ASSERT_NE(empty, std::string::npos) << bank_file;
    put(bank, bank_file.replace(empty, 11, "\nitems:\n" + items));

    std::string report;
    const CommandResult validated = run_in(course, cli::Command::Validate{}, &report);
    ASSERT_TRUE(validated.has_value()) << validated.error().message();
    EXPECT_FALSE(*validated) << report;
    auto catalog = model::catalog::Catalog::load(course);
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->entries.size(), 3u);
    EXPECT_EQ(catalog->markup_warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillbrook::commands
