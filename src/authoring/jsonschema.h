// JSON Schema (draft 2020-12) documents of the three hand-edited file kinds: course.yaml, bank
// files and assessment records. Editors with a YAML language server use them to check a file
// while it is typed; the program itself never reads them back. The documents are fixed: the same
// bytes on every run and for every course. Objects are held as nlohmann::json with its default
// std::map object type, so members come out in byte order of their keys at every level.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace quillbrook::authoring::jsonschema {

// The URL under which the three files are published; each "$id" is this, "/" and the file name.
inline constexpr std::string_view kBaseUrl = "https://quillbrook.org/schema";

// The current version of all three file formats, written into `schema_version` of new files.
inline constexpr std::string_view kFormatVersion = "1.0";

// Property-schema fragments shared by the builders; each returns a new object.
nlohmann::json proportion(std::string_view description);    // number in [0.0, 1.0]
nlohmann::json string_array(std::string_view description);  // array of strings
nlohmann::json date(std::string_view description);          // YYYY-MM-DD text
nlohmann::json text(std::string_view description);          // non-empty string
nlohmann::json level();                                     // integer 1..5 with the level text

// The whole documents.
nlohmann::json course_schema();
nlohmann::json bank_schema();
nlohmann::json assessment_schema();

// Pieces of the bank document: the content properties of an item and its calibration block.
nlohmann::json item_content_properties();
nlohmann::json calibration_schema();

// One schema file: its name in the schema directory and the builder of its document.
struct SchemaFile {
    std::string_view file_name;
    nlohmann::json (*build)();
};

// The three files in writing order: course, bank, assessment.
const std::vector<SchemaFile>& files();

// Creates `dir` with its missing ancestors and writes the three files into it, in the order of
// files(), synced together at the end. A link below `course` that leads out of it, at `dir` or at
// a file, is refused before anything is written. Returns the written paths in that order; the
// first failure ends the call.
Result<std::vector<std::filesystem::path>> write_all(const std::filesystem::path& dir,
                                                     const std::filesystem::path& course);

// What the `schema` command prints once the files are written: a "wrote" line per path, an
// empty line, and the modeline that makes an editor check a bank file against bank.schema.json.
std::string schema_command_output(const std::vector<std::filesystem::path>& written);

// The whole `schema` command for a course directory: writes the files into its `schema`
// directory (course.yaml is not needed), then prints schema_command_output. Prints nothing when
// writing fails; the error is returned unchanged. The quiet flag changes nothing here.
Status run_schema_command(const std::filesystem::path& course_dir);

}  // namespace quillbrook::authoring::jsonschema
