// The irt and students subcommands of analyze.
#include "commands/analyze_irt.h"

#include <algorithm>
#include <compare>
#include <iterator>

#include <fmt/format.h>

#include "analysis/grid.h"
#include "commands/analyze.h"
#include "data/responses.h"
#include "export/report.h"
#include "print.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::commands::results {

namespace irt = analysis::irt;
namespace students = analysis::students;

namespace {

// These listings print NaN and the infinities as printf spells them, as they always have.
constexpr auto kNonFinite = util::num::NonFinite::Printf;

std::string optional_error(const std::optional<double>& value) {
    return value ? util::num::fixed(*value, 2, kNonFinite) : std::string("-");
}

}  // namespace

// A failed load returns its error from inside the inner block, before any fit is run or text
// printed. The matrix is declared outside that block because it must outlive the table it is built
// from.
CommandResult analyze_irt(const cli::Cli& cli, const cli::AnalyzeIrt& args) {
    namespace grid = analysis::grid;
    // The fit reads only the correctness matrix: the rows and their grid are let go before it runs.
    data::responses::Matrix matrix;
    {
        QB_TRY_ASSIGN(table, load_table(cli, args.id, false, reads::kIrt));
        // Every question keeps its column, even one whose responses are all dropped.
        matrix = grid::matrix(grid::build(table, grid::StudentRows::Skipped, grid::Cells::Skipped), false,
                              grid::Credit::Skipped);
    }
    // Starting from the defaults means only the priors and the model are set from the command
    // line. The switch is negative, so priors stay on unless the user turns them off.
    irt::Options options = irt::Options::default_();
    options.priors = !args.no_priors;
    options.model = args.model;
    const irt::Fit fit = irt::fit(matrix, options);
    print::out(irt_report(fit, options.model));
    return false;
}

CommandResult analyze_students(const cli::Cli& cli, const cli::AnalyzeStudents& args) {
    // Unlike the irt handler, this one keeps the whole input, since the catalog loaded with the
    // table is needed for the summaries and its course again for the objective texts in the
    // report.
    QB_TRY_ASSIGN(input, load_table_input(cli, args.id, false, reads::kStudents));
    // The summaries read each student's rows, not the cells.
    const students::Cohort cohort = students::summarize(
        analysis::grid::build(input.table, analysis::grid::StudentRows::Grouped, analysis::grid::Cells::Skipped),
        input.catalog.course, &input.catalog, nullptr, students::Missed::Left);
    print::out(students_report(cohort, input.catalog.course));
    return false;
}

// Builds the whole text and prints nothing, which lets the tests compare it as one string. The
// model is passed in separately and is used only for its name, so it must be the one the fit was
// run with.
std::string irt_report(const irt::Fit& fit, irt::IrtModel model) {
    std::string out;
    auto to = std::back_inserter(out);
    for (const std::string& note : fit.notes) fmt::format_to(to, "! {}\n\n", note);
    fmt::format_to(to, "{} model, {} iteration(s), {}\n", model::item::name(model), fit.iterations,
                   fit.converged ? "converged" : "did NOT converge");
    // The first half of the peak pair is the ability, printed with its sign and one decimal, so
    // -0.5 reads "θ = -0.5". The line appears even for a fit without items.
    fmt::format_to(to, "measures most precisely near θ = {}\n\n",
                   util::num::signed_fixed(irt::Fit::peak_information(fit).first, 1, kNonFinite));
    // The widths here repeat those of the row format in the loop below; change both together or
    // the columns drift apart.
    fmt::format_to(to, "{:>3} {:>6} {:>7} {:>7} {:>7}  NOTES\n", "Q", "a", "b", "SE(a)", "SE(b)");
    // Only the first note of an item fits on its row, and the later ones are left out. An item
    // without notes ends in the two spaces before the empty column.
    for (const irt::ItemFit& item : fit.items) {
        fmt::format_to(to, "{:>3} {:>6} {:>7} {:>7} {:>7}  {}\n", item.number, util::num::fixed(item.a, 2, kNonFinite),
                       util::num::signed_fixed(item.b, 2, kNonFinite), optional_error(item.se_a),
                       optional_error(item.se_b), item.notes.empty() ? std::string() : item.notes.front());
    }
    std::vector<double> thetas;
    for (const irt::Ability& ability : fit.abilities) thetas.push_back(ability.theta);
    // Sorts from high to low. A plain comparison with > is no valid ordering once a NaN is
    // present, and sorting with it would be undefined; weak_order gives NaN a fixed place beyond
    // the infinities, so the sort stays defined.
    std::ranges::stable_sort(thetas, [](double x, double y) { return std::weak_order(x, y) > 0; });
    // After the descending sort the lowest ability is at the back and the highest at the front:
    // 0.5, -1.25, 2.0 becomes 2.0, 0.5, -1.25. Without abilities both fall back to 0, as front and
    // back may not be called on an empty vector.
    double lowest = thetas.empty() ? 0.0 : thetas.back();
    double highest = thetas.empty() ? 0.0 : thetas.front();
    fmt::format_to(to, "\nability range {} to {}\n", util::num::signed_fixed(lowest, 2, kNonFinite),
                   util::num::signed_fixed(highest, 2, kNonFinite));
    return out;
}

std::string students_report(const students::Cohort& cohort, const model::course::CourseFile& course) {
    std::string out;
    auto to = std::back_inserter(out);
    // The mean and SD are already percentages, whereas the objective rates further down are
    // fractions and are multiplied by 100 first.
    fmt::format_to(to, "{} student(s), mean {}% (SD {})\n\n", cohort.students.size(),
                   util::num::fixed(cohort.mean_percent, 0, kNonFinite),
                   util::num::fixed(cohort.sd_percent, 1, kNonFinite));
    out += export_::report::roster(cohort.students);
    if (!cohort.unmet_objectives.empty()) {
        out += "\nObjectives the class did not meet:\n";
        for (const auto& [id, rate] : cohort.unmet_objectives) {
            fmt::format_to(to, "  {:>4}%  {}\n", util::num::fixed(rate * 100.0, 0, kNonFinite),
                           course.objective_text(id));
        }
    }
    // The label is padded to 40 columns but not cut, so a 41-character label pushes its count one
    // column to the right.
    if (!cohort.archetypes.empty()) {
        out += "\nPatterns:\n";
        for (const students::Archetype& group : cohort.archetypes) {
            fmt::format_to(to, "  {} {} student(s)\n", util::text::pad_right(group.label, 40), group.members.size());
        }
    }
    return out;
}

}  // namespace quillbrook::commands::results
