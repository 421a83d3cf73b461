// Whole-file reads and atomic whole-file writes.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace quillbrook::platform::file {

namespace fs = std::filesystem;

namespace {

// A failure without an errno, described in words.
Error io_error(const fs::path& path, std::string description) {
    return Error::read_write(path, error::SysError{0, std::move(description)});
}

Error too_large(const fs::path& path) {
    return io_error(path, "file is larger than " + std::to_string(max_read_size >> 20) + " MiB");
}

// Closes the descriptor when the scope ends, whatever path leaves it.
struct Fd {
    int fd = -1;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Closes now, reporting the failure of a close that may lose written data.
    bool close() {
        int value = fd;
        fd = -1;
        return ::close(value) == 0;
    }
};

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

// Writes into an existing device or pipe. A pipe is opened without waiting, so one that nobody
// reads fails with ENXIO instead of blocking; once open, writes wait for the reader as usual.
Status write_in_place(const fs::path& path, std::string_view bytes) {
    Fd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd < 0) {
        return fail(Error::read_write_errno(path, errno));
    }
    int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(Error::read_write_errno(path, errno));
    }
    if (!write_all(file.fd, bytes)) {
        return fail(Error::read_write_errno(path, errno));
    }
    if (!file.close()) {
        return fail(Error::read_write_errno(path, errno));
    }
    return {};
}

// Syncs a directory so that a rename inside it survives a crash. File systems that cannot sync a
// directory say EINVAL; the rename itself has happened, so that is not a failure.
Status sync_directory(const fs::path& dir, const fs::path& shown) {
    Fd handle(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.fd < 0) {
        return fail(Error::read_write_errno(shown, errno));
    }
    if (::fsync(handle.fd) != 0 && errno != EINVAL) {
        return fail(Error::read_write_errno(shown, errno));
    }
    return {};
}

// A complete, synced temporary file in `dir` holding `bytes` with permission bits `mode` from its
// creation on. Its name is short whatever the target's length, so any legal target name works.
struct Temp {
    fs::path path;
};

Result<Temp> write_temp(const fs::path& dir, const fs::path& shown, std::string_view bytes, mode_t mode,
                        bool exact_mode) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".qb-%lx-%x.tmp", static_cast<unsigned long>(::getpid()), counter++);
        fs::path temp = dir.empty() ? fs::path(name) : dir / name;
        // Created with at most the final permissions (the umask can only remove bits), so the file
        // is never more readable than its target, not even before it is complete.
        Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (file.fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return fail(Error::read_write_errno(shown, errno));
        }
        auto abandon = [&](int code) {
            ::unlink(temp.c_str());
            return fail(Error::read_write_errno(shown, code));
        };
        // A replaced file keeps its exact mode; set before any byte is written.
        if (exact_mode && ::fchmod(file.fd, mode) != 0) {
            return abandon(errno);
        }
        if (!write_all(file.fd, bytes) || ::fsync(file.fd) != 0) {
            return abandon(errno);
        }
        if (!file.close()) {
            return abandon(errno);
        }
        return Temp{temp};
    }
    return fail(Error::read_write_errno(shown, EEXIST));
}

// Replaces the file at `path` with `bytes`, atomically. Errors name `path` as given.
Status replace_file(const fs::path& path, std::string_view bytes) {
    fs::path target = resolve_links(path);
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return fail(Error::read_write_errno(path, EISDIR));
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or pipe (such as /dev/stdout) cannot be replaced by renaming; write into it.
        return write_in_place(path, bytes);
    }
    fs::path dir = target.parent_path();
    mode_t mode = exists ? existing.st_mode & 07777 : 0666;
    QB_TRY_ASSIGN(temp, write_temp(dir, path, bytes, mode, exists));
    if (::rename(temp.path.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.path.c_str());
        return fail(Error::read_write_errno(path, code));
    }
    return sync_directory(dir, path);
}

// Moves `temp` to `target` unless something is already there: renameat2 with RENAME_NOREPLACE,
// or, where the file system lacks it, a hard link (which never replaces) and the removal of the
// temporary name. Returns false when the target exists.
Result<bool> move_no_replace(const fs::path& temp, const fs::path& target, const fs::path& shown) {
    int code = 0;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        if (::link(temp.c_str(), target.c_str()) == 0) {
            ::unlink(temp.c_str());
            return true;
        }
        code = errno;
    }
    ::unlink(temp.c_str());
    if (code == EEXIST) {
        return false;
    }
    return fail(Error::read_write_errno(shown, code));
}

bool exists_as_directory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `path` and its missing ancestors. Returns 0 or the errno of the failing step.
int create_dir_all(const fs::path& path) {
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
    const fs::path parent = path.parent_path();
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

}  // namespace

bool entry_exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Status ensure_directory(const fs::path& path) {
    if (int code = create_dir_all(path); code != 0) {
        return fail(Error::read_write_errno(path, code));
    }
    return {};
}

Status create_parent(const fs::path& path) {
    return ensure_directory(path.parent_path());
}

Result<std::string> read(const fs::path& path) {
    // Opened without waiting: a FIFO with no writer must not hang the program before it is refused.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd < 0) {
        return fail(Error::read_write_errno(path, errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return fail(Error::read_write_errno(path, errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(Error::read_write_errno(path, EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(io_error(path, "not a regular file"));
    }
    if (static_cast<std::uintmax_t>(info.st_size) > max_read_size) {
        return fail(too_large(path));
    }
    // Read straight into a buffer of the file's size plus one byte, so the end is seen without a
    // regrowth; a file that grows while it is read still stops at the cap.
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t size = 0;
    while (true) {
        if (size == text.size()) {
            if (size > max_read_size) {
                return fail(too_large(path));
            }
            text.resize(std::min(text.size() * 2, max_read_size + 1));
        }
        ssize_t n = ::read(file.fd, text.data() + size, text.size() - size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(Error::read_write_errno(path, errno));
        }
        if (n == 0) {
            break;
        }
        size += static_cast<size_t>(n);
    }
    text.resize(size);
    return text;
}

Status write(const fs::path& path, std::string_view bytes) {
    QB_TRY(create_parent(path));
    return replace_file(path, bytes);
}

Result<bool> write_new(const fs::path& path, std::string_view bytes) {
    if (entry_exists(path)) {
        return false;
    }
    QB_TRY(create_parent(path));
    fs::path dir = path.parent_path();
    QB_TRY_ASSIGN(temp, write_temp(dir, path, bytes, 0666, false));
    QB_TRY_ASSIGN(created, move_no_replace(temp.path, path, path));
    if (created) {
        QB_TRY(sync_directory(dir, path));
    }
    return created;
}

}  // namespace quillbrook::platform::file
