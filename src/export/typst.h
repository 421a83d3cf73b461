// The Typst export of one form: the settings one document is rendered with, and the reading of the
// course's render configuration file templates/typst.yaml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "error.h"
#include "export/typst/config.h"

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

// The course's templates/typst.yaml; the empty configuration when that is not a regular file
// (after links) or holds no document. Errors: ReadWrite (unreadable, not UTF-8), Yaml.
Result<config::ConfigFile> load_config(const std::filesystem::path& course_dir);

}  // namespace quillbrook::export_::typst
