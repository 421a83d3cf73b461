// Handlers of the checking and summarising commands: `validate` (every problem of the course file,
// the banks and the assessment records), `lint` (item-writing weaknesses by the fixed rule table)
// and `catalog` (the pool by status, level and topic, and its coverage of the objectives). None of
// them writes a file; problems, findings and gaps are report content that sets the findings flag.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "authoring/lint.h"
#include "commands/project.h"
#include "helpers.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/layout.h"
#include "model/taxonomy.h"
#include "print.h"
#include "util/text.h"

namespace quillbrook::commands::project {

namespace {

using authoring::lint::Finding;
using util::text::Align;
using util::text::Table;

// Codes must match exactly, including case.
bool contains(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void list_rules() {
    const Table table{.columns = {{.width = 32}, {.width = 8}, {}}};
    print::out(table.row({"CODE", "SEVERITY", "WHAT IT CATCHES"}));
    for (const auto& rule : authoring::lint::rules()) {
        print::out(table.row({rule.code, authoring::lint::name(rule.listed), rule.description}));
    }
}

}  // namespace

// Gathers the problems of the catalog, of repeated record ids and of the single records into one
// list before printing, so one run shows them all. When loading or checking itself fails, that
// error is returned and no report is printed.
CommandResult validate(const cli::Cli& cli) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(problems, catalog.validate());
    QB_TRY_ASSIGN(stored, model::assessment::load_stored(model::layout::Layout{catalog.root}.assessments()));
    // Must run before `stored` is moved into sorted() below; after that its contents can't be
    // relied on.
    for (std::string& problem : model::assessment::duplicate_ids(stored)) {
        problems.push_back(std::move(problem));
    }
    auto records = model::assessment::sorted(std::move(stored));
    for (const auto& record : records) {
        for (const std::string& problem : catalog.validate_record(record)) {
            // The record's id goes in front, as the problems of all records end up in one list.
            problems.push_back(fmt::format("{}: {}", record.assessment.id, problem));
        }
    }

    if (!problems.empty()) {
        print::outf("{} problem(s):\n\n", problems.size());
        for (const std::string& problem : problems) {
            print::outf("  - {}\n", problem);
        }
    } else if (!cli.quiet) {
        // --quiet drops only this line of success; problems are printed regardless.
        print::outf("{} item(s) in {} bank(s) and {} assessment record(s): no problems found\n", catalog.entries.size(),
                    catalog.banks.size(), records.size());
    }
    // Texts that print other than their author may expect are no problems: they change nothing
    // of the exit status, and --quiet keeps them.
    const std::vector<std::string> warnings = catalog.markup_warnings();
    if (!warnings.empty()) {
        // The report is flushed first so that it comes out ahead of the warnings.
        print::flush();
        for (const std::string& warning : warnings) {
            print::err(fmt::format("warning: {}\n", warning));
        }
    }
    return !problems.empty();
}

CommandResult lint(const cli::Cli& cli, const cli::LintArgs& args) {
    // Answered before the catalog is loaded, so the rules can be listed without a valid course.
    if (args.list_rules) {
        list_rules();
        return false;
    }

    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    const authoring::lint::LintThresholds thresholds;
    // Findings stay compact references until printed: a pool of near-copies can raise millions.
    const authoring::lint::Findings all = authoring::lint::lint_pool(catalog, thresholds);

    const auto floor = args.min_severity;
    std::vector<uint32_t> findings;
    std::map<authoring::lint::Rule, uint64_t> per_rule;
    for (uint32_t ref : all.order) {
        // A finding must pass all three filters. One exactly at the minimum severity is kept, an
        // empty --only admits every rule, and a code named in both --only and --ignore is dropped.
        if (all.severity(ref) < floor) {
            continue;
        }
        const authoring::lint::Rule rule = all.rule(ref);
        std::string_view code = authoring::lint::code(rule);
        if (!args.only.empty() && !contains(args.only, code)) {
            continue;
        }
        if (!args.ignore.empty() && contains(args.ignore, code)) {
            continue;
        }
        findings.push_back(ref);
        // Counted after the filters, so the size of the map is the number of different rules in
        // the printed report.
        ++per_rule[rule];
    }

    // Also reached when findings exist but the filters removed them all; the command then returns
    // false as for a pool without findings.
    if (findings.empty()) {
        if (!cli.quiet) {
            print::outf("no lint findings across {} item(s)\n", catalog.entries.size());
        }
        return false;
    }

    // Groups by item text in byte order; inside a group the filtered order is kept.
    std::stable_sort(findings.begin(), findings.end(),
                     [&](uint32_t a, uint32_t b) { return all.item(catalog, a) < all.item(catalog, b); });
    // Equal item texts now stand side by side, so a change of text marks a new group. Findings on
    // B, A and B print as A with its one, then B with its two in their earlier order.
    std::string_view current;
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding finding = all.finding(catalog, findings[i]);
        // The test for the first turn is needed because `current` starts out empty: a first item
        // with empty text would otherwise get no heading. The blank line goes between groups only.
        if (i == 0 || finding.item != current) {
            if (i > 0) {
                print::out("\n");
            }
            // Taken through `all` and `catalog`, which outlive the loop, and not from `finding`,
            // which ends with each turn while `current` is still needed in the next.
            current = all.item(catalog, findings[i]);
            print::outf("{}\n", current);
        }
        print::outf("  [{}] {} — {}\n", authoring::lint::name(finding.severity), authoring::lint::code(finding.rule),
                    finding.message);
    }
    print::out("\n");

