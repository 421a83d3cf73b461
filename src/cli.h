// The parsed command line: the root record `Cli` (course directory, quiet flag, command) and the
// argument record of every command, filled once at start-up and read-only afterwards. The table of
// commands in cli.cc declares each command's options, reads its record and names its handler. Values are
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

#include "authoring/severity.h"
#include "error.h"
#include "model/assessment_kind.h"
#include "model/irt_model.h"
#include "platform/cli/parser.h"
#include "util/date.h"

namespace quillbrook::cli {

// ---- value lists ----

// Assessment kind and platform are the record's own vocabularies (exam, quiz, homework, practice,
// final; paper, canvas, other); model::assessment::name gives their names.
using Kind = model::assessment::Kind;
using Platform = model::assessment::Platform;
// Lint severity, ordered low < medium < high; on the command line low, medium, high.
using Severity = authoring::lint::Severity;
// IRT model; on the command line rasch, two-pl, three-pl.
using IrtModel = model::item::IrtModel;
// Response store format: parquet, csv.
enum class StoreFormat { Parquet, Csv };

// ---- course commands ----
// The variants of a command group are declared at namespace level (BankNew, ...) and named inside
// the group (BankCommand::New, ...), which keeps every record default-constructible.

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

struct BankNew {
    std::string id;
    std::optional<std::string> title;
};
struct BankList {};

struct BankCommand {
    using New = BankNew;
    using List = BankList;
    std::variant<New, List> value;
};

struct AssessmentNew {
    std::string id;
    std::optional<std::string> title;
    Kind kind = Kind::Exam;
};
struct AssessmentList {};
struct AssessmentShow {
    std::string id;
};

struct AssessmentCommand {
    using New = AssessmentNew;
    using List = AssessmentList;
    using Show = AssessmentShow;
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

struct UsageHistory {
    std::optional<std::string> item;
};
struct UsageUnused {};

struct UsageCommand {
    using History = UsageHistory;
    using Unused = UsageUnused;
    std::variant<History, Unused> value;
};

// ---- export and template ----

struct ExportQti {
    std::string id;
    std::string form = "A";
    std::optional<std::filesystem::path> out;
    bool no_feedback = false;
};
struct ExportTypst {
    std::string id;
    std::string form = "A";  // one value; "all" names every form of the record
    std::optional<std::filesystem::path> out;
    std::vector<std::string> variant;                // repeated, never split at commas
    std::optional<std::filesystem::path> template_;  // --template
    bool json = false;
    bool dry_run = false;
};
struct ExportMd {
    std::string id;
    bool with_key = false;
    std::optional<std::filesystem::path> out;
};

struct ExportCommand {
    using Qti = ExportQti;
    using Typst = ExportTypst;
    using Md = ExportMd;
    std::variant<Qti, Typst, Md> value;
};

struct TemplateList {
    std::optional<std::string> assessment;
};
struct TemplateDump {
    std::vector<std::string> variant;  // repeated, never split at commas
    std::optional<std::filesystem::path> out;
    bool force = false;
    bool to_stdout = false;  // --stdout
};
struct TemplateConfig {
    std::optional<std::string> resolved;
    std::optional<std::filesystem::path> out;
    bool force = false;
};

struct TemplateCommand {
    using List = TemplateList;
    using Dump = TemplateDump;
    using Config = TemplateConfig;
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

struct IngestGradescope {
    std::filesystem::path dir;
    IngestCommon common;
};
struct IngestCanvas {
    std::filesystem::path file;
    IngestCommon common;
};

struct IngestCommand {
    using Gradescope = IngestGradescope;
    using Canvas = IngestCanvas;
    std::variant<Gradescope, Canvas> value;
};

struct AnalyzeItems {
    std::string id;
    bool pooled = false;
};
struct AnalyzeIrt {
    std::string id;
    IrtModel model = IrtModel::TwoPl;
    bool no_priors = false;
};
struct AnalyzeStudents {
    std::string id;
};

struct AnalyzeCommand {
    using Items = AnalyzeItems;
    using Irt = AnalyzeIrt;
    using Students = AnalyzeStudents;
    std::variant<Items, Irt, Students> value;
};

struct CalibrateArgs {
    bool apply = false;
    bool no_irt = false;
    bool include_practice = false;
    std::uint64_t min_n = 10;
};

struct ReportStudents {
    std::string id;
    bool html = false;
    std::optional<std::filesystem::path> out;
    bool ability = false;
    bool no_comparison = false;
};
struct ReportCohort {
    std::string id;
    bool html = false;
    std::optional<std::filesystem::path> out;
};

struct ReportCommand {
    using Students = ReportStudents;
    using Cohort = ReportCohort;
    std::variant<Students, Cohort> value;
};

// ---- the root ----

// One of the sixteen top-level commands with its argument record. Each alternative has one row in
// the table of commands; the rows' order is the help's command list.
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
    // The day of the run (UTC): read once by main, never by the code below it, so that a run never
    // mixes two days and a test sets the day it needs.
    util::date::Date today;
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

// ---- dispatch ----

// Calls the handler that the table of commands names for the command held in `cli` and passes its
// result back unchanged (commands::run).
Result<bool> dispatch(const Cli& cli);

}  // namespace quillbrook::cli
