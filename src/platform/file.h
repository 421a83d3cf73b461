// The one owner of whole-file reads and writes. Every file the program writes (YAML records, JSON,
// documents, archives, data files) goes through `write`: the bytes go to a temporary file beside the
// target, which is renamed over it only when complete, so a failed write never leaves a half-written
// file. A target that is a symbolic link is replaced through the link; a device or a pipe is written
// in place; a replaced file keeps its mode. Errors always name the path the caller gave.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace quillbrook::platform::file {

// Reads a whole file as bytes. Errors: ReadWrite.
Result<std::string> read(const std::filesystem::path& path);

// Creates the parent directory of `path` with its missing ancestors. Errors: ReadWrite naming the
// directory.
Status create_parent(const std::filesystem::path& path);

// Replaces (or creates) the file at `path` with `bytes`, creating missing parent directories.
// Errors: ReadWrite naming `path`.
Status write(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillbrook::platform::file
