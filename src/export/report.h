// Reports written from the analysis results.
#pragma once

#include <span>
#include <string>

#include "analysis/students.h"

namespace quillbrook::export_::report {

// The class roster as a Markdown pipe table, one row per student, best percent first (ties by
// student key in byte order). Cell texts are copied as they are. Never fails.
std::string roster(std::span<const analysis::students::StudentSummary> summaries);

}  // namespace quillbrook::export_::report
