// The colour decision for the parser's help and error texts.
#include "platform/cli/colour.h"

#include <cstdlib>

namespace quillbrook::platform::cli {

namespace {

// Gathers four environment variables and turns them into one yes or no per stream. An unset
// variable stays apart from one set to an empty string, a difference use_colour depends on. The
// decision itself reads only the ColourEnv it is given.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

ColourEnv colour_env() {
    return ColourEnv{
        .no_color = variable("NO_COLOR"),
        .clicolor_force = variable("CLICOLOR_FORCE"),
        .clicolor = variable("CLICOLOR"),
        .term = variable("TERM"),
    };
}

bool use_colour(const ColourEnv& env, bool is_terminal) {
    if (env.no_color && !env.no_color->empty()) {
        return false;
    }
    // Any text other than "0" counts, so an empty CLICOLOR_FORCE forces colour as well.
    if (env.clicolor_force && *env.clicolor_force != "0") {
        return true;
    }
    if (env.clicolor && *env.clicolor == "0") {
        return false;
    }
    if (!is_terminal) {
        return false;
    }
    bool term_has_colour = env.term && *env.term != "dumb";
    bool asked_for = env.clicolor.has_value();  // set and not "0", checked above
    return term_has_colour || asked_for;
}

}  // namespace quillbrook::platform::cli
