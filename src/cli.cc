// The table of commands: one row per top-level command with its word, its help, its options (each
// bound to the field of the command's record that it fills) and its handler. The table drives the
// parser's command tree (parsing and help), the reading of the typed records from a parse, and
// dispatch. Adding a command is its record in cli.h, its row here and its handler.
//
// The rows name the handlers of src/commands/, so this file sits above them (next to main); cli.h,
// which the handlers include for their records, names none of them.
#include "cli.h"

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <utility>

#include "cli_table.h"
#include "commands/analyze.h"
#include "commands/export.h"
#include "commands/project.h"
#include "commands/records.h"
#include "commands/results.h"
#include "platform/cli/colour.h"
#include "print.h"

namespace quillbrook::cli {

namespace {

namespace pc = platform::cli;
using pc::Arg;
using pc::ArgKind;

// ---- value lists ----

// In the declaration order of their enums, so that a value's index is its enumerator.
constexpr std::array<std::string_view, 5> kKinds{"exam", "quiz", "homework", "practice", "final"};
// The assemble row gives its default as the word "paper", not as index 0. Renaming an entry here
// means changing the default in that row as well.
constexpr std::array<std::string_view, 3> kPlatforms{"paper", "canvas", "other"};
// The positions match the numeric values of Severity in authoring/severity.h: "low" is 0, "medium"
// is 1 and "high" is 2. Swapping two words would still compile but would change which severity
// each one selects. The count in the type is part of the list too: an extra word fails to compile,
// while a removed word leaves an empty entry at the end unless the count drops with it.
constexpr std::array<std::string_view, 3> kSeverities{"low", "medium", "high"};
// The row for "analyze irt" defaults to "two-pl", which is index 1 here. A new model goes at the
// position of its enumerator, not simply wherever it reads best.
constexpr std::array<std::string_view, 3> kModels{"rasch", "two-pl", "three-pl"};
// Unlike the other choices in the table, the ingest option that uses this list is declared with
// std::nullopt in place of a default word.
constexpr std::array<std::string_view, 2> kFormats{"parquet", "csv"};

// ---- options shared by several commands ----

// The options of both ingest subcommands, after their positional argument.
template <class R>
std::vector<table::Option<R>> with_ingest_common(table::Option<R> first) {
    // The subcommand's own positional leads the list, followed by the seven options that both
    // ingest commands take. Each shared option is bound through two member pointers, first
    // R::common and then the field inside IngestCommon, so any record used as R needs a member
    // named common of that type. An option added here appears in both "ingest gradescope" and
    // "ingest canvas" at once.
    return {
        std::move(first),
        table::field<&R::common, &IngestCommon::assessment>(
            table::required("assessment", "The assessment record these responses belong to")),
        table::field<&R::common, &IngestCommon::date>(
            table::option("date", ArgKind::Text, "Administration date, YYYY-MM-DD. Defaults to the record's date")),
        table::field<&R::common, &IngestCommon::form>(
            table::option("form", ArgKind::Text, "Which form, if forms were used")),
        table::field<&R::common, &IngestCommon::pseudonymize>(
            table::flag("pseudonymize", "Replace student identifiers with keyed pseudonyms")),
        table::field<&R::common, &IngestCommon::salt_file>(
            table::option("salt_file", ArgKind::Path, "File holding the HMAC salt. Keep it outside the repository")),
        table::field<&R::common, &IngestCommon::format>(
            table::choice("format", kFormats, "Storage format", std::nullopt)),
        table::field<&R::common, &IngestCommon::dry_run>(
            table::flag("dry_run", "Parse and report without writing to the store")),
    };
}

// ---- the table ----

const std::vector<table::Row>& rows() {
    using namespace table;
    namespace project = commands::project;
    namespace records = commands::records;
    namespace export_ = commands::export_;
    namespace results = commands::results;

    // Built once, on the first call, and returned by const reference from then on, so pointers and
    // references to its rows stay valid for the rest of the run. The order of the rows is the
    // order in which build_program adds the commands to the tree. It need not follow the order of
    // the alternatives in Command, because each row carries its own alternative index. Rows
    // without options name their record as a template argument, since there is no field to take it
    // from. Ingest has one handler for the whole group, where the other groups have one per
    // subcommand.
    static const std::vector<Row> kCommands = {
        command("init", "Create a new course directory", project::init,
                {
                    field<&InitArgs::code>(required("code", "Course code, e.g. \"MARIN 2210\"")),
                    field<&InitArgs::title>(required("title", "Course title")),
                    field<&InitArgs::term>(required("term", "Term, e.g. 2026s")),
                    field<&InitArgs::with_examples>(flag("with_examples", "Also write an example bank")),
                }),
        command<Command::Schema>("schema", "Write JSON Schemas so your editor can validate the YAML as you type",
                                 project::schema),
        command<Command::Validate>("validate", "Check every file for problems that must be fixed", project::validate),
        command("lint", "Check items against item-writing guidance", project::lint,
                {
                    field<&LintArgs::list_rules>(flag("list_rules", "List every rule and its code, then exit")),
                    field<&LintArgs::only>(option("only", ArgKind::List, "Only run these rule codes")),
                    field<&LintArgs::ignore>(option("ignore", ArgKind::List, "Skip these rule codes")),
                    field<&LintArgs::min_severity>(
                        choice("min_severity", kSeverities, "Only report findings at this severity or above", "low")),
                    field<&LintArgs::no_fail>(flag("no_fail", "Exit 0 even when findings exist")),
                }),
        command("catalog", "Summarize the item pool and objective coverage", project::catalog,
                {
                    field<&CatalogArgs::coverage>(flag("coverage", "Show per-objective coverage and the gaps in it")),
                    field<&CatalogArgs::topics>(flag("topics", "Show topic counts")),
                }),
        group<BankCommand>("bank", "Work with item banks",
                           sub("new", "Create an empty bank file", records::bank_new,
                               {
                                   field<&BankNew::id>(positional("id", ArgKind::Text, "Bank id")),
                                   field<&BankNew::title>(option("title", ArgKind::Text, "Bank title")),
                               }),
                           sub<BankList>("list", "List banks and their item counts", records::bank_list)),
        group<AssessmentCommand>(
            "assessment", "Work with assessment records",
            sub("new", "Create an empty assessment record", records::assessment_new,
                {
                    field<&AssessmentNew::id>(positional("id", ArgKind::Text, "Assessment id")),
                    field<&AssessmentNew::title>(option("title", ArgKind::Text, "Title")),
                    field<&AssessmentNew::kind>(choice("kind", kKinds, "Kind of assessment", "exam")),
                }),
            sub<AssessmentList>("list", "List assessment records", records::assessment_list),
            sub("show", "Show one record in detail", records::assessment_show,
                {field<&AssessmentShow::id>(positional("id", ArgKind::Text, "Assessment id"))})),
        command("assemble", "Draw a new assessment from the pool", records::assemble,
                {
                    field<&AssembleArgs::id>(positional("id", ArgKind::Text, "Assessment id to create")),
                    field<&AssembleArgs::title>(option("title", ArgKind::Text, "Title")),
                    field<&AssembleArgs::kind>(choice("kind", kKinds, "Kind of assessment", "exam")),
                    field<&AssembleArgs::date>(
                        option("date", ArgKind::Text, "Administration date, YYYY-MM-DD. Defaults to today")),
                    field<&AssembleArgs::platform>(choice("platform", kPlatforms, "Where it will be given", "paper")),
                    field<&AssembleArgs::levels>(option(
                        "levels", ArgKind::List, "How many items at each level, e.g. --levels 1=6,2=8,3=10,4=6")),
                    field<&AssembleArgs::bonus>(option("bonus", ArgKind::List, "Bonus items per level, same syntax")),
                    field<&AssembleArgs::require>(
                        option("require", ArgKind::List, "Minimum items per objective, e.g. --require lo-kinetics=2")),
                    field<&AssembleArgs::lectures>(
                        option("lectures", ArgKind::List, "Restrict the draw to these lectures")),
                    field<&AssembleArgs::topics>(option("topics", ArgKind::List, "Restrict the draw to these topics")),
                    field<&AssembleArgs::banks>(option("banks", ArgKind::List, "Restrict the draw to these banks")),
                    field<&AssembleArgs::max_per_bank>(
                        option("max_per_bank", ArgKind::Unsigned, "At most this many items from any one bank")),
                    field<&AssembleArgs::cooldown>(
                        option("cooldown", ArgKind::Signed, "Avoid items used within this many days", "180")),
                    field<&AssembleArgs::seed>(option("seed", ArgKind::Unsigned, "Seed, for a reproducible draw", "0")),
                    field<&AssembleArgs::forms>(
                        option("forms", ArgKind::Unsigned, "How many alternate forms to declare", "1")),
                    field<&AssembleArgs::dry_run>(flag("dry_run", "Show the draw without writing the record")),
                    field<&AssembleArgs::force>(flag("force", "Overwrite an existing record")),
                }),
        group<UsageCommand>(
            "usage", "Show which items have been used, and when",
            sub("history", "Show when each item was used", records::usage_history,
                {field<&UsageHistory::item>(positional("item", ArgKind::Text, "Restrict to one item id", false))}),
            sub<UsageUnused>("unused", "Show approved items that have never been used", records::usage_unused)),
        group<ExportCommand>(
            "export", "Produce a Canvas package, a printable exam, or Markdown",
            sub("qti", "Build a Canvas-importable QTI 1.2 package", export_::export_qti,
                {
                    field<&ExportQti::id>(positional("id", ArgKind::Text, "Assessment id")),
                    field<&ExportQti::form>(option("form", ArgKind::Text, "Which form", "A")),
                    field<&ExportQti::out>(
                        option("out", ArgKind::Path, "Output path; defaults to build/<id>-<form>.zip")),
                    field<&ExportQti::no_feedback>(flag("no_feedback", "Leave per-option feedback out of the package")),
                }),
            described(
                sub("typst", "Render a printable exam, answer key, and answer sheet", export_::export_typst,
                    {
                        field<&ExportTypst::id>(positional("id", ArgKind::Text, "Assessment id")),
                        field<&ExportTypst::form>(
                            option("form", ArgKind::Text, "Which form; repeat or pass \"all\"", "A")),
                        field<&ExportTypst::out>(option("out", ArgKind::Path, "Output directory; defaults to build/")),
                        field<&ExportTypst::variant>(
                            option("variant", ArgKind::Repeated, "Which documents to write; defaults to all three")),
                        field<&ExportTypst::template_>(
                            option("template", ArgKind::Path,
                                   "Use this template file instead of the usual lookup. Only valid with a single "
                                   "--variant, since one file cannot be three documents")),
                        field<&ExportTypst::json>(
                            flag("json",
                                 "Also write the payload as JSON, for a template that reads it with `json(\"...\")` "
                                 "rather than taking an injected region")),
                        field<&ExportTypst::dry_run>(
                            flag("dry_run", "Print the payload and the resolved template path without writing")),
                    }),
                "Render a printable exam, answer key, and answer sheet.\n\nEach document is produced by injecting "
                "data into a Typst template rather than being built from scratch, so the layout is yours to "
                "change. Run `quillbrook template dump` to get the defaults as editable files."),
            sub("md", "Write the items as Markdown, for review", export_::export_md,
                {
                    field<&ExportMd::id>(positional("id", ArgKind::Text, "Assessment id")),
                    field<&ExportMd::with_key>(flag("with_key", "Include the answer key and rationales")),
                    field<&ExportMd::out>(option("out", ArgKind::Path, "Output path; defaults to build/<id>.md")),
                })),
        group<TemplateCommand>(
            "template", "Inspect, dump, and configure the Typst export templates",
            sub("list", "Show which template each document would use, and why", export_::template_list,
                {field<&TemplateList::assessment>(
                    option("assessment", ArgKind::Text,
                           "Resolve as if exporting this assessment, which brings the per-assessment "
                           "template override into the lookup"))}),
            sub("dump", "Write the built-in templates into templates/ so you can edit them", export_::template_dump,
                {
                    field<&TemplateDump::variant>(
                        option("variant", ArgKind::Repeated, "Which documents; defaults to all three")),
                    field<&TemplateDump::out>(
                        option("out", ArgKind::Path, "Destination directory; defaults to templates/")),
                    field<&TemplateDump::force>(flag("force", "Overwrite files that already exist")),
                    field<&TemplateDump::to_stdout>(flag("stdout", "Print to stdout instead of writing files")),
                }),
            sub("config", "Write or show the render configuration", export_::template_config,
                {
                    field<&TemplateConfig::resolved>(
                        named(option("resolved", ArgKind::Text,
                                     "Print the fully resolved configuration for this document, after every layer "
                                     "has been applied, instead of writing a starter file"),
                              "VARIANT")),
                    field<&TemplateConfig::out>(
                        option("out", ArgKind::Path, "Destination path; defaults to templates/typst.yaml")),
                    field<&TemplateConfig::force>(flag("force", "Overwrite a config file that already exists")),
                })),
        group("ingest", "Read a grading export into the response store", results::ingest,
              sub<IngestGradescope>("gradescope", "Read a directory of Gradescope per-question CSV exports",
                                    with_ingest_common<IngestGradescope>(field<&IngestGradescope::dir>(
                                        positional("dir", ArgKind::Path, "The directory holding 1.csv .. N.csv")))),
              sub<IngestCanvas>("canvas", "Read a Canvas \"Student Analysis\" CSV",
                                with_ingest_common<IngestCanvas>(
                                    field<&IngestCanvas::file>(positional("file", ArgKind::Path, "The CSV file"))))),
        group<AnalyzeCommand>(
            "analyze", "Compute statistics from stored responses",
            sub("items", "Classical item analysis", results::analyze_items,
                {
                    field<&AnalyzeItems::id>(positional("id", ArgKind::Text, "Assessment id")),
                    field<&AnalyzeItems::pooled>(flag("pooled", "Pool every stored administration of this assessment")),
                }),
            sub("irt", "Fit an IRT model", results::analyze_irt,
                {
                    field<&AnalyzeIrt::id>(positional("id", ArgKind::Text, "Assessment id")),
                    field<&AnalyzeIrt::model>(choice("model", kModels, "Which model", "two-pl")),
                    field<&AnalyzeIrt::no_priors>(
                        flag("no_priors", "Estimate without priors. Expect divergence on a single class")),
                }),
            sub("students", "Per-student mastery and cohort patterns", results::analyze_students,
                {field<&AnalyzeStudents::id>(positional("id", ArgKind::Text, "Assessment id"))})),
        command("calibrate", "Write statistics back onto the items", results::calibrate,
                {
                    field<&CalibrateArgs::apply>(
                        flag("apply", "Write the changes. Without this, the diff is printed and nothing is saved")),
                    field<&CalibrateArgs::no_irt>(flag("no_irt", "Skip the IRT fit")),
                    field<&CalibrateArgs::include_practice>(
                        flag("include_practice", "Include practice assessments in the pool")),
                    field<&CalibrateArgs::min_n>(
                        option("min_n", ArgKind::Unsigned,
                               "Require at least this many pooled examinees before writing anything", "10")),
                }),
        group<ReportCommand>(
            "report", "Write reports",
            sub("students", "One report per student", results::report_students,
                {
                    field<&ReportStudents::id>(positional("id", ArgKind::Text, "Assessment id")),
                    field<&ReportStudents::html>(flag("html", "Also write HTML")),
                    field<&ReportStudents::out>(
                        option("out", ArgKind::Path, "Output directory; defaults to reports/<id>/")),
                    field<&ReportStudents::ability>(flag("ability", "Include the IRT ability estimate")),
                    field<&ReportStudents::no_comparison>(
                        flag("no_comparison", "Leave out the comparison to the class")),
                }),
            sub("cohort", "The instructor's item analysis", results::report_cohort,
                {
                    field<&ReportCohort::id>(positional("id", ArgKind::Text, "Assessment id")),
                    field<&ReportCohort::html>(flag("html", "Also write HTML")),
                    field<&ReportCohort::out>(
                        option("out", ArgKind::Path, "Output path; defaults to reports/<id>-cohort.md")),
                })),
        command<Command::Data>("data", "List what is in the response store", results::data),
    };
    // Every alternative of Command has exactly one row; a record without one is a programming error
    // that the first parse in any test shows.
    static const bool kComplete = [] {
        // One counter per alternative of the variant, all starting at zero. Counting, rather than
        // marking an alternative as seen, lets the check catch a repeated row as well as a missing
        // one.
        std::vector<int> rows_of(std::variant_size_v<decltype(Command::value)>, 0);
        for (const auto& row : kCommands) {
            // The subscript is not range checked. It relies on alternative being an index into the
            // same variant that sized the vector.
            ++rows_of[row.alternative];
        }
        // A count of 0 means a record that has no row, and a count of 2 means two rows that claim
        // the same record. Either one makes the result false. Only the alternatives are compared
        // here, not the command words.
        return std::ranges::all_of(rows_of, [](int count) { return count == 1; });
    }();
    // The count is taken once, but its result is tested on each call. Unlike an assert, this stays
    // active in builds that define NDEBUG, so no caller receives a table that failed the check.
    if (!kComplete) {
        std::abort();
    }
    return kCommands;
}

// The row of a command word, or null.
const table::Row* row_of(std::string_view word) {
    // A linear scan with an exact, case-sensitive comparison: "bank" is found at the sixth row,
    // while "Bank" matches nothing. The first match wins, and the completeness check in rows()
    // does not look at words, so each command word must be kept distinct by hand.
    for (const auto& row : rows()) {
        if (row.declared.name == word) {
            // The address points into the static table, so the caller may keep it and must not
            // free it.
            return &row;
        }
    }
    // The word comes from a parse rather than from the table itself, so a miss is an ordinary
    // result that the caller has to test for. The overload below works from a record instead and
    // treats a miss as fatal.
    return nullptr;
}

// The row whose record the command holds.
const table::Row& row_of(const Command& command) {
    // The lookup uses the index of the alternative held, not a word, so it also works for a
    // Command that was filled in directly and never came from a command line.
    for (const auto& row : rows()) {
        if (row.alternative == command.value.index()) {
            return row;
        }
    }
    std::abort();  // unreachable: rows() checks that every alternative has a row
}

// Turns the table into the declaration that the parser works from. Only the declared part of each
// row is copied. The reader and the handler stay behind in the table, where extract and dispatch
// find them again.
pc::Program build_program() {
    pc::Program p;
    p.version = "0.0.0+11.g3a7a0d58";
    // These belong to the root rather than to any row, and extract reads them back from the root
    // level by the same names, "course" and "quiet". Renaming one here without changing it there
    // would break the link. The default "." makes the current directory the course directory when
    // the option is left out.
    p.globals = {
        table::global("course", 'C', ArgKind::Path, "Course directory, the one holding course.yaml", "."),
        table::global("quiet", 'q', ArgKind::Flag, "Print less"),
    };
    p.root.name = "quillbrook";
    p.root.about = "Author, assemble, administer, and analyze leveled course assessments from YAML item banks";
    // The accepted words come from the same rows that row_of searches later, so a command cannot
    // be added to the parser's tree without also having a reader and a handler.
    for (const auto& row : rows()) {
        p.root.subcommands.push_back(row.declared);
    }
    return p;
}

// Turns the parser's untyped matches into a typed Cli. The levels run from the outside in: for
// "bank new b1" they are the root, then "bank", then "new". The global options are read from the
// root, the level after it selects the row, and that row's reader fills the record. A failure
// comes back as an error in the Result, which parse_args turns into a usage error.
Result<Cli> extract(const pc::Matches& matches) {
    Cli cli;
    // Calling front() requires at least one level, so matches must hold the root even when no
    // command word was given.
    const pc::Level& root = matches.levels.front();
    QB_TRY_ASSIGN(course, table::read_path(root, "course"));
    cli.course = std::move(course);
    cli.quiet = table::read_flag(root, "quiet");
    // Index 1 is the level just below the root, which holds the top-level command word. For "bank
    // new b1" this is "bank", not "new".
    QB_TRY_ASSIGN(top, table::subcommand(matches.levels, 1));
    const table::Row* row = row_of(top->name);
    // The pointer has to be tested before the read below, since row_of returns null for a word
    // that is not in the table.
    if (row == nullptr) {
        return fail(table::unrecognized(*top));
    }
    // The reader gets all the levels, not just the one in top, because a group has to look one
    // level further down to learn which subcommand was chosen and to read its options.
    QB_TRY_ASSIGN(command, row->read(matches.levels));
    cli.command = std::move(command);
    return cli;
}

}  // namespace

// Gives the top-level word only: a command holding the record for "bank new" yields "bank". The
// view refers to the static table and not to the argument, so it remains valid after the command
// is gone.
std::string_view word(const Command& command) {
    return row_of(command).declared.name;
}

// The handler is chosen by the record held in cli.command, so no word is compared at this point.
// It receives the whole Cli rather than just its record, which puts the course directory and the
// quiet flag within its reach. Its result is passed back unchanged.
Result<bool> dispatch(const Cli& cli) {
    return row_of(cli.command).run(cli);
}

// The tree is built on the first call and shared afterwards by parsing and by usage errors.
// Building it calls rows(), so the check on the table has already passed before any argument is
// looked at.
const platform::cli::Program& program() {
    static const pc::Program declared = build_program();
    return declared;
}

// Parses without printing or ending the process, so it can be called directly with a list of
// arguments that leaves out the program name. The outcome is either a filled Cli or an Exit
// carrying the texts and status to finish with. An Exit arises in two ways: from the parser
// itself, or from extract failing on arguments that the parser had accepted.
Outcome parse_args(const std::vector<std::string>& args, pc::Colours colours) {
    auto parsed = pc::parse(program(), args, colours);
    // The parser's own Exit is handed on as it is. Dealing with it first is what allows the plain
    // std::get on Matches below, which would throw if the variant still held an Exit.
    if (auto* exit = std::get_if<pc::Exit>(&parsed)) {
        return std::move(*exit);
    }
    const auto& matches = std::get<pc::Matches>(parsed);
    auto cli = extract(matches);
    if (!cli) {
        std::vector<std::string> path;
        // Starts at 1 to leave out the root, so the path holds only command words. An error in
        // "ingest canvas" gives the path "ingest", "canvas", and an error at the root gives an
        // empty path.
        for (std::size_t i = 1; i < matches.levels.size(); ++i) {
            path.push_back(matches.levels[i].name);
        }
        // Only the colour setting for standard error is passed, as this text is meant for that
        // stream.
        return pc::usage_error(program(), path, cli.error().message(), colours.err);
    }
    return std::move(*cli);
}

// Wraps parse_args for main: it gathers the arguments, settles the colours and carries out an
// Exit. It returns only when there is a command to run. In all other cases it prints and ends the
// process, so callers need no error path.
Cli parse(int argc, char** argv) {
    std::vector<std::string> args;
    // Skips argv[0], the program name. With no further arguments the list is empty, and parse_args
    // decides what that means.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    auto env = pc::colour_env();
    // Each stream is tested separately, because one may be redirected while the other still goes
    // to a terminal. With standard output piped into a file, isatty gives 0 for it and may still
    // give 1 for standard error. The order of the two values matters: output first, then errors.
    pc::Colours colours{pc::use_colour(env, isatty(STDOUT_FILENO) == 1),
                        pc::use_colour(env, isatty(STDERR_FILENO) == 1)};
    auto outcome = parse_args(args, colours);
    if (auto* cli = std::get_if<Cli>(&outcome)) {
        return std::move(*cli);
    }
    const auto& exit = std::get<pc::Exit>(outcome);
    // The parser's texts are its own, with any argument shown escaped; only its colours remain.
    print::out_raw(exit.out);
    print::err_raw(exit.err);
    // Has to come before std::exit, which ends the process without returning to main, so no later
    // code there would get the chance to flush this text.
    print::flush();
    // The status comes from the Exit itself, so the parser's result or the usage error determines
    // it and this function does not. std::exit runs the destructors of static objects but not
    // those of the locals here.
    std::exit(exit.status);
}

}  // namespace quillbrook::cli
