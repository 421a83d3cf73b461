// The console text of the irt and students subcommands of analyze, apart from their handlers.
#pragma once

#include <string>

#include "analysis/irt.h"
#include "analysis/students.h"
#include "model/course.h"

namespace quillbrook::commands::results {

// The fit's notes, its model and convergence line, where it measures most precisely, the item
// table and the range of abilities.
std::string irt_report(const analysis::irt::Fit& fit, analysis::irt::IrtModel model);

// The class line, the roster, the objectives the class did not meet and the archetypes.
std::string students_report(const analysis::students::Cohort& cohort, const model::course::CourseFile& course);

}  // namespace quillbrook::commands::results
