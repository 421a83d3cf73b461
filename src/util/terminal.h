// Text bound for a terminal. A course directory is often someone else's repository, so ids, titles
// and stems may carry escape sequences that would retitle the terminal, clear the screen or hide
// lines; every text the program prints passes through `visible` first.
#pragma once

#include <string>
#include <string_view>

namespace quillbrook::util::terminal {

// The text with every control character (C0 other than tab and line feed, DEL, and C1 written as
// UTF-8) shown as "\u{hex}", lower-case hex without leading zeros. Everything else, invalid UTF-8
// included, is kept byte for byte; already escaped text is unchanged.
std::string visible(std::string_view text);

// True when `visible` would change the text.
bool has_controls(std::string_view text);

}  // namespace quillbrook::util::terminal
