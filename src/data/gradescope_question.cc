// One Gradescope question file: the header locates the rubric between "Submission Time" and
// "Adjustment", the "Point Values" row prices the rubric items, and every other row with a score
// (or an SID or e-mail) is a student, except the roster rows of students who never submitted. The
// key and the partial-credit options follow from the prices.
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "data/export_csv.h"
#include "data/export_ids.h"
#include "data/gradescope.h"
#include "model/points.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::data::gradescope {

namespace {

using model::points::kTolerance;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && util::text::equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The characters stripped from both ends of an option column's text after the letter.
bool is_text_edge(char c) {
    return c == ' ' || c == '(' || c == ')' || c == '.' || c == ',' || c == ':' || c == ';';
}

// The first code point of the text, or nothing for the empty text.
std::optional<char32_t> first_char(std::string_view text) {
    const auto chars = util::text::chars(text);
    const auto first = chars.begin();
    if (first == chars.end()) {
        return std::nullopt;
    }
    return first->code;
}

std::optional<size_t> find_column(const std::vector<std::string>& header, std::string_view name) {
    auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(at - header.begin());
}

using platform::csv::Record;

// The trimmed cell at `column`; absent for a missing column, a short row or a blank cell.
std::optional<std::string> cell(const Record& row, std::optional<size_t> column) {
    if (!column || *column >= row.size()) {
        return std::nullopt;
    }
    std::string_view value = util::text::trim(row[*column]);
    if (value.empty()) {
        return std::nullopt;
    }
    return std::string(value);
}

Error problem(std::string text) {
    return Error::problems({std::move(text)});
}

// Where the named columns of a question file stand.
struct Columns {
    size_t submission_time = 0;
    std::optional<size_t> sid, first_name, last_name, email, sections, score;
};

// A student row, a roster row without a submission, a submission not graded yet, or a row that is
// none of these (skipped silently).
struct RowKind {
    std::optional<StudentRow> student;
    bool unsubmitted = false;
    bool ungraded = false;
};

RowKind student_row(const Record& row, const Columns& at, size_t rubric_size) {
    StudentRow student;
    student.sid = cell(row, at.sid);
    student.email = cell(row, at.email);
    std::optional<std::string> score_text = cell(row, at.score);
    // Only the cells the row has: a short row under a wide header costs no more than its length.
    const size_t start = at.submission_time + 1;
    const size_t reached = row.size() > start ? std::min(rubric_size, row.size() - start) : 0;
    for (size_t i = 0; i < reached; ++i) {
        if (util::text::equal_ignoring_ascii_case(util::text::trim(row[start + i]), "true")) {
            student.applied.push_back(i);
        }
    }
    std::optional<std::string> first = cell(row, at.first_name);
    std::optional<std::string> last = cell(row, at.last_name);
    if (first && last) {
        student.name = *first + " " + *last;
    } else {
        student.name = first ? first : last;
    }
    // Gradescope lists every student of the roster; one who never submitted has no score, no
    // submission time and nothing applied, and is no examinee who scored 0.
    const bool no_submission_time = at.submission_time >= row.size() || util::text::is_blank(row[at.submission_time]);
    if (!score_text && no_submission_time && student.applied.empty()) {
        return {std::move(student), true, false};
    }
    // A submission whose Score cell is empty and to which no rubric item was applied has not been
    // graded: storing it would count a blank answer scoring 0.
    if (!score_text && at.score && student.applied.empty() && (student.sid || student.email)) {
        return {std::move(student), false, true};
    }
    std::optional<double> score = score_text ? util::num::parse_decimal(*score_text) : std::nullopt;
    if (!score && !student.sid && !student.email) {
        return {};
    }
    student.score = score.value_or(0.0);
    student.sections = cell(row, at.sections);
    return {std::move(student), false};
}

}  // namespace

