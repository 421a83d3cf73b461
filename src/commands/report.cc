// The report command: the instructor's cohort report of one administration, or one feedback report
// per student, in Markdown and on request as standalone HTML pages. What the store read had to say
// (two files of the administration) is printed before the files are written.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "analysis/classical.h"
#include "analysis/grid.h"
#include "analysis/irt.h"
#include "analysis/students.h"
#include "commands/analyze.h"
#include "commands/results.h"
#include "data/store.h"
#include "export/report.h"
#include "helpers.h"
#include "model/file_id.h"
#include "model/layout.h"
#include "platform/file.h"
#include "print.h"

namespace quillbrook::commands::results {

namespace {

namespace fs = std::filesystem;
namespace classical = analysis::classical;
namespace grid = analysis::grid;
namespace irt = analysis::irt;
namespace students = analysis::students;
namespace reports = quillbrook::export_::report;

// Every question keeps its column, even one whose responses are all dropped.
irt::Fit fit_of(const grid::Grid& grid) {
    return irt::fit(grid::matrix(grid, false, grid::Credit::Skipped), irt::Options::default_());
}

}  // namespace

CommandResult report_cohort(const cli::Cli& cli, const cli::ReportCohort& args) {
    // The id names the default path, so it must name one file inside `reports`.
    QB_TRY(model::file_id::check(args.id));
    const fs::path path = args.out.value_or(model::layout::Layout{cli.course}.reports() / (args.id + "-cohort.md"));
    fs::path html_path = path;
    html_path.replace_extension("html");
    if (args.html && html_path == path) {
        return fail(Error::usage(
            fmt::format("--html would write the HTML page over the Markdown report {}; give --out a path with another "
                        "extension, such as .md",
                        error::display_path(path))));
    }
    // The store's reading warnings are not shown: the reports are the output.
    QB_TRY_ASSIGN(input, load_table_input(cli, args.id, false, reads::kReports));
    // One grid of the rows serves the item analysis, the fit and the student summaries.
    const grid::Grid scored = grid::build(input.table, grid::StudentRows::Grouped, grid::Cells::Skipped);
    const classical::Analysis analysis =
        classical::analyze(scored, classical::ClassicalOptions{}, &input.record, &input.catalog);
    const irt::Fit fit = fit_of(scored);
    // The cohort report names no student's missed questions.
    const students::Cohort summary =
        students::summarize(scored, input.catalog.course, &input.catalog, &fit, students::Missed::Left);
    const std::string markdown = reports::cohort(analysis, summary, input.catalog, input.record, &fit, cli.today);
    // No link below the course may lead a write out of it, whoever named the path; both files are
    // checked before the first is written.
    const platform::file::Options write_options{.within = input.catalog.root};
    QB_TRY(platform::file::check_inside(path, write_options.within));
    if (args.html) {
        QB_TRY(platform::file::check_inside(html_path, write_options.within));
    }
    QB_TRY(platform::file::write(path, markdown, write_options));
    print::outf("wrote {}\n", error::display_path(path));
    if (args.html) {
        const std::string title = fmt::format("{} — item analysis", input.record.assessment.title);
        QB_TRY(platform::file::write(html_path, reports::to_html(markdown, title), write_options));
        print::outf("wrote {}\n", error::display_path(html_path));
    }
    return false;
}

CommandResult report_students(const cli::Cli& cli, const cli::ReportStudents& args) {
    // The id names the default directory, so it must name one directory inside `reports`.
    QB_TRY(model::file_id::check(args.id));
    QB_TRY_ASSIGN(input, load_table_input(cli, args.id, false, reads::kReports));
    const grid::Grid scored = grid::build(input.table, grid::StudentRows::Grouped, grid::Cells::Skipped);
    std::optional<irt::Fit> fit;
    if (args.ability) {
        fit = fit_of(scored);
    }
    // Each student's missed questions are listed as their report is written, not all at once.
    const students::Cohort summary = students::summarize(scored, input.catalog.course, &input.catalog,
                                                         fit ? &*fit : nullptr, students::Missed::Left);
    const fs::path dir = args.out.value_or(model::layout::Layout{input.catalog.root}.reports() / args.id);

    // Keys that sanitize alike would share a file; each student keeps a report of their own.
    std::vector<std::string> keys;
    std::vector<std::string> stems;
    for (const students::StudentSummary& student : summary.students) {
        keys.push_back(student.student);
        stems.push_back(data::store::sanitize(student.student));
    }
    const reports::UniqueStems unique = reports::unique_stems(keys, stems);
    for (const std::string& warning : unique.warnings) {
        print::outf("! {}\n", warning);
    }

    const reports::StudentReportOptions options{.compare_with_class = !args.no_comparison,
                                                .include_ability = args.ability};
    QB_TRY_ASSIGN(paths, reports::write_all_students(dir, summary, input.catalog, input.record, options, args.html,
                                                     unique.stems, cli.today, input.catalog.root, [&](size_t i) {
                                                         return students::missed(scored, i, input.catalog.course,
                                                                                 &input.catalog);
                                                     }));
    print::outf("wrote {} file(s) for {} student(s) in {}\n", paths.size(), summary.students.size(),
                error::display_path(dir));
    return false;
}

}  // namespace quillbrook::commands::results
