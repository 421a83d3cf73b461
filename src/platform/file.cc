// Whole-file reads and atomic whole-file writes.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillbrook::platform::file {

namespace fs = std::filesystem;

namespace {

Error io_error(const fs::path& path, int code) {
    return Error::read_write(path, error::SysError::from_errno(code));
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

}  // namespace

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

Result<std::string> read(const fs::path& path) {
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
    return text;
}

Status write(const fs::path& path, std::string_view bytes) {
    QB_TRY(create_parent(path));
    return replace_file(path, bytes);
}

}  // namespace quillbrook::platform::file