ColumnKind classify(std::string_view header) {
    std::string_view text = util::text::trim(header);
    bool eliminated = false;
    if (starts_with_ignoring_case(text, "selected ")) {
        text = util::text::trim(text.substr(9));
    } else if (starts_with_ignoring_case(text, "eliminated ")) {
        text = util::text::trim(text.substr(11));
        eliminated = true;
    }
    auto upper_letter = [](char c) { return c >= 'a' && c <= 'h' ? static_cast<char>(c - 'a' + 'A') : c; };
    // Gradescope's own option labels: "(a) Nucleus".
    const bool parenthesised = text.size() >= 3 && text[0] == '(' && text[2] == ')' && upper_letter(text[1]) >= 'A' &&
                               upper_letter(text[1]) <= 'H';
    char upper = parenthesised ? upper_letter(text[1]) : upper_letter(text.empty() ? '\0' : text.front());
    if (upper >= 'A' && upper <= 'H') {
        std::string_view rest = text.substr(parenthesised ? 3 : 1);
        std::optional<char32_t> next = first_char(rest);
        if (parenthesised || !next || !(util::text::is_alphabetic(*next) || util::text::is_numeric(*next))) {
            rest = util::text::trim(rest);
            while (!rest.empty() && is_text_edge(rest.front())) {
                rest.remove_prefix(1);
            }
            while (!rest.empty() && is_text_edge(rest.back())) {
                rest.remove_suffix(1);
            }
            LetterColumn letter{std::string(1, upper), eliminated, std::nullopt};
            if (!rest.empty()) {
                letter.text = std::string(rest);
            }
            return ColumnKind{letter};
        }
    }
    return ColumnKind{OtherColumn{std::string(header)}};
}

std::optional<bool> verdict(std::string_view header) {
    std::string_view text = util::text::trim(header);
    if (util::text::equal_ignoring_ascii_case(text, "correct")) {
        return true;
    }
    if (util::text::equal_ignoring_ascii_case(text, "incorrect")) {
        return false;
    }
    return std::nullopt;
}

namespace {

// A browser's second download of a file adds " (1)", " (2)" ... to its stem.
std::string_view without_copy_mark(std::string_view stem) {
    const size_t open = stem.rfind(" (");
    if (open == std::string_view::npos || !stem.ends_with(')')) {
        return stem;
    }
    const std::string_view count = stem.substr(open + 2, stem.size() - open - 3);
    if (count.empty() || !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return stem;
    }
    return stem.substr(0, open);
}

}  // namespace

std::optional<uint64_t> stem_number(std::string_view stem) {
    stem = without_copy_mark(stem);
    const std::string_view digits = stem.substr(0, stem.find('_'));
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return util::num::parse_unsigned(digits).value_or(UINT64_MAX);
}

double Question::rubric_max() const {
    double max = max_points;
    for (const RubricColumn& column : rubric) {
        if (column.points && *column.points > max) {
            max = *column.points;
        }
    }
    return max;
}

double Question::points_possible() const {
    return max_points > 0 ? max_points : rubric_max();
}

std::vector<std::string> Question::keyed() const {
    double max = rubric_max();
    std::set<std::string> letters;
    if (max > 0) {
        for (const RubricColumn& column : rubric) {
            const LetterColumn* letter = column.kind.letter();
            if (letter && !letter->eliminated && column.points && std::fabs(*column.points - max) < kTolerance) {
                letters.insert(letter->letter);
            }
        }
    }
    return {letters.begin(), letters.end()};
}

std::vector<PartialCredit> Question::partial_credit() const {
    double max = rubric_max();
    std::vector<PartialCredit> out;
    for (const RubricColumn& column : rubric) {
        const LetterColumn* letter = column.kind.letter();
        if (letter && !letter->eliminated && column.points && *column.points > 0 && *column.points < max - kTolerance) {
            out.push_back({letter->letter, *column.points, letter->text});
        }
    }
    return out;
}

