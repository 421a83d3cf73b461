// The Canvas Student Analysis reader. The header gives the student columns and the question
// columns; each question column is matched to a question number of the record by the comparison
// form of its text (a column that matches no stem is left out; several columns of one question, as a
// question group gives, make one response of the column answered), and each answer to option
// letters by the comparison form of its text, exact text telling apart options of one form. Every
// row must have the header's number of fields, so a download cut off mid-row is refused. Answers are
// looked up once per column and distinct text, so reading stays linear in the export's size. The
// export is streamed record by record, and the set holds one block of responses per student, the
// attempt kept so far: a later attempt the scoring policy prefers overwrites it, any other is
// passed over, so memory is bounded by the kept responses, not the export or its attempts.
#include "data/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "data/export_csv.h"
#include "model/points.h"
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

// Texts looked up by a view of the row's bytes, without a copy per lookup.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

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

// The question column of a header: "{digits}: {text}", with the points column when the next header
// is a number.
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

// One option of an item as Canvas shows it.
struct OptionText {
    std::string id;
    std::string shown;  // the rendered, reduced text
};

// What the record and the pool say about one question column.
struct Facts {
    // Comparison form -> the options of that form, in item order; several when options differ
    // only in signs, symbols or case (2 and -2, x < 3 and x > 3).
    std::map<std::string, std::vector<OptionText>> options;
    std::string item;              // the placement's global item id
    std::vector<std::string> key;  // the placement's key letters, ascending, each once
    bool placed = false;
    bool multiple = false;  // a multiple-response item, whose cells list several options
    // Answers already looked up: trimmed cell -> the selected option ids, or nothing when the cell
    // matched no option.
    std::unordered_map<std::string, std::optional<std::vector<std::string>>, TextHash, std::equal_to<>> answers;
};

const Placement* placement_of(const AssessmentFile& record, uint32_t number) {
    for (const Placement& placement : record.items) {
        if (placement.number == number) {
            return &placement;
        }
    }
    return nullptr;
}

// Gives every column whose text matches a placed item's stem its question number: the first
// number of that stem not yet claimed, else its first. Returns the Canvas ids of the columns that
// match no stem; those keep no number.
std::vector<std::string> match_numbers(std::vector<QuestionColumn>& columns, const AssessmentFile& record,
                                       const Catalog& catalog) {
    std::map<std::string, std::vector<uint32_t>> stems;
    for (const Placement& placement : record.items) {
        if (const model::catalog::Entry* entry = catalog.find(placement.item)) {
            stems[comparison_form(rendered(entry->item.stem))].push_back(placement.number);
        }
    }
    std::set<uint32_t> claimed;
    std::vector<std::string> skipped;
    for (QuestionColumn& column : columns) {
        auto found = stems.find(normalize(column.text));
        if (found == stems.end()) {
            skipped.push_back(column.canvas_id);
            continue;
        }
        const std::vector<uint32_t>& numbers = found->second;
        auto free = std::find_if(numbers.begin(), numbers.end(), [&](uint32_t n) { return !claimed.contains(n); });
        column.number = free != numbers.end() ? *free : numbers.front();
        claimed.insert(*column.number);
    }
    return skipped;
}

