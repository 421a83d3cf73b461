// The command-line layer over CLI11. CLI11 does the tokenising: long and short options, attached
// "=" values, subcommand descent, positionals and "--". Around it we add what the program needs and
// the library does not give: a scan before the parse (values starting with "-" must be attached,
// unknown subcommand words, a bare group, -V, which help form was asked for), and a pass after it
// (repeated options, required arguments, UTF-8, empty paths, strict numbers, value lists, comma
// lists, the `help` subcommand). Help and error texts are rendered here from the declarations.
#include "platform/cli/parser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include <CLI/CLI.hpp>

#include "error.h"
#include "platform/utf8.h"
#include "util/num.h"
#include "util/terminal.h"

namespace quillbrook::platform::cli {

namespace {

// Turns an argument list into either Matches or an Exit with the text to print and the code. parse
// runs scan first, and an exit found there ends the work before CLI11 starts. Otherwise declare
// mirrors the Program as a tree of CLI::App objects, the library parses the scanned arguments, and
// chosen_apps and chosen_nodes follow the result through both trees. collect_globals and collect
// then check the raw values and fill the levels. Lists of Command pointers, root first, mark the
// current position: their last entry decides what help_for and error_for describe.
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// ---- text helpers ----

// A command-line token as text for a message: invalid UTF-8 becomes U+FFFD.
std::string shown(const std::string& token) {
    return error::display_path(std::filesystem::path(token));
}

std::string upper(std::string text) {
    for (char& c : text) {
        // std::toupper is undefined for negative values other than EOF, and a non-ASCII byte is
        // negative where char is signed, hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string value_name(const Arg& arg) {
    // Without a declared value name the id is used in capitals, so "input_file" shows as
    // INPUT_FILE; its underscore stays, unlike in long_name.
    return arg.value_name.empty() ? upper(arg.id) : arg.value_name;
}

bool takes_value(const Arg& arg) {
    return arg.kind != ArgKind::Flag;
}

// How an argument is named in messages and help: "<ID>", "[ITEM]", "--dry-run", "--kind <KIND>".
std::string display_name(const Arg& arg) {
    if (arg.positional) {
        return arg.required ? "<" + value_name(arg) + ">" : "[" + value_name(arg) + "]";
    }
    std::string name = long_name(arg.id);
    if (takes_value(arg)) {
        name += " <" + value_name(arg) + ">";
    }
    return name;
}

// CLI11's name for the option that carries an argument.
std::string library_name(const Arg& arg) {
    if (arg.positional) {
        return arg.id;
    }
    std::string name = long_name(arg.id);
    if (arg.short_name != 0) {
        // CLI11 takes both names in one comma-separated string: short name k and id "kind" give
        // "-k,--kind". The bare id returned above declares a positional.
        name = std::string("-") + arg.short_name + "," + name;
    }
    return name;
}

// ---- styles ----

struct Style {
    // While this is false, wrap returns the text without escape codes, so callers can style
    // everything without asking.
    bool on = false;

    // Each piece ends with a full reset. Styled pieces must therefore be joined and not nested:
    // the reset of an inner piece would end the outer style too.
    std::string wrap(std::string_view codes, std::string_view text) const {
        if (!on) {
            return std::string(text);
        }
        return std::string(codes) + std::string(text) + "\x1b[0m";
    }
    std::string heading(std::string_view text) const { return wrap("\x1b[1m\x1b[4m", text); }
    std::string literal(std::string_view text) const { return wrap("\x1b[1m", text); }
    std::string error(std::string_view text) const { return wrap("\x1b[1m\x1b[31m", text); }
};

// ---- the declaration tree ----

const Command* find_subcommand(const Command& command, std::string_view name) {
    for (const Command& sub : command.subcommands) {
        if (sub.name == name) {
            return &sub;
        }
    }
    return nullptr;
}

// The commands from the root down along `path`; stops at the first word that names nothing.
std::vector<const Command*> resolve(const Program& program, const std::vector<std::string>& path) {
    // The list starts with the root and is never empty, which the callers' nodes.back() relies on.
    // The pointers lead into `program`, so it must outlive the list.
    std::vector<const Command*> nodes{&program.root};
    for (const std::string& word : path) {
        const Command* next = find_subcommand(*nodes.back(), word);
        if (next == nullptr) {
            break;
        }
        nodes.push_back(next);
    }
    return nodes;
}

std::string full_name(const std::vector<const Command*>& nodes) {
    std::string name;
    for (const Command* node : nodes) {
        if (!name.empty()) {
            name += ' ';
        }
        name += node->name;
    }
    return name;
}

// Builds a line such as "tool add [OPTIONS] --kind <KIND> <ID>". Required options come before
// positionals whatever their order of declaration, which takes two passes; optional ones are
// covered by [OPTIONS]. A command with subcommands ends in <COMMAND> instead.
std::string usage_line(const std::vector<const Command*>& nodes) {
    const Command& command = *nodes.back();
    std::string line = full_name(nodes) + " [OPTIONS]";
    if (!command.subcommands.empty()) {
        return line + " <COMMAND>";
    }
    for (const Arg& arg : command.args) {
        if (!arg.positional && arg.required) {
            line += " " + display_name(arg);
        }
    }
    for (const Arg& arg : command.args) {
        if (arg.positional) {
            line += " " + display_name(arg);
        }
    }
    return line;
}

// `name` must include the leading dashes, since it is compared with long_name. The command's own
// options are tried before the globals; those of its parent commands are not looked at.
const Arg* find_long(const Program& program, const Command& command, std::string_view name) {
    for (const Arg& arg : command.args) {
        if (!arg.positional && long_name(arg.id) == name) {
            return &arg;
        }
    }
    for (const Arg& arg : program.globals) {
        if (long_name(arg.id) == name) {
            return &arg;
        }
    }
    return nullptr;
}

const Arg* find_short(const Program& program, char name) {
    for (const Arg& arg : program.globals) {
        if (arg.short_name == name) {
            return &arg;
        }
    }
    return nullptr;
}

// ---- help ----

struct Row {
    // Plain text without style codes, because help_for pads the column by its size().
    std::string left;
    std::string right;
    bool literal = true;
};

std::string describe(const Arg& arg) {
    std::string text = arg.help;
    if (arg.default_value) {
        text += " [default: " + *arg.default_value + "]";
    }
    if (!arg.choices.empty()) {
        text += " [possible values: ";
        for (std::size_t i = 0; i < arg.choices.size(); ++i) {
            text += (i == 0 ? "" : ", ") + arg.choices[i];
        }
        text += "]";
    }
    return text;
}

Row option_row(const Arg& arg) {
    // The four blanks are as wide as "-x, ", so long names line up whether or not there is a short
    // one.
    std::string left = arg.short_name != 0 ? std::string("-") + arg.short_name + ", " : "    ";
    return Row{left + display_name(arg), describe(arg)};
}

// Describes the last command in `nodes`; the whole list is needed for the full name in the usage
// line. The rows are gathered before any text is made, because the column width depends on all of
// them. Options come in the order own, global, built-in.
std::string help_for(const Program& program, const std::vector<const Command*>& nodes, bool long_form, bool colour) {
    Style style{colour};
    const Command& command = *nodes.back();
    bool is_root = nodes.size() == 1;

    std::vector<Row> commands;
    for (const Command& sub : command.subcommands) {
        commands.push_back({sub.name, sub.about});
    }
    if (!command.subcommands.empty()) {
        commands.push_back({"help", std::string(kHelpAbout)});
    }
    std::vector<Row> arguments;
    std::vector<Row> options;
    for (const Arg& arg : command.args) {
        if (arg.positional) {
            arguments.push_back({display_name(arg), describe(arg)});
        } else {
            options.push_back(option_row(arg));
        }
    }
    for (const Arg& arg : program.globals) {
        options.push_back(option_row(arg));
    }
    options.push_back({"-h, --help", "Print help"});
    if (is_root) {
        options.push_back({"-V, --version", "Print version"});
    }

    // One width serves all three sections, so the descriptions share a column across them. As the
    // maximum over every row, it also keeps the subtraction in `section` from wrapping below zero.
    std::size_t width = 0;
    for (const auto* rows : {&commands, &arguments, &options}) {
        for (const Row& row : *rows) {
            width = std::max(width, row.left.size());
        }
    }
    auto section = [&](std::string_view title, const std::vector<Row>& rows) {
        if (rows.empty()) {
            return std::string();
        }
        std::string text = "\n" + style.heading(title) + "\n";
        for (const Row& row : rows) {
            // The padding comes from the unstyled text and is added after the style, so escape
            // bytes do not disturb the column. With width 12, a left side of 6 characters gets 6
            // blanks and then the 2 that separate the columns.
            text += "  " + style.literal(row.left) + std::string(width - row.left.size(), ' ') + "  " + row.right;
            text += "\n";
        }
        return text;
    };

    // The long form falls back to the short text when a command declares no long one.
    std::string about = long_form && !command.long_about.empty() ? command.long_about : command.about;
    std::string text = about + "\n\n" + style.heading("Usage:") + " " + style.literal(usage_line(nodes)) + "\n";
    text += section("Commands:", commands);
    text += section("Arguments:", arguments);
    text += section("Options:", options);
    return text;
}

Exit error_for(const std::vector<const Command*>& nodes, const std::string& message, bool colour) {
    Style style{colour};
    // The message may quote arguments as typed; their control characters are shown escaped, so
    // the only escape sequences printed are the colours of `style`.
    std::string text = style.error("error:") + " " + util::terminal::visible(message) + "\n\n" +
                       style.heading("Usage:") + " " + style.literal(usage_line(nodes)) +
                       "\n\nFor more information, try '--help'.\n";
    // Usage errors end with code 2 and leave the second field, where requested help and version
    // text goes, empty.
    return Exit{2, "", text};
}

// ---- the scan before the parse ----

struct Scan {
    std::vector<std::string> args;  // the arguments for the library, empty "=" values split off
    // Set by --help alone; -h leaves it false, and parse then prints the short description.
    bool long_help = false;
    // When set, parse returns it at once and the library never sees the arguments.
    std::optional<Exit> exit;
};

std::string missing_value(const Arg& arg) {
    // The short name is preferred when there is one, giving "-k <KIND>" and not "--kind <KIND>".
    std::string name = arg.short_name != 0 ? std::string("-") + arg.short_name : long_name(arg.id);
    return "a value is required for '" + name + " <" + value_name(arg) + ">' but none was supplied";
}

// Adds a tip showing the attached form, for example "--offset=-5" for the input "--offset -5".
std::string dash_value(const Arg& arg, const std::string& value) {
    return missing_value(arg) + "\n\n  tip: a value that begins with '-' must be attached: '" + long_name(arg.id) +
           "=" + shown(value) + "'";
}

// The refusal of a value attached to an on/off option.
std::string flag_value(const std::string& name, const std::string& value) {
    return "unexpected value '" + shown(value) + "' for '" + name +
           "' found; it is an on/off option and takes no value";
}

// Follows the arguments as the library will, to tell option values from subcommand words. `nodes`
// holds the command reached so far and decides which options and subcommands are known at each
// token. Accepted tokens are copied to result.args; the first fault, or a version request, fills
// result.exit and ends the scan.
Scan scan(const Program& program, const std::vector<std::string>& args, Colours colours) {
    Scan result;
    std::vector<const Command*> nodes{&program.root};
    if (args.empty()) {
        // No arguments at all counts as a usage error: the help goes to the error text, with code
        // 2.
        result.exit = Exit{2, "", help_for(program, nodes, false, colours.err)};
        return result;
    }
    auto version = [&] { return Exit{0, program.root.name + " " + program.version + "\n", ""}; };
    // Checks the separate value of a value-taking option at args[i]; true when it is acceptable.
    auto separate_value = [&](const Arg& arg, std::size_t i) -> bool {
        if (i + 1 >= args.size()) {
            result.exit = error_for(nodes, missing_value(arg), colours.err);
            return false;
        }
        const std::string& value = args[i + 1];
        // A lone "-" and an empty string pass as values. "-5" and also "--" are refused, so
        // neither can be swallowed as a value by mistake.
        if (value.size() > 1 && value.front() == '-') {
            result.exit = error_for(nodes, dash_value(arg, value), colours.err);
            return false;
        }
        return true;
    };

    std::size_t i = 0;
    bool stop = false;
    for (; i < args.size() && !stop; ++i) {
        const std::string& token = args[i];
        if (token == "--") {
            // Leaves without advancing i, so the copy loop at the end passes on "--" itself and
            // everything after it untouched.
            break;
        }
        if (token.starts_with("--")) {
            std::size_t equals = token.find('=');
            // Without "=", find returns npos and substr keeps the whole token as the name.
            std::string name = token.substr(0, equals);
            // Below the root, --version is not built in and is looked up like other options.
            bool builtin = name == "--help" || (name == "--version" && nodes.size() == 1);
            if (builtin && equals != std::string::npos) {
                result.exit = error_for(nodes, flag_value(name, token.substr(equals + 1)), colours.err);
                return result;
            }
            if (name == "--help") {
                result.long_help = true;
                result.args.push_back(token);
                // The break skips the loop's own increment, and the token is already copied;
                // without this step it would be passed on twice. The words after --help are not
                // checked, so a mistake among them cannot stop the scan before help is shown.
                ++i;
                break;
            }
            if (name == "--version" && nodes.size() == 1) {
                result.exit = version();
                return result;
            }
            const Arg* arg = find_long(program, *nodes.back(), name);
            if (arg != nullptr && !takes_value(*arg) && equals != std::string::npos) {
                // An on/off option is its presence alone; "--force=false" must not turn it on.
                result.exit = error_for(nodes, flag_value(long_name(arg->id), token.substr(equals + 1)), colours.err);
                return result;
            }
            // Flags need no more work here, and unknown names are left for the library to report.
            if (arg == nullptr || !takes_value(*arg)) {
                result.args.push_back(token);
                continue;
            }
            if (equals != std::string::npos) {
                // CLI11 reads "--name=" as a missing value; an empty value is given separately.
                if (equals + 1 == token.size()) {
                    result.args.push_back(name);
                    result.args.push_back("");
                } else {
                    result.args.push_back(token);
                }
                continue;
            }
            if (!separate_value(*arg, i)) {
                return result;
            }
            result.args.push_back(token);
            // Advancing past the value keeps the loop from reading it as a subcommand: in "--kind
            // add", the word "add" belongs to --kind.
            result.args.push_back(args[++i]);
            continue;
        }
        // A single "-" does not enter here and is treated as an ordinary word further down.
        if (token.size() > 1 && token.front() == '-') {
            result.args.push_back(token);
            // Walks a cluster of short options. With a flag a and a value option b, "-abX" passes
            // over a, and b takes "X" from the same token; in "-ab" the value is the next
            // argument.
            for (std::size_t k = 1; k < token.size(); ++k) {
                char c = token[k];
                if (c == 'h') {
                    // The break leaves only the inner loop; `stop` ends the outer one after its
                    // increment, so copying resumes at the next token.
                    stop = true;
                    break;
                }
                if (c == 'V' && nodes.size() == 1) {
                    result.exit = version();
                    return result;
                }
                const Arg* arg = find_short(program, c);
                if (arg == nullptr) {
                    break;  // unknown: the library reports it
                }
                if (!takes_value(*arg)) {
                    // For "-v=false" the "=" sits at k + 1, so the quoted value starts at k + 2.
                    if (k + 1 < token.size() && token[k + 1] == '=') {
                        result.exit =
                            error_for(nodes, flag_value(std::string("-") + c, token.substr(k + 2)), colours.err);
                        return result;
                    }
                    continue;
                }
                if (k + 1 == token.size()) {
                    if (!separate_value(*arg, i)) {
                        return result;
                    }
                    result.args.push_back(args[++i]);
                }
                break;  // the rest of the token, or the next argument, is the value
            }
            continue;
        }
        result.args.push_back(token);
        const Command& command = *nodes.back();
        // A command without subcommands takes the word as a positional, already copied above.
        if (command.subcommands.empty()) {
            continue;
        }
        if (token == "help") {
            ++i;
            break;  // the `help` subcommand takes the remaining words as they are
        }
        const Command* sub = find_subcommand(command, token);
        if (sub == nullptr) {
            result.exit = error_for(nodes, "unrecognized subcommand '" + shown(token) + "'", colours.err);
            return result;
        }
        nodes.push_back(sub);
        // A group named as the last word gets its own help with code 2. If options follow it and
        // no subcommand does, parse reports the missing subcommand instead.
        if (i + 1 == args.size() && !sub->subcommands.empty()) {
            result.exit = Exit{2, "", help_for(program, nodes, false, colours.err)};
            return result;
        }
    }
    // Copies what the loop did not reach: the arguments from "--" on, or those after a help
    // request. When the scan ran to the end there is nothing left.
    for (; i < args.size(); ++i) {
        result.args.push_back(args[i]);
    }
    return result;
}

// ---- building and running the library parser ----

void declare(CLI::App& app, const Program& program, const Command& command, bool is_root) {
    if (!command.subcommands.empty()) {
        // At most one subcommand per level, which chosen_apps relies on. The minimum is zero so
        // that a missing one reaches parse, which words that error itself.
        app.require_subcommand(0, 1);
    }
    for (const Arg& arg : command.args) {
        if (arg.kind == ArgKind::Flag) {
            app.add_flag(library_name(arg));
        } else {
            // Each use takes exactly one value, and take_all keeps the values of repeated uses.
            // Repetition therefore reaches collect, which knows the kinds that allow it.
            app.add_option(library_name(arg))->expected(1)->take_all();
        }
    }
    // Globals are declared again at every level, so they are accepted before or after a subcommand
    // word; collect_globals brings the uses together.
    for (const Arg& arg : program.globals) {
        if (arg.kind == ArgKind::Flag) {
            app.add_flag(library_name(arg));
        } else {
            app.add_option(library_name(arg))->expected(1)->take_all();
        }
    }
    if (is_root) {
        app.add_flag("-V,--version");
    }
    for (const Command& sub : command.subcommands) {
        CLI::App* child = app.add_subcommand(sub.name, sub.about);
        declare(*child, program, sub, false);
    }
    if (!command.subcommands.empty()) {
        CLI::App* help = app.add_subcommand("help", std::string(kHelpAbout));
        // The library stops interpreting after "help" and keeps the remaining words, which parse
        // then resolves as command names.
        help->prefix_command();
    }
}

// The chosen subcommand apps from the root down, as far as the library got.
std::vector<CLI::App*> chosen_apps(CLI::App& root) {
    std::vector<CLI::App*> apps{&root};
    while (true) {
        // Called without a filter, this returns the subcommands that were parsed, not all those
        // declared.
        auto subs = apps.back()->get_subcommands();
        if (subs.empty()) {
            break;
        }
        apps.push_back(subs.front());
    }
    return apps;
}

// The declared commands matching the chosen apps; the `help` subcommand has none.
std::vector<const Command*> chosen_nodes(const Program& program, const std::vector<CLI::App*>& apps) {
    // Entry i of the result matches entry i of `apps`, and parse indexes both lists with the same
    // number. After a `help` subcommand this list is one shorter.
    std::vector<const Command*> nodes{&program.root};
    for (std::size_t i = 1; i < apps.size(); ++i) {
        const Command* next = find_subcommand(*nodes.back(), apps[i]->get_name());
        if (next == nullptr) {
            break;
        }
        nodes.push_back(next);
    }
    return nodes;
}

std::string library_message(const CLI::ParseError& error, const std::vector<CLI::App*>& apps) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // Starts at the deepest command and asks each app only for its own leftovers, so the
        // message names the first unexpected argument at the innermost level that has one.
        for (auto it = apps.rbegin(); it != apps.rend(); ++it) {
            auto extra = (*it)->remaining(false);
            if (!extra.empty()) {
                return "unexpected argument '" + shown(extra.front()) + "' found";
            }
        }
    }
    std::string message = error.what();
    if (!message.empty()) {
        // Library messages are put in lower case at the start to match the ones written here,
        // since they follow "error:".
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return message;
}

// Checks one value of an argument; returns the message of the refusal, if any.
std::optional<std::string> refuse(const Arg& arg, const std::string& value) {
    auto invalid = [&](const std::string& reason) {
        return "invalid value '" + shown(value) + "' for '" + display_name(arg) + "'" + reason;
    };
    // Paths are handled ahead of the UTF-8 check, so a file name with other bytes is accepted;
    // only an empty one is refused.
    if (arg.kind == ArgKind::Path) {
        if (value.empty()) {
            return "a value is required for '" + display_name(arg) + "' but none was supplied";
        }
        return std::nullopt;
    }
    if (arg.kind == ArgKind::Flag) {
        return std::nullopt;
    }
    if (!utf8::is_valid(value)) {
        return "invalid UTF-8 was detected in the value of '" + display_name(arg) + "'";
    }
    std::string_view digits = value;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Serves only to choose the wording after a failed parse: digits with at most one sign mean
    // the number was out of range, anything else that it was no number.
    bool all_digits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    switch (arg.kind) {
        case ArgKind::Unsigned:
            if (!util::num::parse_unsigned(value)) {
                // all_digits implies a non-empty value, so front() is reached only when there is a
                // character. "-5" consists of digits too, but its sign is the fault, so it is not
                // called too large.
                bool too_large = all_digits && value.front() != '-';
                return invalid(too_large ? ": number too large to fit in 64 bits" : ": not an unsigned decimal number");
            }
            break;
        case ArgKind::Signed:
            if (!util::num::parse_signed(value)) {
                return invalid(all_digits ? ": number out of range for 64 bits" : ": not a decimal number");
            }
            break;
        case ArgKind::Choice:
            // Choices match exactly, including upper and lower case.
            if (std::find(arg.choices.begin(), arg.choices.end(), value) == arg.choices.end()) {
                std::string list;
                for (std::size_t i = 0; i < arg.choices.size(); ++i) {
                    list += (i == 0 ? "" : ", ") + arg.choices[i];
                }
                return invalid("\n  [possible values: " + list + "]");
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Collects the values of one argument from the library's option; returns a refusal message on error.
std::optional<std::string> collect(const Arg& arg, const CLI::Option& option, Level& level) {
    std::size_t count = arg.kind == ArgKind::Flag ? option.count() : option.results().size();
    bool repeatable = arg.kind == ArgKind::List || arg.kind == ArgKind::Repeated;
    if (count > 1 && !repeatable) {
        return "the argument '" + display_name(arg) + "' cannot be used multiple times";
    }
    // Without a default no entry is stored, and parse recognises a missing required argument by
    // that.
    if (count == 0) {
        if (arg.default_value) {
            level.values[arg.id] = {*arg.default_value};
        }
        return std::nullopt;
    }
    if (arg.kind == ArgKind::Flag) {
        level.values[arg.id] = {"true"};
        return std::nullopt;
    }
    std::vector<std::string> values;
    for (const std::string& value : option.results()) {
        if (auto message = refuse(arg, value)) {
            return message;
        }
        if (arg.kind != ArgKind::List) {
            values.push_back(value);
            continue;
        }
        std::size_t start = 0;
        while (true) {
            std::size_t comma = value.find(',', start);
            // For the last piece comma is npos, and substr cuts the oversized length at the end of
            // the text. "a,b" gives "a" from 0 and "b" from 2; "a,,b" keeps an empty middle piece,
            // and an empty value gives one empty piece.
            values.push_back(value.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    level.values[arg.id] = std::move(values);
    return std::nullopt;
}

// Merges the global options of every chosen level into the root level.
std::optional<std::string> collect_globals(const Program& program, const std::vector<CLI::App*>& apps, Level& root) {
    for (const Arg& arg : program.globals) {
        const CLI::Option* given = nullptr;
        for (CLI::App* app : apps) {
            const CLI::Option* option = app->get_option_no_throw(long_name(arg.id));
            if (option == nullptr || option->count() == 0) {
                continue;
            }
            std::size_t count = arg.kind == ArgKind::Flag ? option->count() : option->results().size();
            // A second level that carries the option counts as a repeat, so "--x sub --x" is
            // refused just as "--x --x" is.
            if (given != nullptr || count > 1) {
                return "the argument '" + display_name(arg) + "' cannot be used multiple times";
            }
            given = option;
        }
        if (given == nullptr) {
            if (arg.default_value) {
                root.values[arg.id] = {*arg.default_value};
            }
            continue;
        }
        // The values go into the root level wherever the option stood, so callers look for globals
        // in one place.
        if (auto message = collect(arg, *given, root)) {
            return message;
        }
    }
    return std::nullopt;
}

}  // namespace

// Turns an id into its option name: "dry_run" becomes "--dry-run". The values in a Level stay
// keyed by the id with its underscore.
std::string long_name(const std::string& id) {
    std::string name = "--" + id;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// Gives a caller outside the parser an error in the same form. If a word of `path` names no
// command, the usage of the last one that did is shown.
Exit usage_error(const Program& program, const std::vector<std::string>& path, const std::string& message,
                 bool colour) {
    return error_for(resolve(program, path), message, colour);
}

// Returns Matches only when every check has passed, and otherwise an Exit; it prints nothing
// itself. Globals are checked before the arguments of the subcommands, so their faults are
// reported first.
std::variant<Matches, Exit> parse(const Program& program, const std::vector<std::string>& args, Colours colours) {
    Scan scanned = scan(program, args, colours);
    if (scanned.exit) {
        return *scanned.exit;
    }

    CLI::App app{program.root.about, program.root.name};
    declare(app, program, program.root, true);
    // The vector overload of CLI11's parse takes its arguments last first and consumes them from
    // the back.
    std::vector<std::string> reversed(scanned.args.rbegin(), scanned.args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        auto nodes = chosen_nodes(program, chosen_apps(app));
        return Exit{0, help_for(program, nodes, scanned.long_help, colours.out), ""};
    } catch (const CLI::ParseError& error) {
        // The apps chosen before the failure are still known, so the usage shown belongs to the
        // command in which parsing stopped.
        auto apps = chosen_apps(app);
        return error_for(chosen_nodes(program, apps), library_message(error, apps), colours.err);
    }

    auto apps = chosen_apps(app);
    auto nodes = chosen_nodes(program, apps);

    // The `help` subcommand: the words after it name the command whose help is wanted.
    if (apps.size() > nodes.size() && apps[nodes.size()]->get_name() == "help") {
        // Each word goes one command deeper, so "help group add" ends at the same node as "group
        // add" would.
        for (const std::string& word : apps[nodes.size()]->remaining()) {
            const Command* next = find_subcommand(*nodes.back(), word);
            if (next == nullptr) {
                return error_for(nodes, "unrecognized subcommand '" + shown(word) + "'", colours.err);
            }
            nodes.push_back(next);
        }
        return Exit{0, help_for(program, nodes, true, colours.out), ""};
    }
    // Reached when a group is followed by options alone, or when only global options were given;
    // scan has already dealt with a group as the last word.
    if (!nodes.back()->subcommands.empty()) {
        return error_for(nodes, "'" + full_name(nodes) + "' requires a subcommand but one was not provided",
                         colours.err);
    }

    Matches matches;
    // The root level always comes first and receives the globals; the levels of the chosen
    // subcommands follow in order.
    matches.levels.push_back(Level{program.root.name, {}});
    if (auto message = collect_globals(program, apps, matches.levels.front())) {
        return error_for(nodes, *message, colours.err);
    }
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        Level level{nodes[i]->name, {}};
        std::vector<std::string> missing;
        for (const Arg& arg : nodes[i]->args) {
            const CLI::Option* option = apps[i]->get_option_no_throw(library_name(arg));
            if (option == nullptr) {
                continue;
            }
            // Cuts the path at the current level, so a bad value is reported with the usage of the
            // command that declares the argument, not of a deeper one.
            std::vector<const Command*> here(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            if (auto message = collect(arg, *option, level)) {
                return error_for(here, *message, colours.err);
            }
            // The test comes after collect, so a default satisfies a required argument.
            if (arg.required && !level.values.contains(arg.id)) {
                missing.push_back(display_name(arg));
            }
        }
        // Missing arguments are gathered first, so that one message lists all of this level's at
        // once.
        if (!missing.empty()) {
            std::string message = "the following required arguments were not provided:";
            for (const std::string& name : missing) {
                message += "\n  " + name;
            }
            return error_for(nodes, message, colours.err);
        }
        matches.levels.push_back(std::move(level));
    }
    return matches;
}

}  // namespace quillbrook::platform::cli
