// Handlers of init, schema, validate, lint and catalog. Each is replaced as its work lands.
#include "commands/project.h"

namespace quillbrook::commands::project {

CommandResult init(const cli::Cli& /*cli*/, const cli::InitArgs& /*args*/) {
    return fail(not_available("init"));
}

CommandResult schema(const cli::Cli& /*cli*/) {
    return fail(not_available("schema"));
}

CommandResult validate(const cli::Cli& /*cli*/) {
    return fail(not_available("validate"));
}

CommandResult lint(const cli::Cli& /*cli*/, const cli::LintArgs& /*args*/) {
    return fail(not_available("lint"));
}

CommandResult catalog(const cli::Cli& /*cli*/, const cli::CatalogArgs& /*args*/) {
    return fail(not_available("catalog"));
}

}  // namespace quillbrook::commands::project
