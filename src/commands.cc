// The dispatch table: one row per top-level command, in the declaration order of cli::Command.
// `bank`, `assessment`, `assemble` and `usage` are carried out here; every other command has a
// handler in commands/project, commands/export or commands/results.
#include "commands.h"

#include <type_traits>
#include <variant>

#include "commands/export.h"
#include "commands/project.h"
#include "commands/records.h"
#include "commands/results.h"

namespace quillbrook::commands {

namespace {

CommandResult bank(const cli::Cli& cli, const cli::BankCommand& args) {
    if (const auto* create = std::get_if<cli::BankCommand::New>(&args.value)) {
        return records::bank_new(cli, *create);
    }
    return records::bank_list(cli);
}

CommandResult assessment(const cli::Cli& cli, const cli::AssessmentCommand& args) {
    if (const auto* create = std::get_if<cli::AssessmentCommand::New>(&args.value)) {
        return records::assessment_new(cli, *create);
    }
    if (const auto* show = std::get_if<cli::AssessmentCommand::Show>(&args.value)) {
        return records::assessment_show(cli, *show);
    }
    return records::assessment_list(cli);
}

CommandResult assemble(const cli::Cli& cli, const cli::AssembleArgs& args) {
    return records::assemble(cli, args);
}

CommandResult usage(const cli::Cli& cli, const cli::UsageCommand& args) {
    if (const auto* history = std::get_if<cli::UsageCommand::History>(&args.value)) {
        return records::usage_history(cli, *history);
    }
    return records::usage_unused(cli);
}

}  // namespace

CommandResult run(const cli::Cli& cli) {
    return std::visit(
        [&](const auto& args) -> CommandResult {
            using T = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<T, cli::InitArgs>) {
                return project::init(cli, args);
            } else if constexpr (std::is_same_v<T, cli::Command::Schema>) {
                return project::schema(cli);
            } else if constexpr (std::is_same_v<T, cli::Command::Validate>) {
                return project::validate(cli);
            } else if constexpr (std::is_same_v<T, cli::LintArgs>) {
                return project::lint(cli, args);
            } else if constexpr (std::is_same_v<T, cli::CatalogArgs>) {
                return project::catalog(cli, args);
            } else if constexpr (std::is_same_v<T, cli::BankCommand>) {
                return bank(cli, args);
            } else if constexpr (std::is_same_v<T, cli::AssessmentCommand>) {
                return assessment(cli, args);
            } else if constexpr (std::is_same_v<T, cli::AssembleArgs>) {
                return assemble(cli, args);
            } else if constexpr (std::is_same_v<T, cli::UsageCommand>) {
                return usage(cli, args);
            } else if constexpr (std::is_same_v<T, cli::ExportCommand>) {
                return export_::export_(cli, args);
            } else if constexpr (std::is_same_v<T, cli::TemplateCommand>) {
                return export_::template_(cli, args);
            } else if constexpr (std::is_same_v<T, cli::IngestCommand>) {
                return results::ingest(cli, args);
            } else if constexpr (std::is_same_v<T, cli::AnalyzeCommand>) {
                return results::analyze(cli, args);
            } else if constexpr (std::is_same_v<T, cli::CalibrateArgs>) {
                return results::calibrate(cli, args);
            } else if constexpr (std::is_same_v<T, cli::ReportCommand>) {
                return results::report(cli, args);
            } else {
                static_assert(std::is_same_v<T, cli::Command::Data>, "every command needs a dispatch row");
                return results::data(cli);
            }
        },
        cli.command.value);
}

int exit_status(const CommandResult& result) {
    if (!result) {
        return 1;
    }
    return *result ? 2 : 0;
}

}  // namespace quillbrook::commands
