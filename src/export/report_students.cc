// The feedback report of each student: score and standing, ability, objectives and kinds of
// thinking against the class, where to put study time, strengths, and what each missed question
// usually indicates; and the writing of a whole class's reports into one directory.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/report.h"
#include "model/points.h"
#include "platform/file.h"
#include "util/date.h"

namespace quillbrook::export_::report {

namespace {

namespace fs = std::filesystem;
using analysis::students::Cohort;
using analysis::students::LevelStanding;
using analysis::students::MasteryStatus;
using analysis::students::MissedItem;
using analysis::students::ObjectiveMastery;
using analysis::students::StudentSummary;

// At most this many focus objectives are numbered, and this many strengths named.
constexpr size_t kShown = 4;
// A gap between the recall and the application rates larger than this gets a paragraph.
constexpr double kProfileGap = 0.2;
// Must equal, character for character, the standing text carried by a summary: append_score
// compares against it to choose its sentence, and a different wording would silently drop the
// class average from the report.
constexpr std::string_view kTooSmall = "the class is too small to place this meaningfully";

// The returned view points into summary, so the summary must outlive it. The student key stands in
// when no name is set.
std::string_view display_name(const StudentSummary& summary) {
    return summary.name ? std::string_view(*summary.name) : std::string_view(summary.student);
}

std::string_view symbol(MasteryStatus status) {
    switch (status) {
        case MasteryStatus::Met:
            return "✓";
        case MasteryStatus::Developing:
            return "~";
        case MasteryStatus::NotMet:
            return "✗";
        case MasteryStatus::InsufficientEvidence:
            return "?";
    }
    return "?";
}

// Each edge value belongs to the band farther from zero: 0.35 is above the average and -0.35 below
// it, while 1.0 and -1.0 fall in the outermost bands. The tests run from the top down, so their
// order matters.
std::string_view ability_band(double theta) {
    if (theta >= 1.0) return "well above the class average";
    if (theta >= 0.35) return "above the class average";
    if (theta > -0.35) return "near the class average";
    if (theta > -1.0) return "below the class average";
    return "well below the class average";
}

// Ten characters: the rate (limited to 0..1) in tenths, rounded half away from zero, as full blocks.
std::string bar(double rate) {
    // std::clamp passes NaN through and converting NaN to int is undefined, so NaN becomes an
    // empty bar first. A rate of 0.25 gives 2.5, rounded to 3 full blocks; -0.5 is limited to 0
    // and gives none.
    const double tenths = std::isnan(rate) ? 0.0 : std::round(std::clamp(rate, 0.0, 1.0) * 10.0);
    const int full = static_cast<int>(tenths);
    std::string out;
    for (int i = 0; i < 10; ++i) {
        out += i < full ? "█" : "░";
    }
    return out;
}

// True for the four standings that read well after "in the"; append_score puts the text into its
// sentence unchanged. The match is exact, so any other wording is not treated as a place in the
// class.
bool is_quarter(std::string_view standing) {
    return standing == "top quarter of the class" || standing == "upper middle of the class" ||
           standing == "lower middle of the class" || standing == "bottom quarter of the class";
}

void append_score(std::string& out, const StudentSummary& summary, const Cohort& cohort,
                  const StudentReportOptions& options) {
    auto to = std::back_inserter(out);
    fmt::format_to(to, "You scored **{} of {} points ({}%)**", util::num::fixed(summary.points, 1, kNonFinite),
                   util::num::fixed(summary.points_available, 1, kNonFinite),
                   util::num::fixed(summary.percent, 0, kNonFinite));
    // The bonus is a clause inside the sentence, so it brings its own leading comma. The singular
    // is chosen within a tolerance because points are doubles.
    if (summary.bonus_points > 0) {
        fmt::format_to(to, ", plus {} bonus point{}", util::num::fixed(summary.bonus_points, 1, kNonFinite),
                       std::abs(summary.bonus_points - 1.0) < model::points::kTolerance ? "" : "s");
    }
    fmt::format_to(to, ", answering {} of {} questions correctly.\n\n", summary.correct, summary.scored);
    // A standing that is neither a quarter nor kTooSmall prints nothing here, not even the class
    // average.
    if (options.compare_with_class) {
        if (is_quarter(summary.standing)) {
            fmt::format_to(to, "The class averaged {}%. Your score is in the {}.\n\n",
                           util::num::fixed(cohort.mean_percent, 0, kNonFinite), summary.standing);
        } else if (summary.standing == kTooSmall) {
            fmt::format_to(to, "The class averaged {}%. The class is too small to place your score within it.\n\n",
                           util::num::fixed(cohort.mean_percent, 0, kNonFinite));
        }
    }
    // Both the estimate and its deviation are needed, because the sentence prints a margin; with
    // either missing the paragraph is left out. A deviation of 0.5 prints as ± 0.98. The band is
    // chosen from the unrounded estimate.
    if (options.include_ability && summary.theta && summary.theta_sd) {
        fmt::format_to(to,
                       "Adjusting for how difficult each question turned out to be, your estimated standing is {} "
                       "(θ = {}, ± {}). The margin is wide because a single exam is a small amount of "
                       "evidence.\n\n",
                       ability_band(*summary.theta), util::num::signed_fixed(*summary.theta, 2, kNonFinite),
                       util::num::fixed(1.96 * *summary.theta_sd, 2, kNonFinite));
    }
}

// An objective's text as a part of a sentence: without the one full stop that may end it, so the
// sentence around it does not read "A. and B.". Tables and numbered lists keep the text whole.
std::string in_sentence(std::string text) {
    // At most one stop goes, so "A.." becomes "A.". The test also keeps pop_back away from an
    // empty string, where it is undefined.
    if (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

void append_objectives(std::string& out, const StudentSummary& summary) {
    if (summary.objectives.empty()) {
        return;
    }
    // A back_inserter holds a pointer to the string, not a position, so format_to through it and
    // direct += can be mixed and both append at the current end.
    auto to = std::back_inserter(out);
    out +=
        "## What this exam says about each learning objective\n\n"
        "| | Objective | You | Class | Items |\n|:--|:--|--:|--:|--:|\n";
    std::vector<std::string> unclear;
    for (const ObjectiveMastery& row : summary.objectives) {
        fmt::format_to(to, "| {} | {} | {}% | {}% | {} |\n", symbol(row.status), escape_pipes(row.text),
                       util::num::fixed(row.rate * 100.0, 0, kNonFinite),
                       util::num::fixed(row.class_rate * 100.0, 0, kNonFinite), row.items);
        if (row.status == MasteryStatus::InsufficientEvidence) {
            unclear.push_back(in_sentence(row.text));
        }
    }
    out += "\n✓ meeting · ~ developing · ✗ not yet · ? too few questions to tell\n\n";
    if (!unclear.empty()) {
        fmt::format_to(to,
                       "This exam had too few questions on {} to say anything reliable about {}. Treat those rows "
                       "as information about the exam, not about you.\n\n",
                       list(unclear), unclear.size() == 1 ? "it" : "them");
    }
}

void append_levels(std::string& out, const StudentSummary& summary) {
    if (summary.levels.size() < 2) {
        return;
    }
    auto to = std::back_inserter(out);
    out +=
        "## Kinds of thinking\n\nQuestions on this exam asked for different kinds of thinking. Comparing your "
        "rate across them often shows more than the total score does.\n\n"
        "| Kind of question | You | Class | |\n|:--|--:|--:|:--|\n";
    // These sums are later divided by the number of rows, so each level weighs the same however
    // many questions it had.
    double recall = 0.0;
    double application = 0.0;
    size_t recall_rows = 0;
    size_t application_rows = 0;
    for (const LevelStanding& row : summary.levels) {
        fmt::format_to(to, "| {} — {} | {}% | {}% | {} |\n", row.level.label(), row.level.description(),
                       util::num::fixed(row.rate * 100.0, 0, kNonFinite),
                       util::num::fixed(row.class_rate * 100.0, 0, kNonFinite), bar(row.rate));
        if (row.level.number() <= 2) {
            recall += row.rate;
            ++recall_rows;
        } else {
            application += row.rate;
            ++application_rows;
        }
    }
    out += "\n";
    // With no row on one side there is no contrast to describe, and its mean would be 0 divided by
    // 0.
    if (recall_rows == 0 || application_rows == 0) {
        return;
    }
    // Recall rates 1.0 and 0.8 average 0.9 and application rates 0.25 and -0.5 average -0.125, so
    // the gap is 1.025 and the first paragraph is chosen. Both comparisons are strict, so a gap
    // equal to the limit prints nothing.
    const double gap = recall / static_cast<double>(recall_rows) - application / static_cast<double>(application_rows);
    if (gap > kProfileGap) {
        out +=
            "You are recalling the material but losing ground when you have to use it. That usually means more "
            "practice working problems rather than more rereading — rereading feels productive and mostly "
            "rebuilds recognition.\n\n";
    } else if (gap < -kProfileGap) {
        out +=
            "You reason well with the material when it is in front of you, but specific facts and terms are "
            "costing you points. That is the more tractable of the two problems: targeted memorization of the "
            "terms below will help.\n\n";
    }
}

void append_focus_and_strengths(std::string& out, const StudentSummary& summary, const Cohort& cohort,
                                const model::course::CourseFile& course) {
    auto to = std::back_inserter(out);
    if (!summary.focus.empty()) {
        out += "## Where to put your time\n\nIn this order:\n\n";
        for (size_t i = 0; i < summary.focus.size() && i < kShown; ++i) {
            fmt::format_to(to, "{}. {}\n", i + 1, course.objective_text(summary.focus[i]));
        }
        out += "\n";
        // The objectives the class missed too; the advice to put the others first only when a numbered
        // line above is one of those others.
        std::vector<std::string> shared_ids;
        std::vector<std::string> shared;
        // Walks the class list, so the names come in the class's order, not the student's. The
        // whole focus is searched, including objectives past the numbered ones.
        for (const auto& [objective, rate] : cohort.unmet_objectives) {
            if (std::ranges::find(summary.focus, objective) != summary.focus.end()) {
                shared_ids.push_back(objective);
                shared.push_back(in_sentence(course.objective_text(objective)));
            }
        }
        if (!shared.empty()) {
            const auto numbered = std::span(summary.focus).first(std::min(summary.focus.size(), kShown));
            // Compares ids, not texts, because the texts in shared may have lost a full stop. With
            // six focus objectives of which only the fifth and sixth are shared, all four numbered
            // lines are others and the advice is printed.
            const bool other_above = std::ranges::any_of(numbered, [&](const std::string& objective) {
                return std::ranges::find(shared_ids, objective) == shared_ids.end();
            });
            fmt::format_to(to, "Most of the class also struggled with {}, so expect {} to come back in class.{}\n\n",
                           list(shared), shared.size() == 1 ? "it" : "them",
                           other_above ? " Prioritize the other items above for solo review." : "");
        }
    }
    if (!summary.strengths.empty()) {
        std::vector<std::string> named;
        for (size_t i = 0; i < summary.strengths.size() && i < kShown; ++i) {
            named.push_back(in_sentence(course.objective_text(summary.strengths[i])));
        }
        fmt::format_to(to, "You have clearly got {}.\n\n", list(named));
    }
}

void append_missed(std::string& out, const StudentSummary& summary) {
    if (summary.missed.empty()) {
        return;
    }
    auto to = std::back_inserter(out);
    out +=
        "## Question by question\n\nFor each question you missed, here is what the answer you chose usually "
        "indicates, and where to go back to. Correct answers are not listed here.\n\n";
    for (const MissedItem& item : summary.missed) {
        fmt::format_to(
            to, "**Question {}**{}\n\n", item.number,
            item.credit > 0 ? " (partial credit: " + util::num::fixed(item.credit * 100.0, 0, kNonFinite) + "%)" : "");
        if (item.feedback) {
            fmt::format_to(to, "{}\n\n", *item.feedback);
        }
        for (const std::string& text : item.distractor_feedback) {
            fmt::format_to(to, "{}\n\n", text);
        }
        if (item.left_out_key) {
            out += "Every option you ticked was right, but you left out a correct option.\n\n";
        }
        // Joined with semicolons because a reference can hold commas itself, such as "Lecture 2
        // (slides 4, 5)".
        if (!item.review.empty()) {
            fmt::format_to(to, "Review: {}\n\n", fmt::join(item.review, "; "));
        }
    }
}

}  // namespace

// Joins words into an English phrase, with a comma before the final "and" from three words on: "a
// and b", then "a, b, and c". An empty span gives an empty string, so the report sections check
// for that before building a sentence on it.
std::string list(std::span<const std::string> words) {
    switch (words.size()) {
        case 0:
            return "";
        case 1:
            return words[0];
        case 2:
            return fmt::format("{} and {}", words[0], words[1]);
        default:
            return fmt::format("{}, and {}", fmt::join(words.first(words.size() - 1), ", "), words.back());
    }
}

// Assembles one Markdown report. Each append_ helper either adds nothing or ends with a blank
// line, so a missing section leaves no gap and the next heading starts a new block. The date is
// passed in, so equal input gives equal text.
std::string student(const StudentSummary& summary, const Cohort& cohort, const model::catalog::Catalog& catalog,
                    const model::assessment::AssessmentFile& record, const StudentReportOptions& options,
                    util::date::Date generated) {
    const model::course::CourseFile& course = catalog.course;
    std::string out =
        fmt::format("# {} — {}\n\n**{}**\n\n", record.assessment.title, course.course.code, display_name(summary));
    append_score(out, summary, cohort, options);
    append_objectives(out, summary);
    append_levels(out, summary);
    append_focus_and_strengths(out, summary, cohort, course);
    append_missed(out, summary);
    // The rule relies on the blank line before it: in Markdown, dashes directly under a paragraph
    // would turn that paragraph into a heading.
    fmt::format_to(std::back_inserter(out),
                   "---\n\n*Generated {} for {}. Percentages on individual objectives come from a handful of "
                   "questions each and carry real uncertainty; read them as directions, not measurements.*\n",
                   generated.to_string(), display_name(summary));
    return out;
}

// Gives each student a distinct file stem, in input order: the first holder keeps a stem and later
// ones get the lowest free suffix, with a warning. keys must be at least as long as stems, because
// both are read by the same index.
UniqueStems unique_stems(std::span<const std::string> keys, std::span<const std::string> stems) {
    UniqueStems result;
    const std::set<std::string, std::less<>> wanted(stems.begin(), stems.end());
    std::set<std::string, std::less<>> taken;
    std::map<std::string, std::string, std::less<>> holder;  // stem -> the key that got it first
    for (size_t i = 0; i < stems.size(); ++i) {
        const std::string& stem = stems[i];
        if (!taken.contains(stem)) {
            taken.insert(stem);
            holder.emplace(stem, keys[i]);
            result.stems.push_back(stem);
            continue;
        }
        // A suffixed name that another student's own stem already is would only move the clash.
        std::string renamed;
        // For the stems a-b, a-b, a-b-2 the second student skips a-b-2, which the third wants, and
        // gets a-b-3. Both sets are finite, so the loop ends.
        for (size_t n = 2;; ++n) {
            renamed = fmt::format("{}-{}", stem, n);
            if (!taken.contains(renamed) && !wanted.contains(renamed)) {
                break;
            }
        }
        taken.insert(renamed);
        // holder.at finds its entry: suffixed names avoid all wanted stems, so a stem found in
        // taken got there through the branch that also fills holder.
        result.warnings.push_back(
            fmt::format("students `{}` and `{}` share the report name `{}`; the report of `{}` is "
                        "named `{}`",
                        holder.at(stem), keys[i], stem, keys[i], renamed));
        result.stems.push_back(std::move(renamed));
    }
    return result;
}

// Renders every student and returns the paths written, Markdown before HTML for each. stems must
// be distinct and have an entry for every student, since files are named by index. When missed is
// set, its result replaces the missed questions held in the cohort.
Result<std::vector<fs::path>> write_all_students(const fs::path& dir, const Cohort& cohort,
                                                 const model::catalog::Catalog& catalog,
                                                 const model::assessment::AssessmentFile& record,
                                                 const StudentReportOptions& options, bool html,
                                                 std::span<const std::string> stems, util::date::Date generated,
                                                 const fs::path& within,
                                                 const std::function<std::vector<MissedItem>(size_t)>& missed) {
    // Every target path is checked before the directory is made or a report is written, so a stem
    // that fails the check stops the run before any output.
    for (const std::string& stem : stems) {
        QB_TRY(platform::file::check_inside(dir / (stem + ".md"), within));
        if (html) {
            QB_TRY(platform::file::check_inside(dir / (stem + ".html"), within));
        }
    }
    QB_TRY(platform::file::ensure_directory(dir, within));
    platform::file::Batch batch;
    const platform::file::Options write_options{.within = within, .batch = &batch};
    std::vector<fs::path> written;
    for (size_t i = 0; i < cohort.students.size(); ++i) {
        // Lives for one pass of the loop, so the lists fetched through missed are held for one
        // student at a time.
        StudentSummary with_missed;
        if (missed) {
            with_missed = cohort.students[i];
            with_missed.missed = missed(i);
        }
        // Both operands are lvalues, so this binds to one of them without a copy; the cohort's
        // summary is copied only when its missed list has to be replaced.
        const StudentSummary& summary = missed ? with_missed : cohort.students[i];
        const std::string markdown = student(summary, cohort, catalog, record, options, generated);
        fs::path path = dir / (stems[i] + ".md");
        QB_TRY(platform::file::write(path, markdown, write_options));
        written.push_back(std::move(path));
        if (html) {
            const std::string title = fmt::format("{} — {}", record.assessment.title, display_name(summary));
            path = dir / (stems[i] + ".html");
            QB_TRY(platform::file::write(path, to_html(markdown, title), write_options));
            written.push_back(std::move(path));
        }
    }
    // Reached only when every report was rendered and every write succeeded; an earlier error
    // returns before the batch is committed.
    QB_TRY(platform::file::commit(batch));
    return written;
}

}  // namespace quillbrook::export_::report
