// The calibrate command: plans the new calibration blocks from every stored administration, shows
// the plan, and writes it into the bank files only with --apply.
#include "analysis/calibrate.h"
#include "commands/results.h"
#include "data/store.h"
#include "error.h"
#include "helpers.h"
#include "model/layout.h"
#include "print.h"

namespace quillbrook::commands::results {

CommandResult calibrate(const cli::Cli& cli, const cli::CalibrateArgs& args) {
    namespace calibrate = analysis::calibrate;
    QB_TRY_ASSIGN(catalog, helpers::load(cli));
    // The store is looked up under the catalog's root, the same root that apply receives later, so
    // responses and bank files belong to one course.
    QB_TRY_ASSIGN(store, data::store::Store::open(model::layout::Layout{catalog.root}.data()));
    calibrate::CalibrationOptions options;
    options.min_examinees = args.min_n;
    // The option is stated positively and the switch negatively, hence the inversion: the IRT part
    // runs unless it is turned off.
    options.run_irt = !args.no_irt;
    options.include_practice = args.include_practice;
    QB_TRY_ASSIGN(plan, calibrate::plan(catalog, store, options, cli.today));
    print::out(plan.render());
    // The plan is printed before this test, so a run with no changes still shows it, just without
    // the advice to use --apply.
    if (plan.changes.empty()) {
        return false;
    }
    if (!args.apply) {
        print::outf(
            "Nothing written. Re-run with --apply to write these {} change(s) into the bank files, then review the "
            "git diff.\n",
            plan.changes.size());
        return false;
    }
    // If applying fails, the error returns here and no file is reported as updated.
    QB_TRY_ASSIGN(written, calibrate::apply(plan, catalog.root));
    for (const auto& path : written) {
        print::outf("updated {}\n", error::display_path(path));
    }
    print::out("\nReview the diff before committing: git diff banks/\n");
    return false;
}

}  // namespace quillbrook::commands::results
