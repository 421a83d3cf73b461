// Dispatch of a parsed command line to its handler, and the result every handler returns.
#pragma once

#include "cli.h"
#include "error.h"

namespace quillbrook::commands {

// What every command handler returns: success carrying the findings flag (true when the output holds
// problems or items that need attention, which gives exit status 2), or an Error (status 1).
using CommandResult = Result<bool>;

// Calls the handler of the command held in `cli` and passes its result back unchanged. Loads and
// prints nothing of its own.
CommandResult run(const cli::Cli& cli);

// The exit status of a result: 0 success, 2 success with findings, 1 error. Prints nothing.
int exit_status(const CommandResult& result);

}  // namespace quillbrook::commands
