// The Typst export of one form: the settings one document is rendered with, and the reading of the
// course's render configuration file templates/typst.yaml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "export/typst/config.h"
#include "export/typst/payload.h"
#include "export/typst/template.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::export_::typst {

// One document's settings: the exported form (label, seed, shuffling), the command line's
// --template (it wins over the configuration's), the document and its resolved configuration.
// The defaults also stand for the single form used when a record lists none.
struct Options {
    std::string form = "A";
    uint64_t seed = 0;
    bool shuffle_items = false;
    bool shuffle_options = false;
    std::optional<std::filesystem::path> template_;
    config::Variant variant = config::Variant::Exam;
    config::RenderConfig config = config::RenderConfig::for_variant(config::Variant::Exam);
};

// One rendered document: the payload it was built from, the slot of each template region in
// template order, the filled text, the warnings to show (bracket problems, then a template without
// markers), and where the template came from.
struct Rendered {
    payload::Payload payload;
    std::vector<template_::Slot> slots;
    std::string text;
    std::vector<std::string> warnings;
    template_::Origin origin;
    config::Variant variant = config::Variant::Exam;
};

// The text of one document of a form: the template (the options' path, else the configuration's,
// else the course's lookup, else built-in) with its regions filled from the payload. Writes and
// prints nothing. Errors: the template's (ReadWrite, Problems), the payload's (unknown item), and
// Problems when no question is left to print.
Result<Rendered> render(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                        const Options& options);

// The course's templates/typst.yaml; the empty configuration when that is not a regular file
// (after links) or holds no document. Errors: ReadWrite (unreadable, not UTF-8), Yaml.
Result<config::ConfigFile> load_config(const std::filesystem::path& course_dir);

}  // namespace quillbrook::export_::typst
