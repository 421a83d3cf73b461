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
#include "util/text.h"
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

// Whether an entry name is a sub-question's file, as Gradescope names the parts of a question:
// digits, ".", digits, optionally "_" and a title, ".csv" ("8.1.csv", "8.1_Part_a.csv").
bool sub_question_csv(std::string_view name) {
    if (!name.ends_with(".csv")) {
        return false;
    }
    name.remove_suffix(4);
    const auto digits = [&](size_t from) {
        size_t to = from;
        while (to < name.size() && name[to] >= '0' && name[to] <= '9') {
            ++to;
        }
        return to;
    };
    const size_t whole = digits(0);
    if (whole == 0 || whole >= name.size() || name[whole] != '.') {
        return false;
    }
    const size_t part = digits(whole + 1);
    return part > whole + 1 && (part == name.size() || name[part] == '_');
}

// The warning about sub-question files, which hold parts of a question rather than a question.
std::string unread_warning(std::string_view name) {
    return fmt::format(
        "{} was not read: it is named like a sub-question's file, and ingest reads one file per question (`8.csv` or "
        "`8_Title.csv`)",
        name);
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

// Two files of one question number (a browser's second download "3 (1).csv" beside "3.csv", or
// "1.csv" beside "01.csv") would give every student two answers to it: refused, naming both.
// `files` is sorted by number.
template <typename Files, typename Name>
Status one_file_per_question(const Files& files, const Name& name_of) {
    for (size_t i = 1; i < files.size(); ++i) {
        if (files[i].first == files[i - 1].first && files[i].first <= UINT32_MAX) {
            std::string a = error::display_path(name_of(files[i - 1]));
            std::string b = error::display_path(name_of(files[i]));
            if (b < a) {
                std::swap(a, b);
            }
            return fail(Error::problems(
                {fmt::format("{} and {} are both question {}; keep the one to ingest and move the other away", a, b,
                             files[i].first)}));
        }
    }
    return {};
}

Error misnamed(const std::filesystem::path& path) {
    return Error::problems(
        {fmt::format("{} is not named like a Gradescope question export (expected `12.csv` or `12_Title.csv`)",
                     error::display_path(path))});
}

// The question files of a zip archive that Gradescope's download gives: the numbered CSV files of
// one folder at any depth (macOS resource folders aside), visited in ascending number.
Status visit_zip(const std::filesystem::path& path, std::string_view bytes, const Visit& visit,
                 std::vector<std::string>& unread) {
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
        } else if (sub_question_csv(base)) {
            unread.emplace_back(base);
        }
    }
    if (files.empty()) {
        return fail(no_numbered_files(path));
    }
    if (folders.size() > 1) {
        std::vector<std::string> named;
        for (const std::string& folder : folders) {
            named.push_back(folder.empty() ? "the archive's top level" : folder);
        }
        return fail(
            Error::problems({fmt::format("{} holds numbered CSV files in {} folders ({}); unzip it and pass "
                                         "the folder of the export to read",
                                         shown, folders.size(), fmt::join(named, ", "))}));
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QB_TRY(one_file_per_question(files, [&](const auto& file) { return path / file.second->name; }));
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
// each read as a stream and let go before the next. `unread` gets the names of the sub-question
// files passed over, in byte order.
Status visit_files(const std::filesystem::path& dir, const Visit& visit, std::vector<std::string>& unread) {
    std::error_code error;
    if (std::filesystem::is_regular_file(dir, error)) {
        // A downloaded export is a zip archive of the folder.
        QB_TRY_ASSIGN(bytes, platform::file::read(dir));
        if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06")) {
            QB_TRY(visit_zip(dir, bytes, visit, unread));
            std::sort(unread.begin(), unread.end());
            return {};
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
        } else if (sub_question_csv(name)) {
            unread.push_back(std::move(name));
        }
    }
    std::sort(unread.begin(), unread.end());
    if (files.empty()) {
        return fail(no_numbered_files(dir));
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QB_TRY(one_file_per_question(files, [](const auto& file) { return file.second; }));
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
    out.possible = question.points_possible();
    // A question worth no points scores every row 0 whatever it chose: nothing tells right from
    // wrong, not even a "Correct" rubric item priced at 0.
    if (!(out.possible > 0)) {
        return out;
    }
    out.key = question.keyed();
    if (out.key.empty()) {
        for (const RubricColumn& column : question.rubric) {
            out.verdicts.push_back(verdict(column.header));
            out.judged = out.judged || out.verdicts.back().has_value();
        }
    }
    out.bonus = !(question.max_points > 0);
    return out;
}

// What one student row of a question answered and earned, as a response's fields.
template <typename Applied>
void fill(responses::Response& response, const Question& question, const Scoring& scoring, const Applied& applied,
          double score) {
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
    std::vector<std::string> ungraded;
    size_t ungraded_rows = 0;
    for (const Question& question : questions) {
        if (question.ungraded > 0) {
            ungraded.push_back(fmt::format("q{} has {}", question.number, question.ungraded));
            ungraded_rows += question.ungraded;
        }
    }
    if (!ungraded.empty()) {
        warnings.push_back(fmt::format("{} submission(s) not graded yet (no score) were not stored: {}", ungraded_rows,
                                       fmt::join(ungraded, ", ")));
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

    // `guess` is the person most likely in this row (the one at the same place in the question
    // before: exports list the roster in one order), checked before the key is looked up.
    // No guess: kNone.
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t find(StudentRow& row, uint32_t guess, size_t question) {
        if (guess != kNone) {
            const Person& known = rows.people[guess];
            if (known.sid == row.sid && known.email == row.email && known.name == row.name &&
                known.sections == row.sections) {
                return guess;
            }
        }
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
            rows.people.push_back(Person{std::move(row.sid), std::move(row.name), std::move(row.email),
                                         std::move(row.sections), question, std::nullopt});
        }
        return at->second;
    }
};

// An e-mail address as one person's, whatever its letter case or surrounding spaces (as pseudonyms
// take it).
std::string folded_email(std::string_view email) {
    return util::text::to_lower(util::text::trim(email));
}

bool same_name(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return !a || !b || util::text::equal_ignoring_ascii_case(*a, *b);
}

bool same_email(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return !a || !b || folded_email(*a) == folded_email(*b);
}

// The key of a student without SID or e-mail address: "name:" and the first and last name,
// trimmed and lower-cased, alike in every question file.
std::string name_key(std::string_view name) {
    return "name:" + util::text::to_lower(util::text::trim(name));
}

// A person as a message shows them: "Ana Ruiz <ana@u.edu>", or what of it they have.
std::string shown(const Person& who) {
    std::string out = who.name.value_or("");
    if (who.email) {
        out += (out.empty() ? "<" : " <") + *who.email + ">";
    }
    return out.empty() ? "someone without a name or e-mail address" : out;
}

// Gives every person of the export their key (Person::key) and refuses what would make one student
// two, or two students one: a SID given to two people, an e-mail address without a SID that belongs
// to two SIDs, and two rows of one student in one question file.
Status settle_people(CompactRows& rows, const std::vector<Question>& questions) {
    std::vector<Person>& people = rows.people;
    const auto file_of = [&](const Person& who) { return error::display_path(questions[who.question].path); };
    std::unordered_map<std::string_view, uint32_t> by_sid;           // SID -> the first person with it
    std::unordered_map<std::string, std::set<std::string>> sids_of;  // folded e-mail -> the SIDs with it
    for (uint32_t p = 0; p < people.size(); ++p) {
        const Person& who = people[p];
        if (!who.sid) {
            continue;
        }
        auto [first, fresh] = by_sid.try_emplace(*who.sid, p);
        const Person& other = people[first->second];
        if (!fresh && !(same_name(other.name, who.name) && same_email(other.email, who.email))) {
            return fail(Error::problems({fmt::format(
                "SID {} is given to two people, {} in {} and {} in {}; a SID must name one student: correct the "
                "roster and export again",
                *who.sid, shown(other), file_of(other), shown(who), file_of(who))}));
        }
        if (who.email) {
            sids_of[folded_email(*who.email)].insert(*who.sid);
        }
    }
    for (Person& who : people) {
        if (who.sid) {
            who.key = who.sid;
        } else if (!who.email) {
            // Rows list students in another order in a file downloaded again: the name, not the
            // row's place, says who answered.
            who.key = name_key(who.name.value_or(""));
        } else {
            std::string email = folded_email(*who.email);
            const auto known = sids_of.find(email);
            if (known == sids_of.end()) {
                who.key = std::move(email);
            } else if (known->second.size() == 1) {
                who.key = *known->second.begin();
            } else {
                return fail(Error::problems({fmt::format(
                    "{} has a row of {} without a SID, and that e-mail address belongs to SIDs {}, so whose answers "
                    "they are cannot be told",
                    file_of(who), *who.email, fmt::join(known->second, " and "))}));
            }
        }
    }
    // One row per student and question file.
    std::unordered_map<std::string_view, uint32_t> student_of;
    std::vector<uint32_t> student(people.size(), UINT32_MAX);
    for (uint32_t p = 0; p < people.size(); ++p) {
        if (people[p].key) {
            student[p] = student_of.try_emplace(*people[p].key, static_cast<uint32_t>(student_of.size())).first->second;
        }
    }
    std::vector<uint64_t> seen_in(student_of.size(), UINT64_MAX);
    uint64_t row = 0;
    for (uint64_t q = 0; q < rows.question_end.size(); ++q) {
        for (; row < rows.question_end[q]; ++row) {
            const uint32_t s = student[rows.person[row]];
            if (s == UINT32_MAX) {
                continue;
            }
            if (seen_in[s] == q) {
                const Person& who = people[rows.person[row]];
                if (!who.sid && !who.email) {
                    return fail(Error::problems({fmt::format(
                        "{} holds two rows of {} without a SID or e-mail address, so whose answers they are cannot "
                        "be told; give the students their SIDs in Gradescope and export again",
                        error::display_path(questions[q].path), who.name.value_or(""))}));
                }
                return fail(Error::problems({fmt::format(
                    "{} holds two rows of the student {}; one export gives one answer per student and question",
                    error::display_path(questions[q].path), *people[rows.person[row]].key)}));
            }
            seen_in[s] = q;
        }
    }
    return {};
}

}  // namespace