    print::outf("{} finding(s) across {} rule(s)\n", findings.size(), per_rule.size());
    print::out("Silence a rule with --ignore <code>, or see them all with --list-rules.\n");
    // At least one finding was printed by now, so the flag is set unless --no-fail asks for the
    // report alone.
    return !args.no_fail;
}

CommandResult catalog(const cli::Cli& cli, const cli::CatalogArgs& args) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    const auto& course = catalog.course.course;
    print::outf("{} — {} ({})\n", course.code, course.title, course.term);

    uint64_t usable = 0;
    for (const auto& entry : catalog.entries) {
        if (model::catalog::is_usable(entry.item)) {
            ++usable;
        }
    }
    print::outf("{} item(s) across {} bank(s); {} assemblable\n\n", catalog.entries.size(), catalog.banks.size(),
                usable);

    print::out("By status:\n");
    const Table statuses{.indent = "  ", .columns = {{.width = 16}, {}}};
    for (const auto& [status, count] : catalog.status_counts()) {
        print::out(statuses.row({model::taxonomy::name(status), std::to_string(count)}));
    }

    print::out("\nBy level:\n");
    const auto levels = catalog.level_counts();
    // Walks all levels and not just the counted ones, so a level without items still gets a row
    // with 0. The status rows above show only what status_counts returns.
    for (const auto level : model::taxonomy::CognitiveLevel::all()) {
        auto found = levels.find(level);
        uint64_t count = found == levels.end() ? 0 : found->second;
        print::out(helpers::level_row(level, count));
    }

    if (args.topics) {
        print::out("\nBy topic:\n");
        const Table topics{.indent = "  ", .columns = {{.width = 30}, {}}};
        for (const auto& [topic, count] : catalog.topics()) {
            print::out(topics.row({topic, std::to_string(count)}));
        }
    }

    // Becomes true only inside the coverage section: without --coverage the command returns false
    // whatever the objectives lack.
    bool gaps = false;
    if (args.coverage) {
        const auto coverage = catalog.coverage();
        print::out("\nObjective coverage:\n");
        const Table table{.indent = "  ",
                          .columns = {{.width = 40, .cut = true},
                                      {.width = 6, .align = Align::Right},
                                      {.width = 6, .align = Align::Right},
                                      {.gap = "  "}}};
        print::out(table.row({"OBJECTIVE", "ITEMS", "READY", "MAX LEVEL"}));
        for (const auto& row : coverage.rows) {
            // An objective without a highest level shows "-", so its row keeps all four cells.
            std::string max_level = row.max_level ? std::to_string(row.max_level->number()) : "-";
            // The READY column is filled from `approved`, which is a separate count from the
            // assemblable items in the summary at the top.
            print::out(table.row({row.objective, std::to_string(row.items), std::to_string(row.approved), max_level}));
        }
        if (!coverage.gaps.empty()) {
            gaps = true;
            print::outf("\n{} gap(s):\n", coverage.gaps.size());
            for (const auto& gap : coverage.gaps) {
                print::outf("  [{}] {}\n", gap.severity(), gap.message());
            }
        }
    }
    return gaps;
}

}  // namespace quillbrook::commands::project
