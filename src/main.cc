// Entry point: parses the command line, runs the command and turns its result into the exit status.
// This is the one place where an error is printed.
#include "cli.h"
#include "commands.h"
#include "print.h"

int main(int argc, char** argv) {
    using namespace quillbrook;
    print::init();
    const cli::Cli cli = cli::parse(argc, argv);
    commands::CommandResult result = commands::run(cli);
    if (!result) {
        print::flush();
        print::err("error: " + result.error().message() + "\n");
    }
    print::flush();
    return commands::exit_status(result);
}
