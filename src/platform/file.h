// The one owner of whole-file reads and writes. Every file the program writes (YAML records, JSON,
// documents, archives, data files) goes through `write` or `write_new`: the bytes go to a temporary
// file beside the target, created with the target's final mode, synced, and renamed over it only
// when complete, so a failed or killed write never leaves a half-written or over-readable file. A
// target that is a symbolic link is replaced through the link; a device or a pipe is written in
// place, and a pipe without a reader is an error rather than a wait. Reads take regular files
// only, up to `max_read_size`, and never wait on a pipe. Errors always name the path the caller gave.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace quillbrook::platform::file {

// The largest file `read` accepts: far above any course file, far below what would exhaust memory.
inline constexpr std::size_t max_read_size = std::size_t{256} << 20;

// Reads a whole regular file as bytes. A FIFO, device, directory or socket is refused at once,
// without waiting for a writer, and so is a file larger than `max_read_size`. Errors: ReadWrite.
Result<std::string> read(const std::filesystem::path& path);

// Whether any file-system entry is at `path`, a dangling symbolic link included (its own metadata
// can be read): what a write there would replace.
bool entry_exists(const std::filesystem::path& path);

// Creates the directory `path` with its missing ancestors, the way `mkdir -p` does: an existing
// directory (or a link to one) counts as success, anything else in the way fails with the system's
// reason ("File exists" for a plain file at `path`). The empty path is nothing to create. Errors:
// ReadWrite naming `path`.
Status ensure_directory(const std::filesystem::path& path);

// Creates the parent directory of `path` with its missing ancestors (ensure_directory). Errors:
// ReadWrite naming the directory.
Status create_parent(const std::filesystem::path& path);

// Replaces (or creates) the file at `path` with `bytes`, creating missing parent directories; a
// replaced file keeps its mode. Errors: ReadWrite naming `path`.
Status write(const std::filesystem::path& path, std::string_view bytes);

// Creates the file at `path` with `bytes` only if nothing is there, creating missing parent
// directories. The final step is a rename that refuses to replace, so of two runs racing for one
// path exactly one creates it. Returns false, having written nothing, when an entry (a dangling
// symbolic link included) already exists at `path`. Errors: ReadWrite naming `path`.
Result<bool> write_new(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillbrook::platform::file
