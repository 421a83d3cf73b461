// Reports written from the analysis results: the instructor's cohort report and one feedback report
// per student, as Markdown, and the conversion of that Markdown into a standalone HTML page. The
// text builders read analysis results only; they never fail and print nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/classical.h"
#include "analysis/irt.h"
#include "analysis/students.h"
#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "util/date.h"
#include "util/num.h"

namespace quillbrook::export_::report {

// ---- Markdown to HTML ---------------------------------------------------------------------------

// The complete HTML page of a report: the fixed frame and style sheet around the converted body.
// Understands headings, paragraphs, "> " quotes, "---" rules, "- " and "1. " lists, pipe tables
// (each column aligned as its separator cell says) and inline bold, code and emphasis, one line at a
// time; every text reaches the page HTML-escaped.
std::string to_html(std::string_view markdown, std::string_view title);

// One line or table cell: escaped, then "**", "`" and "*" pairs marked up in that order.
std::string inline_(std::string_view text);

// Replaces each pair of `delimiter` in `text` by `open` ... `close`; an empty pair and an unpaired
// delimiter stay as typed.
std::string wrap(std::string_view text, std::string_view delimiter, std::string_view open, std::string_view close);

// ---- Shared pieces ------------------------------------------------------------------------------

// The reports print their numbers through util::num::fixed and signed_fixed with NaN and the
// infinities spelled as printf spells them ("nan", "-nan", "inf"), as the reports always have.
inline constexpr util::num::NonFinite kNonFinite = util::num::NonFinite::Printf;

// Writes every "|" as "\|" so the text stays one table cell.
std::string escape_pipes(std::string_view text);

// "a", "a and b", "a, b, and c"; empty for no word.
std::string list(std::span<const std::string> words);

// ---- Cohort report ------------------------------------------------------------------------------

// The instructor's report on one administration; the IRT sections only with a fit. Ends with a line
// feed and names the day it was `generated` in its footer.
std::string cohort(const analysis::classical::Analysis& analysis, const analysis::students::Cohort& cohort,
                   const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                   const analysis::irt::Fit* fit, util::date::Date generated);

// ---- Student reports ----------------------------------------------------------------------------

struct StudentReportOptions {
    bool compare_with_class = true;  // the sentence placing the score within the class
    bool include_ability = false;    // the ability paragraph, when the summary has an estimate
};

// The feedback report of one student, addressed to them. Ends with a line feed and names the day
// it was `generated` in its footer.
std::string student(const analysis::students::StudentSummary& summary, const analysis::students::Cohort& cohort,
                    const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                    const StudentReportOptions& options, util::date::Date generated);

// File stems made distinct: the first holder of a stem keeps it, each later one gets the first free
// "{stem}-2", "{stem}-3", ... that no other entry uses either. One warning per renamed entry.
struct UniqueStems {
    std::vector<std::string> stems;
    std::vector<std::string> warnings;
};
UniqueStems unique_stems(std::span<const std::string> keys, std::span<const std::string> stems);

// Writes "{stem}.md" (and "{stem}.html" when `html` is set) into `dir` for every student of the
// cohort, `stems` holding one distinct stem per student in the cohort's order, each report
// `generated` that day. Returns the paths in writing order. The files are synced together once,
// after the last one. Every destination is checked before the first write: a link below `within`
// (the course; empty: no check) that leads out of it is refused, and then nothing is written. The
// first failure (creating `dir`, or writing a file) is returned; the files written before it stay.
// When `missed` is given, the summaries leave their missed lists empty and it gives student i's
// list as their report is written, so that a large class never holds every list at once.
Result<std::vector<std::filesystem::path>> write_all_students(
    const std::filesystem::path& dir, const analysis::students::Cohort& cohort, const model::catalog::Catalog& catalog,
    const model::assessment::AssessmentFile& record, const StudentReportOptions& options, bool html,
    std::span<const std::string> stems, util::date::Date generated, const std::filesystem::path& within,
    const std::function<std::vector<analysis::students::MissedItem>(size_t)>& missed = {});

// ---- Roster -------------------------------------------------------------------------------------

// The class roster as a Markdown pipe table, one row per student, best percent first (ties by
// student key in byte order). Cell texts are copied as they are. Never fails.
std::string roster(std::span<const analysis::students::StudentSummary> summaries);

}  // namespace quillbrook::export_::report
