// Responses: one student's answer to one question of one administration, the sets of them that the
// readers build and the store keeps, and the student-by-item matrix the analysis works on. How the
// response store holds a response as a row of its files is data/store_columns.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/taxonomy.h"
#include "platform/large_pages.h"
#include "util/date.h"

namespace quillbrook::model::assessment {
struct AssessmentFile;
}
namespace quillbrook::model::catalog {
struct Catalog;
}

namespace quillbrook::data::responses {

struct Response {
    std::string administration_id;  // "{course}/{term}/{assessment_id}"
    std::string course;
    std::string term;
    std::string assessment_id;
    std::optional<util::date::Date> date;
    std::optional<std::string> form;
    std::string student_key;  // a pseudonym once pseudonymised
    std::optional<std::string> sid;
    std::optional<std::string> name;  // never stored
    std::optional<std::string> email;
    std::optional<std::string> section;
    uint32_t item_number = 0;
    std::optional<std::string> item_ref;  // "bank::item"
    std::optional<uint32_t> item_version;
    std::vector<std::string> selected;
    std::vector<std::string> eliminated;
    std::optional<bool> correct;
    double credit = 0.0;  // points earned over points possible, never clamped
    double points_possible = 0.0;
    double score = 0.0;
    std::optional<double> response_time_seconds;
    std::optional<model::taxonomy::CognitiveLevel> level;
    std::vector<std::string> learning_objectives;
    std::vector<std::string> topics;
    bool bonus = false;
    bool dropped = false;

    bool operator==(const Response&) const = default;
};

// Makes a response what `Response{}` is, keeping the storage its texts and lists hold, so that a
// response filled again and again allocates only while its values grow.
void clear(Response& r);

// A response with at least this credit earned full credit: without a recorded correctness it counts
// as correct, and a question's key can be read from such responses. A little below 1, so that
// points that do not divide evenly (three thirds) still reach it.
inline constexpr double kFullCredit = 0.999;

// The id of one administration, "{course}/{term}/{assessment_id}", joined without escaping or
// trimming.
std::string administration_id(std::string_view course, std::string_view term, std::string_view assessment_id);

// Student-by-item view (analysis::grid::matrix): row n belongs to students[n], column m to items[m].
// A cell is absent when the student has no response to that item; a correctness cell is 1
// (correct) or 0 (incorrect).
struct Matrix {
    std::vector<std::string> students;  // ascending byte order
    std::vector<uint32_t> items;        // ascending
    std::vector<std::vector<std::optional<double>>> credit;
    std::vector<std::vector<std::optional<uint8_t>>> correct;
};

struct ResponseSet {
    std::vector<Response> responses;  // in the order read or built
    std::vector<std::string> warnings;

    // Attaches what the record and the pool know about each question: item and version, bonus and
    // dropped marks, points, level, objectives, topics and per-option credit overrides. Returns the
    // warnings it raised (the export's question numbers the record does not place), which are also
    // appended to `warnings`.
    std::vector<std::string> enrich(const model::assessment::AssessmentFile& record,
                                    const model::catalog::Catalog& catalog);
};

// The warning about the record's placed questions (dropped ones aside) that an export does not
// hold, given the question numbers it holds: "questions {numbers} of the record are not in this
// export; their stored responses, if any, are kept", and when it holds at most half of them,
// "; it holds {k} of the record's {n} questions and may be the export of another assessment".
// Absent when it holds every one.
std::optional<std::string> missing_questions(const model::assessment::AssessmentFile& record,
                                             const std::set<uint32_t>& held);

// ---- The compact form ----
// A large administration repeats most of a response on every row: the administration itself on
// all of them, a question's reference, points, level and objectives on every answer to it, a
// student's identifiers on each of their answers. A Table holds each such value once and the rows
// as small indices into those lists, beside the few numbers that really differ from row to row.
// The store's readers decode straight into it, ingest builds it for the store's writers, and the
// analyses read it through the grid; code that wants a response's fields reads them through Row.

// What every response of one sitting of an administration repeats.
struct Sitting {
    std::string administration_id;
    std::string course;
    std::string term;
    std::string assessment_id;
    std::optional<util::date::Date> date;
    std::optional<std::string> form;

    bool operator==(const Sitting&) const = default;
};

// The sitting of one ingest: the administration id joined from the course, term and assessment
// id (administration_id), the date and the form.
Sitting sitting_of(std::string course, std::string term, std::string assessment_id,
                   std::optional<util::date::Date> date, std::optional<std::string> form);

// A student's identifiers as a response gives them, the key aside.
struct Identity {
    std::optional<std::string> sid;
    std::optional<std::string> name;  // never stored
    std::optional<std::string> email;
    std::optional<std::string> section;

