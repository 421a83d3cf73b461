// The command tree of quillbrook declared as data (every command, option, value name, default,
// value list and help text), and the extraction of the typed records from a successful parse.
#include "cli.h"

#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "error.h"
#include "platform/cli/colour.h"
#include "print.h"
#include "util/num.h"

namespace quillbrook::cli {

namespace {

namespace pc = platform::cli;
using pc::Arg;
using pc::ArgKind;
using pc::Level;

// ---- value lists ----

// In the declaration order of their enums, so that a value's index is its enumerator.
constexpr std::array<std::string_view, 5> kKinds{"exam", "quiz", "homework", "practice", "final"};
constexpr std::array<std::string_view, 3> kPlatforms{"paper", "canvas", "other"};
constexpr std::array<std::string_view, 3> kSeverities{"low", "medium", "high"};
constexpr std::array<std::string_view, 3> kModels{"rasch", "two-pl", "three-pl"};
constexpr std::array<std::string_view, 2> kFormats{"parquet", "csv"};

template <std::size_t N>
std::vector<std::string> choices(const std::array<std::string_view, N>& names) {
    return {names.begin(), names.end()};
}

// ---- declaration helpers ----

Arg make(std::string id, ArgKind kind, std::string help) {
    Arg arg;
    arg.id = std::move(id);
    arg.kind = kind;
    arg.help = std::move(help);
    return arg;
}

Arg flag(std::string id, std::string help) {
    return make(std::move(id), ArgKind::Flag, std::move(help));
}

Arg option(std::string id, ArgKind kind, std::string help, std::optional<std::string> default_value = {}) {
    Arg arg = make(std::move(id), kind, std::move(help));
    arg.default_value = std::move(default_value);
    return arg;
}

Arg required(std::string id, std::string help) {
    Arg arg = make(std::move(id), ArgKind::Text, std::move(help));
    arg.required = true;
    return arg;
}

Arg positional(std::string id, ArgKind kind, std::string help, bool is_required = true) {
    Arg arg = make(std::move(id), kind, std::move(help));
    arg.positional = true;
    arg.required = is_required;
    return arg;
}

template <std::size_t N>
Arg choice(std::string id, const std::array<std::string_view, N>& names, std::string help,
           std::optional<std::string> default_value) {
    Arg arg = option(std::move(id), ArgKind::Choice, std::move(help), std::move(default_value));
    arg.choices = choices(names);
    return arg;
}

Arg global(std::string id, char short_name, ArgKind kind, std::string help,
           std::optional<std::string> default_value = {}) {
    Arg arg = option(std::move(id), kind, std::move(help), std::move(default_value));
    arg.short_name = short_name;
    return arg;
}

pc::Command command(std::string name, std::string about, std::vector<Arg> args = {},
                    std::vector<pc::Command> subcommands = {}) {
    pc::Command declared;
    declared.name = std::move(name);
    declared.about = std::move(about);
    declared.args = std::move(args);
    declared.subcommands = std::move(subcommands);
    return declared;
}

// The options shared by both ingest subcommands, after their positional argument.
std::vector<Arg> with_ingest_common(Arg first) {
    return {
        std::move(first),
        required("assessment", "The assessment record these responses belong to"),
        option("date", ArgKind::Text, "Administration date, YYYY-MM-DD. Defaults to the record's date"),
        option("form", ArgKind::Text, "Which form, if forms were used"),
        flag("pseudonymize", "Replace student identifiers with keyed pseudonyms"),
        option("salt_file", ArgKind::Path, "File holding the HMAC salt. Keep it outside the repository"),
        choice("format", kFormats, "Storage format", std::nullopt),
        flag("dry_run", "Parse and report without writing to the store"),
    };
}

pc::Program build_program() {
    pc::Program p;
    p.version = "0.0.0+11.g3a7a0d58";
    p.globals = {
        global("course", 'C', ArgKind::Path, "Course directory, the one holding course.yaml", "."),
        global("quiet", 'q', ArgKind::Flag, "Print less"),
    };

    pc::Command typst = command(
        "typst", "Render a printable exam, answer key, and answer sheet",
        {
            positional("id", ArgKind::Text, "Assessment id"),
            option("form", ArgKind::Text, "Which form; repeat or pass \"all\"", "A"),
            option("out", ArgKind::Path, "Output directory; defaults to build/"),
            option("variant", ArgKind::Repeated, "Which documents to write; defaults to all three"),
            option("template", ArgKind::Path,
                   "Use this template file instead of the usual lookup. Only valid with a single --variant, "
                   "since one file cannot be three documents"),
            flag("json",
                 "Also write the payload as JSON, for a template that reads it with `json(\"...\")` rather than "
                 "taking an injected region"),
            flag("dry_run", "Print the payload and the resolved template path without writing"),
        });
    typst.long_about =
        "Render a printable exam, answer key, and answer sheet.\n\nEach document is produced by injecting data "
        "into a Typst template rather than being built from scratch, so the layout is yours to change. Run "
        "`quillbrook template dump` to get the defaults as editable files.";

    Arg resolved = option("resolved", ArgKind::Text,
                          "Print the fully resolved configuration for this document, after every layer has been "
                          "applied, instead of writing a starter file");
    resolved.value_name = "VARIANT";

    p.root = command(
        "quillbrook", "Author, assemble, administer, and analyze leveled course assessments from YAML item banks", {},
        {
            command("init", "Create a new course directory",
                    {
                        required("code", "Course code, e.g. \"MARIN 2210\""),
                        required("title", "Course title"),
                        required("term", "Term, e.g. 2026s"),
                        flag("with_examples", "Also write an example bank"),
                    }),
            command("schema", "Write JSON Schemas so your editor can validate the YAML as you type"),
            command("validate", "Check every file for problems that must be fixed"),
            command("lint", "Check items against item-writing guidance",
                    {
                        flag("list_rules", "List every rule and its code, then exit"),
                        option("only", ArgKind::List, "Only run these rule codes"),
                        option("ignore", ArgKind::List, "Skip these rule codes"),
                        choice("min_severity", kSeverities, "Only report findings at this severity or above", "low"),
                        flag("no_fail", "Exit 0 even when findings exist"),
                    }),
            command("catalog", "Summarize the item pool and objective coverage",
                    {
                        flag("coverage", "Show per-objective coverage and the gaps in it"),
                        flag("topics", "Show topic counts"),
                    }),
            command("bank", "Work with item banks", {},
                    {
                        command("new", "Create an empty bank file",
                                {
                                    positional("id", ArgKind::Text, "Bank id"),
                                    option("title", ArgKind::Text, "Bank title"),
                                }),
                        command("list", "List banks and their item counts"),
                    }),
            command(
                "assessment", "Work with assessment records", {},
                {
                    command("new", "Create an empty assessment record",
                            {
                                positional("id", ArgKind::Text, "Assessment id"),
                                option("title", ArgKind::Text, "Title"),
                                choice("kind", kKinds, "Kind of assessment", "exam"),
                            }),
                    command("list", "List assessment records"),
                    command("show", "Show one record in detail", {positional("id", ArgKind::Text, "Assessment id")}),
                }),
            command("assemble", "Draw a new assessment from the pool",
                    {
                        positional("id", ArgKind::Text, "Assessment id to create"),
                        option("title", ArgKind::Text, "Title"),
                        choice("kind", kKinds, "Kind of assessment", "exam"),
                        option("date", ArgKind::Text, "Administration date, YYYY-MM-DD. Defaults to today"),
                        choice("platform", kPlatforms, "Where it will be given", "paper"),
                        option("levels", ArgKind::List, "How many items at each level, e.g. --levels 1=6,2=8,3=10,4=6"),
                        option("bonus", ArgKind::List, "Bonus items per level, same syntax"),
                        option("require", ArgKind::List, "Minimum items per objective, e.g. --require lo-kinetics=2"),
                        option("lectures", ArgKind::List, "Restrict the draw to these lectures"),
                        option("topics", ArgKind::List, "Restrict the draw to these topics"),
                        option("banks", ArgKind::List, "Restrict the draw to these banks"),
                        option("max_per_bank", ArgKind::Unsigned, "At most this many items from any one bank"),
                        option("cooldown", ArgKind::Signed, "Avoid items used within this many days", "180"),
                        option("seed", ArgKind::Unsigned, "Seed, for a reproducible draw", "0"),
                        option("forms", ArgKind::Unsigned, "How many alternate forms to declare", "1"),
                        flag("dry_run", "Show the draw without writing the record"),
                        flag("force", "Overwrite an existing record"),
                    }),
            command("usage", "Show which items have been used, and when", {},
                    {
                        command("history", "Show when each item was used",
                                {positional("item", ArgKind::Text, "Restrict to one item id", false)}),
                        command("unused", "Show approved items that have never been used"),
                    }),
            command("export", "Produce a Canvas package, a printable exam, or Markdown", {},
                    {
                        command("qti", "Build a Canvas-importable QTI 1.2 package",
                                {
                                    positional("id", ArgKind::Text, "Assessment id"),
                                    option("form", ArgKind::Text, "Which form", "A"),
                                    option("out", ArgKind::Path, "Output path; defaults to build/<id>-<form>.zip"),
                                    flag("no_feedback", "Leave per-option feedback out of the package"),
                                }),
                        std::move(typst),
                        command("md", "Write the items as Markdown, for review",
                                {
                                    positional("id", ArgKind::Text, "Assessment id"),
                                    flag("with_key", "Include the answer key and rationales"),
                                    option("out", ArgKind::Path, "Output path; defaults to build/<id>.md"),
                                }),
                    }),
            command("template", "Inspect, dump, and configure the Typst export templates", {},
                    {
                        command("list", "Show which template each document would use, and why",
                                {option("assessment", ArgKind::Text,
                                        "Resolve as if exporting this assessment, which brings the per-assessment "
                                        "template override into the lookup")}),
                        command("dump", "Write the built-in templates into templates/ so you can edit them",
                                {
                                    option("variant", ArgKind::Repeated, "Which documents; defaults to all three"),
                                    option("out", ArgKind::Path, "Destination directory; defaults to templates/"),
                                    flag("force", "Overwrite files that already exist"),
                                    flag("stdout", "Print to stdout instead of writing files"),
                                }),
                        command("config", "Write or show the render configuration",
                                {
                                    resolved,
                                    option("out", ArgKind::Path, "Destination path; defaults to templates/typst.yaml"),
                                    flag("force", "Overwrite a config file that already exists"),
                                }),
                    }),
            command("ingest", "Read a grading export into the response store", {},
                    {
                        command("gradescope", "Read a directory of Gradescope per-question CSV exports",
                                with_ingest_common(
                                    positional("dir", ArgKind::Path, "The directory holding 1.csv .. N.csv"))),
                        command("canvas", "Read a Canvas \"Student Analysis\" CSV",
                                with_ingest_common(positional("file", ArgKind::Path, "The CSV file"))),
                    }),
            command("analyze", "Compute statistics from stored responses", {},
                    {
                        command("items", "Classical item analysis",
                                {
                                    positional("id", ArgKind::Text, "Assessment id"),
                                    flag("pooled", "Pool every stored administration of this assessment"),
                                }),
                        command("irt", "Fit an IRT model",
                                {
                                    positional("id", ArgKind::Text, "Assessment id"),
                                    choice("model", kModels, "Which model", "two-pl"),
                                    flag("no_priors", "Estimate without priors. Expect divergence on a single class"),
                                }),
                        command("students", "Per-student mastery and cohort patterns",
                                {positional("id", ArgKind::Text, "Assessment id")}),
                    }),
            command("calibrate", "Write statistics back onto the items",
                    {
                        flag("apply", "Write the changes. Without this, the diff is printed and nothing is saved"),
                        flag("no_irt", "Skip the IRT fit"),
                        flag("include_practice", "Include practice assessments in the pool"),
                        option("min_n", ArgKind::Unsigned,
                               "Require at least this many pooled examinees before writing anything", "10"),
                    }),
            command("report", "Write reports", {},
                    {
                        command("students", "One report per student",
                                {
                                    positional("id", ArgKind::Text, "Assessment id"),
                                    flag("html", "Also write HTML"),
                                    option("out", ArgKind::Path, "Output directory; defaults to reports/<id>/"),
                                    flag("ability", "Include the IRT ability estimate"),
                                    flag("no_comparison", "Leave out the comparison to the class"),
                                }),
                        command("cohort", "The instructor's item analysis",
                                {
                                    positional("id", ArgKind::Text, "Assessment id"),
                                    flag("html", "Also write HTML"),
                                    option("out", ArgKind::Path, "Output path; defaults to reports/<id>-cohort.md"),
                                }),
                    }),
            command("data", "List what is in the response store"),
        });
    return p;
}

// ---- extraction of the records ----

Error missing(std::string_view id) {
    return Error::usage("the following required argument was not provided: " + std::string(id));
}

const std::vector<std::string>* values(const Level& level, std::string_view id) {
    auto it = level.values.find(std::string(id));
    return it == level.values.end() || it->second.empty() ? nullptr : &it->second;
}

Result<std::string> text(const Level& level, std::string_view id) {
    const auto* found = values(level, id);
    if (found == nullptr) {
        return fail(missing(id));
    }
    return found->front();
}

std::optional<std::string> optional_text(const Level& level, std::string_view id) {
    const auto* found = values(level, id);
    if (found == nullptr) {
        return std::nullopt;
    }
    return found->front();
}

Result<std::filesystem::path> path(const Level& level, std::string_view id) {
    QB_TRY_ASSIGN(value, text(level, id));
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> optional_path(const Level& level, std::string_view id) {
    auto value = optional_text(level, id);
    if (!value) {
        return std::nullopt;
    }
    return std::filesystem::path(*value);
}

bool flag_of(const Level& level, std::string_view id) {
    return values(level, id) != nullptr;
}

std::vector<std::string> list(const Level& level, std::string_view id) {
    auto it = level.values.find(std::string(id));
    return it == level.values.end() ? std::vector<std::string>{} : it->second;
}

Error invalid_number(std::string_view id, const std::string& value) {
    return Error::usage("invalid value '" + value + "' for '" + pc::long_name(std::string(id)) + "'");
}

Result<std::uint64_t> unsigned_number(const Level& level, std::string_view id) {
    QB_TRY_ASSIGN(value, text(level, id));
    auto number = util::num::parse_unsigned(value);
    if (!number) {
        return fail(invalid_number(id, value));
    }
    return *number;
}

Result<std::optional<std::uint64_t>> optional_unsigned(const Level& level, std::string_view id) {
    if (values(level, id) == nullptr) {
        return std::optional<std::uint64_t>{};
    }
    QB_TRY_ASSIGN(number, unsigned_number(level, id));
    return std::optional<std::uint64_t>{number};
}

Result<std::int64_t> signed_number(const Level& level, std::string_view id) {
    QB_TRY_ASSIGN(value, text(level, id));
    auto number = util::num::parse_signed(value);
    if (!number) {
        return fail(invalid_number(id, value));
    }
    return *number;
}

template <class E, std::size_t N>
Result<E> pick(const Level& level, std::string_view id, const std::array<std::string_view, N>& names) {
    QB_TRY_ASSIGN(value, text(level, id));
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == value) {
            return static_cast<E>(i);
        }
    }
    return fail(invalid_number(id, value));
}

template <class E, std::size_t N>
Result<std::optional<E>> optional_pick(const Level& level, std::string_view id,
                                       const std::array<std::string_view, N>& names) {
    if (values(level, id) == nullptr) {
        return std::optional<E>{};
    }
    QB_TRY_ASSIGN(value, (pick<E>(level, id, names)));
    return std::optional<E>{value};
}

// The chosen subcommand level of a group, or the matching usage error.
Result<const Level*> subcommand(const std::vector<Level>& levels, std::size_t depth) {
    if (levels.size() <= depth) {
        return fail(Error::usage("a subcommand is required but one was not provided"));
    }
    return &levels[depth];
}

Error unrecognized(const Level& level) {
    return Error::usage("the subcommand '" + level.name + "' wasn't recognized");
}

Result<IngestCommon> ingest_common(const Level& l) {
    IngestCommon common;
    QB_TRY_ASSIGN(assessment, text(l, "assessment"));
    common.assessment = std::move(assessment);
    common.date = optional_text(l, "date");
    common.form = optional_text(l, "form");
    common.pseudonymize = flag_of(l, "pseudonymize");
    common.salt_file = optional_path(l, "salt_file");
    QB_TRY_ASSIGN(format, (optional_pick<StoreFormat>(l, "format", kFormats)));
    common.format = format;
    common.dry_run = flag_of(l, "dry_run");
    return common;
}

Result<Command> extract_group(const std::string& word, const std::vector<Level>& levels) {
    QB_TRY_ASSIGN(sub, subcommand(levels, 2));
    const Level& l = *sub;
    const std::string& name = l.name;
    if (word == "bank") {
        if (name == "new") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            return Command{BankCommand{BankCommand::New{id, optional_text(l, "title")}}};
        }
        if (name == "list") {
            return Command{BankCommand{BankCommand::List{}}};
        }
    } else if (word == "assessment") {
        if (name == "new") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            QB_TRY_ASSIGN(kind, (pick<Kind>(l, "kind", kKinds)));
            return Command{AssessmentCommand{AssessmentCommand::New{id, optional_text(l, "title"), kind}}};
        }
        if (name == "list") {
            return Command{AssessmentCommand{AssessmentCommand::List{}}};
        }
        if (name == "show") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            return Command{AssessmentCommand{AssessmentCommand::Show{id}}};
        }
    } else if (word == "usage") {
        if (name == "history") {
            return Command{UsageCommand{UsageCommand::History{optional_text(l, "item")}}};
        }
        if (name == "unused") {
            return Command{UsageCommand{UsageCommand::Unused{}}};
        }
    } else if (word == "export") {
        if (name == "qti") {
            ExportCommand::Qti qti;
            QB_TRY_ASSIGN(id, text(l, "id"));
            QB_TRY_ASSIGN(form, text(l, "form"));
            qti.id = std::move(id);
            qti.form = std::move(form);
            qti.out = optional_path(l, "out");
            qti.no_feedback = flag_of(l, "no_feedback");
            return Command{ExportCommand{qti}};
        }
        if (name == "typst") {
            ExportCommand::Typst typst;
            QB_TRY_ASSIGN(id, text(l, "id"));
            QB_TRY_ASSIGN(form, text(l, "form"));
            typst.id = std::move(id);
            typst.form = std::move(form);
            typst.out = optional_path(l, "out");
            typst.variant = list(l, "variant");
            typst.template_ = optional_path(l, "template");
            typst.json = flag_of(l, "json");
            typst.dry_run = flag_of(l, "dry_run");
            return Command{ExportCommand{typst}};
        }
        if (name == "md") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            return Command{ExportCommand{ExportCommand::Md{id, flag_of(l, "with_key"), optional_path(l, "out")}}};
        }
    } else if (word == "template") {
        if (name == "list") {
            return Command{TemplateCommand{TemplateCommand::List{optional_text(l, "assessment")}}};
        }
        if (name == "dump") {
            return Command{TemplateCommand{TemplateCommand::Dump{list(l, "variant"), optional_path(l, "out"),
                                                                 flag_of(l, "force"), flag_of(l, "stdout")}}};
        }
        if (name == "config") {
            return Command{TemplateCommand{
                TemplateCommand::Config{optional_text(l, "resolved"), optional_path(l, "out"), flag_of(l, "force")}}};
        }
    } else if (word == "ingest") {
        if (name == "gradescope") {
            QB_TRY_ASSIGN(dir, path(l, "dir"));
            QB_TRY_ASSIGN(common, ingest_common(l));
            return Command{IngestCommand{IngestCommand::Gradescope{dir, common}}};
        }
        if (name == "canvas") {
            QB_TRY_ASSIGN(file, path(l, "file"));
            QB_TRY_ASSIGN(common, ingest_common(l));
            return Command{IngestCommand{IngestCommand::Canvas{file, common}}};
        }
    } else if (word == "analyze") {
        if (name == "items") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            return Command{AnalyzeCommand{AnalyzeCommand::Items{id, flag_of(l, "pooled")}}};
        }
        if (name == "irt") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            QB_TRY_ASSIGN(model, (pick<IrtModel>(l, "model", kModels)));
            return Command{AnalyzeCommand{AnalyzeCommand::Irt{id, model, flag_of(l, "no_priors")}}};
        }
        if (name == "students") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            return Command{AnalyzeCommand{AnalyzeCommand::Students{id}}};
        }
    } else if (word == "report") {
        if (name == "students") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            return Command{ReportCommand{ReportCommand::Students{id, flag_of(l, "html"), optional_path(l, "out"),
                                                                 flag_of(l, "ability"), flag_of(l, "no_comparison")}}};
        }
        if (name == "cohort") {
            QB_TRY_ASSIGN(id, text(l, "id"));
            return Command{ReportCommand{ReportCommand::Cohort{id, flag_of(l, "html"), optional_path(l, "out")}}};
        }
    }
    return fail(unrecognized(l));
}

