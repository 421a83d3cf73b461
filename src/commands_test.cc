// Tests of dispatch and the exit-status mapping.
#include "commands.h"

#include <gtest/gtest.h>

namespace quillbrook::commands {
namespace {

// True is not success but findings, which get status 2 so that callers can tell them from a
// command that failed with 1.
TEST(CommandsExitStatus, SuccessFindingsAndError) {
    EXPECT_EQ(exit_status(CommandResult{false}), 0);
    EXPECT_EQ(exit_status(CommandResult{true}), 2);
    EXPECT_EQ(exit_status(CommandResult{fail(Error::other("boom"))}), 1);
}

TEST(CommandsRun, CalibrateRowReachesItsHandler) {
    cli::Cli cli;
    // The directory must not exist: the handler then stops at the missing course.yaml, and that
    // error shows the dispatch worked without any course data.
    cli.course = "no-such-course-directory";
    cli.command.value = cli::CalibrateArgs{};
    auto result = run(cli);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<Error::Usage>());
    EXPECT_TRUE(result.error().message().starts_with("no-such-course-directory has no course.yaml."));
}

}  // namespace
}  // namespace quillbrook::commands
