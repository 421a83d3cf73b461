// Running a parsed command line: the table of commands (cli.cc) names each command's handler, so
// dispatch is one look-up there.
#include "commands.h"

namespace quillbrook::commands {

CommandResult run(const cli::Cli& cli) {
    return cli::dispatch(cli);
}

int exit_status(const CommandResult& result) {
    if (!result) {
        return 1;
    }
    return *result ? 2 : 0;
}

}  // namespace quillbrook::commands
