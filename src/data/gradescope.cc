// The Gradescope directory (or its zip archive): its numbered question files in numeric order, and
// one response per student row of every question, with the warnings a grader should see (no key,
// partial credit, students who never submitted, uneven submission counts).
#include "data/gradescope.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "data/export_csv.h"
#include "model/assessment.h"
#include "model/catalog.h"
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

// Reads one question file from its reader.
using Visit = std::function<Status(const std::filesystem::path& path, uint32_t number, platform::csv::Reader& reader)>;

Error misnamed(const std::filesystem::path& path) {
    return Error::problems(
        {fmt::format("{} is not named like a Gradescope question export (expected `12.csv` or `12_Title.csv`)",
                     error::display_path(path))});
}

// The question files of a zip archive that Gradescope's download gives: the numbered CSV files of
// one folder at any depth (macOS resource folders aside), visited in ascending number.
Status visit_zip(const std::filesystem::path& path, std::string_view bytes, const Visit& visit) {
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
    for (const auto& [number, entry] : files) {
        const std::filesystem::path inside = path / entry->name;
        if (number > UINT32_MAX) {
            return fail(misnamed(inside));
        }
        // A stored entry is read where it lies in the archive; a deflated one from its inflated
        // bytes, let go before the next.
        std::string inflated;
        auto text = util::zipfile::view(bytes, *entry, max_entry_bytes, inflated);
        if (!text) {
            return fail(Error::csv(inside, text.error().message()));
        }
        platform::csv::Reader reader = export_reader(inside, *text);
        QB_TRY(visit(inside, static_cast<uint32_t>(number), reader));
    }
    return {};
}

