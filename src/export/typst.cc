// Reading templates/typst.yaml. The file is optional, and a file without any YAML document in it
// (empty, or only comments) configures nothing rather than being an error.
#include "export/typst.h"

#include <system_error>

#include "model/layout.h"
#include "util/yaml.h"

namespace quillbrook::export_::typst {

namespace {

// Whether the text holds no YAML document: only blank lines and comment lines.
bool has_no_document(std::string_view text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(from, end - from);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && line[first] != '#') {
            return false;
        }
        from = end + 1;
    }
    return true;
}

}  // namespace

Result<config::ConfigFile> load_config(const std::filesystem::path& course_dir) {
    const std::filesystem::path path = model::layout::Layout{course_dir}.typst_config();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return config::ConfigFile{};
    }
    QB_TRY_ASSIGN(text, util::yaml::read_file(path));
    if (has_no_document(text)) {
        return config::ConfigFile{};
    }
    auto parsed = util::yaml::parse(text, config::read_config_file);
    if (!parsed) {
        return std::unexpected(Error::yaml(path, std::move(parsed).error()));
    }
    return std::move(*parsed);
}

}  // namespace quillbrook::export_::typst
