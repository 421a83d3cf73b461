/*
 * Passes text to the C streams, with `out` and `err` escaping control characters before they call
 * their raw forms. Standard output is buffered, so a failed write may surface only in `flush`.
 * Call `init` first, or a closed pipe can end the process by signal before `die` reports it.
 */
#include "print.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/terminal.h"

namespace quillbrook::print {

namespace {

[[noreturn]] void die(int code) {
    std::string message = "failed printing to stdout: ";
    message += std::strerror(code);
    message += " (os error " + std::to_string(code) + ")\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    // Skips exit handlers and stream flushing, so the failed output isn't tried again.
    std::_Exit(101);
}

}  // namespace

void init() {
    std::signal(SIGPIPE, SIG_IGN);
}

void out(std::string_view text) {
    if (util::terminal::has_controls(text)) {
        out_raw(util::terminal::visible(text));
        return;
    }
    out_raw(text);
}

void out_raw(std::string_view text) {
    if (text.empty()) {
        return;
    }
    // Cleared so that an older error isn't reported; EIO stands in when none is set.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        die(errno != 0 ? errno : EIO);
    }
}

void err(std::string_view text) {
    if (util::terminal::has_controls(text)) {
        err_raw(util::terminal::visible(text));
        return;
    }
    err_raw(text);
}

void err_raw(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void flush() {
    errno = 0;
    if (std::fflush(stdout) != 0) {
        die(errno != 0 ? errno : EIO);
    }
}

}  // namespace quillbrook::print
