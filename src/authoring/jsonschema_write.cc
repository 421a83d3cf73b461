// Writing the schema documents into a course's `schema` directory, for the `schema` command and
// for `init`, and the text the `schema` command prints afterwards.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "authoring/jsonschema.h"
#include "model/layout.h"
#include "platform/file.h"
#include "print.h"
#include "util/yaml.h"

namespace quillbrook::authoring::jsonschema {

namespace {

// Where the schema directory lies as seen from a bank file in `banks`; fixed, whatever --course is.
constexpr std::string_view kSchemaDirFromBanks = "../schema";

}  // namespace

Result<std::vector<std::filesystem::path>> write_all(const std::filesystem::path& dir,
                                                     const std::filesystem::path& course) {
    for (const SchemaFile& file : files()) {
        QB_TRY(platform::file::check_inside(dir / file.file_name, course));
    }
    QB_TRY(platform::file::ensure_directory(dir, course));
    platform::file::Batch batch;
    std::vector<std::filesystem::path> written;
    for (const SchemaFile& file : files()) {
        std::filesystem::path path = dir / file.file_name;
        QB_TRY(util::yaml::write_json(path, file.build(), {.within = course, .batch = &batch}));
        written.push_back(std::move(path));
    }
    QB_TRY(platform::file::commit(batch));
    return written;
}

std::string schema_command_output(const std::vector<std::filesystem::path>& written) {
    std::string out;
    for (const std::filesystem::path& path : written) {
        out += fmt::format("wrote {}\n", error::display_path(path));
    }
    std::string modeline =
        fmt::format("# yaml-language-server: $schema={}/{}", kSchemaDirFromBanks, "bank.schema.json");
    out += fmt::format("\nAdd this to the top of a bank file so your editor validates as you type:\n  {}\n", modeline);
    return out;
}

Status run_schema_command(const std::filesystem::path& course_dir) {
    QB_TRY_ASSIGN(written, write_all(model::layout::Layout{course_dir}.schema(), course_dir));
    print::out(schema_command_output(written));
    return {};
}

}  // namespace quillbrook::authoring::jsonschema
