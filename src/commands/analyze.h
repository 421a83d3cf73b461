// The subcommands of `analyze`, each handled by its own function, which the table of commands
// names. Also the console text of the items subcommand, apart from its handler.
#pragma once

#include <string>

#include "analysis/classical.h"
#include "cli.h"
#include "commands.h"
#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::commands::results {

// The course, the record named `id` and its rows in the compact table.
struct TableInput {
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
    data::responses::Table table;
};
// The course, the store on its `data` directory (created when missing), the record named `id` and
// its stored rows (every administration with `pooled`), then each warning of the store read
// printed as "! {}" with an empty line. The table holds the row fields `fields` names, those the
// command reads. Errors pass through unchanged.
Result<TableInput> load_table_input(const cli::Cli& cli, std::string_view id, bool pooled,
                                    data::responses::Fields fields);
// load_table_input without the course and record.
Result<data::responses::Table> load_table(const cli::Cli& cli, std::string_view id, bool pooled,
                                          data::responses::Fields fields);

// The row fields each command on stored rows reads.
namespace reads {
using data::responses::Field;
using data::responses::Fields;
// The item analysis: answers, correctness and times.
inline constexpr Fields kItems = Fields::only({Field::Selected, Field::Correct, Field::Credit, Field::Seconds});
// An IRT fit: correctness alone.
inline constexpr Fields kIrt = Fields::only({Field::Correct, Field::Credit});
// The student summaries without their missed questions: identifiers, correctness and scores.
inline constexpr Fields kStudents = Fields::only({Field::Identity, Field::Correct, Field::Credit, Field::Score});
// The reports: the item analysis, the fit and the student summaries together.
inline constexpr Fields kReports =
    Fields::only({Field::Identity, Field::Selected, Field::Correct, Field::Credit, Field::Score, Field::Seconds});
}  // namespace reads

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
