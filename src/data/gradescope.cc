// The Gradescope directory (or its zip archive): its numbered question files in numeric order, and
// one response per student row of every question, with the warnings a grader should see (no key,
// partial credit, students who never submitted, uneven submission counts).
#include "data/gradescope.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/file.h"
#include "util/num.h"
#include "util/zipfile.h"

namespace quillbrook::data::gradescope {

namespace {

// The number of a "{digits}.csv" or "{digits}_{title}.csv" entry name, for ordering; numbers
// beyond 32 bits sort last (and their files then fail by their name).
std::optional<uint64_t> numbered_csv(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot) != ".csv") {
        return std::nullopt;
    }
    std::optional<uint64_t> number = stem_number(name.substr(0, dot));
    if (number && *number > UINT32_MAX) {
        return uint64_t{UINT32_MAX} + 1;
    }
    return number;
}

Error no_numbered_files(const std::filesystem::path& dir) {
    return Error::problems({fmt::format(
        "{} holds no numbered CSV files; Gradescope exports one file per question, named `1.csv` through `N.csv` "
        "(or `1_Title.csv` ...)",
        error::display_path(dir))});
}

// The largest question file read from an archive, as from a directory (platform::file::read).
constexpr uint64_t max_entry_bytes = uint64_t{256} << 20;

// The question files of a zip archive that Gradescope's download gives: the numbered CSV files of
// one folder at any depth (macOS resource folders aside), parsed in ascending number.
Result<std::vector<Question>> read_zip(const std::filesystem::path& path, std::string_view bytes) {
    const std::string shown = error::display_path(path);
    auto listed = util::zipfile::list(bytes);
    if (!listed) {
        return fail(
            Error::problems({fmt::format("{} cannot be read as a zip archive: {}; unzip it and pass the "
                                         "folder of per-question CSV files",
                                         shown, listed.error().message())}));
    }
    std::vector<std::pair<uint64_t, const util::zipfile::Listed*>> files;
    std::set<std::string> folders;
    for (const util::zipfile::Listed& entry : *listed) {
        const std::string_view name = entry.name;
        if (name.starts_with("__MACOSX/") || name.ends_with("/")) {
            continue;
        }
        const size_t slash = name.rfind('/');
        const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (std::optional<uint64_t> number = numbered_csv(base)) {
            files.emplace_back(*number, &entry);
            folders.emplace(name.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
        }
    }
    if (files.empty()) {
        return fail(no_numbered_files(path));
    }
    if (folders.size() > 1) {
        return fail(
            Error::problems({fmt::format("{} holds numbered CSV files in {} folders ({}); unzip it and pass "
                                         "the folder of the export to read",
                                         shown, folders.size(), fmt::join(folders, ", "))}));
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Question> questions;
    questions.reserve(files.size());
    for (const auto& [number, entry] : files) {
        const std::filesystem::path inside = path / entry->name;
        if (number > UINT32_MAX) {
            return fail(Error::problems(
                {fmt::format("{} is not named like a Gradescope question export (expected `12.csv` or `12_Title.csv`)",
                             error::display_path(inside))}));
        }
        auto text = util::zipfile::extract(bytes, *entry, max_entry_bytes);
        if (!text) {
            return fail(Error::csv(inside, text.error().message()));
        }
        QB_TRY_ASSIGN(question, parse_question_text(inside, static_cast<uint32_t>(number), *text));
        questions.push_back(std::move(question));
    }
    return questions;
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
    if (std::filesystem::is_regular_file(dir, error)) {
        // A downloaded export is a zip archive of the folder.
        QB_TRY_ASSIGN(bytes, platform::file::read(dir));
        if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06")) {
            return read_zip(dir, bytes);
        }
        return fail(Error::problems(
            {fmt::format("{} is a file, not a folder of Gradescope per-question CSV files or a zip archive of one",
                         error::display_path(dir))}));
    }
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
        return fail(no_numbered_files(dir));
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
    size_t unsubmitted = 0;
    std::set<std::string> absent;  // who those roster rows were
    for (const Question& question : questions) {
        std::vector<std::string> key = question.keyed();
        // Without a keyed option, "Correct" / "Incorrect" rubric items say whether a row was right.
        std::vector<std::optional<bool>> verdicts;
        bool judged = false;
        if (key.empty()) {
            for (const RubricColumn& column : question.rubric) {
                verdicts.push_back(verdict(column.header));
                judged = judged || verdicts.back().has_value();
            }
        }
        unsubmitted += question.unsubmitted.size();
        absent.insert(question.unsubmitted.begin(), question.unsubmitted.end());
        if (key.empty() && !judged) {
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
            } else if (judged) {
                bool right = false;
                bool wrong = false;
                for (size_t applied : row.applied) {
                    right = right || verdicts[applied] == true;
                    wrong = wrong || verdicts[applied] == false;
                }
                if (right != wrong) {
                    response.correct = right;
                }
            }
            response.credit = possible > 0 ? row.score / possible : 0.0;
            response.points_possible = possible;
            response.score = row.score;
            response.bonus = bonus;
        }
    }
    if (unsubmitted > 0) {
        set.warnings.push_back(fmt::format("{} roster row(s) without a submission were skipped ({} student(s))",
                                           unsubmitted, absent.size()));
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
