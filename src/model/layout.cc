// Creation of the standard course directories, with the missing ancestors of each, the way
// `mkdir -p` does it: an existing directory counts as success, anything else in the way fails.
#include "model/layout.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace quillbrook::model::layout {

namespace {

bool exists_as_directory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `path` and its missing ancestors. Returns 0 or the errno of the failing step.
int create_dir_all(const std::filesystem::path& path) {
    if (path.empty()) {
        return 0;
    }
    if (::mkdir(path.c_str(), 0777) == 0) {
        return 0;
    }
    int code = errno;
    if (code != ENOENT) {
        return exists_as_directory(path) ? 0 : code;
    }
    // A missing ancestor: make the parent first, then try again.
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) {
        return code;
    }
    if (int parent_code = create_dir_all(parent); parent_code != 0) {
        return parent_code;
    }
    if (::mkdir(path.c_str(), 0777) == 0) {
        return 0;
    }
    code = errno;
    return exists_as_directory(path) ? 0 : code;
}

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
        if (int code = create_dir_all(dir); code != 0) {
            return fail(Error::read_write_errno(dir, code));
        }
    }
    return {};
}

}  // namespace quillbrook::model::layout
