// The Markdown review export: the record as stored, for a reviewer to comment on the source rather
// than on one printed form.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::export_::markdown {

// The record's items as Markdown for review: a heading block (title, course code, date or
// "undated"), then every placement in record order with its passage, stem, images and the bank's
// options, each text shown as the Canvas HTML shows it; with `with_key` the correct options are
// ticked and the rationale and explanations follow. Images are linked by their path as seen from
// `review_dir`, the directory the review is written in. Error::Unknown for an item the catalog
// lacks; nothing partial is returned.
Result<std::string> review(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                           bool with_key, const std::filesystem::path& review_dir);

}  // namespace quillbrook::export_::markdown
