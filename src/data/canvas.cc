// The Canvas Student Analysis reader. The header gives the student columns and the question
// columns; each question column is matched to a question number of the record by the comparison
// form of its text (the stem, or the stimulus and stem as the QTI package gives them), else by its
// position when that is unambiguous (a column matched by neither is left out; several columns of
// one question, as a question group gives, make one response of the column answered), and each
// answer to option letters by the comparison form of its text, read as plain text and then as
// HTML, exact text telling apart options of one form. Every
// row must have the header's number of fields, so a download cut off mid-row is refused. Answers are
// looked up once per column and distinct text, so reading stays linear in the export's size. The
// export is streamed record by record, and the set holds one block of responses per student, the
// attempt kept so far: a later attempt the scoring policy prefers overwrites it, any other is
// passed over, so memory is bounded by the kept responses, not the export or its attempts.
#include "data/canvas.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "authoring/select.h"
#include "data/export_csv.h"
#include "data/export_ids.h"
#include "model/points.h"
#include "util/markup.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::data::canvas {

namespace {

using model::assessment::AssessmentFile;
using model::assessment::Placement;
using model::catalog::Catalog;
using platform::csv::Record;
using responses::Response;
using responses::ResponseSet;

// The first header equal to `name`, ASCII letter case ignored.
std::optional<size_t> student_column(const std::vector<std::string>& header, std::string_view name) {
    for (size_t i = 0; i < header.size(); ++i) {
        if (util::text::equal_ignoring_ascii_case(header[i], name)) {
            return i;
        }
    }
    return std::nullopt;
}

// The trimmed field at `column`; empty for a missing column or a short record.
std::string_view field(const Record& row, std::optional<size_t> column) {
    if (!column || *column >= row.size()) {
        return {};
    }
    return util::text::trim(row[*column]);
}

}  // namespace

std::optional<QuestionColumn> question_column(const std::vector<std::string>& header, size_t index) {
    const std::string& name = header[index];
    size_t colon = name.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    std::string_view id = util::text::trim(std::string_view(name).substr(0, colon));
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    QuestionColumn column;
    column.index = index;
    column.canvas_id = std::string(id);
    column.text = std::string(util::text::trim(std::string_view(name).substr(colon + 1)));
    if (index + 1 < header.size()) {
        if (std::optional<double> points = util::num::parse_decimal(util::text::trim(header[index + 1]))) {
            column.points_column = index + 1;
            column.points_possible = *points;
        }
    }
    return column;
}

namespace {

// One option of an item as Canvas shows it.
struct OptionText {
    std::string id;
    std::string shown;  // the rendered, reduced text
};

// What the record and the pool say about one question column.
struct QuestionFacts {
    // Comparison form -> the options of that form, in item order; several when options differ
    // only in signs, symbols or case (2 and -2, x < 3 and x > 3).
    std::map<std::string, std::vector<OptionText>> options;
    std::string item;              // the placement's global item id
    std::vector<std::string> key;  // the placement's key letters, ascending, each once
    bool placed = false;
    bool multiple = false;  // a multiple-response item, whose cells list several options
    // Answers already looked up: trimmed cell -> the selected option ids, or nothing when the cell
    // matched no option.
    std::unordered_map<std::string, std::optional<std::vector<std::string>>, util::text::TextHash, std::equal_to<>>
        answers;
};

const Placement* placement_of(const AssessmentFile& record, uint32_t number) {
    for (const Placement& placement : record.items) {
        if (placement.number == number) {
            return &placement;
        }
    }
    return nullptr;
}

// The texts a question column's header may hold for a placed item, in comparison form: the stem
// alone, and the question as the QTI package gives it (the stimulus, then the stem) as HTML or as
// the Student Analysis writes it, every tag removed. Each once.
std::vector<std::string> header_forms(const model::catalog::Entry& entry, const Catalog& catalog) {
    const model::course::Stimulus* stimulus = nullptr;
    if (entry.item.stimulus) {
        if (auto found = catalog.course.stimuli.find(*entry.item.stimulus); found != catalog.course.stimuli.end()) {
            stimulus = &found->second;
        }
    }
    const std::string stem = util::markup::to_html(entry.item.stem);
    const std::string question = question_html(entry.item, stimulus);
    std::vector<std::string> forms;
    for (const std::string& text :
         {reduce(stem), reduce(stripped(stem)), reduce(question), reduce(stripped(question))}) {
        std::string form = comparison_form(text);
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
            forms.push_back(std::move(form));
        }
    }
    return forms;
}