    bool operator==(const Identity&) const = default;
};

// What every response to one question repeats.
struct Question {
    uint32_t number = 0;
    std::optional<std::string> item_ref;
    std::optional<uint32_t> version;
    std::optional<model::taxonomy::CognitiveLevel> level;
    std::vector<std::string> learning_objectives;
    std::vector<std::string> topics;
    double points_possible = 0.0;
    bool bonus = false;
    bool dropped = false;
};

// The question values of a response.
Question question_of(const Response& r);
// Whether the response's question values are `question`: every field equal, points compared by
// their bits (a NaN equals itself, -0 differs from +0), so that a table never merges values that
// its files spell apart.
bool holds(const Question& question, const Response& r);

// A correctness as a table holds it.
enum class Correct : uint8_t { No = 0, Yes = 1, Unknown = 2 };

inline Correct correct_of(std::optional<bool> correct) {
    return correct ? (*correct ? Correct::Yes : Correct::No) : Correct::Unknown;
}
inline std::optional<bool> optional_of(Correct correct) {
    return correct == Correct::Unknown ? std::nullopt : std::optional<bool>(correct == Correct::Yes);
}

// One row's values in table terms: indices into the table's lists, and the row's own numbers.
struct Entry {
    uint32_t sitting = 0;
    uint32_t student = 0;
    uint32_t identity = 0;
    uint32_t question = 0;
    uint32_t selected = 0;  // into letter_sets; 0 is always the empty list
    uint32_t eliminated = 0;
    Correct correct = Correct::Unknown;
    double credit = 0.0;
    double score = 0.0;
    std::optional<double> seconds;
};

// The row columns a table may leave out, beyond those that place a row (sitting, student and
// question, always held): a command names the ones it reads, and the store's readers neither decode
// nor hold the others. A column left out stays empty, so its values must not be read.
enum class Field : uint8_t { Identity, Selected, Eliminated, Correct, Credit, Score, Seconds };

struct Fields {
    uint8_t bits = 0x7F;  // every field

    static constexpr Fields only(std::initializer_list<Field> fields) {
        Fields out{0};
        for (const Field f : fields) {
            out.bits = static_cast<uint8_t>(out.bits | (1u << static_cast<unsigned>(f)));
        }
        return out;
    }
    constexpr bool has(Field f) const { return ((bits >> static_cast<unsigned>(f)) & 1u) != 0; }
    bool operator==(const Fields&) const = default;
};

struct Row;

struct Table {
    // The values rows share, each held once: no two entries of a list are equal (questions by
    // `same`), so an index stands for its value.
    std::vector<Sitting> sittings;
    std::vector<std::string> students;  // keys
    std::vector<Identity> identities;
    std::vector<Question> questions;
    std::vector<std::vector<std::string>> letter_sets{{}};  // selections and eliminations, in order

    // One entry per response, in the order read or built (see Entry); in large pages, as the
    // columns of a large class are written once, front to back.
    struct Rows {
        platform::large_pages::Vector<uint32_t> sitting;
        platform::large_pages::Vector<uint32_t> student;
        platform::large_pages::Vector<uint32_t> identity;
        platform::large_pages::Vector<uint32_t> question;
        platform::large_pages::Vector<uint32_t> selected;
        platform::large_pages::Vector<uint32_t> eliminated;
        platform::large_pages::Vector<Correct> correct;
        platform::large_pages::Vector<double> credit;
        platform::large_pages::Vector<double> score;
        // A row's time, where `timed`. Most exports carry no times: both columns stay empty until a
        // row is timed, and hold a value for every row from then on.
        platform::large_pages::Vector<double> seconds;
        platform::large_pages::Vector<uint8_t> timed;

        // The columns held; the others stay empty.
        Fields held;

        // Calls `f` on every column that holds a value for every row, in the order above.
        template <class F>
        void each(F&& f) {
            f(sitting), f(student);
            if (held.has(Field::Identity)) f(identity);
            f(question);
            if (held.has(Field::Selected)) f(selected);
            if (held.has(Field::Eliminated)) f(eliminated);
            if (held.has(Field::Correct)) f(correct);
            if (held.has(Field::Credit)) f(credit);
            if (held.has(Field::Score)) f(score);
            if (!timed.empty()) {
                f(seconds), f(timed);
            }
        }
        // Whether row i has a time.
        bool has_time(size_t i) const { return !timed.empty() && timed[i] != 0; }
    } rows;

    std::vector<std::string> warnings;

    size_t size() const { return rows.sitting.size(); }
    bool empty() const { return rows.sitting.empty(); }
    Row row(size_t index) const;

