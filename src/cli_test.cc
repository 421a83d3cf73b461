// Tests of the command line: which lines are refused with status 2, which print help or the
// version with status 0, and the records that accepted lines fill.
#include "cli.h"

#include <gtest/gtest.h>

namespace quillbrook::cli {
namespace {

using platform::cli::Colours;
using platform::cli::Exit;

// Gives back the raw outcome, which holds either the Exit of a line that ends at once or the Cli
// of an accepted one, so a test can look at whichever it expects. Colours are left at their
// defaults; the colour test calls parse_args itself.
Outcome run(std::vector<std::string> args) {
    return parse_args(args, Colours{});
}

// For lines that must be accepted. A refusal is recorded with its status and error text, but
// ADD_FAILURE does not end the test: the caller goes on with a default Cli, so the mismatches
// reported after it are consequences of the first failure.
Cli parsed(std::vector<std::string> args) {
    auto outcome = run(args);
    if (auto* exit = std::get_if<Exit>(&outcome)) {
        ADD_FAILURE() << "refused with status " << exit->status << ":\n" << exit->err;
        return {};
    }
    return std::get<Cli>(outcome);
}

// Narrows an accepted line to the record of its command. T must be one of the alternatives of
// `cli.command.value`. When another one is held, the failure names the word of the command that
// was parsed and a default T is returned, so the caller's checks still run. The record is returned
// by value because `found` points into the local `cli`.
template <class T>
T command(std::vector<std::string> args) {
    Cli cli = parsed(std::move(args));
    const T* found = std::get_if<T>(&cli.command.value);
    if (found == nullptr) {
        ADD_FAILURE() << "parsed as `" << word(cli.command) << "`";
        return T{};
    }
    return *found;
}

// Each line is one argument vector without the program name. Several are near misses of lines
// accepted further down: `--cooldown -5` is refused while `--cooldown=-5` gives -5, and the init
// line lacks the `--term` that the accepted one has. A change that loosens the parser should show
// up here first.
TEST(CliParse, MalformedLinesEndWithStatusTwoOnStandardError) {
    // The numeric lines sit on the edges of their types: 18446744073709551616 is 2^64, one above
    // the largest unsigned 64-bit value, and 9223372036854775808 is 2^63, one above the largest
    // signed one. A lone sign, a leading space, a hexadecimal prefix and a fraction are refused
    // too. `a\xff` and `\xc3\x28` are not valid UTF-8, which text values must be although paths
    // need not. `-C a validate -C b` shows that a repeat is noticed across the command word.
    const std::vector<std::vector<std::string>> lines = {
        {"bogus"},
        {"-q"},
        {"validate", "extra"},
        {"validate", "--bogus"},
        {"assessment", "new", "q1", "--kind", "Exam"},
        {"assemble", "q1", "--platform", "Paper"},
        {"analyze", "irt", "q1", "--model", "2pl"},
        {"assemble", "q1", "--seed=-1"},
        {"assemble", "q1", "--seed", "-1"},
        {"assemble", "q1", "--seed", "0x10"},
        {"assemble", "q1", "--seed", " 5"},
        {"assemble", "q1", "--seed", "18446744073709551616"},
        {"assemble", "q1", "--forms", "1.5"},
        {"assemble", "q1", "--forms", "+"},
        {"assemble", "q1", "--cooldown", "-5"},
        {"assemble", "q1", "--cooldown=9223372036854775808"},
        {"assemble", "q1", "--dry-run", "--dry-run"},
        {"assemble", "q1", "--seed", "1", "--seed=2"},
        {"assemble", "q1", "--title", "a", "--title", "b"},
        {"assemble"},
        {"assemble", "q1", "--title"},
        {"assemble", "q1", "--title", "--force"},
        {"assemble", "q1", "--dry_run"},
        {"assemble", "q1", "--dry"},
        {"--course", "", "validate"},
        {"--course=", "validate"},
        {"-C", "a", "validate", "-C", "b"},
        {"-q", "validate", "-q"},
        {"init", "--code", "X", "--title", "T"},
        {"usage", "history", "a", "b"},
        {"bank", "bogus"},
        {"bank", "-q"},
        {"bank", "new"},
        {"export", "--form", "A"},
        {"export", "typst", "q1", "--form", "A", "--form", "B"},
        {"export", "md", "q1", "--out", ""},
        {"report", "cohort", "q1", "--ability"},
        {"ingest", "gradescope", "dir"},
        {"ingest", "canvas", "f.csv", "--assessment", "q1", "--format", "CSV"},
        {"ingest", "canvas", "", "--assessment", "q1"},
        {"calibrate", "--min-n", "-1"},
        {"calibrate", "--min-n", "2.5"},
        {"lint", "--only", "a\xff"},
        {"bank", "new", "\xc3\x28"},
        {"help", "bogus"},
        {"bank", "-V"},
    };
    for (const auto& line : lines) {
        // Brackets keep the argument borders visible in a failure message: `[--seed][ 5]` shows
        // the leading space, and an empty argument appears as `[]`.
        std::string shown;
        for (const auto& arg : line) {
            shown += "[" + arg + "]";
        }
        auto outcome = run(line);
        auto* exit = std::get_if<Exit>(&outcome);
        // This has to be an ASSERT because the next lines dereference `exit`. It ends the test at
        // the first accepted line, whereas a wrong status or stream is only recorded and the
        // remaining lines are still tried.
        ASSERT_NE(exit, nullptr) << shown << " was accepted";
        EXPECT_EQ(exit->status, 2) << shown;
        EXPECT_EQ(exit->out, "") << shown;
        EXPECT_NE(exit->err, "") << shown;
    }
}

// Looks for fragments rather than the whole message, so the wording around them can change. The
// fragments are the rejected value in quotes, the permitted values in their order, and the usage
// line of the innermost command instead of that of the program.
TEST(CliParse, ErrorsNameTheArgumentAndShowTheUsage) {
    auto outcome = run({"assessment", "new", "q1", "--kind", "Exam"});
    const auto& exit = std::get<Exit>(outcome);
    EXPECT_NE(exit.err.find("'Exam'"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("[possible values: exam, quiz, homework, practice, final]"), std::string::npos);
    EXPECT_NE(exit.err.find("Usage: quillbrook assessment new [OPTIONS] <ID>"), std::string::npos);

    // Copied out by value, since the outcome returned by `run` is a temporary; `exit` above can be
    // a reference because `outcome` is a named variable. The error has to suggest the `=`
    // spelling, which is the form that does accept a negative number.
    auto dash = std::get<Exit>(run({"assemble", "q1", "--cooldown", "-5"}));
    EXPECT_NE(dash.err.find("--cooldown=-5"), std::string::npos) << dash.err;
}

TEST(CliParse, HelpAndVersionPrintOnStandardOutputWithStatusZero) {
    // Help wins over missing arguments: `init --help` and `export typst -h` succeed without their
    // required values. The word `help` works both before the group and inside it, as in `help bank
    // new` and `bank help new`.
    const std::vector<std::vector<std::string>> lines = {
        {"--help"},
        {"-h"},
        {"help"},
        {"-V"},
        {"--version"},
        {"bank", "list", "--help"},
        {"bank", "help"},
        {"bank", "help", "new"},
        {"help", "bank", "new"},
        {"export", "typst", "-h"},
        {"assemble", "q1", "-h"},
        {"-q", "-h"},
        {"init", "--help"},
        {"help", "calibrate"},
    };
    for (const auto& line : lines) {
        std::string shown;
        for (const auto& arg : line) {
            shown += "[" + arg + "]";
        }
        auto outcome = run(line);
        auto* exit = std::get_if<Exit>(&outcome);
        ASSERT_NE(exit, nullptr) << shown << " was parsed as a command";
        EXPECT_EQ(exit->status, 0) << shown;
        EXPECT_NE(exit->out, "") << shown;
        EXPECT_EQ(exit->err, "") << shown;
    }
    // The entire output is compared, newline included, so this literal has to change together with
    // the program's version string.
    EXPECT_EQ(std::get<Exit>(run({"-V"})).out, "quillbrook 0.0.0+11.g3a7a0d58\n");
}

TEST(CliParse, HelpTextsCarryAboutDefaultsAndPossibleValues) {
    std::string root = std::get<Exit>(run({"--help"})).out;
    EXPECT_TRUE(root.starts_with(
        "Author, assemble, administer, and analyze leveled course assessments from YAML item banks\n"));
    // The command list follows the declaration order.
    EXPECT_LT(root.find("  init "), root.find("  schema "));
    // The spaces around each word tie the search to an entry of the command list rather than to
    // the same word inside a description.
    EXPECT_LT(root.find("  report "), root.find("  data "));

    std::string assemble = std::get<Exit>(run({"assemble", "--help"})).out;
    EXPECT_NE(assemble.find("--cooldown <COOLDOWN>"), std::string::npos);
    EXPECT_NE(assemble.find("Avoid items used within this many days [default: 180]"), std::string::npos);
    EXPECT_NE(assemble.find("Where it will be given [default: paper] [possible values: paper, canvas, other]"),
              std::string::npos);
    // A global option is listed in the help of a subcommand as well, not only in that of the
    // program.
    EXPECT_NE(assemble.find("-C, --course <COURSE>"), std::string::npos);

    std::string config = std::get<Exit>(run({"template", "config", "--help"})).out;
    EXPECT_NE(config.find("--resolved <VARIANT>"), std::string::npos);

    // Only --help shows the long description of `export typst`.
    std::string short_help = std::get<Exit>(run({"export", "typst", "-h"})).out;
    // The same command is asked with both spellings, because `-h` and `--help` differ where a long
    // description exists.
    std::string long_help = std::get<Exit>(run({"export", "typst", "--help"})).out;
    EXPECT_TRUE(short_help.starts_with("Render a printable exam, answer key, and answer sheet\n"));
    EXPECT_NE(long_help.find("Run `quillbrook template dump` to get the defaults as editable files."),
              std::string::npos);
    // In the help of the group, a subcommand is described by its one-line text alone; the long
    // description must not leak into the list.
    std::string list = std::get<Exit>(run({"export", "--help"})).out;
    EXPECT_NE(list.find("Render a printable exam, answer key, and answer sheet\n"), std::string::npos);
    EXPECT_EQ(list.find("Each document"), std::string::npos);
}

// A group without a subcommand counts as incomplete use, hence status 2 and standard error, yet it
// gets the usage and help text without an `error:` line. That sets it apart from `bank bogus`,
// which is malformed.
TEST(CliParse, GroupsGivenNothingShowTheirHelpOnStandardError) {
    for (std::string group : {"bank", "assessment", "usage", "export", "template", "ingest", "analyze", "report"}) {
        auto exit = std::get<Exit>(run({group}));
        EXPECT_EQ(exit.status, 2) << group;
        EXPECT_EQ(exit.out, "") << group;
        EXPECT_NE(exit.err.find("Usage: quillbrook " + group + " [OPTIONS] <COMMAND>"), std::string::npos) << group;
        EXPECT_EQ(exit.err.find("error:"), std::string::npos) << group;
    }
    auto bare = std::get<Exit>(run({}));
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("Commands:"), std::string::npos);
}

// The same two options are given before the command, after it and behind a nested subcommand with
// its own argument. All three must fill the same fields of Cli, so handlers need not care where
// they were written.
TEST(CliParse, GlobalOptionsAreAcceptedAtAnyDepth) {
    Cli before = parsed({"-q", "-C", "../bio", "validate"});
    Cli after = parsed({"validate", "-C", "../bio", "-q"});
    Cli deep = parsed({"bank", "new", "unit-1", "-q", "-C", "../bio"});
    for (const Cli* cli : {&before, &after, &deep}) {
        EXPECT_EQ(cli->course, "../bio");
        EXPECT_TRUE(cli->quiet);
    }
    Cli plain = parsed({"validate"});
    EXPECT_EQ(plain.course, ".");
    EXPECT_FALSE(plain.quiet);
    EXPECT_EQ(parsed({"--course=x", "validate"}).course, "x");
    // Short options may be joined: `q` takes no value, so reading goes on to `C`, which takes the
    // rest of the word, `x`, as its value.
    EXPECT_EQ(parsed({"-qCx", "validate"}).course, "x");
    // A path need not be UTF-8.
    EXPECT_EQ(parsed({"-C", "bio\xff", "validate"}).course.native(), "bio\xff");
}

TEST(CliParse, AssembleDefaultsAndLists) {
    auto plain = command<AssembleArgs>({"assemble", "q1"});
    EXPECT_EQ(plain.id, "q1");
    EXPECT_EQ(plain.kind, Kind::Exam);
    EXPECT_EQ(plain.platform, Platform::Paper);
    EXPECT_EQ(plain.cooldown, 180);
    EXPECT_EQ(plain.seed, 0u);
    EXPECT_EQ(plain.forms, 1u);
    // One expression covers several fields: an optional converts to true when it holds a value, so
    // this passes only when none of the three was given.
    EXPECT_FALSE(plain.title || plain.date || plain.max_per_bank);
    EXPECT_TRUE(plain.levels.empty() && plain.lectures.empty());
    EXPECT_FALSE(plain.dry_run || plain.force);

    // List options add up in the order given and split at commas: `1=6,2=8` followed by `3=10`
    // makes three entries. Repeats are kept, so `L01` appears twice. The identifier may stand
    // between options. The seed is 2^64 - 1, the largest that fits, and a leading plus sign is
    // allowed before digits. The parser also lets zero forms through.
    auto args = command<AssembleArgs>({"assemble", "--levels", "1=6,2=8", "q1", "--levels", "3=10", "--lectures", "L01",
                                       "--lectures", "L01", "--kind", "final", "--cooldown=-5", "--seed",
                                       "18446744073709551615", "--forms", "0", "--max-per-bank", "+0"});
    EXPECT_EQ(args.levels, (std::vector<std::string>{"1=6", "2=8", "3=10"}));
    EXPECT_EQ(args.lectures, (std::vector<std::string>{"L01", "L01"}));
    EXPECT_EQ(args.kind, Kind::Final);
    EXPECT_EQ(args.cooldown, -5);
    EXPECT_EQ(args.seed, UINT64_MAX);
    EXPECT_EQ(args.forms, 0u);
    // A given zero must stay distinct from an option that was not given, which would leave the
    // optional empty.
    EXPECT_EQ(args.max_per_bank, std::optional<std::uint64_t>{0});
}

// The values typed are produced by the model's own `name` functions, so the command line and the
// records cannot drift apart in spelling without a failure here. A new Kind or Platform has to be
// added to these lists by hand to be covered.
TEST(CliParse, ValueListsMatchTheRecordVocabularies) {
    for (Kind kind : {Kind::Exam, Kind::Quiz, Kind::Homework, Kind::Practice, Kind::Final}) {
        std::string written(model::assessment::name(kind));
        EXPECT_EQ(command<AssembleArgs>({"assemble", "q1", "--kind", written}).kind, kind) << written;
    }
    for (Platform platform : {Platform::Paper, Platform::Canvas, Platform::Other}) {
        std::string written(model::assessment::name(platform));
        EXPECT_EQ(command<AssembleArgs>({"assemble", "q1", "--platform", written}).platform, platform) << written;
    }
    EXPECT_EQ(command<LintArgs>({"lint", "--min-severity", "high"}).min_severity, Severity::High);
    EXPECT_EQ(
        std::get<AnalyzeCommand::Irt>(command<AnalyzeCommand>({"analyze", "irt", "x", "--model", "three-pl"}).value)
            .model,
        IrtModel::ThreePl);
}

// Repeats are counted per option, not per spelling: `--seed 1` and `--seed=2` set the same option,
// so the line is refused instead of letting the last value win.
TEST(CliParse, RepeatedNonListOptionIsRefusedEvenWhenSpeltDifferently) {
    auto outcome = run({"assemble", "q1", "--seed", "1", "--seed=2"});
    ASSERT_TRUE(std::holds_alternative<Exit>(outcome));
    EXPECT_EQ(std::get<Exit>(outcome).status, 2);
}

TEST(CliParse, CourseCommandRecords) {
    // Both ways of giving a list mix freely: `a` from the first use, then `b,c` split into two,
    // gives three entries.
    auto lint = command<LintArgs>({"lint", "--only", "a", "--only", "b,c"});
    EXPECT_EQ(lint.only, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(lint.min_severity, Severity::Low);
    EXPECT_TRUE(lint.ignore.empty());
    EXPECT_FALSE(lint.list_rules || lint.no_fail);

    // An empty title is accepted as a value, so it counts as given even though title is needed.
    // The code contains a space and arrives as one argument.
    auto init =
        command<InitArgs>({"init", "--code", "MARIN 2210", "--title", "", "--term", "2026s", "--with-examples"});
    EXPECT_EQ(init.code, "MARIN 2210");
    EXPECT_EQ(init.title, "");
    EXPECT_TRUE(init.with_examples);

    // `list` is also a subcommand of `bank`, but after `new` it is read as the identifier and not
    // as a command word.
    auto bank = command<BankCommand>({"bank", "new", "list"});
    ASSERT_TRUE(std::holds_alternative<BankCommand::New>(bank.value));
    EXPECT_EQ(std::get<BankCommand::New>(bank.value).id, "list");

    auto history = command<UsageCommand>({"usage", "history"});
    ASSERT_TRUE(std::holds_alternative<UsageCommand::History>(history.value));
    // The item is optional here, while a second positional is refused, as in `usage history a b`
    // above.
    EXPECT_FALSE(std::get<UsageCommand::History>(history.value).item);

    // After `--` nothing is read as an option, which is the way to pass an identifier that begins
    // with a dash.
    auto show = command<AssessmentCommand>({"assessment", "show", "--", "-odd"});
    ASSERT_TRUE(std::holds_alternative<AssessmentCommand::Show>(show.value));
    EXPECT_EQ(std::get<AssessmentCommand::Show>(show.value).id, "-odd");

    EXPECT_TRUE(std::holds_alternative<Command::Schema>(parsed({"schema"}).command.value));
    EXPECT_TRUE(std::holds_alternative<Command::Data>(parsed({"data"}).command.value));
}

TEST(CliParse, ExportAndTemplateRecords) {
    auto qti = command<ExportCommand>({"export", "qti", "q1"});
    const auto& q = std::get<ExportCommand::Qti>(qti.value);
    EXPECT_EQ(q.form, "A");
    EXPECT_FALSE(q.out || q.no_feedback);

    // Unlike `--levels`, `--variant` does not split at commas: `exam,key` stays one entry, and
    // only repeating the option adds another.
    auto typst = command<ExportCommand>({"export", "typst", "q1", "--form", "all", "--variant", "exam,key", "--variant",
                                         "answer-sheet", "--template", "t.typ"});
    const auto& t = std::get<ExportCommand::Typst>(typst.value);
    EXPECT_EQ(t.form, "all");
    EXPECT_EQ(t.variant, (std::vector<std::string>{"exam,key", "answer-sheet"}));
    EXPECT_EQ(t.template_, std::optional<std::filesystem::path>("t.typ"));

    // An explicit empty value replaces the default `A` rather than falling back to it. Paths are
    // stricter: `--out` with an empty value is refused above.
    auto empty_form = command<ExportCommand>({"export", "qti", "q1", "--form="});
    EXPECT_EQ(std::get<ExportCommand::Qti>(empty_form.value).form, "");

    auto before = command<ExportCommand>({"export", "md", "--with-key", "q1"});
    EXPECT_TRUE(std::get<ExportCommand::Md>(before.value).with_key);

    // `--stdout` and `--out` are accepted together; the parser records both and leaves their
    // combination to the code that uses the record.
    auto dump = command<TemplateCommand>({"template", "dump", "--stdout", "--out", "x"});
    const auto& d = std::get<TemplateCommand::Dump>(dump.value);
    EXPECT_TRUE(d.to_stdout);
    EXPECT_FALSE(d.force);
    EXPECT_TRUE(d.variant.empty());
}

TEST(CliParse, IngestAnalysisAndReportRecords) {
    // The required option may come before the positional file. The salt file is kept even though
    // `--pseudonymize` was not given, so the parser does not tie the two together.
    auto canvas = command<IngestCommand>({"ingest", "canvas", "--assessment", "q1", "f.csv", "--salt-file", "s"});
    const auto& c = std::get<IngestCommand::Canvas>(canvas.value);
    EXPECT_EQ(c.file, "f.csv");
    EXPECT_EQ(c.common.assessment, "q1");
    EXPECT_FALSE(c.common.format);
    EXPECT_FALSE(c.common.pseudonymize);
    EXPECT_EQ(c.common.salt_file, std::optional<std::filesystem::path>("s"));

    // An empty assessment passes because it is text, whereas an empty file path for `ingest
    // canvas` is refused above.
    auto csv = command<IngestCommand>({"ingest", "gradescope", "d", "--assessment", "", "--format", "csv"});
    const auto& g = std::get<IngestCommand::Gradescope>(csv.value);
    EXPECT_EQ(g.common.format, std::optional<StoreFormat>(StoreFormat::Csv));
    EXPECT_EQ(g.common.assessment, "");

    auto irt = command<AnalyzeCommand>({"analyze", "irt", "q1"});
    EXPECT_EQ(std::get<AnalyzeCommand::Irt>(irt.value).model, IrtModel::TwoPl);

    auto calibrate = command<CalibrateArgs>({"calibrate"});
    EXPECT_EQ(calibrate.min_n, 10u);
    EXPECT_FALSE(calibrate.apply || calibrate.no_irt || calibrate.include_practice);
    EXPECT_EQ(command<CalibrateArgs>({"calibrate", "--min-n", "+7"}).min_n, 7u);

    auto report = command<ReportCommand>({"report", "students", "q1", "--ability", "--out", "r"});
    const auto& r = std::get<ReportCommand::Students>(report.value);
    EXPECT_TRUE(r.ability);
    EXPECT_EQ(r.out, std::optional<std::filesystem::path>("r"));
}

// The second member of Colours governs standard error alone: with it set, an error begins with an
// ANSI escape sequence, while help, which goes to standard output, stays free of escapes.
TEST(CliParse, ColouredErrorsOnlyWhenAsked) {
    auto plain = std::get<Exit>(parse_args({"bogus"}, Colours{false, false}));
    EXPECT_TRUE(plain.err.starts_with("error: "));
    auto coloured = std::get<Exit>(parse_args({"bogus"}, Colours{false, true}));
    EXPECT_TRUE(coloured.err.starts_with("\x1b["));
    auto help = std::get<Exit>(parse_args({"--help"}, Colours{false, true}));
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
}

// Every on/off option of the program, each at the end of the shortest line that reaches its
// command with the required arguments given.
struct FlagLine {
    // The words from the command on, without the flag itself, so that the test can append either
    // the bare flag or the flag with a value.
    std::vector<std::string> line;
    std::string name;
};

// Builds the smallest argument list that satisfies a command: `x` for a required positional, and
// the long name followed by `x` for a required option. A positional and a required `--assessment`
// thus give `x --assessment x`. This relies on `x` being acceptable for every required argument;
// one that takes a number or a fixed set of words would make the bare-flag check below fail.
std::vector<std::string> required_args(const platform::cli::Command& command) {
    std::vector<std::string> args;
    for (const auto& arg : command.args) {
        if (arg.required && arg.positional) {
            args.push_back("x");
        } else if (arg.required) {
            args.insert(args.end(), {platform::cli::long_name(arg.id), "x"});
        }
    }
    return args;
}

// Walks the command tree depth first and adds one entry to `out` per flag of each command that has
// no subcommands. `path` is taken by value and copied again for each child, so siblings do not see
// each other's words.
void collect_flags(const platform::cli::Command& command, std::vector<std::string> path, std::vector<FlagLine>& out) {
    for (const auto& sub : command.subcommands) {
        auto deeper = path;
        deeper.push_back(sub.name);
        collect_flags(sub, deeper, out);
    }
    // A group cannot run without a subcommand, so no line that ends at the group itself would be
    // accepted.
    if (!command.subcommands.empty()) {
        return;
    }
    auto line = path;
    for (auto& arg : required_args(command)) {
        line.push_back(std::move(arg));
    }
    for (const auto& arg : command.args) {
        if (arg.kind == platform::cli::ArgKind::Flag) {
            out.push_back({line, platform::cli::long_name(arg.id)});
        }
    }
    // Global flags are declared apart from the commands, so they are added to every command
    // reached: `validate` yields an entry for `--quiet` besides its own flags.
    for (const auto& arg : program().globals) {
        if (arg.kind == platform::cli::ArgKind::Flag && !path.empty()) {
            out.push_back({line, platform::cli::long_name(arg.id)});
        }
    }
}

// Takes the flags from the declared program instead of a written list, so a flag added to any
// command is covered without touching this test.
TEST(CliParse, OnOffOptionsGivenAValueAreRefused) {
    std::vector<FlagLine> flags;
    collect_flags(program().root, {}, flags);
    flags.push_back({{}, "--quiet"});  // before the command word: the value still refuses the line
    // Guards against a walk that collects too little, since the loop below would pass without
    // checking anything if `flags` were empty.
    ASSERT_GT(flags.size(), 20u);
    for (const auto& [line, name] : flags) {
        std::string shown;
        for (const auto& arg : line) {
            shown += "[" + arg + "]";
        }
        // The bare flag must be accepted on the same line first; otherwise the refusal below could
        // come from something else in it. The entry with an empty line is skipped because
        // `--quiet` without a command is incomplete.
        if (!line.empty()) {
            auto plain = line;
            plain.push_back(name);
            EXPECT_TRUE(std::holds_alternative<Cli>(run(plain))) << shown << " " << name << " alone is refused";
        }
        // Even `true` is refused, and so is the empty value: `--quiet=` counts as giving a value,
        // not as the plain flag.
        for (std::string value : {"false", "no", "0", "", "true"}) {
            // With an empty line the flag goes before the command, as in `--quiet=no validate`;
            // otherwise it is added at the end, as in `validate --quiet=no`.
            auto given = line.empty() ? std::vector<std::string>{name + "=" + value, "validate"} : line;
            if (!line.empty()) {
                given.push_back(name + "=" + value);
            }
            auto outcome = run(given);
            auto* exit = std::get_if<Exit>(&outcome);
            ASSERT_NE(exit, nullptr) << shown << " " << name << "=" << value << " was accepted";
            EXPECT_EQ(exit->status, 2);
            EXPECT_EQ(exit->out, "");
            EXPECT_NE(exit->err.find("unexpected value '" + value + "' for '" + name + "'"), std::string::npos)
                << exit->err;
        }
    }
    // Help and version requests and the short `-q` are written out here because the walk uses long
    // names. A value must turn `--help=no` into an error with nothing on standard output, not into
    // printed help.
    for (const auto& line : std::vector<std::vector<std::string>>{{"--help=no"},
                                                                  {"validate", "--help=0"},
                                                                  {"--version=false"},
                                                                  {"-q=no", "validate"},
                                                                  {"validate", "-q="}}) {
        auto outcome = run(line);
        auto* exit = std::get_if<Exit>(&outcome);
        ASSERT_NE(exit, nullptr) << line.front() << " was accepted";
        EXPECT_EQ(exit->status, 2) << line.front();
        EXPECT_EQ(exit->out, "") << line.front();
    }
}

// Records with default fields are enough, since the word is expected to depend only on which
// alternative the Command holds.
TEST(CliParse, CommandWordsFollowDeclarationOrder) {
    EXPECT_EQ(word(Command{InitArgs{}}), "init");
    EXPECT_EQ(word(Command{AssembleArgs{}}), "assemble");
    EXPECT_EQ(word(Command{Command::Data{}}), "data");
}

}  // namespace
}  // namespace quillbrook::cli
