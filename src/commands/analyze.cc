// The analyze command: hands each subcommand to its handler; the items subcommand lives here.
#include "commands/analyze.h"

#include <variant>

#include "commands/analysis.h"

namespace quillbrook::commands::analysis {

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

CommandResult analyze(const cli::Cli& cli, const cli::AnalyzeCommand& command) {
    return std::visit(Overloaded{
                          [&](const cli::AnalyzeItems& args) { return analyze_items(cli, args); },
                          [&](const cli::AnalyzeIrt& args) { return analyze_irt(cli, args); },
                          [&](const cli::AnalyzeStudents& args) { return analyze_students(cli, args); },
                      },
                      command.value);
}

CommandResult analyze_items(const cli::Cli& /*cli*/, const cli::AnalyzeItems& /*args*/) {
    return fail(not_available("analyze"));
}

// Not built yet; they move to their own file when they are.
CommandResult analyze_irt(const cli::Cli& /*cli*/, const cli::AnalyzeIrt& /*args*/) {
    return fail(not_available("analyze"));
}

CommandResult analyze_students(const cli::Cli& /*cli*/, const cli::AnalyzeStudents& /*args*/) {
    return fail(not_available("analyze"));
}

}  // namespace quillbrook::commands::analysis
