// Entry point: parses the command line, runs the command and turns its result into the exit status.
// This is the one place where an error is printed.
#include <csignal>
#include <new>
#include <stdexcept>

#include "cli.h"
#include "commands.h"
#include "print.h"
#include "util/date.h"

int main(int argc, char** argv) {
    using namespace quillbrook;
    print::init();
    // A write past the file-size limit (`ulimit -f`) then fails with EFBIG, which the writers report
    // and clean up after, instead of ending the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        cli::Cli cli = cli::parse(argc, argv);
        cli.today = util::date::Date::today();
        commands::CommandResult result = commands::run(cli);
        if (!result) {
            print::flush();
            print::err("error: " + result.error().message() + "\n");
        }
        print::flush();
        return commands::exit_status(result);
    } catch (const std::bad_alloc&) {
        // Whatever the input, running out of memory ends as an error, never as an abort.
        print::err("error: out of memory\n");
    } catch (const std::length_error&) {
        // A size beyond what any container can hold: the same exhaustion, reached sooner.
        print::err("error: out of memory\n");
    }
    return 1;
}
