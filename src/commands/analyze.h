// The subcommands of `analyze`, each handled by its own function; commands::analysis::analyze
// dispatches to them. Also the console text of the items subcommand, apart from its handler.
#pragma once

#include <string>

#include "analysis/classical.h"
#include "cli.h"
#include "commands.h"

namespace quillbrook::commands::analysis {

// Classical item analysis of one assessment and the items worth a look (exit status 2 when any).
CommandResult analyze_items(const cli::Cli& cli, const cli::AnalyzeItems& args);
// Item response theory fit of one assessment.
CommandResult analyze_irt(const cli::Cli& cli, const cli::AnalyzeIrt& args);
// Class summary with one row per student.
CommandResult analyze_students(const cli::Cli& cli, const cli::AnalyzeStudents& args);

// What the items subcommand prints for an analysis: the notes, the reliability paragraph, the item
// table and, when any item is flagged, the worst of them; `findings` is set when that list is there.
struct ItemsReport {
    std::string text;
    bool findings = false;
};
ItemsReport items_report(const quillbrook::analysis::classical::Analysis& analysis);

}  // namespace quillbrook::commands::analysis