Facts facts_of(const QuestionColumn& column, const AssessmentFile& record, const Catalog& catalog) {
    Facts facts;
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

// The option one answer text stands for: the only option of its comparison form, or among several
// options of that form the only one whose shown text equals the answer's exactly. Never a guess.
std::optional<std::string> match_option(const Facts& facts, std::string_view answer) {
    const std::string shown = reduce(answer);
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

// Canvas writes a comma inside an option text of a multiple-answers cell as "\,".
std::string unescape_commas(std::string_view text) {
    std::string out(text);
    util::text::replace_all(out, "\\,", ",");
    return out;
}

// The options a cell selects: the whole cell as one answer; else, for a multiple-response item,
// the cell split at every comma without a backslash before it, when every piece matches an
// option (ascending, each once). Nothing when neither reading matches: never a partial selection.
std::optional<std::vector<std::string>> match_cell(const Facts& facts, std::string_view cell) {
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

// One student's place in the set: the block of responses of the attempt kept so far, which a
// preferred later attempt overwrites, so the set never holds more than one attempt per student.
struct Held {
    Attempt kept;
    size_t row = 0;   // the kept attempt's place among the taken rows
    size_t rows = 0;  // taken rows of the student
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

// Makes a response what `Response{}` is, keeping the storage its texts and lists hold, so that a
// response filled again and again allocates only while its values grow.
void reuse(Response& r) {
    r.administration_id.clear();
    r.course.clear();
    r.term.clear();
    r.assessment_id.clear();
    r.date.reset();
    r.form.reset();
    r.student_key.clear();
    r.sid.reset();
    r.name.reset();
    r.email.reset();
    r.section.reset();
    r.item_number = 0;
    r.item_ref.reset();
    r.item_version.reset();
    r.selected.clear();
    r.eliminated.clear();
    r.correct.reset();
    r.credit = 0.0;
    r.points_possible = 0.0;
    r.score = 0.0;
    r.response_time_seconds.reset();
    r.level.reset();
    r.learning_objectives.clear();
    r.topics.clear();
    r.bonus = false;
    r.dropped = false;
}

// Where the reader puts each kept attempt: whole responses in a set.
struct SetOut {
    ResponseSet& set;
    const gradescope::Context& context;
    std::string administration;       // the context's administration id
    std::vector<Response> attempt{};  // the attempt being read

    void reserve(size_t count) { set.responses.reserve(count); }
    // Where the reader writes the `per_row` responses of an attempt.
    std::span<Response> slot(size_t per_row) {
        attempt.resize(per_row);
        return attempt;
    }
    // Puts the attempt's responses as block `block`: a new block at the end, or in place of the
    // block's earlier attempt.
    void put(size_t block, bool fresh) {
        for (size_t m = 0; m < attempt.size(); ++m) {
            context.stamp(attempt[m], administration);
            if (fresh) {
                set.responses.push_back(std::move(attempt[m]));
            } else {
                set.responses[block * attempt.size() + m] = std::move(attempt[m]);
            }
        }
    }
    // Orders the blocks by `source`, one block held aside at a time.
    void reorder(const std::vector<size_t>& source, size_t per_row) {
        std::vector<Response>& responses = set.responses;
        auto at = [&](size_t block) { return responses.begin() + static_cast<ptrdiff_t>(block * per_row); };
        std::vector<bool> placed(source.size(), false);
        std::vector<Response> aside(per_row);
        for (size_t start = 0; start < source.size(); ++start) {
            if (placed[start] || source[start] == start) {
                continue;
            }
            std::move(at(start), at(start + 1), aside.begin());
            size_t to = start;
            while (source[to] != start) {
                std::move(at(source[to]), at(source[to] + 1), at(to));
                placed[to] = true;
                to = source[to];
            }
            std::move(aside.begin(), aside.end(), at(to));
            placed[to] = true;
        }
    }
};

template <typename T>
void permute(std::vector<T>& values, const std::vector<size_t>& source, size_t per_row) {
    std::vector<T> out;
    out.reserve(values.size());
    for (size_t block : source) {
        const auto first = values.begin() + static_cast<ptrdiff_t>(block * per_row);
        out.insert(out.end(), first, first + static_cast<ptrdiff_t>(per_row));
    }
    values = std::move(out);
}

// Sets row `at` of a table to `entry`.
void place(responses::Table& table, size_t at, const responses::Entry& entry) {
    auto& rows = table.rows;
    rows.sitting[at] = entry.sitting;
    rows.student[at] = entry.student;
    rows.identity[at] = entry.identity;
    rows.question[at] = entry.question;
    rows.selected[at] = entry.selected;
    rows.eliminated[at] = entry.eliminated;
    rows.correct[at] = entry.correct;
    rows.credit[at] = entry.credit;
    rows.score[at] = entry.score;
    rows.seconds[at] = entry.seconds.value_or(0.0);
    rows.timed[at] = entry.seconds ? 1 : 0;
}

// Whether a response's question values are `question` (points by their bits, as tables compare).
bool holds(const responses::Question& question, const Response& r) {
    return question.number == r.item_number && question.item_ref == r.item_ref && question.version == r.item_version &&
           question.level == r.level && question.learning_objectives == r.learning_objectives &&
           question.topics == r.topics &&
           std::bit_cast<uint64_t>(question.points_possible) == std::bit_cast<uint64_t>(r.points_possible) &&
           question.bonus == r.bonus && question.dropped == r.dropped;
}

// Where the reader puts each kept attempt: enriched from the record and the pool, a few attempts
// at a time, then rows of a compact table, so that whole responses exist only for the attempts
// waiting to be enriched.
struct TableOut {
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
    // Per column: the question index of its last response, and the letter sets met, few per column.
    std::vector<std::optional<uint32_t>> questions{};
    std::vector<std::vector<std::pair<std::vector<std::string>, uint32_t>>> letters{};

    void reserve(size_t count) { builder.table.reserve(count); }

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

    uint32_t question_index(size_t m, const Response& r) {
        if (questions[m] && holds(builder.table.questions[*questions[m]], r)) {
            return *questions[m];
        }
        questions[m] = builder.question(responses::Question{r.item_number, r.item_ref, r.item_version, r.level,
                                                            r.learning_objectives, r.topics, r.points_possible, r.bonus,
                                                            r.dropped});
        return *questions[m];
    }

    uint32_t letters_index(size_t m, const std::vector<std::string>& selected) {
        if (selected.empty()) {
            return 0;
        }
        auto& known = letters[m];
        for (const auto& [set, index] : known) {
            if (set == selected) {
                return index;
            }
        }
        const uint32_t index = builder.letters(selected);
        if (known.size() < 32) {
            known.emplace_back(selected, index);
        }
        return index;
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
                entry.question = question_index(m, r);
                entry.selected = letters_index(m, r.selected);
                entry.eliminated = r.eliminated.empty() ? 0 : builder.letters(r.eliminated);
                entry.correct = responses::correct_of(r.correct);
                entry.credit = r.credit;
                entry.score = r.score;
                entry.seconds = r.response_time_seconds;
                if (fresh) {
                    table.append(entry);
                } else {
                    place(table, block * per_row + m, entry);
                }
            }
        }
        waiting.clear();
    }

    void reorder(const std::vector<size_t>& source, size_t rows_per_block) {
        flush();
        auto& rows = builder.table.rows;
        permute(rows.sitting, source, rows_per_block);
        permute(rows.student, source, rows_per_block);
        permute(rows.identity, source, rows_per_block);
        permute(rows.question, source, rows_per_block);
        permute(rows.selected, source, rows_per_block);
        permute(rows.eliminated, source, rows_per_block);
        permute(rows.correct, source, rows_per_block);
        permute(rows.credit, source, rows_per_block);
        permute(rows.score, source, rows_per_block);
        permute(rows.seconds, source, rows_per_block);
        permute(rows.timed, source, rows_per_block);
    }
};

// Reads an export, header and rows, into `out`, and gives its warnings. `size` is the export's
// size in bytes, or 0 when it is not known (then the bytes read so far stand for it).
template <typename Out>
Result<std::vector<std::string>> read_rows(const std::filesystem::path& path, platform::csv::Reader& reader,
                                           uint64_t size, const AssessmentFile& record, const Catalog& catalog,
                                           Out& out) {
    Record row;
    QB_TRY_ASSIGN(has_header, next_record(reader, row));
    std::vector<std::string> header;
    if (has_header) {
        header = trimmed_fields(row);
    }
    std::optional<size_t> name_at = student_column(header, "name");
    std::optional<size_t> id_at = student_column(header, "id");
    std::optional<size_t> sis_at = student_column(header, "sis_id");
    if (!sis_at) {
        sis_at = student_column(header, "sis id");
    }
    std::optional<size_t> section_at = student_column(header, "section");
    std::optional<size_t> submitted_at = student_column(header, "submitted");
    std::optional<size_t> attempt_at = student_column(header, "attempt");

    std::vector<QuestionColumn> columns;
    for (size_t i = 0; i < header.size(); ++i) {
        if (std::optional<QuestionColumn> column = question_column(header, i)) {
            columns.push_back(std::move(*column));
        }
    }
    if (columns.empty()) {
        return fail(Error::problems({fmt::format(
            "{} has no question columns; a Canvas Student Analysis export heads each question `<id>: <question "
            "text>`. Did you export the Item Analysis instead?",
            error::display_path(path))}));
    }

    std::vector<std::string> warnings;
    std::vector<std::string> skipped = match_numbers(columns, record, catalog);
    if (!skipped.empty()) {
        warnings.push_back(
            fmt::format("question column(s) {} match no question of the assessment record and were skipped (essay or "
                        "text-entry questions, or question text edited in Canvas)",
                        fmt::join(skipped, ", ")));
    }
    // One response per matched question, in the order of its first column, with what the record says
    // about it. Canvas gives a question of a question group one column per variant it drew, under
    // ids of their own: a student answers in one of them, the others are blank.
    std::vector<std::vector<size_t>> matched;  // per question: its columns, in header order
    std::vector<Facts> facts;
    std::map<uint32_t, size_t> slot_of;  // question number -> its place in `matched`
    std::set<uint32_t> numbers;          // the questions the export holds
    for (size_t c = 0; c < columns.size(); ++c) {
        if (!columns[c].number) {
            continue;
        }
        auto [slot, fresh] = slot_of.try_emplace(*columns[c].number, matched.size());
        if (!fresh) {
            matched[slot->second].push_back(c);
            continue;
        }
        matched.push_back({c});
        facts.push_back(facts_of(columns[c], record, catalog));
        numbers.insert(*columns[c].number);
    }
    if (std::optional<std::string> missing = responses::missing_questions(record, numbers)) {
        warnings.push_back(std::move(*missing));
    }
    const size_t per_row = matched.size();

    // Per response: 0, or 1 + the column whose non-empty answer matched no option.
    std::vector<uint32_t> unmatched;
    std::vector<size_t> chosen(per_row);         // per question: the column of the current row read
    std::vector<double> earned(columns.size());  // per question column: the points of the current row
    // Student key -> the block of the set that holds the student's kept attempt.
    std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> students;
    std::vector<Held> held;  // per block
    size_t taken = 0;        // rows taken, every attempt counted
    const model::assessment::ScoringPolicy policy =
        record.assessment.scoring_policy.value_or(model::assessment::ScoringPolicy::KeepHighest);
    while (true) {
        QB_TRY_ASSIGN(more, next_record(reader, row));
        if (!more) {
            break;
        }
        // A row of another length is a download cut off in the middle of it, or a damaged file: its
        // later answers would be read as blank.
        if (row.size() != header.size()) {
            return fail(Error::csv(
                path, row.size() < header.size()
                          ? fmt::format("line {} has {} of {} fields; the export may have been cut off: download it "
                                        "again",
                                        row.position.line, row.size(), header.size())
                          : fmt::format("line {} has {} fields, more than the header's {}", row.position.line,
                                        row.size(), header.size())));
        }
        std::string_view key_id = field(row, sis_at);
        if (key_id.empty()) {
            key_id = field(row, id_at);
        }
        std::string_view name = field(row, name_at);
        if (name == "Test Student" || (key_id.empty() && name.empty())) {
            continue;
        }
        std::optional<uint32_t> attempt_no = attempt_number(field(row, attempt_at));
        if (!attempt_no && field(row, submitted_at).empty()) {
            continue;
        }
        const uint64_t read = reader.base + reader.offset - reader.mark;
        // Each question's column: the one the student answered in, else the question's first.
        for (size_t m = 0; m < per_row; ++m) {
            chosen[m] = matched[m][0];
            for (size_t k = 1; k < matched[m].size(); ++k) {
                const size_t c = matched[m][k];
                if (field(row, columns[c].index).empty()) {
                    continue;
                }
                if (!field(row, columns[chosen[m]].index).empty()) {
                    return fail(Error::problems({fmt::format(
                        "{} line {} answers question {} in two columns, Canvas ids {} and {}; a student has one "
                        "answer to a question",
                        error::display_path(path), row.position.line, *columns[c].number, columns[chosen[m]].canvas_id,
                        columns[c].canvas_id)}));
                }
                chosen[m] = c;
            }
        }
        const std::string_view student = key_id.empty() ? name : key_id;
        Attempt attempt;
        attempt.number = attempt_no;
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::optional<size_t> at = columns[c].points_column;
            earned[c] = at ? util::num::parse_decimal(field(row, at)).value_or(0.0) : 0.0;
            attempt.total += earned[c];
        }
        // A later attempt of a student overwrites the block of the one it is preferred to, and one
        // that is not is read no further.
        size_t block = held.size();
        auto found = students.find(student);
        if (found == students.end()) {
            students.emplace(std::string(student), block);
            held.push_back({attempt, taken, 1});
            if (taken == 0 && size > read) {
                // Room for as many rows as the first one says the export holds, unless that is far
                // off the export's size (a first row much shorter than the rest).
                const uint64_t row_bytes = std::max<uint64_t>(read - row.position.byte, 1);
                const uint64_t rows = (size - row.position.byte) / row_bytes * 11 / 10 + 1;
                // (Compared in floating point: the product of a damaged file's counts may not fit.)
                if (static_cast<double>(rows) * static_cast<double>(per_row * sizeof(Response)) <=
                    static_cast<double>(size) * 32) {
                    out.reserve(rows * per_row);
                    unmatched.reserve(rows * per_row);
                }
            }
        } else {
            block = found->second;
            Held& student_held = held[block];
            ++student_held.rows;
            if (!preferred(attempt, student_held.kept, policy)) {
                ++taken;
                continue;
            }
            student_held.kept = attempt;
            student_held.row = taken;
        }
        ++taken;
        const bool fresh = block * per_row == unmatched.size();
        std::string_view section = field(row, section_at);
        const std::span<Response> attempt_responses = out.slot(per_row);
        for (size_t m = 0; m < per_row; ++m) {
            const size_t c = chosen[m];
            const QuestionColumn& column = columns[c];
            Facts& known = facts[m];
            Response& response = attempt_responses[m];
            reuse(response);
            response.student_key.assign(student);
            if (!key_id.empty()) {
                response.sid.emplace(key_id);
            }
            if (!name.empty()) {
                response.name.emplace(name);
            }
            if (!section.empty()) {
                response.section.emplace(section);
            }
            response.item_number = *column.number;
            if (known.placed) {
                response.item_ref.emplace(known.item);
            }
            std::string_view answer = field(row, column.index);
            const double points = earned[c];
            bool missed = false;
            if (!answer.empty()) {
                auto cached = known.answers.find(answer);
                if (cached == known.answers.end()) {
                    cached = known.answers.emplace(std::string(answer), match_cell(known, answer)).first;
                }
                if (cached->second) {
                    response.selected = *cached->second;
                } else {
                    missed = true;
                }
            }
            const uint32_t miss = missed ? static_cast<uint32_t>(c + 1) : 0;
            if (fresh) {
                unmatched.push_back(miss);
            } else {
                unmatched[block * per_row + m] = miss;
            }
            const double possible = column.points_possible;
            response.credit = possible > 0 ? points / possible : 0.0;
            response.points_possible = possible;
            response.score = points;
            if (!answer.empty()) {
                if (possible > 0) {
                    response.correct = points / possible >= responses::kFullCredit;
                } else if (!known.key.empty() && !response.selected.empty()) {
                    response.correct = known.key == response.selected;
                }
            }
        }
        out.put(block, fresh);
    }

    // One attempt per student: the blocks stand in the order of each student's first row; the set
    // lists them in the order of the rows they keep.
    if (held.size() < taken) {
        size_t repeated = 0;
        std::vector<size_t> rows;
        rows.reserve(held.size());
        for (const Held& student : held) {
            repeated += student.rows > 1;
            rows.push_back(student.row);
        }
        warnings.push_back(fmt::format(
            "{} other attempt(s) of {} student(s) were set aside; one attempt per student is kept (scoring policy "
            "{})",
            taken - held.size(), repeated, model::assessment::name(policy)));
        if (per_row > 0 && !std::is_sorted(rows.begin(), rows.end())) {
            out.reorder(sources(rows), per_row);
        }
    }
    std::map<std::pair<uint32_t, std::string>, uint64_t> misses;
    for (size_t i = 0; i < unmatched.size(); ++i) {
        if (unmatched[i] != 0) {
            const QuestionColumn& column = columns[unmatched[i] - 1];
            ++misses[{*column.number, column.canvas_id}];
        }
    }
    for (const auto& [where, count] : misses) {
        warnings.push_back(fmt::format(
            "question {} (Canvas id {}): {} answer(s) did not match any option text, so those responses have a "
            "score but no option letter; distractor analysis for this item will be incomplete. The usual cause "
            "is the option text being edited in Canvas after import",
            where.first, where.second, count));
    }
    if (taken == 0) {
        warnings.push_back(
            "no student rows were found; the export may contain only the header, or every row may be an "
            "unsubmitted attempt");
    }
    return warnings;
}

// The responses of an export, unenriched.
Result<ResponseSet> read_set(const std::filesystem::path& path, platform::csv::Reader& reader, uint64_t size,
                             const gradescope::Context& context, const AssessmentFile& record, const Catalog& catalog) {
    ResponseSet set;
    SetOut out{set, context, context.administration_id()};
    QB_TRY_ASSIGN(warnings, read_rows(path, reader, size, record, catalog, out));
    set.warnings = std::move(warnings);
    return set;
}

// The size of the export file at `path`, or 0 when it cannot be told.
uint64_t size_of(const std::filesystem::path& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

Result<ResponseSet> ingest(const std::filesystem::path& path, const gradescope::Context& context,
                           const AssessmentFile& record, const Catalog& catalog) {
    QB_TRY_ASSIGN(reader, open_export(path));
    return read_set(path, reader, size_of(path), context, record, catalog);
}

Result<responses::Table> read_table(const std::filesystem::path& path, const gradescope::Context& context,
                                    const AssessmentFile& record, const Catalog& catalog) {
    QB_TRY_ASSIGN(reader, open_export(path));
    TableOut out{record, catalog,
                 responses::Sitting{context.administration_id(), context.course, context.term, context.assessment_id,
                                    context.date, context.form}};
    QB_TRY_ASSIGN(warnings, read_rows(path, reader, size_of(path), record, catalog, out));
    out.flush();
    responses::Table table = out.builder.finish();
    table.warnings = std::move(warnings);
    table.warnings.insert(table.warnings.end(), out.raised.begin(), out.raised.end());
    return table;
}

Result<ResponseSet> ingest_text(const std::filesystem::path& path, std::string_view bytes,
                                const gradescope::Context& context, const AssessmentFile& record,
                                const Catalog& catalog) {
    platform::csv::Reader reader = export_reader(path, bytes);
    return read_set(path, reader, bytes.size(), context, record, catalog);
}

}  // namespace quillbrook::data::canvas
