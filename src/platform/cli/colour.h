// Whether the parser's own help and error texts are coloured. Only those texts are: handler output
// and the "error: {}" line of main never are. The decision follows the common conventions of
// NO_COLOR, CLICOLOR_FORCE, CLICOLOR and TERM, and whether the stream is a terminal.
#pragma once

#include <optional>
#include <string>

namespace quillbrook::platform::cli {

// The environment variables that bear on colour; absent when unset.
struct ColourEnv {
    std::optional<std::string> no_color;
    std::optional<std::string> clicolor_force;
    std::optional<std::string> clicolor;
    std::optional<std::string> term;
};

// Reads the four variables from the process environment.
ColourEnv colour_env();

// The decision for one stream:
// NO_COLOR non-empty: never; else CLICOLOR_FORCE set and not "0": always; else CLICOLOR "0": never;
// else colour only on a terminal whose TERM is set and not "dumb", or when CLICOLOR asks for it.
bool use_colour(const ColourEnv& env, bool is_terminal);

}  // namespace quillbrook::platform::cli