Result<CompactExport> read_compact(const std::filesystem::path& dir) {
    CompactExport out;
    CompactRows& rows = out.rows;
    People people{rows};
    QB_TRY(visit_files(
        dir,
        [&](const std::filesystem::path& path, uint32_t number, platform::csv::Reader& reader) -> Status {
            // The rows of the question before, where the guesses come from.
            const uint64_t last_begin =
                rows.question_end.size() < 2 ? 0 : rows.question_end[rows.question_end.size() - 2];
            const uint64_t last_end = rows.question_end.empty() ? 0 : rows.question_end.back();
            const uint64_t begin = rows.person.size();
            const size_t index = out.questions.size();
            QB_TRY_ASSIGN(question, parse_question_rows(path, number, reader, [&](StudentRow&& row) {
                              const uint64_t at = last_begin + (rows.person.size() - begin);
                              const uint32_t guess = at < last_end ? rows.person[at] : People::kNone;
                              rows.person.push_back(people.find(row, guess, index));
                              rows.score.push_back(row.score);
                              for (size_t at : row.applied) {
                                  rows.applied.push_back(static_cast<uint32_t>(at));
                              }
                              rows.applied_end.push_back(rows.applied.size());
                          }));
            rows.question_end.push_back(rows.person.size());
            out.questions.push_back(std::move(question));
            return {};
        },
        out.unread));
    QB_TRY(settle_people(rows, out.questions));
    return out;
}

