// Tests of dispatch and the exit-status mapping.
#include "commands.h"

#include <gtest/gtest.h>

namespace quillbrook::commands {
namespace {

TEST(CommandsExitStatus, SuccessFindingsAndError) {
    EXPECT_EQ(exit_status(CommandResult{false}), 0);
    EXPECT_EQ(exit_status(CommandResult{true}), 2);
    EXPECT_EQ(exit_status(CommandResult{fail(Error::other("boom"))}), 1);
}

TEST(CommandsRun, RowsNotYetBuiltReportThemselves) {
    cli::Cli cli;
    cli.command.value = cli::TemplateCommand{};
    auto result = run(cli);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<Error::Other>());
    EXPECT_EQ(result.error().message(), "`template` is not available in this build yet");
}

}  // namespace
}  // namespace quillbrook::commands
