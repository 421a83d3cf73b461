// The subcommands of `analyze`, each handled by its own function; commands::results::analyze
// dispatches to them. Also the console text of the items subcommand, apart from its handler.
#pragma once

#include <string>

#include "analysis/classical.h"
#include "cli.h"
#include "commands.h"
#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::commands::results {

// What every analyze subcommand starts from.
struct AnalysisInput {
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
    data::responses::ResponseSet responses;
};

// The course, the store on its `data` directory (created when missing), the record named `id` and
// its stored responses (every administration with `pooled`). Prints nothing; errors pass through
// unchanged.
Result<AnalysisInput> read_input(const cli::Cli& cli, std::string_view id, bool pooled);
// read_input, then each warning of the store read printed as "! {}" with an empty line.
Result<AnalysisInput> load_input(const cli::Cli& cli, std::string_view id, bool pooled);
// load_input with the responses in the compact table, and without the course and record.
Result<data::responses::Table> load_table(const cli::Cli& cli, std::string_view id, bool pooled);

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
ItemsReport items_report(const analysis::classical::Analysis& analysis);

}  // namespace quillbrook::commands::results
