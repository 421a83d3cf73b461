// Whole-file reads and atomic whole-file writes.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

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
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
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

// Opens an existing device or pipe for writing in place. A pipe is opened without waiting, so one
// that nobody reads fails with ENXIO instead of blocking; once open, writes wait for the reader as
// usual.
Result<Fd> open_in_place(const fs::path& path) {
    Fd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd < 0) {
        return fail(Error::read_write_errno(path, errno));
    }
    int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(Error::read_write_errno(path, errno));
    }
    return file;
}

// Writes into an existing device or pipe (open_in_place).
Status write_in_place(const fs::path& path, std::string_view bytes) {
    QB_TRY_ASSIGN(file, open_in_place(path));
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

// Temporary names are ".qb-{pid in hex}-{counter in hex}.tmp": short whatever the target's length,
// and telling which process made them.
constexpr std::string_view kTempPrefix = ".qb-";
constexpr std::string_view kTempSuffix = ".tmp";

// The process id in a temporary name, or 0 when the name is not one of ours.
pid_t temp_owner(std::string_view name) {
    if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) {
        return 0;
    }
    name.remove_prefix(kTempPrefix.size());
    name.remove_suffix(kTempSuffix.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 8 || dash + 1 == name.size()) {
        return 0;
    }
    const auto hex = [](std::string_view digits) {
        return std::ranges::all_of(digits, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    };
    if (!hex(name.substr(0, dash)) || !hex(name.substr(dash + 1))) {
        return 0;
    }
    unsigned long pid = 0;
    std::from_chars(name.data(), name.data() + dash, pid, 16);
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files of writers that died before renaming them (killed, or the machine
// went down): each would otherwise stay for good, holding a copy of what it was to replace. A file
// of a live process is never touched; one carrying this process's own id is a leftover of an
// earlier process that had the same id, since this single-threaded program has no temporary file
// open while it cleans up. Failures are ignored: the cleanup is a courtesy to the folder.
void remove_dead_temps(const fs::path& dir) {
    DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) {
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = temp_owner(entry->d_name);
        if (owner == 0) {
            continue;
        }
        if (owner == self || (::kill(owner, 0) != 0 && errno == ESRCH)) {
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

// A new, empty temporary file in `dir` with permission bits `mode` from its creation on, open for
// writing.
struct Temp {
    fs::path path;
    int fd = -1;
};

Result<Temp> open_temp(const fs::path& dir, const fs::path& shown, mode_t mode, bool exact_mode) {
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
        // A replaced file keeps its exact mode; set before any byte is written.
        if (exact_mode && ::fchmod(file.fd, mode) != 0) {
            const int code = errno;
            ::unlink(temp.c_str());
            return fail(Error::read_write_errno(shown, code));
        }
        Temp out{temp, file.fd};
        file.fd = -1;
        return out;
    }
    return fail(Error::read_write_errno(shown, EEXIST));
}

// A complete temporary file in `dir` holding `bytes` with permission bits `mode` from its creation
// on, synced unless `sync` is clear (a batch syncs later).
Result<Temp> write_temp(const fs::path& dir, const fs::path& shown, std::string_view bytes, mode_t mode,
                        bool exact_mode, bool sync) {
    QB_TRY_ASSIGN(temp, open_temp(dir, shown, mode, exact_mode));
    Fd file(temp.fd);
    temp.fd = -1;
    auto abandon = [&](int code) {
        ::unlink(temp.path.c_str());
        return fail(Error::read_write_errno(shown, code));
    };
    if (!write_all(file.fd, bytes) || (sync && ::fsync(file.fd) != 0)) {
        return abandon(errno);
    }
    if (!file.close()) {
        return abandon(errno);
    }
    return temp;
}

// True when `inner` is `outer` or lies under it, component by component (both absolute, canonical).
bool lies_within(const fs::path& inner, const fs::path& outer) {
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (out->empty() && std::next(out) == outer.end()) {
            return true;  // a trailing separator of `outer`
        }
        if (in == inner.end() || *in != *out) {
            return false;
        }
    }
    return true;
}

// How far a walk follows symbolic links before it gives up, as the kernel does (ELOOP).
constexpr int kMaxLinkHops = 40;

// A path walked as the kernel walks it: from a real directory, component by component, each
// symbolic link replaced by its target (a relative target read from the link's own directory) and
// ".." taken from where the walk really is. Components that do not exist are kept as written, so
// the place of a file still to be created is known too. With a course directory set, every link
// met below it whose target resolves outside it ends the walk with a refusal.
struct Walk {
    fs::path course;  // real path of the course directory; empty: nothing is refused
    fs::path given;   // the path being checked, named in the errors of the walk itself
    int hops = 0;

    // Walks `rest` from the real directory `at`, leaving `at` at the real place it names. `shown`,
    // when given, is the caller's spelling of the walk so far: a refused link is named by it. A
    // link met inside another link's target is checked only when that outer link is not (the
    // outer link's own check then covers where the walk ends).
    Status follow(fs::path& at, const fs::path& rest, fs::path* shown, bool outer_checked) {
        if (rest.has_root_directory()) {
            at = "/";
        }
        for (const fs::path& part : rest.relative_path()) {
            if (shown != nullptr) {
                *shown /= part;
            }
            if (part.empty() || part == ".") {
                continue;
            }
            if (part == "..") {
                at = at.parent_path();
                continue;
            }
            fs::path next = at / part;
            struct stat info {};
            if (::lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
                at = std::move(next);
                continue;
            }
            if (++hops > kMaxLinkHops) {
                return fail(Error::read_write_errno(given, ELOOP));
            }
            std::error_code ec;
            const fs::path target = fs::read_symlink(next, ec);
            if (ec) {
                return fail(Error::read_write_errno(given, ec.value()));
            }
            // A link below the course must resolve inside it.
            const bool checked = !outer_checked && !course.empty() && lies_within(at, course);
            QB_TRY(follow(at, target, nullptr, outer_checked || checked));
            if (checked && !lies_within(at, course)) {
                return fail(io_error(shown != nullptr ? *shown : next,
                                     "a symbolic link to " + error::display_path(at) +
                                         ", outside the course directory; nothing is written through it"));
            }
        }
        return {};
    }
};

// The real path of `path` (relative to the working directory), as far as it exists.
Result<fs::path> real_place(const fs::path& path, const fs::path& shown) {
    std::error_code ec;
    fs::path at = path.has_root_directory() ? fs::path("/") : fs::current_path(ec);
    if (ec) {
        return fail(Error::read_write_errno(shown, ec.value()));
    }
    Walk walk{.course = {}, .given = shown};
    QB_TRY(walk.follow(at, path, nullptr, false));
    return at;
}

// Whether the write, creation or removal of `path` stays inside the course directory `course`:
// refuses a symbolic link below the course whose target resolves outside it, at any component of
// `path`. Paths outside the course (a --out the user named) are not refused. Returns whether the
// real place of `path` lies inside the course; false when no course is given.
Result<bool> bounded(const fs::path& path, const fs::path& course) {
    if (course.empty()) {
        return false;
    }
    QB_TRY_ASSIGN(root, real_place(course, course));
    std::error_code ec;
    fs::path at = path.has_root_directory() ? fs::path("/") : fs::current_path(ec);
    if (ec) {
        return fail(Error::read_write_errno(path, ec.value()));
    }
    Walk walk{.course = root, .given = path};
    fs::path shown = path.root_path();
    QB_TRY(walk.follow(at, path, &shown, false));
    return lies_within(at, root);
}

// Where a replacing write goes: the file behind `path`'s links, its folder, and the mode of the
// file it replaces. A device or pipe is written in place.
struct Destination {
    fs::path target;
    fs::path dir;
    bool in_place = false;
    bool exists = false;
    mode_t mode = 0666;
};

// Finds the destination of a replacing write whose path passed the course check, and cleans its
// folder of dead writers' temporary files when the folder lies inside the course (a batch cleans
// each folder once, when it first writes there).
Result<Destination> destination(const fs::path& path, const Options& options, bool inside) {
    Destination out;
    out.target = resolve_links(path);
    struct stat existing {};
    out.exists = ::stat(out.target.c_str(), &existing) == 0;
    if (out.exists && S_ISDIR(existing.st_mode)) {
        return fail(Error::read_write_errno(path, EISDIR));
    }
    if (out.exists && !S_ISREG(existing.st_mode)) {
        // A device or pipe (such as /dev/stdout) cannot be replaced by renaming; write into it.
        out.in_place = true;
        return out;
    }
    out.dir = out.target.parent_path();
    Batch* batch = options.batch;
    if (batch == nullptr || std::ranges::find(batch->folders, out.dir) == batch->folders.end()) {
        if (inside) {
            remove_dead_temps(out.dir);
        }
        if (batch != nullptr) {
            batch->folders.push_back(out.dir);
        }
    }
    out.mode = out.exists ? existing.st_mode & 07777 : 0666;
    return out;
}

// Moves a complete temporary file over the target, and syncs the folder unless a batch does.
Status rename_over(const fs::path& temp, const fs::path& target, const fs::path& shown, const Batch* batch) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(Error::read_write_errno(shown, code));
    }
    if (batch != nullptr) {
        return {};
    }
    return sync_directory(target.parent_path(), shown);
}

// Replaces the file at `path` with `bytes`, atomically. Errors name `path` as given.
Status replace_file(const fs::path& path, std::string_view bytes, const Options& options, bool inside) {
    QB_TRY_ASSIGN(to, destination(path, options, inside));
    if (to.in_place) {
        return write_in_place(path, bytes);
    }
    QB_TRY_ASSIGN(temp, write_temp(to.dir, path, bytes, to.mode, to.exists, options.batch == nullptr));
    return rename_over(temp.path, to.target, path, options.batch);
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

Status check_inside(const fs::path& path, const fs::path& course) {
    QB_TRY(bounded(path, course));
    return {};
}

Status ensure_directory(const fs::path& path, const fs::path& within) {
    QB_TRY(bounded(path, within));
    if (int code = create_dir_all(path); code != 0) {
        return fail(Error::read_write_errno(path, code));
    }
    return {};
}

Status create_parent(const fs::path& path, const fs::path& within) {
    return ensure_directory(path.parent_path(), within);
}

namespace {

// Opens a regular file for reading without waiting: a FIFO with no writer must not hang the
// program before it is refused. Gives the descriptor and the file's size.
Result<std::pair<int, std::uintmax_t>> open_regular(const fs::path& path) {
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
    const int fd = file.fd;
    file.fd = -1;
    return std::pair<int, std::uintmax_t>{fd, static_cast<std::uintmax_t>(info.st_size)};
}

// Reads until `size` bytes are in or the file ends; the count, or -1 with errno set.
ssize_t read_full(int fd, char* into, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, into + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

Result<std::string> read(const fs::path& path) {
    QB_TRY_ASSIGN(opened, open_regular(path));
    Fd file(opened.first);
    if (opened.second > max_read_size) {
        return fail(too_large(path));
    }
    // Read straight into a buffer of the file's size plus one byte, so the end is seen without a
    // regrowth; a file that grows while it is read still stops at the cap.
    std::string text(static_cast<size_t>(opened.second) + 1, '\0');
    size_t size = 0;
    while (true) {
        if (size == text.size()) {
            if (size > max_read_size) {
                return fail(too_large(path));
            }
            text.resize(std::min(text.size() * 2, max_read_size + 1));
        }
        const ssize_t n = read_full(file.fd, text.data() + size, text.size() - size);
        if (n < 0) {
            return fail(Error::read_write_errno(path, errno));
        }
        size += static_cast<size_t>(n);
        if (size < text.size()) {
            break;
        }
    }
    text.resize(size);
    return text;
}

Input::Input(Input&& other) noexcept : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}

Input& Input::operator=(Input&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
    }
    return *this;
}

Input::~Input() {
    if (fd >= 0) {
        ::close(fd);
    }
}

Result<Input> open(const fs::path& path) {
    QB_TRY_ASSIGN(opened, open_regular(path));
    Input input;
    input.fd = opened.first;
    input.path = path;
    return input;
}

Result<size_t> read_some(Input& input, char* into, size_t size) {
    const ssize_t n = read_full(input.fd, into, size);
    if (n < 0) {
        return fail(Error::read_write_errno(input.path, errno));
    }
    return static_cast<size_t>(n);
}

Status write(const fs::path& path, std::string_view bytes, const Options& options) {
    QB_TRY_ASSIGN(inside, bounded(path, options.within));
    QB_TRY(create_parent(path));
    return replace_file(path, bytes, options, inside);
}

Output::Output(Output&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      path(std::move(other.path)),
      target(std::move(other.target)),
      temp(std::move(other.temp)),
      batch(other.batch) {
    other.temp.clear();
}

Output& Output::operator=(Output&& other) noexcept {
    if (this != &other) {
        Output old(std::move(*this));
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
        target = std::move(other.target);
        temp = std::move(other.temp);
        other.temp.clear();
        batch = other.batch;
    }
    return *this;
}

Output::~Output() {
    if (fd >= 0) {
        ::close(fd);
    }
    if (!temp.empty()) {
        ::unlink(temp.c_str());  // never finished: the target stays as it was
    }
}

Result<Output> open_output(const fs::path& path, const Options& options) {
    QB_TRY_ASSIGN(inside, bounded(path, options.within));
    QB_TRY(create_parent(path));
    QB_TRY_ASSIGN(to, destination(path, options, inside));
    Output out;
    out.path = path;
    out.target = to.target;
    out.batch = options.batch;
    if (to.in_place) {
        // A pipe without a reader fails instead of waiting.
        QB_TRY_ASSIGN(file, open_in_place(path));
        out.fd = std::exchange(file.fd, -1);
        return out;
    }
    QB_TRY_ASSIGN(temp, open_temp(to.dir, path, to.mode, to.exists));
    out.fd = temp.fd;
    out.temp = temp.path;
    return out;
}

Status append(Output& output, std::string_view bytes) {
    if (output.fd < 0) {
        return fail(Error::read_write_errno(output.path, EBADF));
    }
    if (!write_all(output.fd, bytes)) {
        return fail(Error::read_write_errno(output.path, errno));
    }
    return {};
}

Status finish(Output& output) {
    if (output.fd < 0) {
        return fail(Error::read_write_errno(output.path, EBADF));
    }
    Fd file(std::exchange(output.fd, -1));
    const bool sync = !output.temp.empty() && output.batch == nullptr;
    if ((sync && ::fsync(file.fd) != 0) || !file.close()) {
        return fail(Error::read_write_errno(output.path, errno));  // the destructor removes the temporary file
    }
    if (output.temp.empty()) {
        return {};
    }
    const fs::path temp = std::exchange(output.temp, fs::path());
    return rename_over(temp, output.target, output.path, output.batch);
}

Status remove(const fs::path& path, const fs::path& within) {
    QB_TRY(bounded(path, within));
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return fail(Error::read_write_errno(path, errno));
    }
    return sync_directory(path.parent_path(), path);
}

Status commit(Batch& batch) {
    std::set<dev_t> synced;
    for (const fs::path& folder : batch.folders) {
        Fd handle(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (handle.fd < 0 || ::fstat(handle.fd, &info) != 0) {
            return fail(Error::read_write_errno(folder, errno));
        }
        if (synced.contains(info.st_dev)) {
            continue;
        }
        if (::syncfs(handle.fd) != 0) {
            return fail(Error::read_write_errno(folder, errno));
        }
        synced.insert(info.st_dev);
    }
    batch.folders.clear();
    return {};
}

Result<bool> write_new(const fs::path& path, std::string_view bytes, const fs::path& within) {
    QB_TRY_ASSIGN(inside, bounded(path, within));
    if (entry_exists(path)) {
        return false;
    }
    QB_TRY(create_parent(path));
    fs::path dir = path.parent_path();
    if (inside) {
        remove_dead_temps(dir);
    }
    QB_TRY_ASSIGN(temp, write_temp(dir, path, bytes, 0666, false, true));
    QB_TRY_ASSIGN(created, move_no_replace(temp.path, path, path));
    if (created) {
        QB_TRY(sync_directory(dir, path));
    }
    return created;
}

}  // namespace quillbrook::platform::file
