// The course layout's file names, and the creation of its standard directories, with the missing
// ancestors of each (platform::file::ensure_directory, as `mkdir -p` does it), none of them through
// a link that leads out of the course.
#include "model/layout.h"

#include <string>

#include "platform/file.h"

namespace quillbrook::model::layout {

namespace {

std::filesystem::path yaml_file(const std::filesystem::path& dir, std::string_view id) {
    std::string name(id);
    name += ".yaml";
    return dir / name;
}

}  // namespace

std::filesystem::path Layout::bank_file(std::string_view id) const {
    return yaml_file(banks(), id);
}

std::filesystem::path Layout::record_file(std::string_view id) const {
    return yaml_file(assessments(), id);
}

std::vector<std::filesystem::path> Layout::directories() const {
    return {root, banks(), assessments(), data(), reports(), build(), schema()};
}

Status Layout::create_all() const {
    for (const auto& dir : directories()) {
        QB_TRY(platform::file::ensure_directory(dir, root));
    }
    return {};
}

}  // namespace quillbrook::model::layout
