// Handlers of the commands on graded results (the response store and its analyses): ingest, data,
// analyze, calibrate, report.
#pragma once

#include "cli.h"
#include "commands.h"

namespace quillbrook::commands::results {

CommandResult ingest(const cli::Cli& cli, const cli::IngestCommand& command);
CommandResult calibrate(const cli::Cli& cli, const cli::CalibrateArgs& args);
CommandResult report_students(const cli::Cli& cli, const cli::ReportStudents& args);
CommandResult report_cohort(const cli::Cli& cli, const cli::ReportCohort& args);
CommandResult data(const cli::Cli& cli);
// The analyze subcommands: commands/analyze.h.

}  // namespace quillbrook::commands::results
