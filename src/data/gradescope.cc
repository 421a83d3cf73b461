// The Gradescope directory: its numbered question files in numeric order, and one response per
// student row of every question, with the warnings a grader should see (no key, partial credit,
// uneven submission counts).
#include "data/gradescope.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "util/num.h"

namespace quillbrook::data::gradescope {

namespace {

// The number of a "{digits}.csv" entry name, for ordering; stems beyond 32 bits sort last.
std::optional<uint64_t> numbered_csv(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.compare(dot, std::string::npos, ".csv") != 0) {
        return std::nullopt;
    }
    std::string_view stem(name.data(), dot);
    if (!std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::optional<uint64_t> value = util::num::parse_unsigned(stem);
    if (!value || *value > UINT32_MAX) {
        return uint64_t{UINT32_MAX} + 1;
    }
    return value;
}

}  // namespace

std::string Context::administration_id() const {
    return responses::administration_id(course, term, assessment_id);
}

void Context::stamp(responses::Response& response, const std::string& administration) const {
    response.administration_id = administration;
    response.course = course;
    response.term = term;
    response.assessment_id = assessment_id;
    response.date = date;
    response.form = form;
}

Result<std::vector<Question>> read_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    if (error) {
        return fail(Error::read_write(dir, error::SysError::from_errno(error.value())));
    }
    std::vector<std::pair<uint64_t, std::filesystem::path>> files;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        std::string name = it->path().filename().string();
        if (std::optional<uint64_t> number = numbered_csv(name)) {
            files.emplace_back(*number, dir / name);
        }
    }
    if (files.empty()) {
        return fail(Error::problems({fmt::format(
            "{} holds no numbered CSV files; Gradescope exports one file per question, named `1.csv` through `N.csv`",
            error::display_path(dir))}));
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Question> questions;
    questions.reserve(files.size());
    for (const auto& [number, path] : files) {
        QB_TRY_ASSIGN(question, parse_question(path));
        questions.push_back(std::move(question));
    }
    return questions;
}

Import to_responses(std::vector<Question> questions, const Context& context) {
    Import out;
    responses::ResponseSet& set = out.set;
    const std::string administration = context.administration_id();
    std::map<uint32_t, uint64_t> counts;  // student rows per question number
    size_t total = 0;
    for (const Question& question : questions) {
        total += question.rows.size();
    }
    set.responses.reserve(total);
    for (const Question& question : questions) {
        std::vector<std::string> key = question.keyed();
        if (key.empty()) {
            set.warnings.push_back(
                fmt::format("question {}: no keyed option could be identified from the point values, so correctness is "
                            "unknown; scores are still recorded",
                            question.number));
        }
        const double possible = question.points_possible();
        for (const PartialCredit& partial : question.partial_credit()) {
            set.warnings.push_back(fmt::format(
                "question {}: option {} was awarded {} of {} points at grading time, which is recorded as an "
                "ambiguity signal{}",
                question.number, partial.letter, util::num::display(partial.points), util::num::display(possible),
                partial.text ? " (" + *partial.text + ")" : std::string()));
        }
        const bool bonus = !(question.max_points > 0) && possible > 0;
        for (const StudentRow& row : question.rows) {
            uint64_t position = ++counts[question.number];
            responses::Response& response = set.responses.emplace_back();
            context.stamp(response, administration);
            // A row without SID or e-mail is keyed by its place among the question's rows, so the
            // n-th anonymous row of every question counts as one student.
            response.student_key = row.sid ? *row.sid : row.email ? *row.email : fmt::format("unknown-{}", position);
            response.sid = row.sid;
            response.name = row.name;
            response.email = row.email;
            response.section = row.sections;
            response.item_number = question.number;
            for (size_t applied : row.applied) {
                if (const LetterColumn* letter = question.rubric[applied].kind.letter()) {
                    (letter->eliminated ? response.eliminated : response.selected).push_back(letter->letter);
                }
            }
            std::sort(response.selected.begin(), response.selected.end());
            std::sort(response.eliminated.begin(), response.eliminated.end());
            if (!key.empty() && !row.applied.empty()) {
                std::vector<std::string> chosen = response.selected;
                chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
                response.correct = chosen == key;
            }
            response.credit = possible > 0 ? row.score / possible : 0.0;
            response.points_possible = possible;
            response.score = row.score;
            response.bonus = bonus;
        }
    }
    uint64_t most = 0;
    for (const auto& [number, count] : counts) {
        most = std::max(most, count);
    }
    std::vector<std::string> differing;
    for (const auto& [number, count] : counts) {
        if (count != most) {
            differing.push_back(fmt::format("q{} has {}", number, count));
        }
    }
    if (!differing.empty()) {
        set.warnings.push_back(fmt::format("submission counts differ across questions (most have {}): {}", most,
                                           fmt::join(differing, ", ")));
    }
    out.questions = std::move(questions);
    return out;
}

Result<Import> ingest_dir(const std::filesystem::path& dir, const Context& context) {
    QB_TRY_ASSIGN(questions, read_dir(dir));
    return to_responses(std::move(questions), context);
}

}  // namespace quillbrook::data::gradescope
