// Tests of finding and reading templates/typst.yaml.
#include "export/typst.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testing/unprivileged.h"

namespace quillbrook::export_::typst {
namespace {

namespace fs = std::filesystem;

// Fixture with an empty temporary course for each test. Nothing is created below it until a test
// asks, so a missing `templates` directory can be tested too.
class LoadConfig : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-typst-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        course = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // RefusesAnUnreadableFile takes all permissions from the file, so they are given back
        // before the removal. The error code absorbs the case where a test left no such file.
        fs::permissions(file(), fs::perms::owner_all, ec);
        fs::remove_all(course, ec);
    }
    fs::path file() const { return course / "templates" / "typst.yaml"; }
    // Creates the directory when needed and replaces what an earlier call wrote, so one test can
    // go through several texts.
    void put(std::string_view text) const {
        fs::create_directories(course / "templates");
        std::ofstream(file(), std::ios::binary) << text;
    }
    fs::path course;
};

TEST_F(LoadConfig, MissingOrEmptyFilesConfigureNothing) {
    EXPECT_TRUE(load_config(course)->variants.empty());  // no templates directory
    fs::create_directories(file());                      // a directory named typst.yaml
    EXPECT_FALSE(load_config(course)->defaults);
    // The directory has to go before `put` can open a regular file under the same name.
    fs::remove(file());
    // None of these texts holds a YAML value: nothing, blank lines, comments with mixed line ends,
    // and a tab followed by a comment without a final newline.
    for (std::string_view text : {"", "\n\n", "# only\n  # comments\r\n", "\t\n#"}) {
        put(text);
        auto config = load_config(course);
        ASSERT_TRUE(config) << text;
        EXPECT_FALSE(config->schema_version);
        EXPECT_FALSE(config->defaults);
        EXPECT_TRUE(config->variants.empty());
    }
}

TEST_F(LoadConfig, ReadsThroughALink) {
    fs::create_directories(course / "templates");
    std::ofstream(course / "real.yaml") << "variants:\n  key:\n    letters: lower\n";
    // The target lies outside `templates`, so the setting is found only if the link is followed.
    fs::create_symlink(course / "real.yaml", file());
    EXPECT_EQ(load_config(course)->resolve(config::Variant::Key).letters, config::LetterStyle::Lower);
}

TEST_F(LoadConfig, ReportsTheFileAndThePlace) {
    put("# comment\ndefaults:\n  reveal: all\n");
    auto config = load_config(course);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(),
              file().string() +
                  " is not valid quillbrook YAML: defaults.reveal: unknown variant `all`, expected one of "
                  "`nothing`, `key`, `everything` at line 3 column 11");

    // The byte 0xff cannot occur in UTF-8. It is reported as a read failure, not as invalid YAML.
    put("defaults: \xff\n");
    config = load_config(course);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message().rfind("cannot read or write " + file().string() + ": ", 0), 0u);
}

TEST_F(LoadConfig, RefusesAnUnreadableFile) {
    put("defaults: {}\n");
    fs::permissions(file(), fs::perms::none);
    // Reachable by the unprivileged user that a test run as root becomes for the check.
    for (const fs::path& dir : {course, file().parent_path()}) {
        // `mkdtemp` makes a directory only its owner can enter. The execute bits let another user
        // pass through to the file, so that the file's own mode is what refuses.
        fs::permissions(dir, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    }
    // The callback answers with text: empty when the expected error came, otherwise what went
    // wrong, which the last check prints.
    auto outcome = testing::unprivileged::run(file(), [&]() -> std::string {
        auto config = load_config(course);
        if (config) {
            return "the unreadable file was taken as a configuration";
        }
        const std::string message = config.error().message();
        return message.starts_with("cannot read or write " + file().string() + ": ") ? "" : message;
    });
    // A check that could not be run counts as skipped, not as passed or failed.
    if (!outcome.not_run.empty()) {
        GTEST_SKIP() << outcome.not_run;
    }
    EXPECT_EQ(outcome.failure, "");
}

}  // namespace
}  // namespace quillbrook::export_::typst
