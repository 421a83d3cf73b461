// The texts the program carries for the Typst export: the three built-in templates (used when a
// course has no template file of its own, and written out by the template command) and the
// starter templates/typst.yaml. They are kept as files under src/export/typst/builtin/ and
// compiled in by the build (cmake/embed_texts.cmake), so the export, the listing and the dump
// all see the same bytes.
#pragma once

#include <string_view>

namespace quillbrook::export_::typst::builtin {

std::string_view exam_template();
std::string_view key_template();
std::string_view answer_sheet_template();
std::string_view starter_config();

}  // namespace quillbrook::export_::typst::builtin
