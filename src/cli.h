// The parsed command line: the root record `Cli` (course directory, quiet flag, command) and the
// argument record of every command, filled once at start-up and read-only afterwards. Values are
// kept as typed: dates, ids, LEVEL=COUNT pieces and document names stay text for the handlers to
// judge; only numbers and value lists are converted here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cli/parser.h"

namespace quillbrook::cli {

// ---- value lists ----

// Assessment kind, written exam, quiz, homework, practice, final.
enum class Kind { Exam, Quiz, Homework, Practice, Final };
// Where an assessment is given: paper, canvas, other.
enum class Platform { Paper, Canvas, Other };
// Lint severity, ordered low < medium < high.
enum class Severity { Low, Medium, High };
// IRT model on the command line: rasch, two-pl, three-pl.
enum class IrtModel { Rasch, TwoPl, ThreePl };
// Response store format: parquet, csv.
enum class StoreFormat { Parquet, Csv };

// The command-line names of the values, in list order.
std::string_view name(Kind value);
std::string_view name(Platform value);
std::string_view name(Severity value);
std::string_view name(IrtModel value);
std::string_view name(StoreFormat value);

// ---- course commands ----

struct InitArgs {
    std::string code;
    std::string title;
    std::string term;
    bool with_examples = false;
};

struct LintArgs {
    bool list_rules = false;
    std::vector<std::string> only;
    std::vector<std::string> ignore;
    Severity min_severity = Severity::Low;
    bool no_fail = false;
};

struct CatalogArgs {
    bool coverage = false;
    bool topics = false;
};

struct BankCommand {
    struct New {
        std::string id;
        std::optional<std::string> title;
    };
    struct List {};
    std::variant<New, List> value;
};

struct AssessmentCommand {
    struct New {
        std::string id;
        std::optional<std::string> title;
        Kind kind = Kind::Exam;
    };
    struct List {};
    struct Show {
        std::string id;
    };
    std::variant<New, List, Show> value;
};

struct AssembleArgs {
    std::string id;
    std::optional<std::string> title;
    Kind kind = Kind::Exam;
    std::optional<std::string> date;
    Platform platform = Platform::Paper;
    std::vector<std::string> levels;
    std::vector<std::string> bonus;
    std::vector<std::string> require;
    std::vector<std::string> lectures;
    std::vector<std::string> topics;
    std::vector<std::string> banks;
    std::optional<std::uint64_t> max_per_bank;
    std::int64_t cooldown = 180;
    std::uint64_t seed = 0;
    std::uint64_t forms = 1;
    bool dry_run = false;
    bool force = false;
};

struct UsageCommand {
    struct History {
        std::optional<std::string> item;
    };
    struct Unused {};
    std::variant<History, Unused> value;
};

// ---- export and template ----

struct ExportCommand {
    struct Qti {
        std::string id;
        std::string form = "A";
        std::optional<std::filesystem::path> out;
        bool no_feedback = false;
    };
    struct Typst {
        std::string id;
        std::string form = "A";  // one value; "all" names every form of the record
        std::optional<std::filesystem::path> out;
        std::vector<std::string> variant;  // repeated, never split at commas
        std::optional<std::filesystem::path> template_;  // --template
        bool json = false;
        bool dry_run = false;
    };
    struct Md {
        std::string id;
        bool with_key = false;
        std::optional<std::filesystem::path> out;
    };
    std::variant<Qti, Typst, Md> value;
};

struct TemplateCommand {
    struct List {
        std::optional<std::string> assessment;
    };
    struct Dump {
        std::vector<std::string> variant;  // repeated, never split at commas
        std::optional<std::filesystem::path> out;
        bool force = false;
        bool to_stdout = false;  // --stdout
    };
    struct Config {
        std::optional<std::string> resolved;
        std::optional<std::filesystem::path> out;
        bool force = false;
    };
    std::variant<List, Dump, Config> value;
};

// ---- ingest, analysis and reports ----

struct IngestCommon {
    std::string assessment;
    std::optional<std::string> date;
    std::optional<std::string> form;
    bool pseudonymize = false;
    std::optional<std::filesystem::path> salt_file;
    std::optional<StoreFormat> format;  // absent means Parquet
    bool dry_run = false;
};

struct IngestCommand {
    struct Gradescope {
        std::filesystem::path dir;
        IngestCommon common;
    };
    struct Canvas {
        std::filesystem::path file;
        IngestCommon common;
    };
    std::variant<Gradescope, Canvas> value;
};

struct AnalyzeCommand {
    struct Items {
        std::string id;
        bool pooled = false;
    };
    struct Irt {
        std::string id;
        IrtModel model = IrtModel::TwoPl;
        bool no_priors = false;
    };
    struct Students {
        std::string id;
    };
    std::variant<Items, Irt, Students> value;
};

struct CalibrateArgs {
    bool apply = false;
    bool no_irt = false;
    bool include_practice = false;
    std::uint64_t min_n = 10;
};

struct ReportCommand {
    struct Students {
        std::string id;
        bool html = false;
        std::optional<std::filesystem::path> out;
        bool ability = false;
        bool no_comparison = false;
    };
    struct Cohort {
        std::string id;
        bool html = false;
        std::optional<std::filesystem::path> out;
    };
    std::variant<Students, Cohort> value;
};

// ---- the root ----

// One of the sixteen top-level commands with its argument record, in declaration order (which is
// also the order of the help's command list and of dispatch).
struct Command {
    struct Schema {};
    struct Validate {};
    struct Data {};
    std::variant<InitArgs, Schema, Validate, LintArgs, CatalogArgs, BankCommand, AssessmentCommand, AssembleArgs,
                 UsageCommand, ExportCommand, TemplateCommand, IngestCommand, AnalyzeCommand, CalibrateArgs,
                 ReportCommand, Data>
        value;
};

// The command word of a command: "init", "schema", ... "data".
std::string_view word(const Command& command);

struct Cli {
    std::filesystem::path course = ".";  // -C/--course, exactly as typed
    bool quiet = false;                  // -q/--quiet
    Command command;
};

// ---- parsing ----

// The whole command tree as data, for parsing and help.
const platform::cli::Program& program();

// What the parse of a command line came to: the record, or the end of the run (help, version or a
// usage error) with its texts and exit status.
using Outcome = std::variant<Cli, platform::cli::Exit>;

// The parsing core: the arguments after the program name, and whether each stream gets colour.
Outcome parse_args(const std::vector<std::string>& args, platform::cli::Colours colours);

// Parses the process arguments; on help, version or a malformed line it prints and ends the process
// (status 0 or 2) instead of returning.
Cli parse(int argc, char** argv);

}  // namespace quillbrook::cli
