// The data command: lists the response store, one line per readable file.
#include "commands/results.h"
#include "data/store.h"
#include "helpers.h"
#include "model/layout.h"
#include "print.h"
#include "util/text.h"

namespace quillbrook::commands::results {

CommandResult data(const cli::Cli& cli) {
    // The store is opened, and so created, only inside a course.
    QB_TRY(helpers::require_course(cli));
    const std::filesystem::path directory = model::layout::Layout{cli.course}.data();
    // Opening comes after the course check above; in the other order, running the command in the
    // wrong directory would leave a store behind.
    QB_TRY_ASSIGN(store, data::store::Store::open(directory));
    QB_TRY_ASSIGN(summaries, data::store::summarize(store));
    // Warnings are printed before the test for an empty list, so they are shown even when there is
    // no file to summarize.
    for (const std::string& warning : summaries.warnings) {
        print::outf("! {}\n", warning);
    }
    if (summaries.files.empty()) {
        print::outf("no stored responses in {}\n", error::display_path(directory));
        return false;
    }
    using util::text::Align;
    // Only the administration is cut to its width, which keeps the numbers aligned under long
    // names. The file name comes last and has no width, so it pushes nothing out of line.
    const util::text::Table table{.columns = {{.width = 40, .cut = true},
                                              {.width = 7, .align = Align::Right},
                                              {.width = 9, .align = Align::Right},
                                              {.width = 7, .align = Align::Right},
                                              {.gap = "  "}}};
    // The header goes through the same table as the rows, so a changed width applies to both.
    std::string out = table.row({"ADMINISTRATION", "ROWS", "STUDENTS", "ITEMS", "FILE"});
    for (const data::store::StoredSummary& s : summaries.files) {
        out += table.row({s.administration, std::to_string(s.rows), std::to_string(s.students), std::to_string(s.items),
                          error::display_path(s.path.filename())});
    }
    print::out(out);
    return false;
}

}  // namespace quillbrook::commands::results
