// Declaring the arguments of the table of commands and reading their values from a parse.
#include "cli_table.h"

#include "util/num.h"

namespace quillbrook::cli::table {

namespace {

// Sets only what every argument has; the other members keep Arg's own defaults, and each declaring
// function below changes just the ones it needs.
Arg make(std::string id, ArgKind kind, std::string help) {
    Arg arg;
    arg.id = std::move(id);
    arg.kind = kind;
    arg.help = std::move(help);
    return arg;
}

Error missing(std::string_view id) {
    return Error::usage("the following required argument was not provided: " + std::string(id));
}

// The message shows the option through long_name, while missing() prints the bare id.
Error invalid_value(std::string_view id, const std::string& value) {
    return Error::usage("invalid value '" + value + "' for '" + platform::cli::long_name(std::string(id)) + "'");
}

// Returns null both for an id that is absent and for one with an empty list, so a caller that gets
// a pointer may call front() unchecked. The pointer refers into `level` and is good only while
// that level lives unchanged.
const std::vector<std::string>* values(const Level& level, std::string_view id) {
    auto it = level.values.find(std::string(id));
    return it == level.values.end() || it->second.empty() ? nullptr : &it->second;
}

Result<std::string> text(const Level& level, std::string_view id) {
    const auto* found = values(level, id);
    if (found == nullptr) {
        return fail(missing(id));
    }
    // Only the first value counts for a single-valued field; the vector overload of read is the
    // one that takes them all.
    return found->front();
}

}  // namespace

Arg flag(std::string id, std::string help) {
    return make(std::move(id), ArgKind::Flag, std::move(help));
}

Arg option(std::string id, ArgKind kind, std::string help, std::optional<std::string> default_value) {
    Arg arg = make(std::move(id), kind, std::move(help));
    arg.default_value = std::move(default_value);
    return arg;
}

Arg required(std::string id, std::string help) {
    Arg arg = make(std::move(id), ArgKind::Text, std::move(help));
    arg.required = true;
    return arg;
}

// An optional positional belongs with a std::optional or vector field, since the plain text, path
// and number readers fail on a missing value.
Arg positional(std::string id, ArgKind kind, std::string help, bool is_required) {
    Arg arg = make(std::move(id), kind, std::move(help));
    arg.positional = true;
    arg.required = is_required;
    return arg;
}

Arg global(std::string id, char short_name, ArgKind kind, std::string help, std::optional<std::string> default_value) {
    Arg arg = option(std::move(id), kind, std::move(help), std::move(default_value));
    arg.short_name = short_name;
    return arg;
}

Arg named(Arg arg, std::string value_name) {
    arg.value_name = std::move(value_name);
    return arg;
}

bool read_flag(const Level& level, std::string_view id) {
    // Presence alone decides; the stored text is not looked at.
    return values(level, id) != nullptr;
}

Result<std::filesystem::path> read_path(const Level& level, std::string_view id) {
    QB_TRY_ASSIGN(value, text(level, id));
    return std::filesystem::path(value);
}

Status read(std::string& field, const Level& level, const Arg& arg) {
    // A missing value returns here before the field is touched, and Leaf::fill stops at that
    // error. The record's own initialiser is therefore no fallback.
    QB_TRY_ASSIGN(value, text(level, arg.id));
    field = std::move(value);
    return {};
}

Status read(std::optional<std::string>& field, const Level& level, const Arg& arg) {
    // Cleared first, so an absent option ends as nullopt whatever the record held before.
    field.reset();
    if (const auto* found = values(level, arg.id)) {
        field = found->front();
    }
    return {};
}

Status read(std::filesystem::path& field, const Level& level, const Arg& arg) {
    QB_TRY_ASSIGN(value, read_path(level, arg.id));
    field = std::move(value);
    return {};
}

Status read(std::optional<std::filesystem::path>& field, const Level& level, const Arg& arg) {
    field.reset();
    if (const auto* found = values(level, arg.id)) {
        field = std::filesystem::path(found->front());
    }
    return {};
}

Status read(bool& field, const Level& level, const Arg& arg) {
    field = read_flag(level, arg.id);
    return {};
}

Status read(std::vector<std::string>& field, const Level& level, const Arg& arg) {
    auto it = level.values.find(arg.id);
    // Absent and empty both give an empty list, so there is no failure; otherwise the values
    // replace the field in their stored order.
    field = it == level.values.end() ? std::vector<std::string>{} : it->second;
    return {};
}

Status read(std::uint64_t& field, const Level& level, const Arg& arg) {
    QB_TRY_ASSIGN(value, text(level, arg.id));
    auto number = util::num::parse_unsigned(value);
    if (!number) {
        return fail(invalid_value(arg.id, value));
    }
    field = *number;
    return {};
}

Status read(std::optional<std::uint64_t>& field, const Level& level, const Arg& arg) {
    field.reset();
    // Absence has to be settled first, because the plain number overload called below reports it
    // as an error.
    if (!read_flag(level, arg.id)) {
        return {};
    }
    // Read into a local so that a malformed number leaves the field empty.
    std::uint64_t number = 0;
    QB_TRY(read(number, level, arg));
    field = number;
    return {};
}

Status read(std::int64_t& field, const Level& level, const Arg& arg) {
    QB_TRY_ASSIGN(value, text(level, arg.id));
    auto number = util::num::parse_signed(value);
    if (!number) {
        return fail(invalid_value(arg.id, value));
    }
    field = *number;
    return {};
}

// The enum overloads of read cast this index straight to the enumeration, so the choices must
// follow the enumerators' order, counted from 0 without gaps. With choices parquet, csv the value
// csv gives 1, which is StoreFormat::Csv. The match is exact, including case.
Result<std::size_t> read_choice(const Level& level, const Arg& arg) {
    QB_TRY_ASSIGN(value, text(level, arg.id));
    for (std::size_t i = 0; i < arg.choices.size(); ++i) {
        if (arg.choices[i] == value) {
            return i;
        }
    }
    return fail(invalid_value(arg.id, value));
}

Result<const Level*> subcommand(const std::vector<Level>& levels, std::size_t depth) {
    // Depth is an index, so a group asking for depth 2 needs three levels; with two, the command
    // word came without a subcommand.
    if (levels.size() <= depth) {
        return fail(Error::usage("a subcommand is required but one was not provided"));
    }
    // Points into the caller's vector, which must outlive the result.
    return &levels[depth];
}

// A group's read ends here when none of its leaves has the chosen level's name.
Error unrecognized(const Level& level) {
    return Error::usage("the subcommand '" + level.name + "' wasn't recognized");
}

}  // namespace quillbrook::cli::table
