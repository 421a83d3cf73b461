// The one path of normal output to standard output. A failed write (a closed pipe included) ends
// the process at once with "failed printing to stdout: {}" on standard error and status 101.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace quillbrook::print {

// Ignores SIGPIPE so that writing to a closed pipe fails as an ordinary write error.
void init();

// Writes the text to standard output (buffered).
void out(std::string_view text);

// Formats and writes to standard output.
template <class... Args>
void outf(fmt::format_string<Args...> format, Args&&... args) {
    out(fmt::format(format, std::forward<Args>(args)...));
}

// Writes the text to standard error, unbuffered; failures there are ignored.
void err(std::string_view text);

// Flushes standard output; called before the process ends.
void flush();

}  // namespace quillbrook::print
