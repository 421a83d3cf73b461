// Handlers of the response-store and analysis commands: ingest, data, analyze, calibrate, report.
#pragma once

#include "cli.h"
#include "commands.h"

namespace quillbrook::commands::analysis {

CommandResult ingest(const cli::Cli& cli, const cli::IngestCommand& command);
CommandResult analyze(const cli::Cli& cli, const cli::AnalyzeCommand& command);
CommandResult calibrate(const cli::Cli& cli, const cli::CalibrateArgs& args);
CommandResult report(const cli::Cli& cli, const cli::ReportCommand& command);
CommandResult data(const cli::Cli& cli);

}  // namespace quillbrook::commands::analysis