// The numbered question files of a directory (or of the zip archive of one) in ascending number,
// each read as a stream and let go before the next.
Status visit_files(const std::filesystem::path& dir, const Visit& visit) {
    std::error_code error;
    if (std::filesystem::is_regular_file(dir, error)) {
        // A downloaded export is a zip archive of the folder.
        QB_TRY_ASSIGN(bytes, platform::file::read(dir));
        if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06")) {
            return visit_zip(dir, bytes, visit);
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
    for (const auto& [number, path] : files) {
        if (number > UINT32_MAX) {
            return fail(misnamed(path));
        }
        QB_TRY_ASSIGN(reader, open_export(path));
        QB_TRY(visit(path, static_cast<uint32_t>(number), reader));
    }
    return {};
}

// What every row of one question shares when it becomes a response.
struct Scoring {
    std::vector<std::string> key;
    // Without a keyed option, "Correct" / "Incorrect" rubric items say whether a row was right.
    std::vector<std::optional<bool>> verdicts;
    bool judged = false;
    double possible = 0.0;
    bool bonus = false;
};

Scoring scoring_of(const Question& question) {
    Scoring out;
    out.key = question.keyed();
    if (out.key.empty()) {
        for (const RubricColumn& column : question.rubric) {
            out.verdicts.push_back(verdict(column.header));
            out.judged = out.judged || out.verdicts.back().has_value();
        }
    }
    out.possible = question.points_possible();
    out.bonus = !(question.max_points > 0) && out.possible > 0;
    return out;
}

// One student row of a question as a response; `position` is its place among the rows of the
// question's number, from 1.
template <typename Applied>
void fill(responses::Response& response, const Question& question, const Scoring& scoring, const Person& who,
          const Applied& applied, double score, uint64_t position) {
    // A row without SID or e-mail is keyed by its place among the question's rows, so the n-th
    // anonymous row of every question counts as one student.
    response.student_key = who.sid ? *who.sid : who.email ? *who.email : fmt::format("unknown-{}", position);
    response.sid = who.sid;
    response.name = who.name;
    response.email = who.email;
    response.section = who.sections;
    response.item_number = question.number;
    for (size_t at : applied) {
        if (const LetterColumn* letter = question.rubric[at].kind.letter()) {
            (letter->eliminated ? response.eliminated : response.selected).push_back(letter->letter);
        }
    }
    std::sort(response.selected.begin(), response.selected.end());
    std::sort(response.eliminated.begin(), response.eliminated.end());
    const bool any = std::begin(applied) != std::end(applied);
    if (!scoring.key.empty() && any) {
        std::vector<std::string> chosen = response.selected;
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        response.correct = chosen == scoring.key;
    } else if (scoring.judged) {
        bool right = false;
        bool wrong = false;
        for (size_t at : applied) {
            right = right || scoring.verdicts[at] == true;
            wrong = wrong || scoring.verdicts[at] == false;
        }
        if (right != wrong) {
            response.correct = right;
        }
    }
    response.credit = scoring.possible > 0 ? score / scoring.possible : 0.0;
    response.points_possible = scoring.possible;
    response.score = score;
    response.bonus = scoring.bonus;
}

// The reader's warnings, in order: per question its missing key and partial-credit options, then
// the roster rows without a submission and uneven row counts. `counts` has the student rows of
// each question number that has any.
std::vector<std::string> reader_warnings(const std::vector<Question>& questions,
                                         const std::map<uint32_t, uint64_t>& counts) {
    std::vector<std::string> warnings;
    size_t unsubmitted = 0;
    std::set<std::string> absent;  // who those roster rows were
    for (const Question& question : questions) {
        unsubmitted += question.unsubmitted.size();
        absent.insert(question.unsubmitted.begin(), question.unsubmitted.end());
        const Scoring scoring = scoring_of(question);
        if (scoring.key.empty() && !scoring.judged) {
            warnings.push_back(
                fmt::format("question {}: no keyed option could be identified from the point values, so correctness is "
                            "unknown; scores are still recorded",
                            question.number));
        }
        for (const PartialCredit& partial : question.partial_credit()) {
            warnings.push_back(fmt::format(
                "question {}: option {} was awarded {} of {} points at grading time, which is recorded as an "
                "ambiguity signal{}",
                question.number, partial.letter, util::num::display(partial.points),
                util::num::display(scoring.possible), partial.text ? " (" + *partial.text + ")" : std::string()));
        }
    }
    if (unsubmitted > 0) {
        warnings.push_back(fmt::format("{} roster row(s) without a submission were skipped ({} student(s))",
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
        warnings.push_back(fmt::format("submission counts differ across questions (most have {}): {}", most,
                                       fmt::join(differing, ", ")));
    }
    return warnings;
}

// The people of a compact export, each once.
struct People {
    CompactRows& rows;
    std::unordered_map<std::string, uint32_t> index{};
    std::string key{};

    uint32_t find(StudentRow& row) {
        key.clear();
        for (const std::optional<std::string>* field : {&row.sid, &row.name, &row.email, &row.sections}) {
            if (*field) {
                key += std::to_string((*field)->size());
                key += ':';
                key += **field;
            } else {
                key += '-';
            }
        }
        auto [at, fresh] = index.try_emplace(key, static_cast<uint32_t>(rows.people.size()));
        if (fresh) {
            rows.people.push_back(
                Person{std::move(row.sid), std::move(row.name), std::move(row.email), std::move(row.sections)});
        }
        return at->second;
    }
};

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
    std::vector<Question> questions;
    QB_TRY(visit_files(
        dir, [&](const std::filesystem::path& path, uint32_t number, platform::csv::Reader& reader) -> Status {
            std::vector<StudentRow> rows;
            QB_TRY_ASSIGN(question, parse_question_rows(path, number, reader,
                                                        [&](StudentRow&& row) { rows.push_back(std::move(row)); }));
            question.rows = std::move(rows);
            questions.push_back(std::move(question));
            return {};
        }));
    return questions;
}

Result<CompactExport> read_compact(const std::filesystem::path& dir) {
    CompactExport out;
    CompactRows& rows = out.rows;
    People people{rows};
    QB_TRY(visit_files(
        dir, [&](const std::filesystem::path& path, uint32_t number, platform::csv::Reader& reader) -> Status {
            QB_TRY_ASSIGN(question, parse_question_rows(path, number, reader, [&](StudentRow&& row) {
                              rows.person.push_back(people.find(row));
                              rows.score.push_back(row.score);
                              for (size_t at : row.applied) {
                                  rows.applied.push_back(static_cast<uint32_t>(at));
                              }
                              rows.applied_end.push_back(rows.applied.size());
                          }));
            rows.question_end.push_back(rows.person.size());
            out.questions.push_back(std::move(question));
            return {};
        }));
    return out;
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
        const Scoring scoring = scoring_of(question);
        for (const StudentRow& row : question.rows) {
            const uint64_t position = ++counts[question.number];
            responses::Response& response = set.responses.emplace_back();
            context.stamp(response, administration);
            fill(response, question, scoring, Person{row.sid, row.name, row.email, row.sections}, row.applied,
                 row.score, position);
        }
    }
    set.warnings = reader_warnings(questions, counts);
    out.questions = std::move(questions);
    return out;
}

responses::Table to_table(CompactExport read, const Context& context, const model::assessment::AssessmentFile& record,
                          const model::catalog::Catalog& catalog) {
    // Rows become whole responses a batch at a time, are enriched, and go into the table in order.
    constexpr size_t kBatch = 256;
    const CompactRows& rows = read.rows;
    const std::string administration = context.administration_id();
    responses::TableBuilder builder;
    builder.table.reserve(rows.person.size());
    responses::ResponseSet batch;
    auto flush = [&] {
        batch.enrich(record, catalog);
        for (const responses::Response& response : batch.responses) {
            builder.append(response);
        }
        batch.responses.clear();
        batch.warnings.clear();
    };
    std::map<uint32_t, uint64_t> counts;  // student rows per question number
    uint64_t row = 0;
    for (size_t q = 0; q < read.questions.size(); ++q) {
        const Question& question = read.questions[q];
        const Scoring scoring = scoring_of(question);
        for (; row < rows.question_end[q]; ++row) {
            const uint64_t position = ++counts[question.number];
            const auto begin = rows.applied.begin() + static_cast<ptrdiff_t>(row == 0 ? 0 : rows.applied_end[row - 1]);
            const auto end = rows.applied.begin() + static_cast<ptrdiff_t>(rows.applied_end[row]);
            responses::Response& response = batch.responses.emplace_back();
            context.stamp(response, administration);
            fill(response, question, scoring, rows.people[rows.person[row]], std::span<const uint32_t>(begin, end),
                 rows.score[row], position);
            if (batch.responses.size() == kBatch) {
                flush();
            }
        }
    }
    flush();
    read.rows = {};
    // Enrichment warns once about every question number with rows that the record does not place:
    // one response per such number raises the warning the whole set would.
    std::vector<std::string> warnings = reader_warnings(read.questions, counts);
    responses::ResponseSet numbers;
    for (const auto& [number, count] : counts) {
        numbers.responses.emplace_back().item_number = number;
    }
    for (std::string& warning : numbers.enrich(record, catalog)) {
        warnings.push_back(std::move(warning));
    }
    builder.table.warnings = std::move(warnings);
    return builder.finish();
}

Result<Import> ingest_dir(const std::filesystem::path& dir, const Context& context) {
    QB_TRY_ASSIGN(questions, read_dir(dir));
    return to_responses(std::move(questions), context);
}

}  // namespace quillbrook::data::gradescope