namespace {

// The students keyed by name, having neither SID nor e-mail address.
size_t keyed_by_name(const std::vector<Person>& people) {
    std::set<std::string_view> keys;
    for (const Person& who : people) {
        if (!who.sid && !who.email && who.key) {
            keys.insert(*who.key);
        }
    }
    return keys.size();
}

// Where the table being built holds what rows share, looked up once per person, per question and
// per letter set of a question rather than hashed again on every row. Each value is added at the
// row that first uses it, as TableBuilder::append adds it.
struct Places {
    responses::TableBuilder& builder;
    const CompactRows& rows;
    responses::Sitting stamp;
    std::optional<uint32_t> sitting{};
    std::vector<std::optional<uint32_t>> students{};    // per person
    std::vector<std::optional<uint32_t>> identities{};  // per person
    std::optional<uint32_t> question{};                 // of the question file being added
    responses::LetterSets letters{};                    // of that file

    void add(const responses::Response& r, uint32_t person) {
        const Person& who = rows.people[person];
        responses::Entry entry;
        if (!sitting) {
            sitting = builder.sitting(stamp);
        }
        entry.sitting = *sitting;
        if (!students[person]) {
            students[person] = builder.student(who.key.value_or(""));
        }
        entry.student = *students[person];
        if (!identities[person]) {
            identities[person] = builder.identity(responses::Identity{who.sid, who.name, who.email, who.sections});
        }
        entry.identity = *identities[person];
        entry.question = builder.question(r, question);
        entry.selected = letters.index(builder, r.selected);
        entry.eliminated = letters.index(builder, r.eliminated);
        entry.correct = responses::correct_of(r.correct);
        entry.credit = r.credit;
        entry.score = r.score;
        builder.table.append(entry);
    }
};

}  // namespace

