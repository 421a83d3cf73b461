// The colour decision as a table over the environment and whether the stream is a terminal.
#include "platform/cli/colour.h"

#include <gtest/gtest.h>

namespace quillbrook::platform::cli {
namespace {

TEST(CliColour, DecisionTable) {
    using V = std::optional<std::string>;
    struct Case {
        V no_color, force, clicolor, term;
        bool tty;
        bool expected;
    };
    const Case cases[] = {
        {{}, {}, {}, "xterm", true, true},     // a colour terminal
        {{}, {}, {}, "xterm", false, false},   // piped
        {{}, {}, {}, "dumb", true, false},     // dumb terminal
        {{}, {}, {}, {}, true, false},         // no TERM
        {{}, {}, "1", {}, true, true},         // CLICOLOR asks on a terminal without TERM
        {{}, {}, "1", "xterm", false, false},  // ...but not when piped
        {{}, {}, "0", "xterm", true, false},   // CLICOLOR=0 turns it off
        {{}, "1", {}, {}, false, true},        // CLICOLOR_FORCE forces even when piped
        {{}, "", {}, {}, false, true},         // set to empty still forces
        {{}, "0", {}, "xterm", false, false},  // CLICOLOR_FORCE=0 forces nothing
        {{}, "1", "0", {}, false, true},       // force wins over CLICOLOR=0
        {"1", "1", {}, "xterm", true, false},  // NO_COLOR wins over everything
        {"", {}, {}, "xterm", true, true},     // an empty NO_COLOR is ignored
        {"", "1", {}, {}, false, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        ColourEnv env{c.no_color, c.force, c.clicolor, c.term};
        EXPECT_EQ(use_colour(env, c.tty), c.expected) << "row " << row;
        ++row;
    }
}

}  // namespace
}  // namespace quillbrook::platform::cli
