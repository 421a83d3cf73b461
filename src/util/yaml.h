// The one place where the program reads and writes its project files: YAML records, JSON
// documents, and the listing of the YAML files of a directory. Whole-file writes are
// atomic: the text goes to a temporary file beside the target, which is renamed over it only when
// complete, so a failed write never leaves a half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error.h"
#include "platform/file.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/node.h"
#include "platform/yaml/reader.h"

#include <nlohmann/json_fwd.hpp>

namespace quillbrook::util::yaml {

using platform::yaml::Ctx;
using platform::yaml::Node;
using platform::yaml::Out;
using platform::yaml::Parsed;

// Reads a file and parses it as exactly one YAML document; `record` maps the root node onto the
// record (it is given the root place, Ctx{}). Errors: ReadWrite (cannot read, or not UTF-8),
// Yaml (the reader's message).
template <class Fn>
auto read(const std::filesystem::path& path, Fn record)
    -> Result<typename std::invoke_result_t<Fn, const Node&, const Ctx&>::value_type>;

// Reads a whole file as UTF-8 text (bytes through platform::file). Errors: ReadWrite.
Result<std::string> read_file(const std::filesystem::path& path);

// Parses a text as one document and maps it with `record`; the error is the reader's message.
template <class Fn>
auto parse(std::string_view text, Fn record)
    -> Parsed<typename std::invoke_result_t<Fn, const Node&, const Ctx&>::value_type>;

// Writes a record tree as YAML (parent directories created; file replaced atomically; `options` as
// for platform::file::write). Errors: ReadWrite (naming the parent or the file), Other (the
// writer's message).
Status write(const std::filesystem::path& path, const Out& document, const platform::file::Options& options = {});

// Writes a record tree as YAML into a new file: false, with nothing written, when an entry already
// exists at `path`. Of two runs racing for one path exactly one creates it; a link below `within`
// (the course directory) that leads out of it is refused. Errors as for `write`.
Result<bool> write_new(const std::filesystem::path& path, const Out& document,
                       const std::filesystem::path& within = {});

// Writes a JSON value: two-space pretty layout, members in byte order, then one line feed.
Status write_json(const std::filesystem::path& path, const nlohmann::json& value,
                  const platform::file::Options& options = {});

// The YAML files of a directory (extension yml or yaml in any case, regular files after links),
// sorted by path bytes. A directory that does not exist is empty; any other failure is ReadWrite.
Result<std::vector<std::filesystem::path>> list_yaml(const std::filesystem::path& dir);

// The `schema_version` reader: "1.0" from 1, 1.0 or "1.0"; refuses null, booleans and collections
// with the expectation "a version such as \"1.0\"".
Parsed<std::string> flexible_string(const Node& node, const Ctx& at);

}  // namespace quillbrook::util::yaml

#include "util/yaml_inl.h"
