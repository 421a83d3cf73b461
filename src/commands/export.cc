// The export command's dispatch to its subcommands and the start they share, and the template
// command (not built yet).
#include "commands/export.h"

#include <type_traits>
#include <variant>

#include "helpers.h"
#include "model/layout.h"

namespace quillbrook::commands::export_ {

Result<Start> start(const cli::Cli& cli, std::string_view id) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(record, helpers::load_record(catalog, id));
    std::filesystem::path build = model::layout::Layout{catalog.root}.build();
    return Start{std::move(catalog), std::move(record), std::move(build)};
}

CommandResult export_(const cli::Cli& cli, const cli::ExportCommand& command) {
    return std::visit(
        [&](const auto& args) -> CommandResult {
            using T = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<T, cli::ExportQti>) {
                return export_qti(cli, args);
            } else {
                return fail(not_available("export"));
            }
        },
        command.value);
}

CommandResult template_(const cli::Cli& /*cli*/, const cli::TemplateCommand& /*command*/) {
    return fail(not_available("template"));
}

}  // namespace quillbrook::commands::export_
