// The one path of normal output to standard output. A failed write (a closed pipe included) ends
// the process at once with "failed printing to stdout: {}" on standard error and status 101.
// Texts from course files and arguments reach the terminal here, so `out` and `err` show control
// characters escaped (util::terminal::visible); only texts the program builds itself, such as the
// coloured help, and document bytes meant for a file go out unchanged through the raw forms.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace quillbrook::print {

// Ignores SIGPIPE so that writing to a closed pipe fails as an ordinary write error.
void init();

// Writes the text to standard output (buffered), control characters escaped.
void out(std::string_view text);

// Writes the bytes to standard output (buffered) exactly as given.
void out_raw(std::string_view bytes);

// Formats and writes to standard output.
template <class... Args>
void outf(fmt::format_string<Args...> format, Args&&... args) {
    out(fmt::format(format, std::forward<Args>(args)...));
}

// Writes the text to standard error, unbuffered, control characters escaped; failures there are
// ignored.
void err(std::string_view text);

// Writes the bytes to standard error exactly as given.
void err_raw(std::string_view bytes);

// Flushes standard output; called before the process ends.
void flush();

}  // namespace quillbrook::print