Result<Command> extract_command(const std::vector<Level>& levels) {
    QB_TRY_ASSIGN(top, subcommand(levels, 1));
    const Level& l = *top;
    const std::string& word = l.name;
    if (word == "init") {
        InitArgs args;
        QB_TRY_ASSIGN(code, text(l, "code"));
        QB_TRY_ASSIGN(title, text(l, "title"));
        QB_TRY_ASSIGN(term, text(l, "term"));
        args.code = std::move(code);
        args.title = std::move(title);
        args.term = std::move(term);
        args.with_examples = flag_of(l, "with_examples");
        return Command{args};
    }
    if (word == "schema") {
        return Command{Command::Schema{}};
    }
    if (word == "validate") {
        return Command{Command::Validate{}};
    }
    if (word == "lint") {
        LintArgs args;
        args.list_rules = flag_of(l, "list_rules");
        args.only = list(l, "only");
        args.ignore = list(l, "ignore");
        QB_TRY_ASSIGN(severity, (pick<Severity>(l, "min_severity", kSeverities)));
        args.min_severity = severity;
        args.no_fail = flag_of(l, "no_fail");
        return Command{args};
    }
    if (word == "catalog") {
        return Command{CatalogArgs{flag_of(l, "coverage"), flag_of(l, "topics")}};
    }
    if (word == "assemble") {
        AssembleArgs args;
        QB_TRY_ASSIGN(id, text(l, "id"));
        args.id = std::move(id);
        args.title = optional_text(l, "title");
        QB_TRY_ASSIGN(kind, (pick<Kind>(l, "kind", kKinds)));
        args.kind = kind;
        args.date = optional_text(l, "date");
        QB_TRY_ASSIGN(where, (pick<Platform>(l, "platform", kPlatforms)));
        args.platform = where;
        args.levels = list(l, "levels");
        args.bonus = list(l, "bonus");
        args.require = list(l, "require");
        args.lectures = list(l, "lectures");
        args.topics = list(l, "topics");
        args.banks = list(l, "banks");
        QB_TRY_ASSIGN(max_per_bank, optional_unsigned(l, "max_per_bank"));
        args.max_per_bank = max_per_bank;
        QB_TRY_ASSIGN(cooldown, signed_number(l, "cooldown"));
        args.cooldown = cooldown;
        QB_TRY_ASSIGN(seed, unsigned_number(l, "seed"));
        args.seed = seed;
        QB_TRY_ASSIGN(forms, unsigned_number(l, "forms"));
        args.forms = forms;
        args.dry_run = flag_of(l, "dry_run");
        args.force = flag_of(l, "force");
        return Command{args};
    }
    if (word == "calibrate") {
        CalibrateArgs args;
        args.apply = flag_of(l, "apply");
        args.no_irt = flag_of(l, "no_irt");
        args.include_practice = flag_of(l, "include_practice");
        QB_TRY_ASSIGN(min_n, unsigned_number(l, "min_n"));
        args.min_n = min_n;
        return Command{args};
    }
    if (word == "data") {
        return Command{Command::Data{}};
    }
    if (word == "bank" || word == "assessment" || word == "usage" || word == "export" || word == "template" ||
        word == "ingest" || word == "analyze" || word == "report") {
        return extract_group(word, levels);
    }
    return fail(unrecognized(l));
}

