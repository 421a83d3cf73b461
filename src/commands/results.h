// Handlers of the commands on graded results (the response store and its analyses): ingest, data,
// analyze, calibrate, report.
#pragma once

#include "cli.h"
#include "commands.h"

namespace quillbrook::commands::results {

CommandResult ingest(const cli::Cli& cli, const cli::IngestCommand& command);
CommandResult analyze(const cli::Cli& cli, const cli::AnalyzeCommand& command);
CommandResult calibrate(const cli::Cli& cli, const cli::CalibrateArgs& args);
CommandResult report(const cli::Cli& cli, const cli::ReportCommand& command);
CommandResult data(const cli::Cli& cli);

}  // namespace quillbrook::commands::results
