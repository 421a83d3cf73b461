// Reading, writing and listing the project's files. Writes go to a temporary file beside the
// target and are renamed over it once complete, so a failure never leaves a half-written file;
// a target that is a symbolic link is replaced through the link.
#include "util/yaml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "util/num.h"
#include "util/text.h"

namespace quillbrook::util::yaml {

namespace fs = std::filesystem;

namespace {

Error io_error(const fs::path& path, int code) {
    return Error::read_write(path, error::SysError::from_errno(code));
}

// Creates the parent directory of `path` with its missing ancestors.
Status create_parent(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty()) {
        return {};
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
        return fail(io_error(parent, ec.value()));
    }
    return {};
}

// The file that a write to `path` really replaces: symbolic links are followed (a relative link
// is resolved against the link's directory). Dangling links give the path they point to.
fs::path resolve_links(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::error_code ec;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) {
            return current;
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

Status write_in_place(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return fail(io_error(path, errno));
    }
    if (!write_all(fd, bytes)) {
        int code = errno;
        ::close(fd);
        return fail(io_error(path, code));
    }
    if (::close(fd) != 0) {
        return fail(io_error(path, errno));
    }
    return {};
}

// Replaces the file at `path` with `bytes`, atomically. Errors name `path` as given.
Status replace_file(const fs::path& path, std::string_view bytes) {
    fs::path target = resolve_links(path);
    fs::path dir = target.parent_path();
    std::string base = target.filename().string();

    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return fail(io_error(path, EISDIR));
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or pipe (such as /dev/stdout) cannot be replaced by renaming; write into it.
        return write_in_place(path, bytes);
    }

    fs::path temp;
    int fd = -1;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name = "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        temp = dir.empty() ? fs::path(name) : dir / name;
        // 0666 reduced by the umask, as for a new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return fail(io_error(path, errno));
        }
    }
    if (fd < 0) {
        return fail(io_error(path, EEXIST));
    }
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(io_error(path, code));
    };
    if (!write_all(fd, bytes)) {
        return abandon(errno);
    }
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        return abandon(errno);
    }
    if (::fsync(fd) != 0) {
        return abandon(errno);
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(io_error(path, code));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(io_error(path, code));
    }
    return {};
}

bool has_yaml_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == "yml" || ext == "yaml";
}

// Finds a number that JSON cannot hold (NaN or an infinity).
bool has_non_finite(const nlohmann::json& value) {
    if (value.is_number_float()) {
        return !std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (has_non_finite(item)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(io_error(path, errno));
    }
    // Read straight into a buffer of the file's size (plus one byte, so the end is seen without a
    // regrowth); devices and pipes, whose size is unknown, grow it as they go.
    struct stat info {};
    size_t capacity = 65536;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        capacity = static_cast<size_t>(info.st_size) + 1;
    }
    std::string text(capacity, '\0');
    size_t size = 0;
    while (true) {
        if (size == text.size()) {
            text.resize(text.size() * 2);
        }
        ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int code = errno;
            ::close(fd);
            return fail(io_error(path, code));
        }
        if (n == 0) {
            break;
        }
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(size);
    if (!text::is_valid_utf8(text)) {
        return fail(Error::read_write(path, error::SysError::invalid_utf8()));
    }
    return text;
}

Status write(const fs::path& path, const Out& document) {
    QB_TRY(create_parent(path));
    auto text = platform::yaml::emit(document);
    if (!text) {
        return fail(Error::other(std::move(text).error()));
    }
    return replace_file(path, *text);
}

Status write_text(const fs::path& path, std::string_view text) {
    QB_TRY(create_parent(path));
    return replace_file(path, text);
}

Status write_json(const fs::path& path, const nlohmann::json& value) {
    QB_TRY(create_parent(path));
    if (has_non_finite(value)) {
        return fail(Error::other("cannot write NaN or an infinite number as JSON"));
    }
    std::string text;
    try {
        text = value.dump(2);
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.type_error.316] " prefix.
        std::string message = e.what();
        if (!message.empty() && message.front() == '[') {
            size_t end = message.find("] ");
            if (end != std::string::npos) {
                message.erase(0, end + 2);
            }
        }
        return fail(Error::other(message));
    }
    text += "\n";
    return replace_file(path, text);
}

Result<std::vector<fs::path>> list_yaml(const fs::path& dir) {
    std::vector<fs::path> out;
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return out;
        }
        return fail(io_error(dir, errno));
    }
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
        return fail(io_error(dir, errno));
    }
    while (true) {
        errno = 0;
        struct dirent* entry = ::readdir(handle);
        if (entry == nullptr) {
            int code = errno;
            ::closedir(handle);
            if (code != 0) {
                return fail(io_error(dir, code));
            }
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !has_yaml_extension(name)) {
            continue;
        }
        fs::path path = dir / std::string(name);
        struct stat file {};
        if (::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
            out.push_back(std::move(path));
        }
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return out;
}

Parsed<std::string> flexible_string(const Node& node, const Ctx& at) {
    constexpr std::string_view expected = "a version such as \"1.0\"";
    if (!node.is_scalar() || platform::yaml::is_null(node) || platform::yaml::as_bool(node)) {
        return platform::yaml::invalid_type(node, at, expected);
    }
    if (auto whole = platform::yaml::as_integer(node)) {
        constexpr auto max_u64 = static_cast<platform::yaml::Uint128>(UINT64_MAX);
        constexpr auto max_neg = static_cast<platform::yaml::Uint128>(INT64_MAX) + 1;
        if ((!whole->negative && whole->magnitude <= max_u64) || (whole->negative && whole->magnitude <= max_neg)) {
            std::string digits;
            auto magnitude = whole->magnitude;
            do {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
                magnitude /= 10;
            } while (magnitude > 0);
            return (whole->negative ? "-" : "") + digits + ".0";
        }
    }
    if (auto real = platform::yaml::as_float(node)) {
        return num::fixed(*real, 1);
    }
    return node.text;
}

}  // namespace quillbrook::util::yaml