Result<Cli> extract(const pc::Matches& matches) {
    Cli cli;
    const Level& root = matches.levels.front();
    QB_TRY_ASSIGN(course, path(root, "course"));
    cli.course = std::move(course);
    cli.quiet = flag_of(root, "quiet");
    QB_TRY_ASSIGN(command, extract_command(matches.levels));
    cli.command = std::move(command);
    return cli;
}

}  // namespace

std::string_view name(Severity value) {
    return kSeverities[static_cast<std::size_t>(value)];
}
std::string_view name(IrtModel value) {
    return kModels[static_cast<std::size_t>(value)];
}
std::string_view name(StoreFormat value) {
    return kFormats[static_cast<std::size_t>(value)];
}

std::string_view word(const Command& command) {
    static constexpr std::array<std::string_view, 16> kWords{
        "init",  "schema", "validate", "lint",   "catalog", "bank",      "assessment", "assemble",
        "usage", "export", "template", "ingest", "analyze", "calibrate", "report",     "data",
    };
    return kWords[command.value.index()];
}

const platform::cli::Program& program() {
    static const pc::Program declared = build_program();
    return declared;
}

Outcome parse_args(const std::vector<std::string>& args, pc::Colours colours) {
    auto parsed = pc::parse(program(), args, colours);
    if (auto* exit = std::get_if<pc::Exit>(&parsed)) {
        return std::move(*exit);
    }
    const auto& matches = std::get<pc::Matches>(parsed);
    auto cli = extract(matches);
    if (!cli) {
        std::vector<std::string> path;
        for (std::size_t i = 1; i < matches.levels.size(); ++i) {
            path.push_back(matches.levels[i].name);
        }
        return pc::usage_error(program(), path, cli.error().message(), colours.err);
    }
    return std::move(*cli);
}

Cli parse(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    auto env = pc::colour_env();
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
    print::flush();
    std::exit(exit.status);
}

}  // namespace quillbrook::cli
