// How a row of the table of commands (cli.cc) is written: a command's options are declared together
// with the field of its record that each one fills, so that one declaration gives the parser its
// argument and the record its value. A row is either a command with options of its own or a group
// of subcommands; it knows its word, its help, how to read its record from a parse and its handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli.h"
#include "error.h"
#include "platform/cli/parser.h"

namespace quillbrook::cli::table {

using platform::cli::Arg;
using platform::cli::ArgKind;
using platform::cli::Level;

// What a handler returns (commands::CommandResult).
using HandlerResult = Result<bool>;

// ---- declaring an argument ----

Arg flag(std::string id, std::string help);
Arg option(std::string id, ArgKind kind, std::string help, std::optional<std::string> default_value = {});
Arg required(std::string id, std::string help);
Arg positional(std::string id, ArgKind kind, std::string help, bool is_required = true);
Arg global(std::string id, char short_name, ArgKind kind, std::string help,
           std::optional<std::string> default_value = {});
// An option whose value is one of `names` (an enumeration's names in declaration order).
template <std::size_t N>
Arg choice(std::string id, const std::array<std::string_view, N>& names, std::string help,
           std::optional<std::string> default_value) {
    Arg arg = option(std::move(id), ArgKind::Choice, std::move(help), std::move(default_value));
    arg.choices.assign(names.begin(), names.end());
    return arg;
}
// The argument with the value name its help shows instead of the id in capitals.
Arg named(Arg arg, std::string value_name);

// ---- reading a value of a parse into a field, by the field's type ----

// Whether the level holds a value for `id` (a flag that was given, an option with a value).
bool read_flag(const Level& level, std::string_view id);
// The value of `id` as a path; a missing one gives the parser's usage error.
Result<std::filesystem::path> read_path(const Level& level, std::string_view id);

// Text and numbers that are missing, and numbers or choices that do not read, give the usage
// errors the parser itself would give.

Status read(std::string& field, const Level& level, const Arg& arg);
Status read(std::optional<std::string>& field, const Level& level, const Arg& arg);
Status read(std::filesystem::path& field, const Level& level, const Arg& arg);
Status read(std::optional<std::filesystem::path>& field, const Level& level, const Arg& arg);
Status read(bool& field, const Level& level, const Arg& arg);
Status read(std::vector<std::string>& field, const Level& level, const Arg& arg);
Status read(std::uint64_t& field, const Level& level, const Arg& arg);
Status read(std::optional<std::uint64_t>& field, const Level& level, const Arg& arg);
Status read(std::int64_t& field, const Level& level, const Arg& arg);
// An enumeration: the value's position among the argument's choices.
Result<std::size_t> read_choice(const Level& level, const Arg& arg);
template <class E>
requires std::is_enum_v<E> Status read(E& field, const Level& level, const Arg& arg) {
    QB_TRY_ASSIGN(index, read_choice(level, arg));
    field = static_cast<E>(index);
    return {};
}
template <class E>
requires std::is_enum_v<E> Status read(std::optional<E>& field, const Level& level, const Arg& arg) {
    field.reset();
    if (!read_flag(level, arg.id)) {
        return {};
    }
    QB_TRY_ASSIGN(index, read_choice(level, arg));
    field = static_cast<E>(index);
    return {};
}

// The chosen subcommand level at `depth` (1: the command, 2: a group's subcommand), or the usage
// error for a missing one.
Result<const Level*> subcommand(const std::vector<Level>& levels, std::size_t depth);
// The usage error for a command word that names no command.
Error unrecognized(const Level& level);

// ---- a command's options, bound to its record R ----

template <class R>
struct Option {
    Arg arg;
    Status (*fill)(R& record, const Level& level, const Arg& arg) = nullptr;
};

// The record type of a field pointer, and the field's own type.
template <class M>
struct FieldOf;
template <class R, class T>
struct FieldOf<T R::*> {
    using Record = R;
    using Type = T;
};

// The option `declared` filling the record field `Field` (such as &LintArgs::only).
template <auto Field>
Option<typename FieldOf<decltype(Field)>::Record> field(Arg declared) {
    using R = typename FieldOf<decltype(Field)>::Record;
    return {std::move(declared),
            [](R& record, const Level& level, const Arg& arg) { return read(record.*Field, level, arg); }};
}
// The option filling `Field` of the record's part `Part`, for options shared by several records
// (such as &IngestGradescope::common then &IngestCommon::date).
template <auto Part, auto Field>
Option<typename FieldOf<decltype(Part)>::Record> field(Arg declared) {
    using R = typename FieldOf<decltype(Part)>::Record;
    return {std::move(declared),
            [](R& record, const Level& level, const Arg& arg) { return read(record.*Part.*Field, level, arg); }};
}

// A command with options of its own: its declaration for the parser, the reading of its record R
// and, unless its group has one handler for all, its handler (taking the record, or not).
template <class R>
struct Leaf {
    using Record = R;

    platform::cli::Command declared;
    std::vector<Option<R>> options;
    HandlerResult (*handler)(const Cli&, const R&) = nullptr;
    HandlerResult (*bare_handler)(const Cli&) = nullptr;

    Status fill(R& record, const Level& level) const {
        for (const auto& option : options) {
            QB_TRY(option.fill(record, level, option.arg));
        }
        return {};
    }
    HandlerResult call(const Cli& cli, const R& record) const {
        return handler != nullptr ? handler(cli, record) : bare_handler(cli);
    }
};

// The position of R among the alternatives of the variant V (Command's by default).
template <class R, class V = decltype(Command::value), std::size_t I = 0>
constexpr std::size_t alternative() {
    static_assert(I < std::variant_size_v<V>, "the record is no alternative of the variant");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, R>) {
        return I;
    } else {
        return alternative<R, V, I + 1>();
    }
}

