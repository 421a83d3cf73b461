// Rendering one Typst document: the template is loaded first (a broken template fails before any
// payload work), then the payload is built and only the slots the template actually has are
// written, so a template with just a data region never pays for the question calls.
#include <algorithm>

#include <fmt/format.h>

#include "export/typst.h"

namespace quillbrook::export_::typst {

Result<Rendered> render(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                        const Options& options) {
    const config::RenderConfig& config = options.config;
    const std::optional<std::filesystem::path>& path = options.template_ ? options.template_ : config.template_;
    QB_TRY_ASSIGN(tmpl, template_::load(catalog.root, options.variant, record.assessment.id, path));
    QB_TRY_ASSIGN(built, payload::build(catalog, record, options, config));
    if (built.questions.empty()) {
        return fail(Error::problems({"this assessment has no printable items; every placement is marked dropped"}));
    }

    std::vector<template_::Fill> fills;
    for (template_::Slot slot : template_::all_slots) {
        const bool used = std::ranges::any_of(tmpl.regions, [&](const template_::Region& r) { return r.slot == slot; });
        if (!used) {
            continue;
        }
        switch (slot) {
            case template_::Slot::Meta:
                fills.emplace_back(slot, payload::meta_body(built, config));
                break;
            case template_::Slot::Questions:
                fills.emplace_back(slot, payload::questions_body(built, config));
                break;
            case template_::Slot::Data:
                fills.emplace_back(slot, payload::data_body(built, config));
                break;
        }
    }

    Rendered rendered;
    rendered.warnings = payload::check(built, config);
    if (tmpl.regions.empty()) {
        rendered.warnings.push_back(
            fmt::format("the template {} declares no quillbrook markers, so no questions were injected; add "
                        "`// quillbrook:questions` where they belong",
                        tmpl.origin.display()));
    }
    for (const template_::Region& region : tmpl.regions) {
        rendered.slots.push_back(region.slot);
    }
    rendered.text = tmpl.render(fills);
    rendered.payload = std::move(built);
    rendered.origin = std::move(tmpl.origin);
    rendered.variant = options.variant;
    return rendered;
}

}  // namespace quillbrook::export_::typst
