// Image paths inside the course directory (see asset_path.h).
#include "model/asset_path.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace quillbrook::model::asset_path {

namespace {

Error refused(std::string_view path, std::string_view why) {
    return Error::usage(fmt::format("image `{}` {}", path, why));
}

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool is_absolute(std::string_view path) {
    return path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':');
}

// Whether `inner` is `outer` or lies below it, part by part (both canonical).
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto in = inner.begin();
    for (const auto& part : outer) {
        if (part.empty()) {
            continue;  // a trailing separator
        }
        if (in == inner.end() || *in != part) {
            return false;
        }
        ++in;
    }
    return true;
}

}  // namespace

Result<std::string> normalize(std::string_view path) {
    if (path.empty()) {
        return fail(Error::usage("an image has an empty path"));
    }
    if (is_absolute(path)) {
        return fail(refused(path, "is an absolute path; images are named relative to the course directory"));
    }
    if (std::ranges::any_of(path, is_control)) {
        return fail(refused(path, "holds a control character"));
    }
    std::vector<std::string_view> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t end = path.find_first_of("/\\", from);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(from, end - from);
        if (part == "..") {
            if (parts.empty()) {
                return fail(refused(path, "leads out of the course directory"));
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = end + 1;
    }
    if (parts.empty()) {
        return fail(refused(path, "names the course directory, not a file"));
    }
    std::string normalised;
    for (std::string_view part : parts) {
        if (!normalised.empty()) {
            normalised += '/';
        }
        normalised += part;
    }
    return normalised;
}

Result<std::string> locate(const std::filesystem::path& root, std::string_view path) {
    QB_TRY_ASSIGN(normalised, normalize(path));
    namespace fs = std::filesystem;
    // The normal path lies inside the course by its parts; only a link among them can lead out.
    // Each part is looked at without following links, and only a path through a link is resolved
    // whole: validation looks at every image of a large course.
    std::error_code ec;
    fs::path at = root;
    fs::file_status status;
    bool linked = false;
    for (const fs::path& part : fs::path(normalised)) {
        at /= part;
        status = fs::symlink_status(at, ec);
        if (status.type() == fs::file_type::not_found || ec == std::errc::not_a_directory) {
            return fail(refused(path, "does not exist in the course directory"));
        }
        if (ec) {
            return fail(refused(path, fmt::format("cannot be reached: {}", ec.message())));
        }
        if (status.type() == fs::file_type::symlink) {
            linked = true;
            break;
        }
    }
    if (linked) {
        // Links are followed on both sides, so a course reached through a link of its own compares
        // right.
        const fs::path file = fs::canonical(root / normalised, ec);
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            return fail(refused(path, "does not exist in the course directory"));
        }
        fs::path course;
        if (!ec) {
            course = fs::canonical(root, ec);
        }
        if (ec) {
            return fail(refused(path, fmt::format("cannot be reached: {}", ec.message())));
        }
        if (!lies_within(file, course)) {
            return fail(refused(path, "is a link to a file outside the course directory"));
        }
        status = fs::status(file, ec);
    }
    if (status.type() != fs::file_type::regular) {
        return fail(refused(path, "is not a file"));
    }
    return normalised;
}

}  // namespace quillbrook::model::asset_path