    // Room for `count` rows in all.
    void reserve(size_t count);
    // Appends a row whose indices name entries of the lists.
    void append(const Entry& entry);
    // Sets row `at` to the entry (a row read again, as a later attempt replaces an earlier one).
    void set(size_t at, const Entry& entry);
    // Reorders the rows in blocks of `block_rows` rows: block b becomes the block that stood at
    // source[b]. `source` is a permutation of the blocks.
    void reorder_blocks(std::span<const size_t> source, size_t block_rows);
    // Rows up to `count` in all, the new ones unset: for a reader that writes every column of them.
    void resize(size_t count);
    // Sets the time of row `at`, or makes it untimed (a table without times held stays untimed).
    void set_seconds(size_t at, std::optional<double> seconds);

    // The correctness of row i: the recorded one, else from its credit (full credit correct, some
    // credit incorrect, none unknown).
    std::optional<bool> correctness(size_t i) const;
};

inline std::optional<bool> Table::correctness(size_t i) const {
    if (rows.correct[i] != Correct::Unknown) {
        return rows.correct[i] == Correct::Yes;
    }
    if (rows.credit[i] >= kFullCredit) {
        return true;
    }
    if (rows.credit[i] > 0.0) {
        return false;
    }
    return std::nullopt;
}

// A row of a table, read field by field; it lives no longer than the table.
struct Row {
    const Table* table = nullptr;
    size_t index = 0;

    const Sitting& sitting() const { return table->sittings[table->rows.sitting[index]]; }
    const std::string& administration_id() const { return sitting().administration_id; }
    const std::string& student_key() const { return table->students[table->rows.student[index]]; }
    const Identity& identity() const { return table->identities[table->rows.identity[index]]; }
    const Question& question() const { return table->questions[table->rows.question[index]]; }
    uint32_t item_number() const { return question().number; }
    const std::vector<std::string>& selected() const { return table->letter_sets[table->rows.selected[index]]; }
    const std::vector<std::string>& eliminated() const { return table->letter_sets[table->rows.eliminated[index]]; }
    std::optional<bool> correct() const { return optional_of(table->rows.correct[index]); }
    double credit() const { return table->rows.credit[index]; }
    double score() const { return table->rows.score[index]; }
    std::optional<double> seconds() const {
        return table->rows.has_time(index) ? std::optional<double>(table->rows.seconds[index]) : std::nullopt;
    }
};

inline Row Table::row(size_t index) const {
    return Row{this, index};
}

// Builds a table row by row: each shared value is looked up among those already held and added
// when new, so the lists stay free of repeats.
struct TableBuilder {
    Table table;

    TableBuilder();
    // Takes over a table whose lists are free of repeats, to add to it.
    explicit TableBuilder(Table&& start);
    TableBuilder(TableBuilder&&) noexcept;
    TableBuilder& operator=(TableBuilder&&) noexcept;
    ~TableBuilder();

    // The index of each value in its list, added when new.
    uint32_t sitting(const Sitting& value);
    uint32_t student(std::string_view key);
    uint32_t identity(const Identity& value);
    uint32_t question(const Question& value);
    uint32_t letters(std::span<const std::string> value);
    // The index of the response's question: `last` when the response holds it (a reader meets
    // one question's rows in runs), else looked up; `last` then names it.
    uint32_t question(const Response& r, std::optional<uint32_t>& last);

    // Appends every row of another table (its lists need not be free of repeats), then its
    // warnings.
    void absorb(const Table& other);
    // Appends the given rows of another table, in the order given; its warnings are not taken.
    void absorb(const Table& other, std::span<const uint32_t> rows);

    // The table built; the builder is empty afterwards.
    Table finish();

    struct Index;
    std::unique_ptr<Index> index;
};

// The letter sets met among the answers to one question, a few of them, with their indices in the
// builder's table: answers to one question mostly repeat a few selections, found here without a
// lookup of the whole table's sets.
struct LetterSets {
    static constexpr size_t kMost = 32;
    std::vector<std::pair<std::vector<std::string>, uint32_t>> known;

    uint32_t index(TableBuilder& builder, const std::vector<std::string>& letters);
};

// The keyed pseudonym of a student key (util::hash::pseudonym, 12 characters).
std::string pseudonym(std::string_view salt, std::string_view key);
// Replaces every student key by its keyed pseudonym and drops id, name and e-mail, keeping the
// section. The key is the student's id, else e-mail address (trimmed, lower-cased), as the readers
// settle it once per person across the export. Each student and identity is handled once; two keys
// that hash alike become one student.
void pseudonymize(Table& table, std::string_view salt);

}  // namespace quillbrook::data::responses