// Gives every column whose text matches a placed item's question its question number: the first
// number of that text not yet claimed, else its first.
void match_by_text(std::vector<QuestionColumn>& columns, const AssessmentFile& record, const Catalog& catalog) {
    std::map<std::string, std::vector<uint32_t>> texts;
    for (const Placement& placement : record.items) {
        if (const model::catalog::Entry* entry = catalog.find(placement.item)) {
            for (std::string& form : header_forms(*entry, catalog)) {
                texts[std::move(form)].push_back(placement.number);
            }
        }
    }
    std::set<uint32_t> claimed;
    for (QuestionColumn& column : columns) {
        auto found = texts.find(normalize(column.text));
        if (found == texts.end()) {
            continue;
        }
        const std::vector<uint32_t>& numbers = found->second;
        auto free = std::find_if(numbers.begin(), numbers.end(), [&](uint32_t n) { return !claimed.contains(n); });
        column.number = free != numbers.end() ? *free : numbers.front();
        claimed.insert(*column.number);
    }
}

// The questions in the order the quiz showed them: the form's (dropped ones left out, as the
// package leaves them out), else the record's.
std::vector<uint32_t> shown_order(const AssessmentFile& record, const std::optional<std::string>& form) {
    std::vector<Placement> placements = record.items;
    if (form) {
        auto named = std::find_if(record.forms.begin(), record.forms.end(),
                                  [&](const model::assessment::Form& f) { return f.id == *form; });
        if (named != record.forms.end()) {
            placements = authoring::select::layout(record, *named);
        }
    }
    std::vector<uint32_t> numbers;
    for (const Placement& placement : placements) {
        if (!placement.dropped) {
            numbers.push_back(placement.number);
        }
    }
    return numbers;
}

// Gives a column that no text matched the question at its own position among the question
// columns, when the quiz had exactly as many questions as the export has question columns and no
// column matched that question by text (a stem edited after the quiz was exported). Returns the
// warnings: the columns so matched, and those left without a number, which are skipped.
std::vector<std::string> match_by_position(std::vector<QuestionColumn>& columns, const AssessmentFile& record,
                                           const std::optional<std::string>& form) {
    const std::vector<uint32_t> order = shown_order(record, form);
    std::set<uint32_t> matched;
    for (const QuestionColumn& column : columns) {
        if (column.number) {
            matched.insert(*column.number);
        }
    }
    std::vector<std::string> assumed;
    std::vector<std::string> skipped;
    for (size_t k = 0; k < columns.size(); ++k) {
        QuestionColumn& column = columns[k];
        if (column.number) {
            continue;
        }
        if (order.size() == columns.size() && !matched.contains(order[k])) {
            column.number = order[k];
            assumed.push_back(fmt::format("{} (assumed question {})", column.canvas_id, order[k]));
        } else {
            skipped.push_back(column.canvas_id);
        }
    }
    std::vector<std::string> warnings;
    if (!assumed.empty()) {
        warnings.push_back(fmt::format(
            "{} of {} question column(s) could not be matched to the assessment record by question text and were "
            "matched by column order instead. Canvas question id(s): {}. Check that the record describes this quiz, "
            "and that the question text was not edited in Canvas after import",
            assumed.size(), columns.size(), fmt::join(assumed, ", ")));
    }
    if (!skipped.empty()) {
        warnings.push_back(
            fmt::format("question column(s) {} were skipped: their text matches no question of the assessment record",
                        fmt::join(skipped, ", ")));
    }
    return warnings;
}

QuestionFacts facts_of(const QuestionColumn& column, const AssessmentFile& record, const Catalog& catalog) {
    QuestionFacts facts;
    const Placement* placement = placement_of(record, *column.number);
    const model::catalog::Entry* entry = placement ? catalog.find(placement->item) : nullptr;
    if (!entry) {
        return facts;
    }
    for (const auto& option : entry->item.options) {
        std::string shown = rendered(option.text);
        std::string form = comparison_form(shown);
        facts.options[std::move(form)].push_back({option.id, std::move(shown)});
    }
    facts.item = placement->item;
    facts.key = placement->key;
    std::sort(facts.key.begin(), facts.key.end());
    facts.key.erase(std::unique(facts.key.begin(), facts.key.end()), facts.key.end());
    facts.placed = true;
    facts.multiple = entry->item.format == model::taxonomy::Format::MultipleResponse;
    return facts;
}

