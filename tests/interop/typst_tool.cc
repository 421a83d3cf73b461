// Test helper for the interop checks of the Typst export (not part of the product): fills the
// templates of a course for one form of an assessment record, as the export will, so that the
// checks can compile the documents with Typst.
//
//   qb_typst_tool fill COURSE ID FORM OUTDIR
//       writes OUTDIR/{ID}-{FORM}{suffix}.typ for the exam, the key and the answer sheet, each from
//       the course's template (templates/typst.yaml and templates/*.typ) or the built-in one, and
//       prints "{file} {origin}" per document and "warning: {text}" per warning
//   qb_typst_tool dump DIR
//       writes the built-in templates into DIR (replacing what is there)
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "export/typst.h"
#include "export/typst/payload.h"
#include "export/typst/template.h"
#include "helpers.h"
#include "platform/file.h"

namespace {

namespace typst = quillbrook::export_::typst;
namespace config = typst::config;
namespace payload = typst::payload;
namespace template_ = typst::template_;
using quillbrook::Status;

Status fill(const std::filesystem::path& course, std::string_view id, std::string_view form_id,
            const std::filesystem::path& out) {
    QB_TRY_ASSIGN(catalog, quillbrook::model::catalog::Catalog::load(course));
    QB_TRY_ASSIGN(record, quillbrook::helpers::load_record(catalog, id));
    QB_TRY_ASSIGN(file, typst::load_config(course));
    typst::Options options;
    for (const auto& form : record.forms) {
        if (form.id == form_id) {
            options.form = form.id;
            options.seed = form.seed;
            options.shuffle_items = form.shuffle_items;
            options.shuffle_options = form.shuffle_options;
        }
    }
    for (config::Variant variant : config::all_variants) {
        options.variant = variant;
        options.config = file.resolve(variant);
        QB_TRY_ASSIGN(tmpl, template_::load(course, variant, record.assessment.id, options.config.template_));
        QB_TRY_ASSIGN(built, payload::build(catalog, record, options, options.config));
        std::vector<template_::Fill> fills;
        for (const template_::Region& region : tmpl.regions) {
            switch (region.slot) {
                case template_::Slot::Meta:
                    fills.emplace_back(region.slot, payload::meta_body(built, options.config));
                    break;
                case template_::Slot::Questions:
                    fills.emplace_back(region.slot, payload::questions_body(built, options.config));
                    break;
                case template_::Slot::Data:
                    fills.emplace_back(region.slot, payload::data_body(built, options.config));
                    break;
            }
        }
        const std::string name = std::string(id) + "-" + std::string(form_id) + std::string(config::suffix(variant));
        QB_TRY(quillbrook::platform::file::write(out / (name + ".typ"), tmpl.render(fills)));
        QB_TRY_ASSIGN(json, built.to_json());
        QB_TRY(quillbrook::platform::file::write(out / (name + ".json"), json));
        std::printf("%s.typ %s\n", name.c_str(), tmpl.origin.display().c_str());
        for (const std::string& warning : payload::check(built, options.config)) {
            std::printf("warning: %s\n", warning.c_str());
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Status status;
    if (args.size() == 5 && args[0] == "fill") {
        status = fill(args[1], args[2], args[3], args[4]);
    } else if (args.size() == 2 && args[0] == "dump") {
        auto dumped =
            template_::dump(args[1], {std::begin(config::all_variants), std::end(config::all_variants)}, true, {});
        if (!dumped) {
            status = std::unexpected(dumped.error());
        }
    } else {
        std::fprintf(stderr, "usage: qb_typst_tool fill COURSE ID FORM OUTDIR | dump DIR\n");
        return 2;
    }
    if (!status) {
        std::fprintf(stderr, "error: %s\n", status.error().message().c_str());
        return 1;
    }
    return 0;
}
