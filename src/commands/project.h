// Handlers of the course-level commands that have a handler of their own: init, schema, validate,
// lint and catalog.
#pragma once

#include "cli.h"
#include "commands.h"

namespace quillbrook::commands::project {

CommandResult init(const cli::Cli& cli, const cli::InitArgs& args);
CommandResult schema(const cli::Cli& cli);
CommandResult validate(const cli::Cli& cli);
CommandResult lint(const cli::Cli& cli, const cli::LintArgs& args);
CommandResult catalog(const cli::Cli& cli, const cli::CatalogArgs& args);

}  // namespace quillbrook::commands::project
