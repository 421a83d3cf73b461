// Handlers of the export and template commands. The namespace carries a trailing underscore
// because `export` and `template` are C++ keywords.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "export/typst/config.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::commands::export_ {

// The template subcommands (template.cc).
CommandResult template_list(const cli::Cli& cli, const cli::TemplateList& args);
CommandResult template_dump(const cli::Cli& cli, const cli::TemplateDump& args);
CommandResult template_config(const cli::Cli& cli, const cli::TemplateConfig& args);

// What every export subcommand starts from: the course, the record named on the command line and
// the build directory inside the course.
struct Start {
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
    std::filesystem::path build;
};
Result<Start> start(const cli::Cli& cli, std::string_view id);

// Refuses, before anything is written, a document whose questions (`placements`) show an image
// that is not a file inside the course: Error::Problems naming each (Catalog::image_problems).
Status check_images(const model::catalog::Catalog& catalog,
                    const std::vector<model::assessment::Placement>& placements);

// The documents named by repeated --variant values, in the canonical order exam, key, answer-sheet
// whatever order and repetitions were typed; all three when none is named. The first name that is
// not a document fails with its usage error.
Result<std::vector<::quillbrook::export_::typst::config::Variant>> pick_variants(
    const std::vector<std::string>& requested);

// The export subcommands, each in its own file; the table of commands (cli.cc) names each.
CommandResult export_qti(const cli::Cli& cli, const cli::ExportQti& args);
CommandResult export_typst(const cli::Cli& cli, const cli::ExportTypst& args);
CommandResult export_md(const cli::Cli& cli, const cli::ExportMd& args);

}  // namespace quillbrook::commands::export_
