// `export typst`: the exam paper, answer key and answer sheet of one form (or every form) as Typst
// documents filled into the course's templates, with the payload as JSON on request.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "commands/export.h"
#include "export/typst.h"
#include "helpers.h"
#include "model/file_id.h"
#include "platform/file.h"
#include "print.h"
#include "util/yaml.h"

namespace quillbrook::commands::export_ {

namespace typst = ::quillbrook::export_::typst;
namespace config = typst::config;

namespace {

// The forms to write: every declared form for "all" (the default form when the record declares
// none), else the one form named.
Result<std::vector<model::assessment::Form>> pick_forms(const model::assessment::AssessmentFile& record,
                                                        std::string_view requested) {
    if (requested != "all") {
        QB_TRY_ASSIGN(form, helpers::pick_form(record, requested));
        return std::vector{std::move(form)};
    }
    if (!record.forms.empty()) {
        return record.forms;
    }
    const typst::Options defaults;
    return std::vector{model::assessment::Form{.id = defaults.form,
                                               .seed = defaults.seed,
                                               .shuffle_items = defaults.shuffle_items,
                                               .shuffle_options = defaults.shuffle_options}};
}

std::string slot_names(const std::vector<typst::template_::Slot>& slots) {
    std::vector<std::string_view> names;
    for (typst::template_::Slot slot : slots) {
        names.push_back(typst::template_::name(slot));
    }
    return fmt::format("{}", fmt::join(names, " + "));
}

}  // namespace

CommandResult export_typst(const cli::Cli& cli, const cli::ExportTypst& args) {
    QB_TRY_ASSIGN(loaded, start(cli, args.id));
    QB_TRY_ASSIGN(variants, pick_variants(args.variant));
    if (args.template_ && variants.size() > 1) {
        return fail(Error::usage(
            "--template applies to one document, but more than one --variant was requested; pass --variant exam "
            "(or key, or answer-sheet) alongside it"));
    }
    QB_TRY_ASSIGN(forms, pick_forms(loaded.record, args.form));
    // The form ids become parts of file names: none may climb out of the output directory. They
    // are checked before anything is written.
    for (const model::assessment::Form& form : forms) {
        QB_TRY(model::file_id::check(form.id));
    }
    // Typst, given the course as its root, compiles no paper that names an image outside it or
    // one that is missing. Every form shows the same questions: the placements not dropped.
    std::vector<model::assessment::Placement> shown;
    std::ranges::copy_if(loaded.record.items, std::back_inserter(shown),
                         [](const model::assessment::Placement& placement) { return !placement.dropped; });
    QB_TRY(check_images(loaded.catalog, shown));
    const std::filesystem::path out = args.out ? *args.out : loaded.build;
    QB_TRY_ASSIGN(file, typst::load_config(loaded.catalog.root));

    // Every document is renamed into place when complete, and the whole set synced once at the end.
    // No link below the course may lead a write out of it, whoever named the directory: every
    // destination is checked before the first document is written.
    platform::file::Batch batch;
    const platform::file::Options write_options{.within = loaded.catalog.root, .batch = &batch};
    const auto name_of = [&](const model::assessment::Form& form, config::Variant variant) {
        return fmt::format("{}-{}{}", args.id, form.id, config::suffix(variant));
    };
    if (!args.dry_run) {
        for (const model::assessment::Form& form : forms) {
            for (config::Variant variant : variants) {
                const std::string name = name_of(form, variant);
                QB_TRY(platform::file::check_inside(out / (name + ".typ"), write_options.within));
                if (args.json) {
                    QB_TRY(platform::file::check_inside(out / (name + ".json"), write_options.within));
                }
            }
        }
    }
    bool warned = false;
    bool any_builtin = false;
    for (const model::assessment::Form& form : forms) {
        for (config::Variant variant : variants) {
            const typst::Options options{
                .form = form.id,
                .seed = form.seed,
                .shuffle_items = form.shuffle_items,
                .shuffle_options = form.shuffle_options,
                .template_ = args.template_,
                .variant = variant,
                .config = file.resolve(variant),
            };
            QB_TRY_ASSIGN(rendered, typst::render(loaded.catalog, loaded.record, options));
            for (const std::string& warning : rendered.warnings) {
                print::err(fmt::format("warning: {}\n", warning));
                warned = true;
            }
            const std::string name = name_of(form, variant);
            const std::string origin = rendered.origin.display();
            if (args.dry_run) {
                print::outf("{}: {} question(s) from {} via {}\n", name, rendered.payload.questions.size(), origin,
                            slot_names(rendered.slots));
            } else {
                const std::filesystem::path document = out / (name + ".typ");
                QB_TRY(platform::file::write(document, rendered.text, write_options));
                print::outf("wrote {} (from {})\n", error::display_path(document), origin);
                if (args.json) {
                    QB_TRY_ASSIGN(json, rendered.payload.to_json());
                    const std::filesystem::path json_path = out / (name + ".json");
                    QB_TRY(platform::file::write(json_path, json, write_options));
                    print::outf("wrote {}\n", error::display_path(json_path));
                }
            }
            any_builtin = any_builtin || !rendered.origin.file;
        }
    }

    QB_TRY(platform::file::commit(batch));
    if (!args.dry_run && !cli.quiet) {
        // Images are named by their path in the course directory: the course is the project root.
        print::outf("\nCompile with: typst compile --root {} {}\n", error::display_path(loaded.catalog.root),
                    error::display_path(out / "<file>.typ"));
        if (any_builtin) {
            print::out(
                "Some of these used a built-in template. To take over the layout:\n  quillbrook template dump\n");
        }
    }
    return warned && !args.dry_run;
}

}  // namespace quillbrook::commands::export_
