// The analyze command: hands each subcommand to its handler; the items subcommand lives here,
// irt and students in analyze_irt.cc.
#include "commands/analyze.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/results.h"
#include "data/responses.h"
#include "data/store.h"
#include "helpers.h"
#include "model/course.h"
#include "model/layout.h"
#include "platform/large_pages.h"
#include "print.h"

namespace quillbrook::commands::results {

namespace {

// The refusal of a read that found no response: with the warnings of the files it passed over,
// when it did, since asking for an ingest would hide a damaged file.
Error no_responses(std::string_view id, const std::vector<std::string>& warnings) {
    if (!warnings.empty()) {
        return Error::other(
            fmt::format("no stored responses for `{}` could be read: {}", id, fmt::join(warnings, "; ")));
    }
    return Error::other(fmt::format("no stored responses for `{}`. Run `quillbrook ingest` first", id));
}

// The administration "{code}/{term}/{id}" of a record: the course code as written and the record's
// term (the course's when the record has none).
std::string administration_of(const model::course::CourseFile& course,
                              const model::assessment::AssessmentFile& record) {
    return data::responses::administration_id(
        course.course.code, model::assessment::term_of(record.assessment, course.course.term), record.assessment.id);
}

// The stored rows of an assessment record, in the compact table: with `pooled` every stored row of
// its id, whatever the course, term or administration; else the record's one administration. Store
// errors pass through; a read that finds no row is refused with Error::Other. The table holds the
// row fields `fields` names.
Result<data::responses::Table> table_for(const data::store::Store& store, const model::course::CourseFile& course,
                                         const model::assessment::AssessmentFile& record, bool pooled,
                                         data::responses::Fields fields) {
    const std::string& id = record.assessment.id;
    Result<data::responses::Table> table =
        pooled ? data::store::read_assessment_table(store, id, fields)
               : data::store::read_table(store, administration_of(course, record), fields);
    if (table && table->empty()) {
        return fail(no_responses(id, table->warnings));
    }
    return table;
}

}  // namespace

Result<TableInput> load_table_input(const cli::Cli& cli, std::string_view id, bool pooled,
                                    data::responses::Fields fields) {
    // The table and the analysis's arrays of a large class are written once, front to back: in
    // large pages they cost a fraction of the page faults.
    platform::large_pages::enable();
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(store, data::store::Store::open(model::layout::Layout{catalog.root}.data()));
    QB_TRY_ASSIGN(record, helpers::load_record(catalog, id));
    QB_TRY_ASSIGN(table, table_for(store, catalog.course, record, pooled, fields));
    platform::large_pages::release_freed();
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
