// `export qti`: one form of a record as a QTI 1.2 package (a stored zip) for Canvas's importer.
#include <fmt/format.h>

#include "commands/export.h"
#include "export/qti.h"
#include "helpers.h"
#include "model/file_id.h"
#include "print.h"
#include "util/zipfile.h"

namespace quillbrook::commands::export_ {

namespace qti = ::quillbrook::export_::qti;

CommandResult export_qti(const cli::Cli& cli, const cli::ExportQti& args) {
    QB_TRY_ASSIGN(loaded, start(cli, args.id));
    const model::assessment::Assessment& header = loaded.record.assessment;
    QB_TRY_ASSIGN(form, helpers::pick_form(loaded.record, args.form));

    std::filesystem::path path;
    if (args.out) {
        path = *args.out;
    } else {
        // Both parts name a file in build: neither may climb out of it.
        QB_TRY(model::file_id::check(args.id));
        QB_TRY(model::file_id::check(form.id));
        path = loaded.build / fmt::format("{}-{}.zip", args.id, form.id);
    }

    const qti::Options settings{
        .form = form,
        .max_attempts = header.attempts.value_or(1),
        .feedback = !args.no_feedback,
        .shuffle_answers = header.shuffle.value_or(false),
        .keep_latest = header.scoring_policy == model::assessment::ScoringPolicy::KeepLatest,
    };
    QB_TRY_ASSIGN(package, qti::build(loaded.catalog, loaded.record, settings));

    util::zipfile::ZipBuilder zip;
    QB_TRY(zip.add_text("imsmanifest.xml", package.manifest_xml));
    QB_TRY(zip.add_text(package.path, package.assessment_xml));
    QB_TRY(zip.add_text(package.meta_path, package.meta_xml));
    for (const qti::File& image : package.images) {
        QB_TRY(zip.add_text(image.name, image.bytes));
    }
    // No link below the course may lead the write out of it, whoever named the path.
    QB_TRY(std::move(zip).write_to(path, {.within = loaded.catalog.root}));

    for (const std::string& warning : package.warnings) {
        print::err(fmt::format("warning: {}\n", warning));
    }
    print::outf("wrote {}\n", error::display_path(path));
    print::out("Import in Canvas: Settings -> Import Course Content -> QTI .zip file\n");
    return !package.warnings.empty();
}

}  // namespace quillbrook::commands::export_
