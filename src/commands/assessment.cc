// The `assessment` commands: a starter record for the instructor to fill in, the one-line-per-
// record list of `assessments`, and the detailed view of one record with its problems.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "commands/records.h"
#include "helpers.h"
#include "model/assessment.h"
#include "model/file_id.h"
#include "model/layout.h"
#include "model/points.h"
#include "print.h"
#include "util/num.h"
#include "util/text.h"
#include "util/yaml.h"

namespace quillbrook::commands::records {

namespace {

using model::assessment::AssessmentFile;

// The points of a record as the list shows them: scored, not dropped placements, 1 where a
// placement has no points of its own (the course policy is not read here).
double listed_points(const AssessmentFile& record) {
    model::points::Total points;
    for (const auto& placement : record.items) {
        if (!placement.bonus && !placement.dropped) {
            points.add(placement.points.value_or(1.0));
        }
    }
    return points.value();
}

// ID, KIND, DATE, ITEMS, POINTS; long ids and titles push the row along rather than being cut.
const util::text::Table& list_table() {
    using util::text::Align;
    static const util::text::Table table{.columns = {{.width = 16},
                                                     {.width = 10},
                                                     {.width = 12},
                                                     {.width = 6, .align = Align::Right},
                                                     {.width = 8, .align = Align::Right}}};
    return table;
}

}  // namespace

Status refuse_id_held_elsewhere(const std::filesystem::path& dir, const std::string& id) {
    QB_TRY_ASSIGN(stored, model::assessment::load_stored(dir));
    if (auto holder = model::assessment::held_elsewhere(stored, id, id + ".yaml")) {
        return fail(Error::usage(fmt::format("{} already holds the assessment id `{}`; choose another id",
                                             error::display_path(*holder), id)));
    }
    return {};
}

CommandResult assessment_new(const cli::Cli& cli, const cli::AssessmentNew& args) {
    QB_TRY(model::file_id::check(args.id));
    const model::layout::Layout layout{cli.course};
    std::filesystem::path path = layout.record_file(args.id);
    QB_TRY(check_inside(path, cli.course));
    if (entry_exists(path)) {
        return fail(Error::usage(error::display_path(path) + " already exists"));
    }
    QB_TRY(refuse_id_held_elsewhere(layout.assessments(), args.id));
    auto record = AssessmentFile::skeleton(args.id, args.title.value_or(args.id), args.kind, cli.today);
    // Checked again by the write itself, which never replaces: another run may have won meanwhile.
    QB_TRY_ASSIGN(created, util::yaml::write_new(path, model::assessment::write(record), cli.course));
    if (!created) {
        return fail(Error::usage(error::display_path(path) + " already exists"));
    }
    print::outf("wrote {}\n", error::display_path(path));
    return false;
}

CommandResult assessment_list(const cli::Cli& cli) {
    QB_TRY_ASSIGN(records, AssessmentFile::load_all(model::layout::Layout{cli.course}.assessments()));
    if (records.empty()) {
        print::out("no assessment records yet\n");
        return false;
    }
    print::out(list_table().row({"ID", "KIND", "DATE", "ITEMS", "POINTS"}));
    for (const auto& record : records) {
        const auto& header = record.assessment;
        print::out(list_table().row({header.id, model::assessment::name(header.kind),
                                     header.date ? header.date->to_string() : "-", std::to_string(record.items.size()),
                                     util::num::exact(listed_points(record), 1)}));
    }
    return false;
}

CommandResult assessment_show(const cli::Cli& cli, const cli::AssessmentShow& args) {
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    QB_TRY_ASSIGN(record, helpers::load_record(catalog, args.id));
    helpers::print_record(catalog, record);
    auto problems = catalog.validate_record(record);
    if (problems.empty()) {
        return false;
    }
    print::outf("\n{} problem(s):\n", problems.size());
    for (const auto& problem : problems) {
        print::outf("  - {}\n", problem);
    }
    return true;
}

}  // namespace quillbrook::commands::records
