// The `assemble` command: turns the options into a blueprint, draws from the pool against the
// usage history, shows the new record with its unmet blueprint lines and writes it into
// `assessments`. Every refusal comes before the draw, and nothing is written before the last step.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "authoring/select.h"
#include "commands/records.h"
#include "helpers.h"
#include "model/file_id.h"
#include "model/history.h"
#include "model/layout.h"
#include "print.h"
#include "util/date.h"
#include "util/yaml.h"

namespace quillbrook::commands::records {

Result<model::assessment::Blueprint> blueprint_of(const cli::AssembleArgs& args) {
    model::assessment::Blueprint blueprint;
    QB_TRY_ASSIGN(levels, helpers::parse_level_map(args.levels));
    QB_TRY_ASSIGN(bonus, helpers::parse_level_map(args.bonus));
    QB_TRY_ASSIGN(require, helpers::parse_string_map(args.require));
    blueprint.level_counts = std::move(levels);
    blueprint.bonus_counts = std::move(bonus);
    blueprint.objective_minimums = std::move(require);
    blueprint.lectures = args.lectures;
    blueprint.topics = args.topics;
    blueprint.banks = args.banks;
    blueprint.max_per_bank = args.max_per_bank;
    blueprint.cooldown_days = args.cooldown;
    blueprint.seed = args.seed;
    return blueprint;
}

CommandResult assemble(const cli::Cli& cli, const cli::AssembleArgs& args) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));

    QB_TRY(model::file_id::check(args.id));
    const model::layout::Layout layout{catalog.root};
    std::filesystem::path path = layout.record_file(args.id);
    QB_TRY(check_inside(path, catalog.root));
    auto exists = [&] {
        return fail(Error::usage(error::display_path(path) +
                                 " already exists; pass --force to replace it. Replacing an administered assessment "
                                 "invalidates the responses already stored against it"));
    };
    if (!args.force && entry_exists(path)) {
        return exists();
    }
    QB_TRY(refuse_id_held_elsewhere(layout.assessments(), args.id));

    util::date::Date date = cli.today;
    if (args.date) {
        QB_TRY_ASSIGN(given, util::date::Date::from_str(*args.date));
        date = given;
    }

    QB_TRY_ASSIGN(blueprint, blueprint_of(args));
    if (blueprint.scored_total() == 0) {
        return fail(Error::usage("no items requested; pass --levels, e.g. --levels 1=6,2=8,3=10,4=6"));
    }
    // Refused before the draw; the record builder refuses it too.
    if (args.forms > authoring::select::max_forms) {
        return fail(Error::usage(fmt::format("`--forms` must be at most {}", authoring::select::max_forms)));
    }
    std::uint64_t forms = args.forms == 0 ? 1 : args.forms;

    QB_TRY_ASSIGN(history, model::history::History::load(layout.assessments()));
    QB_TRY_ASSIGN(selection, authoring::select::select(catalog, blueprint, history, date));
    QB_TRY_ASSIGN(record, authoring::select::to_record(catalog, selection, args.id, args.title.value_or(args.id),
                                                       args.kind, date, args.platform, blueprint, forms));

    if (!selection.notes.empty()) {
        for (const auto& note : selection.notes) {
            print::outf("! {}\n", note);
        }
        print::out("\n");
    }
    helpers::print_record(catalog, record);
    auto unmet = authoring::select::check_blueprint(record);
    if (!unmet.empty()) {
        print::out("\nBlueprint not fully satisfied:\n");
        for (const auto& text : unmet) {
            print::outf("  - {}\n", text);
        }
    }

    if (args.dry_run) {
        print::out("\n(dry run, nothing written)\n");
        return false;
    }
    if (args.force) {
        QB_TRY(model::assessment::save(path, record, catalog.root));
    } else {
        // Without --force the write itself refuses to replace, so of two runs racing for one new
        // id exactly one writes and the other is refused here.
        QB_TRY_ASSIGN(created, util::yaml::write_new(path, model::assessment::write(record), catalog.root));
        if (!created) {
            return exists();
        }
    }
    print::outf("\nwrote {}\n", error::display_path(path));
    print::outf(
        "Next: review the draw, then\n"
        "  quillbrook export typst {0} --form A\n"
        "  quillbrook export qti {0} --form A\n",
        args.id);
    return false;
}

}  // namespace quillbrook::commands::records