// One row of the table of commands.
struct Row {
    platform::cli::Command declared;  // word, help, arguments and subcommands, for parsing and help
    std::size_t alternative = 0;      // which alternative of Command the row's record is
    // The record from a successful parse (levels[1] is this command's level).
    std::function<Result<Command>(const std::vector<Level>&)> read;
    // Calls the handler with the record held in cli.command.
    std::function<HandlerResult(const Cli&)> run;
};

template <class R>
platform::cli::Command declaration(std::string name, std::string about, const std::vector<Option<R>>& options) {
    platform::cli::Command declared;
    declared.name = std::move(name);
    declared.about = std::move(about);
    for (const auto& option : options) {
        declared.args.push_back(option.arg);
    }
    return declared;
}

// A subcommand of a group, or the leaf of a top-level command; R is deduced from the handler.
template <class R>
Leaf<R> sub(std::string name, std::string about, HandlerResult (*handler)(const Cli&, const R&),
            std::vector<Option<R>> options) {
    auto declared = declaration(std::move(name), std::move(about), options);
    return Leaf<R>{std::move(declared), std::move(options), handler, nullptr};
}
// A subcommand without options.
template <class R>
Leaf<R> sub(std::string name, std::string about, HandlerResult (*handler)(const Cli&)) {
    return Leaf<R>{declaration<R>(std::move(name), std::move(about), {}), {}, nullptr, handler};
}
// A subcommand whose group has one handler for all its subcommands.
template <class R>
Leaf<R> sub(std::string name, std::string about, std::vector<Option<R>> options) {
    auto declared = declaration(std::move(name), std::move(about), options);
    return Leaf<R>{std::move(declared), std::move(options), nullptr, nullptr};
}

// The leaf with the long description that --help shows.
template <class R>
Leaf<R> described(Leaf<R> leaf, std::string long_about) {
    leaf.declared.long_about = std::move(long_about);
    return leaf;
}

// A top-level command with its own options.
template <class R>
Row command(std::string word, std::string about, HandlerResult (*handler)(const Cli&, const R&),
            std::vector<Option<R>> options) {
    auto leaf = std::make_shared<const Leaf<R>>(sub(std::move(word), std::move(about), handler, std::move(options)));
    Row row;
    row.declared = leaf->declared;
    row.alternative = alternative<R>();
    row.read = [leaf](const std::vector<Level>& levels) -> Result<Command> {
        Command out{R{}};
        QB_TRY(leaf->fill(std::get<R>(out.value), levels[1]));
        return out;
    };
    row.run = [handler](const Cli& cli) { return handler(cli, std::get<R>(cli.command.value)); };
    return row;
}
// A top-level command without options or record fields (R is its empty record).
template <class R>
Row command(std::string word, std::string about, HandlerResult (*handler)(const Cli&)) {
    Row row;
    row.declared = declaration<R>(std::move(word), std::move(about), {});
    row.alternative = alternative<R>();
    row.read = [](const std::vector<Level>&) -> Result<Command> { return Command{R{}}; };
    row.run = [handler](const Cli& cli) { return handler(cli); };
    return row;
}

// One subcommand's part of reading and running a group: whether `leaf` is the chosen one, and if
// so its record (or the failure) and its result.
template <class G, class L>
bool read_sub(const L& leaf, const Level& chosen, Command& out, Status& status) {
    if (leaf.declared.name != chosen.name) {
        return false;
    }
    typename L::Record record;
    status = leaf.fill(record, chosen);
    out.value = G{std::move(record)};
    return true;
}
template <class G, class L>
bool run_sub(const L& leaf, const Cli& cli, const G& group, HandlerResult& result) {
    const auto* record = std::get_if<typename L::Record>(&group.value);
    if (record == nullptr) {
        return false;
    }
    result = leaf.call(cli, *record);
    return true;
}

// A group G (a record holding a variant of its subcommands' records): the subcommand chosen by
// the parse fills the group's record; `handler` runs the group, or each subcommand's own handler
// runs when the group has none.
template <class G, class... R>
Row group(std::string word, std::string about, HandlerResult (*handler)(const Cli&, const G&), Leaf<R>... subs) {
    Row row;
    row.declared.name = std::move(word);
    row.declared.about = std::move(about);
    (row.declared.subcommands.push_back(subs.declared), ...);
    row.alternative = alternative<G>();
    auto leaves = std::make_shared<const std::tuple<Leaf<R>...>>(std::move(subs)...);
    row.read = [leaves](const std::vector<Level>& levels) -> Result<Command> {
        QB_TRY_ASSIGN(chosen, subcommand(levels, 2));
        Command out;
        Status status;
        bool found =
            std::apply([&](const auto&... leaf) { return (read_sub<G>(leaf, *chosen, out, status) || ...); }, *leaves);
        if (!found) {
            return fail(unrecognized(*chosen));
        }
        QB_TRY(status);
        return out;
    };
    if (handler != nullptr) {
        row.run = [handler](const Cli& cli) { return handler(cli, std::get<G>(cli.command.value)); };
    } else {
        row.run = [leaves](const Cli& cli) {
            const G& chosen = std::get<G>(cli.command.value);
            HandlerResult result = false;  // every alternative of the group has its subcommand
            std::apply([&](const auto&... leaf) { (run_sub(leaf, cli, chosen, result) || ...); }, *leaves);
            return result;
        };
    }
    return row;
}
// A group whose subcommands each have their own handler.
template <class G, class... R>
Row group(std::string word, std::string about, Leaf<R>... subs) {
    return group<G>(std::move(word), std::move(about), static_cast<HandlerResult (*)(const Cli&, const G&)>(nullptr),
                    std::move(subs)...);
}

}  // namespace quillbrook::cli::table
