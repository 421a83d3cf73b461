// The analyze command: hands each subcommand to its handler; the items subcommand lives here,
// irt and students in analyze_irt.cc.
#include "commands/analyze.h"

#include <variant>

#include "commands/results.h"
#include "helpers.h"
#include "model/layout.h"
#include "platform/large_pages.h"
#include "print.h"

namespace quillbrook::commands::results {

Result<TableInput> load_table_input(const cli::Cli& cli, std::string_view id, bool pooled,
                                    data::responses::Fields fields) {
    // The table and the analysis's arrays of a large class are written once, front to back: in
    // large pages they cost a fraction of the page faults.
    platform::large_pages::enable();
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(store, data::store::Store::open(model::layout::Layout{catalog.root}.data()));
    QB_TRY_ASSIGN(record, helpers::load_record(catalog, id));
    QB_TRY_ASSIGN(table, helpers::table_for(store, catalog.course, record, pooled, fields));
    for (const std::string& warning : table.warnings) {
        print::outf("! {}\n\n", warning);
    }
    return TableInput{std::move(catalog), std::move(record), std::move(table)};
}

Result<data::responses::Table> load_table(const cli::Cli& cli, std::string_view id, bool pooled,
                                          data::responses::Fields fields) {
    QB_TRY_ASSIGN(input, load_table_input(cli, id, pooled, fields));
    return std::move(input.table);
}

CommandResult analyze_items(const cli::Cli& cli, const cli::AnalyzeItems& args) {
    // The rows stay in the compact table: the analysis reads them where they are.
    QB_TRY_ASSIGN(input, load_table_input(cli, args.id, args.pooled, reads::kItems));
    const auto& [catalog, record, table] = input;
    const auto analysis = quillbrook::analysis::classical::analyze(
        table, quillbrook::analysis::classical::ClassicalOptions{}, &record, &catalog);
    const ItemsReport report = items_report(analysis);
    print::out(report.text);
    return report.findings;
}

}  // namespace quillbrook::commands::results
