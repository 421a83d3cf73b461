// `export md`: the record's items as Markdown, for a colleague to review before the exam.
#include <fmt/format.h>

#include "commands/export.h"
#include "export/markdown.h"
#include "helpers.h"
#include "platform/file.h"
#include "print.h"
#include "util/yaml.h"

namespace quillbrook::commands::export_ {

CommandResult export_md(const cli::Cli& cli, const cli::ExportMd& args) {
    QB_TRY_ASSIGN(loaded, start(cli, args.id));
    // The review lists every placement, dropped ones included.
    QB_TRY(check_images(loaded.catalog, loaded.record.items));
    // The id was checked as a file name when the record was loaded.
    const std::filesystem::path path = args.out ? *args.out : loaded.build / (args.id + ".md");
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    QB_TRY_ASSIGN(text, ::quillbrook::export_::markdown::review(loaded.catalog, loaded.record, args.with_key, dir));
    // No link below the course may lead the write out of it, whoever named the path.
    QB_TRY(platform::file::write(path, text, {.within = loaded.catalog.root}));
    print::outf("wrote {}\n", error::display_path(path));
    return false;
}

}  // namespace quillbrook::commands::export_
