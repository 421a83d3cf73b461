// The data command: lists the response store, one line per readable file.
#include <fmt/format.h>

#include "commands/analysis.h"
#include "data/store.h"
#include "helpers.h"
#include "model/layout.h"
#include "print.h"
#include "util/text.h"

namespace quillbrook::commands::analysis {

CommandResult data(const cli::Cli& cli) {
    const std::filesystem::path directory = model::layout::Layout{cli.course}.data();
    QB_TRY_ASSIGN(store, data::store::Store::open(directory));
    QB_TRY_ASSIGN(summaries, data::store::summarize(store));
    for (const std::string& warning : summaries.warnings) {
        print::outf("! {}\n", warning);
    }
    if (summaries.files.empty()) {
        print::outf("no stored responses in {}\n", error::display_path(directory));
        return false;
    }
    std::string out = fmt::format("{} {:>7} {:>9} {:>7}  FILE\n", util::text::pad_right("ADMINISTRATION", 40), "ROWS",
                                  "STUDENTS", "ITEMS");
    for (const data::store::StoredSummary& s : summaries.files) {
        out += fmt::format("{} {:>7} {:>9} {:>7}  {}\n", util::text::pad_right(helpers::truncate(s.administration, 40), 40),
                           s.rows, s.students, s.items, error::display_path(s.path.filename()));
    }
    print::out(out);
    return false;
}

}  // namespace quillbrook::commands::analysis
