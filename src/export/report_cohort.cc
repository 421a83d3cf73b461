// The instructor's cohort report: summary and reliability, IRT precision, the items worth revising
// with their option statistics, every item, the IRT parameters, unmet objectives, coverage by level
// with blueprint drift, and groups of students.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "authoring/select.h"
#include "export/report.h"
#include "util/date.h"

namespace quillbrook::export_::report {

namespace {

using analysis::classical::ItemAnalysis;
using analysis::classical::OptionAnalysis;
using model::taxonomy::CognitiveLevel;
using model::taxonomy::Flag;

// A missing correlation reads "n/a", while the other helpers here print "-". The sign is printed
// for positive values too, so 0.3 becomes "+0.30".
std::string point_biserial(const std::optional<double>& r) {
    return r ? util::num::signed_fixed(*r, 2, kNonFinite) : "n/a";
}

std::string discrimination(const std::optional<double>& d) {
    return d ? util::num::signed_fixed(*d, 2, kNonFinite) : "-";
}

std::string standard_error(const std::optional<double>& se) {
    return se ? util::num::fixed(*se, 2, kNonFinite) : "-";
}

// Takes a fraction and prints a whole percent: 0.25 becomes "25%". An unset rate prints "-", which
// keeps it apart from a real "0%".
std::string share(const std::optional<double>& rate) {
    return rate ? util::num::fixed(*rate * 100.0, 0, kNonFinite) + "%" : "-";
}

// Keeps the order of the item's flags. The callers choose the separator: a comma in the revision
// section, a space in the table of every item.
std::vector<std::string_view> flag_names(const ItemAnalysis& item) {
    std::vector<std::string_view> names;
    for (Flag flag : item.flags) {
        names.push_back(model::taxonomy::name(flag));
    }
    return names;
}

void append_title_and_summary(std::string& out, const analysis::classical::Analysis& analysis,
                              const model::course::CourseFile& course,
                              const model::assessment::AssessmentFile& record) {
    auto to = std::back_inserter(out);
    const auto& header = record.assessment;
    fmt::format_to(to, "# {} — item analysis\n\n{} · {} · {}\n\n", header.title, course.course.code,
                   model::assessment::term_of(header, course.course.term),
                   header.date ? header.date->to_string() : std::string("date not recorded"));
    const auto& reliability = analysis.reliability;
    const double mean_percent =
        reliability.items == 0 ? 0.0 : reliability.mean_score * 100.0 / static_cast<double>(reliability.items);
    fmt::format_to(to,
                   "## Summary\n\n- {} examinees, {} scored items\n- Mean score {} of {} ({}%), SD {}\n"
                   "- Mean p-value {}, mean point-biserial {}\n",
                   reliability.examinees, reliability.items, util::num::fixed(reliability.mean_score, 1, kNonFinite),
                   reliability.items, util::num::fixed(mean_percent, 0, kNonFinite),
                   util::num::fixed(reliability.sd, 2, kNonFinite), util::num::fixed(reliability.mean_p, 2, kNonFinite),
                   point_biserial(reliability.mean_point_biserial));
    fmt::format_to(to, "\n{}\n\n", reliability.interpretation());
}

void append_precision(std::string& out, const analysis::irt::Fit& fit) {
    // Yields the ability at which the test informs most and the amount of information there.
    const auto [theta, information] = analysis::irt::Fit::peak_information(fit);
    fmt::format_to(
        std::back_inserter(out), "The IRT fit ({} model, {} iterations{}) measures most precisely around θ = {}",
        fit.items.empty() ? std::string_view("?") : model::item::name(fit.items.front().model), fit.iterations,
        fit.converged ? "" : ", did not converge", util::num::signed_fixed(theta, 1, kNonFinite));
    // The standard error is one over the square root of the information, so 4 gives 0.50 logits.
    // Zero information would divide by zero, so the sentence then ends after θ.
    if (information > 0) {
        fmt::format_to(std::back_inserter(out), ", where the standard error is {} logits.\n\n",
                       util::num::fixed(1.0 / std::sqrt(information), 2, kNonFinite));
    } else {
        out += ".\n\n";
    }
}

void append_option_table(std::string& out, const ItemAnalysis& item) {
    // A table of one option compares nothing, so an item with none or one gets no table at all.
    if (item.options.size() < 2) {
        return;
    }
    out += "| Option | Chose | r | Upper | Lower | |\n|:--|--:|--:|--:|--:|:--|\n";
    // Remembers whether a row for a whole selection was written, so the explanation under the
    // table appears only where it is needed and only once per table.
    bool selections = false;
    for (const auto& [label, option] : item.options) {
        std::string_view mark = option.is_key ? "**key**" : "";
        if (option.selection) {
            // A whole selection can itself be the key, and then the mark says both. This replaces
            // the plain mark chosen above.
            mark = option.is_key ? "**key**, whole selection" : "whole selection";
            selections = true;
        }
        fmt::format_to(std::back_inserter(out), "| {} | {}% | {} | {} | {} | {} |\n", option.option,
                       util::num::fixed(option.share * 100.0, 0, kNonFinite), point_biserial(option.point_biserial),
                       share(option.upper_share), share(option.lower_share), mark);
    }
    // The blank line ends the table; without it Markdown would take the text that follows for
    // another row.
    out += "\n";
    if (selections) {
        out +=
            "A row of one letter counts every response that ticked that option, alone or with others; a row of "
            "several letters is a whole selection, counted only when exactly those letters were ticked.\n\n";
    }
}

void append_revisions(std::string& out, const analysis::classical::Analysis& analysis) {
    auto to = std::back_inserter(out);
    out += "## What to revise\n\n";
    // Unflagged items are left out of this list, so an empty list means that no item carries a
    // flag. The order it returns is the order of the subsections.
    const std::vector<const ItemAnalysis*> flagged = analysis::classical::worst_first(analysis.items);
    if (flagged.empty()) {
        out +=
            "Nothing was flagged. Unusual, and worth a skeptical glance at whether the key and the record "
            "actually matched the exam.\n\n";
        return;
    }
    // Uses the same test as the ⚠ in the headings below, so the number announced equals the number
    // of marked items.
    const auto attention = std::ranges::count_if(
        flagged, [](const ItemAnalysis* item) { return analysis::classical::needs_attention(*item); });
    fmt::format_to(to, "{} item(s) flagged; {} need attention before being used again.\n\n", flagged.size(), attention);
    for (const ItemAnalysis* item : flagged) {
        fmt::format_to(to, "### Q{} — {}{}\n\n", item->number,
                       item->item_ref.value_or(fmt::format("question {}", item->number)),
                       analysis::classical::needs_attention(*item) ? " ⚠" : "");
        fmt::format_to(to, "p = {} · r = {} · flags: {}\n\n", util::num::fixed(item->p_value, 2, kNonFinite),
                       point_biserial(item->point_biserial), fmt::join(flag_names(*item), ", "));
        for (const std::string& note : item->notes) {
            fmt::format_to(to, "- {}\n", note);
        }
        out += "\n";
        // Follows the blank line that closes the notes, because a table needs to start apart from
        // the list before it.
        append_option_table(out, *item);
    }
}

void append_item_table(std::string& out, const analysis::classical::Analysis& analysis,
                       const model::assessment::AssessmentFile& record) {
    out += "## Every item\n\n| Q | Item | Lv | p | r | D | Blank | Flags |\n|--:|:--|--:|--:|--:|--:|--:|:--|\n";
    for (const ItemAnalysis& item : analysis.items) {
        std::string level = "-";
        // Analysis items and placements are matched by question number, not by position, since
        // either list may lack a question the other has. A question with no placement, or a
        // placement with no level, keeps the "-".
        const auto placement = std::ranges::find(record.items, item.number, &model::assessment::Placement::number);
        if (placement != record.items.end() && placement->level) {
            level = std::to_string(placement->level->number());
        }
        fmt::format_to(std::back_inserter(out), "| {} | {} | {} | {} | {} | {} | {}% | {} |\n", item.number,
                       item.item_ref.value_or(""), level, util::num::fixed(item.p_value, 2, kNonFinite),
                       point_biserial(item.point_biserial), discrimination(item.discrimination_index),
                       util::num::fixed(item.blank_rate * 100.0, 0, kNonFinite), fmt::join(flag_names(item), " "));
    }
    out += "\n";
}

void append_irt_parameters(std::string& out, const analysis::irt::Fit& fit) {
    auto to = std::back_inserter(out);
    out += "## IRT parameters\n\n| Q | a | b | SE(a) | SE(b) | n | Notes |\n|--:|--:|--:|--:|--:|--:|:--|\n";
    for (const analysis::irt::ItemFit& item : fit.items) {
        // The two estimates differ in form: b carries its sign even when positive, a does not. A
        // standard error the fit left unset prints "-".
        fmt::format_to(to, "| {} | {} | {} | {} | {} | {} | {} |\n", item.number,
                       util::num::fixed(item.a, 2, kNonFinite), util::num::signed_fixed(item.b, 2, kNonFinite),
                       standard_error(item.se_a), standard_error(item.se_b), item.n, fmt::join(item.notes, " "));
    }
    out += "\n";
    for (const std::string& note : fit.notes) {
        // Each note is closed by a blank line, so that it becomes a quote of its own instead of
        // running into the next.
        fmt::format_to(to, "> {}\n\n", note);
    }
}

void append_objectives(std::string& out, const analysis::students::Cohort& cohort,
                       const model::course::CourseFile& course) {
    auto to = std::back_inserter(out);
    out += "## Objectives the class did not meet\n\n";
    // The section keeps its heading even when nothing is unmet, and says so in a sentence in place
    // of the table.
    if (cohort.unmet_objectives.empty()) {
        out += "Every assessed objective cleared the mastery threshold.\n\n";
        return;
    }
    fmt::format_to(to,
                   "Below the {}% threshold. These are the candidates for reteaching rather than for individual "
                   "review.\n\n| Objective | Class rate |\n|:--|--:|\n",
                   util::num::fixed(course.policy.mastery_threshold * 100.0, 0, kNonFinite));
    for (const auto& [objective, rate] : cohort.unmet_objectives) {
        // Objective texts are free prose, and a "|" in one would split the row into extra cells.
        fmt::format_to(to, "| {} | {}% |\n", escape_pipes(course.objective_text(objective)),
                       util::num::fixed(rate * 100.0, 0, kNonFinite));
    }
    out += "\n";
}

void append_coverage(std::string& out, const analysis::students::Cohort& cohort,
                     const model::assessment::AssessmentFile& record) {
    auto to = std::back_inserter(out);
    out += "## Coverage and class performance by level\n\n| Level | Items | Class rate |\n|:--|--:|--:|\n";
    for (const auto& [level, count] : record.level_counts()) {
        // Levels without items are dropped, so the table lists what the assessment covers and not
        // the whole scale.
        if (count == 0) {
            continue;
        }
        // A level may have items but no class rate. The end iterator must not be dereferenced, so
        // such a level prints 0%.
        const auto rate = cohort.level_rates.find(level);
        fmt::format_to(to, "| {} {} | {} | {}% |\n", level.number(), level.label(), count,
                       util::num::fixed(rate == cohort.level_rates.end() ? 0.0 : rate->second * 100.0, 0, kNonFinite));
    }
    out += "\n";
    // With no blueprint there is nothing to drift from, so the check is not run and the section
    // ends with the table.
    if (!record.blueprint) {
        return;
    }
    const std::vector<std::string> drift = authoring::select::check_blueprint(record);
    if (drift.empty()) {
        return;
    }
    out += "Blueprint drift:\n\n";
    for (const std::string& line : drift) {
        fmt::format_to(to, "- {}\n", line);
    }
    out += "\n";
}

void append_patterns(std::string& out, const analysis::students::Cohort& cohort) {
    // Unlike the objectives section, this one disappears along with its heading when there is
    // nothing to show.
    if (cohort.archetypes.empty()) {
        return;
    }
    out +=
        "## Patterns across students\n\nDescriptive grouping by performance profile across levels, not a "
        "diagnosis. Useful for deciding whether a review session should target one gap or several.\n\n";
    for (const analysis::students::Archetype& group : cohort.archetypes) {
        std::vector<std::string> profile;
        for (const auto& [level, rate] : group.profile) {
            profile.push_back(fmt::format("L{}: {}%", level.number(), util::num::fixed(rate * 100.0, 0, kNonFinite)));
        }
        fmt::format_to(std::back_inserter(out), "- **{}** — {} student(s); {}\n", group.label, group.members.size(),
                       fmt::join(profile, ", "));
    }
    out += "\n";
}

}  // namespace

std::string escape_pipes(std::string_view text) {
    std::string out;
    // Enough for a text without pipes; each pipe adds one byte beyond it. Looking at single bytes
    // cannot split a character, because every byte of a multibyte UTF-8 sequence is 0x80 or above.
    out.reserve(text.size());
    for (char c : text) {
        if (c == '|') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Fills one string section by section; each helper appends to it and leaves a blank line at its
// end, on which the next heading relies. A null `fit` drops the precision sentence and the
// parameter table and leaves the rest as it is.
std::string cohort(const analysis::classical::Analysis& analysis, const analysis::students::Cohort& cohort,
                   const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                   const analysis::irt::Fit* fit, util::date::Date generated) {
    const model::course::CourseFile& course = catalog.course;
    std::string out;
    append_title_and_summary(out, analysis, course, record);
    if (fit != nullptr) {
        append_precision(out, *fit);
    }
    // These notes qualify the figures, so they stand ahead of the sections that use them.
    for (const std::string& note : analysis.notes) {
        fmt::format_to(std::back_inserter(out), "> {}\n\n", note);
    }
    // One shuffling form is enough, and the notice is given once however many there are. It comes
    // before the first option table, where the letters begin to matter.
    if (std::ranges::any_of(record.forms, &model::assessment::Form::shuffle_options)) {
        out +=
            "> Option letters in this report are the bank's. Each form printed the options in its own order, so "
            "a student holding another form may know an option by another letter.\n\n";
    }
    append_revisions(out, analysis);
    append_item_table(out, analysis, record);
    if (fit != nullptr) {
        append_irt_parameters(out, *fit);
    }
    append_objectives(out, cohort, course);
    append_coverage(out, cohort, record);
    append_patterns(out, cohort);
    // The rule needs the blank line left by the section before it: Markdown reads "---" directly
    // under a line of text as a heading underline. The day is passed in by the caller, so equal
    // input gives equal text.
    fmt::format_to(std::back_inserter(out), "---\n\n*Generated {}.*\n", generated.to_string());
    return out;
}

}  // namespace quillbrook::export_::report
