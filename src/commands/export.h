// Handlers of the export and template commands. The namespace carries a trailing underscore
// because `export` and `template` are C++ keywords.
#pragma once

#include "cli.h"
#include "commands.h"

namespace quillbrook::commands::export_ {

CommandResult export_(const cli::Cli& cli, const cli::ExportCommand& command);
CommandResult template_(const cli::Cli& cli, const cli::TemplateCommand& command);

}  // namespace quillbrook::commands::export_