Result<Question> parse_question_rows(const std::filesystem::path& path, uint32_t number, platform::csv::Reader& reader,
                                     const std::function<void(StudentRow&&)>& keep) {
    const std::string shown = error::display_path(path);
    Record row;
    QB_TRY_ASSIGN(has_header, next_record(reader, row));
    if (!has_header) {
        return fail(problem(fmt::format("{} is empty", shown)));
    }
    const std::vector<std::string> header = trimmed_fields(row);
    std::optional<size_t> submission_time = find_column(header, "Submission Time");
    if (!submission_time) {
        return fail(problem(fmt::format(
            "{} has no `Submission Time` column, so the rubric columns cannot be located; is this a Gradescope "
            "per-question export?",
            shown)));
    }
    std::optional<size_t> adjustment = find_column(header, "Adjustment");
    if (adjustment && *adjustment < *submission_time) {
        return fail(problem(fmt::format("{} has `Adjustment` before `Submission Time`", shown)));
    }
    Question question;
    question.path = path;
    question.number = number;
    size_t rubric_end = adjustment.value_or(header.size());
    for (size_t i = *submission_time + 1; i < rubric_end; ++i) {
        question.rubric.push_back({header[i], std::nullopt, classify(header[i])});
    }
    Columns at;
    at.submission_time = *submission_time;
    at.sid = find_column(header, "SID");
    at.first_name = find_column(header, "First Name");
    at.last_name = find_column(header, "Last Name");
    at.email = find_column(header, "Email");
    at.sections = find_column(header, "Sections");
    at.score = find_column(header, "Score");

    std::vector<double> pending;  // rubric prices of the last usable "Point Values" row
    bool priced = false;          // a "Point Values" row was seen
    bool students = false;        // a student row was seen
    while (true) {
        QB_TRY_ASSIGN(more, next_record(reader, row));
        if (!more) {
            break;
        }
        bool blank = true;
        for (size_t i = 0; i < row.size() && blank; ++i) {
            blank = util::text::is_blank(row[i]);
        }
        if (blank) {
            continue;
        }
        std::string_view label = util::text::trim(row[0]);
        if (label == "Point Values") {
            priced = true;
            std::vector<double> numbers;
            for (size_t i = 1; i < row.size(); ++i) {
                if (auto value = util::num::parse_decimal(util::text::trim(row[i]))) {
                    numbers.push_back(*value);
                }
            }
            if (!numbers.empty()) {
                question.max_points = numbers.front();
                pending.assign(numbers.begin() + 1, numbers.end());
            }
        } else if (label == "Rubric Numbers" || label == "Scoring Method") {
            continue;
        } else if (std::optional<std::string> sid = cell(row, at.sid);
                   sid && export_ids::changed_by_spreadsheet(*sid)) {
            return fail(export_ids::spreadsheet_changed(path, "SID", *sid, row.position.line));
        } else if (RowKind kind = student_row(row, at, question.rubric.size()); kind.unsubmitted) {
            const StudentRow& who = *kind.student;
            question.unsubmitted.push_back(who.sid ? *who.sid : who.email ? *who.email : who.name.value_or(""));
        } else if (kind.ungraded) {
            ++question.ungraded;
        } else if (kind.student) {
            if (!kind.student->sid && !kind.student->email && !kind.student->name) {
                return fail(problem(fmt::format(
                    "{} line {} has a score but no SID, e-mail address or name, so whose answer it is cannot be "
                    "told; add the student's SID or name and ingest again",
                    shown, row.position.line)));
            }
            students = true;
            keep(std::move(*kind.student));
        }
    }
    // Gradescope writes the row after the students: a file without it was cut short, and its
    // scores cannot be turned into credit or correctness.
    if (students && !priced) {
        return fail(problem(fmt::format(
            "{} has student rows but no `Point Values` row, so the question's maximum points and key cannot be "
            "known; the file may have been cut short: export it again",
            shown)));
    }
    if (!pending.empty() && pending.size() == question.rubric.size()) {
        for (size_t i = 0; i < pending.size(); ++i) {
            question.rubric[i].points = pending[i];
        }
    }
    return question;
}

}  // namespace quillbrook::data::gradescope