responses::Table to_table(CompactExport read, const responses::Sitting& sitting,
                          const model::assessment::AssessmentFile& record, const model::catalog::Catalog& catalog) {
    // Rows become responses a batch at a time (only what enrichment reads and changes: the
    // administration and the student come from the lists), are enriched, and go into the table in
    // order.
    constexpr size_t kBatch = 256;
    const CompactRows& rows = read.rows;
    responses::TableBuilder builder;
    builder.table.reserve(rows.person.size());
    Places places{builder, rows, sitting};
    places.students.resize(rows.people.size());
    places.identities.resize(rows.people.size());
    responses::ResponseSet batch;
    std::vector<uint32_t> waiting;                               // the person of each response
    std::vector<std::pair<double, std::optional<bool>>> scored;  // a regraded question's credit and correctness
    auto flush = [&](const Question& question) {
        if (question.regraded) {
            scored.clear();
            for (const responses::Response& r : batch.responses) {
                scored.emplace_back(r.credit, r.correct);
            }
        }
        batch.enrich(record, catalog);
        if (question.regraded) {
            // The record's credit overrides speak of its own key, which the regrade replaced.
            for (size_t i = 0; i < batch.responses.size(); ++i) {
                responses::Response& r = batch.responses[i];
                if (r.credit != scored[i].first || r.correct != scored[i].second) {
                    r.credit = scored[i].first;
                    r.correct = scored[i].second;
                    r.score = r.credit * r.points_possible;
                }
            }
        }
        for (size_t i = 0; i < batch.responses.size(); ++i) {
            places.add(batch.responses[i], waiting[i]);
        }
        batch.responses.clear();
        batch.warnings.clear();
        waiting.clear();
    };
    std::map<uint32_t, uint64_t> counts;  // student rows per question number
    uint64_t row = 0;
    for (size_t q = 0; q < read.questions.size(); ++q) {
        const Question& question = read.questions[q];
        const Scoring scoring = scoring_of(question);
        for (; row < rows.question_end[q]; ++row) {
            ++counts[question.number];
            const auto begin = rows.applied.begin() + static_cast<ptrdiff_t>(row == 0 ? 0 : rows.applied_end[row - 1]);
            const auto end = rows.applied.begin() + static_cast<ptrdiff_t>(rows.applied_end[row]);
            fill(batch.responses.emplace_back(), question, scoring, std::span<const uint32_t>(begin, end),
                 rows.score[row]);
            waiting.push_back(rows.person[row]);
            if (batch.responses.size() == kBatch) {
                flush(question);
            }
        }
        flush(question);  // the question file's rows are in before its caches are let go
        places.question.reset();
        places.letters = {};
    }
    const size_t named = keyed_by_name(rows.people);
    read.rows = {};
    // Enrichment warns once about every question number with rows that the record does not place:
    // one response per such number raises the warning the whole set would.
    std::vector<std::string> warnings;
    for (const std::string& name : read.unread) {
        warnings.push_back(unread_warning(name));
    }
    for (std::string& warning : reader_warnings(read.questions, counts)) {
        warnings.push_back(std::move(warning));
    }
    if (named > 0) {
        warnings.push_back(
            fmt::format("{} student(s) without a SID or e-mail address are keyed by their first and last name; a name "
                        "spelled otherwise in another question file makes two students of one",
                        named));
    }
    std::set<uint32_t> held;
    for (const Question& question : read.questions) {
        held.insert(question.number);
    }
    if (std::optional<std::string> missing = responses::missing_questions(record, held)) {
        warnings.push_back(std::move(*missing));
    }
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

}  // namespace quillbrook::data::gradescope
