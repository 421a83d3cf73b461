// The one owner of whole-file reads and writes. Every file the program writes (YAML records, JSON,
// documents, archives, data files) goes through `write` or `write_new`: the bytes go to a temporary
// file beside the target, created with the target's final mode, synced, and renamed over it only
// when complete, so a failed or killed write never leaves a half-written or over-readable file. The
// temporary names carry the writer's process id, and a write inside the course first removes the
// temporary files that dead processes left in its folder. Writes, created directories and removals
// below the course directory stay inside it: a symbolic link there (at the file or at any directory
// on the way) whose target resolves outside the course is refused before anything is done, since a
// course cloned from someone else may link to the user's own files. A link that stays inside is
// followed; a path outside the course (one the user named) is written as asked. A device or a pipe
// is written in place, and a pipe without a reader is an error rather than a wait.
// Writers of many files batch the syncs: each file is renamed into place when complete and the
// batch is made durable once. Reads take regular files only, up to `max_read_size`, and never wait
// on a pipe. Errors always name the path the caller gave.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillbrook::platform::file {

// The largest file `read` accepts: far above any course file, far below what would exhaust memory.
inline constexpr std::size_t max_read_size = std::size_t{256} << 20;

// Reads a whole regular file as bytes. A FIFO, device, directory or socket is refused at once,
// without waiting for a writer, and so is a file larger than `max_read_size`. Errors: ReadWrite.
Result<std::string> read(const std::filesystem::path& path);

// A regular file open for reading in pieces, for readers that stream a file of any size through a
// buffer of their own. The descriptor is closed when the value is destroyed.
struct Input {
    int fd = -1;
    std::filesystem::path path;  // named in errors

    Input() = default;
    Input(Input&& other) noexcept;
    Input& operator=(Input&& other) noexcept;
    ~Input();
};

// Opens `path` as `read` does (a FIFO, device, directory or socket refused without waiting), but
// with no size cap. Errors: ReadWrite.
Result<Input> open(const std::filesystem::path& path);

// Reads up to `size` bytes into `into`; fewer only at the end of the file, 0 once it is reached.
// Errors: ReadWrite naming the input's path.
Result<size_t> read_some(Input& input, char* into, size_t size);

// Whether any file-system entry is at `path`, a dangling symbolic link included (its own metadata
// can be read): what a write there would replace.
bool entry_exists(const std::filesystem::path& path);

// Refuses to write, create or remove `path` when one of its components below the course directory
// `course` is a symbolic link whose target resolves outside the course: "a symbolic link to
// {target}, outside the course directory; nothing is written through it", as a ReadWrite error
// naming that link (the part of `path` up to it). The course is taken at its real place, so a
// course reached through a link of its own is bounded where it really lies; links of the path
// above the course, and paths outside it, are not refused. An empty `course` checks nothing. The
// writing functions below make this check themselves; commands that write many files call it for
// every destination before their first write.
Status check_inside(const std::filesystem::path& path, const std::filesystem::path& course);

// Creates the directory `path` with its missing ancestors, the way `mkdir -p` does: an existing
// directory (or a link to one) counts as success, anything else in the way fails with the system's
// reason ("File exists" for a plain file at `path`). The empty path is nothing to create. A link
// below `within` (the course directory) that leads out of it is refused first (check_inside).
// Errors: ReadWrite naming `path` or the link.
Status ensure_directory(const std::filesystem::path& path, const std::filesystem::path& within = {});

// Creates the parent directory of `path` with its missing ancestors (ensure_directory). Errors:
// ReadWrite naming the directory or the link.
Status create_parent(const std::filesystem::path& path, const std::filesystem::path& within = {});

// Files written as one durable step: each is renamed into place as soon as it is complete, without
// a sync of its own, and `commit` makes all of them durable with one sync of each file system they
// lie on, however many files there are.
struct Batch {
    std::vector<std::filesystem::path> folders;  // the folders written into, each once
};

// How one write treats its destination.
struct Options {
    // The course directory: a destination below it may not lead out of it through a symbolic link
    // (check_inside), and only a folder inside it is cleaned of dead writers' temporary files.
    // Empty where no course is concerned.
    std::filesystem::path within;
    // When given, the file joins this batch instead of being synced at once.
    Batch* batch = nullptr;
};

// Replaces (or creates) the file at `path` with `bytes`, creating missing parent directories; a
// replaced file keeps its mode. Errors: ReadWrite naming `path`, or the link that leaves
// `options.within`.
Status write(const std::filesystem::path& path, std::string_view bytes, const Options& options = {});

// A file being written in pieces, for writers whose output is too large to build whole first. It
// keeps every promise of `write`: the pieces go to a temporary file beside the target (created
// with the target's final mode), which `finish` syncs and renames over the target; until then the
// target is untouched, and a value destroyed before `finish` succeeded removes its temporary file,
// so a failed write leaves the old file as it was. A device or pipe is written in place.
struct Output {
    int fd = -1;
    std::filesystem::path path;    // as the caller gave it, named in errors
    std::filesystem::path target;  // the file replaced: `path` with its links followed
    std::filesystem::path temp;    // empty when writing in place
    Batch* batch = nullptr;

    Output() = default;
    Output(Output&& other) noexcept;
    Output& operator=(Output&& other) noexcept;
    ~Output();
};

// Starts replacing (or creating) the file at `path`, as `write` does: parent directories created,
// the link checks of `options` made, the temporary file opened. Errors: as `write`.
Result<Output> open_output(const std::filesystem::path& path, const Options& options = {});

// Appends `bytes` to the output. Errors: ReadWrite naming the output's path.
Status append(Output& output, std::string_view bytes);

// Completes the output: syncs it (unless it is in a batch), renames it over the target and syncs
// the folder. The output is closed afterwards, whatever the outcome. Errors: ReadWrite naming the
// output's path.
Status finish(Output& output);

// Removes the file at `path` (a missing one is nothing to remove) and syncs its directory, so the
// removal survives a crash. A link below `within` (the course directory) that leads out of it,
// `path` itself included, is refused first (check_inside). Errors: ReadWrite naming `path` or the
// link.
Status remove(const std::filesystem::path& path, const std::filesystem::path& within = {});

// Makes every file written into the batch durable: one syncfs per file system of its folders. The
// batch is empty afterwards. Errors: ReadWrite naming the folder whose file system failed to sync.
Status commit(Batch& batch);

// Creates the file at `path` with `bytes` only if nothing is there, creating missing parent
// directories. The final step is a rename that refuses to replace, so of two runs racing for one
// path exactly one creates it. Returns false, having written nothing, when an entry (a dangling
// symbolic link included) already exists at `path`. A link below `within` (the course directory)
// that leads out of it is refused first (check_inside). Errors: ReadWrite naming `path` or the link.
Result<bool> write_new(const std::filesystem::path& path, std::string_view bytes,
                       const std::filesystem::path& within = {});

}  // namespace quillbrook::platform::file