// The option one answer text stands for, `shown` being the answer as the text Canvas shows: the
// only option of its comparison form, or among several options of that form the only one whose
// shown text equals the answer's exactly. Never a guess.
std::optional<std::string> match_shown(const QuestionFacts& facts, const std::string& shown) {
    auto found = facts.options.find(comparison_form(shown));
    if (found == facts.options.end()) {
        return std::nullopt;
    }
    const std::vector<OptionText>& options = found->second;
    if (options.size() == 1) {
        return options.front().id;
    }
    const OptionText* exact = nullptr;
    for (const OptionText& option : options) {
        if (option.shown == shown) {
            if (exact) {
                return std::nullopt;
            }
            exact = &option;
        }
    }
    return exact ? std::optional<std::string>(exact->id) : std::nullopt;
}

// The option of an answer read first as plain text, as Canvas writes answers (an option written
// "<em>" arrives as "<em>"), then as HTML (as "&lt;em&gt;", or "<p>H<sub>2</sub>O</p>").
std::optional<std::string> match_option(const QuestionFacts& facts, std::string_view answer) {
    if (std::optional<std::string> as_text = match_shown(facts, plain(answer))) {
        return as_text;
    }
    return match_shown(facts, reduce(answer));
}

// Canvas writes a comma inside an option text of a multiple-answers cell as "\,".
std::string unescape_commas(std::string_view text) {
    std::string out(text);
    util::text::replace_all(out, "\\,", ",");
    return out;
}

// The options a cell selects: the whole cell as one answer; else, for a multiple-response item,
// the cell split at every comma without a backslash before it, when every piece matches an
// option (ascending, each once). Nothing when neither reading matches: never a partial selection.
std::optional<std::vector<std::string>> match_cell(const QuestionFacts& facts, std::string_view cell) {
    if (std::optional<std::string> one = match_option(facts, unescape_commas(cell))) {
        return std::vector<std::string>{std::move(*one)};
    }
    if (!facts.multiple) {
        return std::nullopt;
    }
    std::vector<std::string> letters;
    size_t start = 0;
    for (size_t i = 0; i <= cell.size(); ++i) {
        if (i < cell.size() && (cell[i] != ',' || (i > 0 && cell[i - 1] == '\\'))) {
            continue;
        }
        std::optional<std::string> piece =
            match_option(facts, util::text::trim(unescape_commas(cell.substr(start, i - start))));
        if (!piece) {
            return std::nullopt;
        }
        letters.push_back(std::move(*piece));
        start = i + 1;
    }
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    return letters;
}

