// Our thin layer over the command-line parser library. A program declares its command tree as
// plain data (commands, arguments, value kinds, defaults, value lists, help texts); `parse` runs the
// library over the process arguments and enforces the rules it does not: strict decimal numbers,
// values starting with "-" only when attached with "=", no second occurrence of a non-list option,
// valid UTF-8 text, non-empty paths, a `help` subcommand, and group help for a bare group. The
// result is either the matched values per command level or the text to print and the exit status.
// The library itself is only included by parser.cc, so this header stays light.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillbrook::platform::cli {

// How an argument takes its value.
enum class ArgKind {
    Flag,      // no value; present or not
    Text,      // one value, valid UTF-8
    Path,      // one value, any bytes, not empty
    List,      // text values split at commas; repeats append
    Repeated,  // text values, one per occurrence, never split
    Unsigned,  // one strict decimal value fitting 64 bits unsigned
    Signed,    // one strict decimal value fitting 64 bits signed
    Choice,    // one value of `choices`, matched exactly
};

struct Arg {
    std::string id;  // the record field it fills; the long name is "--" + id with "_" as "-"
    ArgKind kind = ArgKind::Text;
    bool positional = false;
    bool required = false;
    std::string value_name;  // empty: the id in capitals
    std::optional<std::string> default_value;
    std::vector<std::string> choices;
    std::string help;
    char short_name = 0;  // only the global options have one
};

struct Command {
    std::string name;
    std::string about;
    std::string long_about;  // shown by --help when set; -h and command lists show `about`
    std::vector<Arg> args;
    std::vector<Command> subcommands;  // a command with subcommands requires one of them
};

struct Program {
    Command root;
    std::string version;
    std::vector<Arg> globals;  // accepted at every depth, reported on the root level
};

// The values one command level collected: by id, in command-line order. Flags hold one "true" when
// given; an argument that was not given and has no default is absent; defaults are filled in.
struct Level {
    std::string name;
    std::map<std::string, std::vector<std::string>> values;
};

// A successful parse: levels[0] is the root (holding the global options), then each chosen
// subcommand in turn.
struct Matches {
    std::vector<Level> levels;
};

// The parse ended the run: what to write to each stream and the exit status.
struct Exit {
    int status = 0;
    std::string out;
    std::string err;
};

struct Colours {
    bool out = false;
    bool err = false;
};

// Parses the arguments (without the program name).
std::variant<Matches, Exit> parse(const Program& program, const std::vector<std::string>& args, Colours colours);

// A usage error for the command reached by the subcommand words `path` (the root when empty):
// the message, the usage line and a pointer to --help, as the parser reports its own errors.
Exit usage_error(const Program& program, const std::vector<std::string>& path, const std::string& message, bool colour);

// The long option name of an id: "--" and the id with "_" written as "-".
std::string long_name(const std::string& id);

}  // namespace quillbrook::platform::cli
