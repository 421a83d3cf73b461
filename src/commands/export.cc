// Handlers of export and template. Each is replaced as the exports land.
#include "commands/export.h"

namespace quillbrook::commands::export_ {

CommandResult export_(const cli::Cli& /*cli*/, const cli::ExportCommand& /*command*/) {
    return fail(not_available("export"));
}

CommandResult template_(const cli::Cli& /*cli*/, const cli::TemplateCommand& /*command*/) {
    return fail(not_available("template"));
}

}  // namespace quillbrook::commands::export_