// A whole number that fits 32 bits: digits with at most one leading "+".
std::optional<uint32_t> attempt_number(std::string_view text) {
    std::optional<uint64_t> value = util::num::parse_unsigned(text);
    if (!value || *value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

// One taken attempt row: what decides whether it is kept.
struct Attempt {
    std::optional<uint32_t> number;  // the attempt field; absent ranks below any number
    double total = 0.0;              // points earned over every question column
};

// Whether attempt `a` is kept over `b`, an earlier row of the same student: by total points and
// then attempt number under keep_highest (the policy of a record without one), by attempt number
// under keep_latest. A full tie keeps the earlier row, which Canvas lists newest first.
bool preferred(const Attempt& a, const Attempt& b, model::assessment::ScoringPolicy policy) {
    if (policy == model::assessment::ScoringPolicy::KeepHighest &&
        std::fabs(a.total - b.total) > model::points::kTolerance) {
        return a.total > b.total;
    }
    return a.number.has_value() && (!b.number || *a.number > *b.number);
}

// One student's kept attempt: the block of rows it holds in the table, which a preferred later
// attempt overwrites, so the table never holds more than one attempt per student.
struct KeptAttempt {
    Attempt attempt;
    size_t row = 0;   // the kept attempt's place among the taken rows
    size_t rows = 0;  // taken rows of the student
    // Who the student's first row is (see Person) and the line it starts on.
    std::string person;
    uint64_t line = 0;
};

// Who a row is beyond its key: the Canvas user id, or without an `id` column the name. Two rows of
// one SIS id are one student's attempts only when these agree.
struct Person {
    std::string_view who;  // the id, else the name
    bool by_id = false;
    uint64_t line = 0;  // where the row starts
};

// Two people under one SIS id: the first row of the id and a later row of someone else.
struct SharedId {
    std::string sis_id;
    std::string first, second;  // each row's person
    bool by_id = false;
    uint64_t first_line = 0, second_line = 0;
};

// The source blocks of each place, once the blocks stand in the order of the row each keeps (as a
// set built row by row would hold them): place p takes the block now at source[p].
std::vector<size_t> sources(const std::vector<size_t>& rows) {
    std::vector<size_t> source(rows.size());
    for (size_t b = 0; b < rows.size(); ++b) {
        source[b] = b;
    }
    std::sort(source.begin(), source.end(), [&](size_t a, size_t b) { return rows[a] < rows[b]; });
    return source;
}

// Where the reader puts each kept attempt: enriched from the record and the pool, a few attempts
// at a time, then rows of a compact table, so that whole responses exist only for the attempts
// waiting to be enriched.
struct AttemptTable {
    static constexpr size_t kBatch = 16;  // attempts enriched at once

    const AssessmentFile& record;
    const Catalog& catalog;
    responses::Sitting stamp;  // what every response of the export repeats
    responses::TableBuilder builder{};
    ResponseSet batch{};                             // the attempts waiting, in the order read
    std::vector<std::pair<size_t, bool>> waiting{};  // the block of each, and whether it is new
    size_t per_row = 0;
    std::vector<std::string> raised{};  // enrichment's warnings, each once
    std::optional<uint32_t> sitting{};  // every response of one export has the same
    // Per question column: the question of its last response, and the letter sets met.
    std::vector<std::optional<uint32_t>> questions{};
    std::vector<responses::LetterSets> letters{};

    // The attempt's place in the batch; its responses are kept from batch to batch and reused.
    std::span<Response> slot(size_t count) {
        per_row = count;
        const size_t end = (waiting.size() + 1) * per_row;
        if (batch.responses.size() < end) {
            batch.responses.resize(end);
        }
        return std::span<Response>(batch.responses).subspan(waiting.size() * per_row, per_row);
    }
    void put(size_t block, bool fresh) {
        waiting.emplace_back(block, fresh);
        if (waiting.size() == kBatch) {
            flush();
        }
    }

    void flush() {
        if (waiting.empty()) {
            return;
        }
        batch.responses.resize(waiting.size() * per_row);  // a last, short batch
        for (std::string& warning : batch.enrich(record, catalog)) {
            if (std::find(raised.begin(), raised.end(), warning) == raised.end()) {
                raised.push_back(std::move(warning));
            }
        }
        batch.warnings.clear();
        questions.resize(per_row);
        letters.resize(per_row);
        responses::Table& table = builder.table;
        for (size_t a = 0; a < waiting.size(); ++a) {
            const auto [block, fresh] = waiting[a];
            if (per_row == 0) {
                continue;
            }
            // The responses of one attempt come from one row: one student and one identity.
            const Response& first = batch.responses[a * per_row];
            if (!sitting) {
                sitting = builder.sitting(stamp);
            }
            const uint32_t student = builder.student(first.student_key);
            const uint32_t identity =
                builder.identity(responses::Identity{first.sid, first.name, first.email, first.section});
            for (size_t m = 0; m < per_row; ++m) {
                const Response& r = batch.responses[a * per_row + m];
                responses::Entry entry;
                entry.sitting = *sitting;
                entry.student = student;
                entry.identity = identity;
                entry.question = builder.question(r, questions[m]);
                entry.selected = letters[m].index(builder, r.selected);
                entry.eliminated = r.eliminated.empty() ? 0 : builder.letters(r.eliminated);
                entry.correct = responses::correct_of(r.correct);
                entry.credit = r.credit;
                entry.score = r.score;
                entry.seconds = r.response_time_seconds;
                if (fresh) {
                    table.append(entry);
                } else {
                    table.set(block * per_row + m, entry);
                }
            }
        }
        waiting.clear();
    }

    void reorder(const std::vector<size_t>& source, size_t rows_per_block) {
        flush();
        builder.table.reorder_blocks(source, rows_per_block);
    }
};

// The columns of the header that say who a row is and which attempt it holds.
struct StudentColumns {
    std::optional<size_t> name;
    std::optional<size_t> id;
    std::optional<size_t> sis_id;
    std::optional<size_t> section;
    std::optional<size_t> submitted;
    std::optional<size_t> attempt;
};

StudentColumns student_columns(const std::vector<std::string>& header) {
    StudentColumns at;
    at.name = student_column(header, "name");
    at.id = student_column(header, "id");
    at.sis_id = student_column(header, "sis_id");
    if (!at.sis_id) {
        at.sis_id = student_column(header, "sis id");
    }
    at.section = student_column(header, "section");
    at.submitted = student_column(header, "submitted");
    at.attempt = student_column(header, "attempt");
    return at;
}

// The export's questions: its question columns, and per question of the record that a column
// matched (in the order of its first column) the columns that hold it and what the record says
// about it. Canvas gives a question of a question group one column per variant it drew, under ids
// of their own: a student answers in one of them, the others are blank.
struct MatchedQuestions {
    std::vector<QuestionColumn> columns;
    std::vector<std::vector<size_t>> columns_of;  // per question: its columns, in header order
    std::vector<QuestionFacts> facts;             // per question
    std::vector<std::string> warnings;            // columns matching no question, questions missing
};

Result<MatchedQuestions> match_questions(const std::filesystem::path& path, const std::vector<std::string>& header,
                                         const AssessmentFile& record, const Catalog& catalog,
                                         const std::optional<std::string>& form) {
    MatchedQuestions out;
    for (size_t i = 0; i < header.size(); ++i) {
        if (std::optional<QuestionColumn> column = question_column(header, i)) {
            out.columns.push_back(std::move(*column));
        }
    }
    if (out.columns.empty()) {
        return fail(Error::problems({fmt::format(
            "{} has no question columns; a Canvas Student Analysis export heads each question `<id>: <question "
            "text>`. Did you export the Item Analysis instead?",
            error::display_path(path))}));
    }
    match_by_text(out.columns, record, catalog);
    out.warnings = match_by_position(out.columns, record, form);
    std::map<uint32_t, size_t> question_of;  // question number -> its place in `columns_of`
    std::set<uint32_t> numbers;              // the questions the export holds
    for (size_t c = 0; c < out.columns.size(); ++c) {
        if (!out.columns[c].number) {
            continue;
        }
        auto [question, fresh] = question_of.try_emplace(*out.columns[c].number, out.columns_of.size());
        if (!fresh) {
            out.columns_of[question->second].push_back(c);
            continue;
        }
        out.columns_of.push_back({c});
        out.facts.push_back(facts_of(out.columns[c], record, catalog));
        numbers.insert(*out.columns[c].number);
    }
    if (std::optional<std::string> missing = responses::missing_questions(record, numbers)) {
        out.warnings.push_back(std::move(*missing));
    }
    return out;
}

// A row of another length than the header is a download cut off in the middle of it, or a damaged
// file: its later answers would be read as blank.
Status check_length(const std::filesystem::path& path, const Record& row, size_t header_size) {
    if (row.size() == header_size) {
        return {};
    }
    return fail(Error::csv(
        path, row.size() < header_size
                  ? fmt::format("line {} has {} of {} fields; the export may have been cut off: download it again",
                                row.position.line, row.size(), header_size)
                  : fmt::format("line {} has {} fields, more than the header's {}", row.position.line, row.size(),
                                header_size)));
}

// Each question's column in the row: the one the student answered in, else the question's first.
// Answers in two columns of one question are refused.
Status choose_columns(const std::filesystem::path& path, const Record& row, const MatchedQuestions& questions,
                      std::vector<size_t>& chosen) {
    const std::vector<QuestionColumn>& columns = questions.columns;
    for (size_t m = 0; m < chosen.size(); ++m) {
        const std::vector<size_t>& candidates = questions.columns_of[m];
        chosen[m] = candidates[0];
        for (size_t k = 1; k < candidates.size(); ++k) {
            const size_t c = candidates[k];
            if (field(row, columns[c].index).empty()) {
                continue;
            }
            if (!field(row, columns[chosen[m]].index).empty()) {
                return fail(Error::problems({fmt::format(
                    "{} line {} answers question {} in two columns, Canvas ids {} and {}; a student has one answer "
                    "to a question",
                    error::display_path(path), row.position.line, *columns[c].number, columns[chosen[m]].canvas_id,
                    columns[c].canvas_id)}));
            }
            chosen[m] = c;
        }
    }
    return {};
}

// The attempt kept of each student so far, as the block of rows it holds in the table: a later
// attempt the scoring policy prefers takes the block over, any other is passed over.
struct KeptAttempts {
    model::assessment::ScoringPolicy policy;
    // Student key -> the block that holds the student's kept attempt.
    std::unordered_map<std::string, size_t, util::text::TextHash, std::equal_to<>> block_of{};
    std::vector<KeptAttempt> kept{};  // per block
    size_t taken = 0;                 // rows taken, every attempt counted

    std::optional<SharedId> shared{};  // the first SIS id found given to two people

    // The block the row's responses go to, or nothing when the student's kept attempt stays (or
    // the row is someone else's under the same SIS id, which `shared` records).
    std::optional<size_t> take(std::string_view student, const Attempt& attempt, const Person& person) {
        const size_t row = taken++;
        auto found = block_of.find(student);
        if (found == block_of.end()) {
            block_of.emplace(std::string(student), kept.size());
            kept.push_back({attempt, row, 1, std::string(person.who), person.line});
            return kept.size() - 1;
        }
        KeptAttempt& student_kept = kept[found->second];
        if (student_kept.person != person.who) {
            if (!shared) {
                shared = SharedId{std::string(student), student_kept.person, std::string(person.who),
                                  person.by_id,         student_kept.line,   person.line};
            }
            return std::nullopt;
        }
        ++student_kept.rows;
        if (!preferred(attempt, student_kept.attempt, policy)) {
            return std::nullopt;
        }
        student_kept.attempt = attempt;
        student_kept.row = row;
        return found->second;
    }

    // The warning about the attempts passed over, if any, after putting the table's blocks in the
    // order of the rows they keep (they stand in the order of each student's first row).
    std::optional<std::string> finish(AttemptTable& out, size_t per_row) const {
        if (kept.size() == taken) {
            return std::nullopt;
        }
        size_t repeated = 0;
        std::vector<size_t> rows;
        rows.reserve(kept.size());
        for (const KeptAttempt& student : kept) {
            repeated += student.rows > 1;
            rows.push_back(student.row);
        }
        if (per_row > 0 && !std::is_sorted(rows.begin(), rows.end())) {
            out.reorder(sources(rows), per_row);
        }
        return fmt::format(
            "{} other attempt(s) of {} student(s) were set aside; one attempt per student is kept (scoring policy "
            "{})",
            taken - kept.size(), repeated, model::assessment::name(policy));
    }
};

// Room in the table for as many rows as the first row says the export holds, unless that is far
// off the export's size (a first row much shorter than the rest), and for as many students, unless
// that would take more room than the export. `read` is the bytes read so far.
void reserve_for(AttemptTable& out, const Record& first, uint64_t read, uint64_t size, size_t per_row) {
    if (size <= read || per_row == 0) {
        return;
    }
    const uint64_t row_bytes = std::max<uint64_t>(read - first.position.byte, 1);
    const uint64_t rows = (size - first.position.byte) / row_bytes * 11 / 10 + 1;
    // (Compared in floating point: the product of a damaged file's counts may not fit.)
    const auto estimate = static_cast<double>(rows);
    responses::Table& table = out.builder.table;
    if (estimate * static_cast<double>(per_row * sizeof(Response)) <= static_cast<double>(size) * 32) {
        table.reserve(rows * per_row);
    }
    if (estimate * static_cast<double>(sizeof(std::string) + sizeof(responses::Identity)) <=
        static_cast<double>(size)) {
        table.students.reserve(rows);
        table.identities.reserve(rows);
    }
}

// The responses of one kept attempt: who answered, each question's answer matched to option
// letters (answers looked up once per question and distinct text), points and correctness.
// `missed` gets the columns whose non-empty answer matched no option, each as 1 + its index.
struct AttemptRow {
    std::string_view student;
    std::string_view sid;
    std::string_view name;
    std::string_view section;
};

void fill_attempt(const AttemptRow& who, const Record& row, MatchedQuestions& questions,
                  const std::vector<size_t>& chosen, const std::vector<double>& earned, std::span<Response> responses,
                  std::vector<uint32_t>& missed) {
    missed.clear();
    for (size_t m = 0; m < responses.size(); ++m) {
        const size_t c = chosen[m];
        const QuestionColumn& column = questions.columns[c];
        QuestionFacts& question = questions.facts[m];
        Response& response = responses[m];
        responses::clear(response);
        response.student_key.assign(who.student);
        if (!who.sid.empty()) {
            response.sid.emplace(who.sid);
        }
        if (!who.name.empty()) {
            response.name.emplace(who.name);
        }
        if (!who.section.empty()) {
            response.section.emplace(who.section);
        }
        response.item_number = *column.number;
        if (question.placed) {
            response.item_ref.emplace(question.item);
        }
        std::string_view answer = field(row, column.index);
        const double points = earned[c];
        bool unmatched = false;
        if (!answer.empty()) {
            auto cached = question.answers.find(answer);
            if (cached == question.answers.end()) {
                cached = question.answers.emplace(std::string(answer), match_cell(question, answer)).first;
            }
            if (cached->second) {
                response.selected = *cached->second;
            } else {
                unmatched = true;
            }
        }
        if (unmatched) {
            missed.push_back(static_cast<uint32_t>(c + 1));
        }
        const double possible = column.points_possible;
        response.credit = possible > 0 ? points / possible : 0.0;
        response.points_possible = possible;
        response.score = points;
        if (!answer.empty()) {
            if (possible > 0) {
                response.correct = points / possible >= responses::kFullCredit;
            } else if (!question.key.empty() && !response.selected.empty()) {
                response.correct = question.key == response.selected;
            }
        }
    }
}

// The answers of the kept attempts that matched no option: of each block whose attempt has any,
// their columns, each as 1 + its index. Few answers miss, so only those are held.
using Unmatched = std::unordered_map<size_t, std::vector<uint32_t>>;

// One warning per question column whose answers matched no option, counting them.
std::vector<std::string> unmatched_warnings(const Unmatched& unmatched, const std::vector<QuestionColumn>& columns) {
    std::map<std::pair<uint32_t, std::string>, uint64_t> misses;
    for (const auto& [block, missed] : unmatched) {
        for (uint32_t miss : missed) {
            const QuestionColumn& column = columns[miss - 1];
            ++misses[{*column.number, column.canvas_id}];
        }
    }
    std::vector<std::string> warnings;
    for (const auto& [where, count] : misses) {
        warnings.push_back(fmt::format(
            "question {} (Canvas id {}): {} answer(s) did not match any option text, so those responses have a "
            "score but no option letter; distractor analysis for this item will be incomplete. The usual cause "
            "is the option text being edited in Canvas after import",
            where.first, where.second, count));
    }
    return warnings;
}

// Reads an export, header and rows, into `out`, and gives its warnings. `size` is the export's
// size in bytes, or 0 when it is not known (then the bytes read so far stand for it).
Result<std::vector<std::string>> read_rows(const std::filesystem::path& path, platform::csv::Reader& reader,
                                           uint64_t size, const AssessmentFile& record, const Catalog& catalog,
                                           AttemptTable& out) {
    Record row;
    QB_TRY_ASSIGN(has_header, next_export_record(path, reader, row));
    std::vector<std::string> header;
    if (has_header) {
        header = trimmed_fields(row);
    }
    const StudentColumns at = student_columns(header);
    Result<MatchedQuestions> matched = match_questions(path, header, record, catalog, out.stamp.form);
    if (!matched) {
        if (std::optional<std::string> problem = separator_problem(path, reader)) {
            return fail(Error::problems({std::move(*problem)}));
        }
        return fail(std::move(matched.error()));
    }
    MatchedQuestions& questions = *matched;
    std::vector<std::string> warnings = std::move(questions.warnings);
    const size_t per_row = questions.columns_of.size();

    Unmatched unmatched;
    std::vector<uint32_t> missed;                          // of the current row (see fill_attempt)
    size_t blocks = 0;                                     // of the table so far
    std::vector<size_t> chosen(per_row);                   // per question: its column in the current row
    std::vector<double> earned(questions.columns.size());  // per question column: the current row's points
    KeptAttempts attempts{record.assessment.scoring_policy.value_or(model::assessment::ScoringPolicy::KeepHighest)};
    while (true) {
        QB_TRY_ASSIGN(more, next_export_record(path, reader, row));
        if (!more) {
            break;
        }
        QB_TRY(check_length(path, row, header.size()));
        std::string_view key_id = field(row, at.sis_id);
        if (key_id.empty()) {
            key_id = field(row, at.id);
        }
        if (export_ids::changed_by_spreadsheet(key_id)) {
            return fail(export_ids::spreadsheet_changed(path, field(row, at.sis_id).empty() ? "Canvas id" : "SIS id",
                                                        key_id, row.position.line));
        }
        std::string_view name = field(row, at.name);
        if (name == "Test Student" || (key_id.empty() && name.empty())) {
            continue;
        }
        std::optional<uint32_t> attempt_no = attempt_number(field(row, at.attempt));
        if (!attempt_no && field(row, at.submitted).empty()) {
            continue;
        }
        const uint64_t read = reader.base + reader.offset - reader.mark;
        QB_TRY(choose_columns(path, row, questions, chosen));
        const std::string_view student = key_id.empty() ? name : key_id;
        const std::string_view canvas_id = field(row, at.id);
        const Person person{at.id ? canvas_id : name, at.id.has_value(), row.position.line};
        Attempt attempt;
        attempt.number = attempt_no;
        for (size_t c = 0; c < questions.columns.size(); ++c) {
            const std::optional<size_t> points_at = questions.columns[c].points_column;
            earned[c] = points_at ? util::num::parse_decimal(field(row, points_at)).value_or(0.0) : 0.0;
            attempt.total += earned[c];
        }
        if (attempts.taken == 0) {
            reserve_for(out, row, read, size, per_row);
        }
        const std::optional<size_t> block = attempts.take(student, attempt, person);
        if (!block) {
            continue;
        }
        const bool fresh = *block == blocks;
        blocks += fresh ? 1 : 0;
        fill_attempt(AttemptRow{student, key_id, name, field(row, at.section)}, row, questions, chosen, earned,
                     out.slot(per_row), missed);
        if (!missed.empty()) {
            unmatched[*block] = missed;
        } else if (!fresh && !unmatched.empty()) {
            unmatched.erase(*block);  // a preferred later attempt of the student took the block over
        }
        out.put(*block, fresh);
    }

    if (attempts.shared) {
        const SharedId& shared = *attempts.shared;
        return fail(Error::problems({fmt::format(
            "SIS id {} is given to two people in {}, on line {} and line {} ({} {} and {}); an SIS id must name "
            "one student: correct the roster and export again",
            shared.sis_id, error::display_path(path), shared.first_line, shared.second_line,
            shared.by_id ? "Canvas ids" : "names", shared.first, shared.second)}));
    }
    if (std::optional<std::string> set_aside = attempts.finish(out, per_row)) {
        warnings.push_back(std::move(*set_aside));
    }
    for (std::string& warning : unmatched_warnings(unmatched, questions.columns)) {
        warnings.push_back(std::move(warning));
    }
    if (attempts.taken == 0) {
        warnings.push_back(
            "no student rows were found; the export may contain only the header, or every row may be an "
            "unsubmitted attempt");
    }
    return warnings;
}

// The size of the export file at `path`, or 0 when it cannot be told.
uint64_t size_of(const std::filesystem::path& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

Result<responses::Table> read_table(const std::filesystem::path& path, const responses::Sitting& sitting,
                                    const AssessmentFile& record, const Catalog& catalog) {
    QB_TRY_ASSIGN(reader, open_export(path));
    return read_table(path, reader, size_of(path), sitting, record, catalog);
}

Result<responses::Table> read_table(const std::filesystem::path& path, platform::csv::Reader& reader, uint64_t size,
                                    const responses::Sitting& sitting, const AssessmentFile& record,
                                    const Catalog& catalog) {
    AttemptTable out{record, catalog, sitting};
    QB_TRY_ASSIGN(warnings, read_rows(path, reader, size, record, catalog, out));
    out.flush();
    responses::Table table = out.builder.finish();
    table.warnings = std::move(warnings);
    table.warnings.insert(table.warnings.end(), out.raised.begin(), out.raised.end());
    return table;
}

}  // namespace quillbrook::data::canvas
