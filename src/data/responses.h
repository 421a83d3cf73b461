// Responses: one student's answer to one question of one administration, the sets of them that the
// readers build and the store keeps, and the student-by-item matrix the analysis works on. How the
// response store holds a response as a row of its files is data/store_columns.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/taxonomy.h"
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

// A response with at least this credit earned full credit: without a recorded correctness it counts
// as correct, and a question's key can be read from such responses. A little below 1, so that
// points that do not divide evenly (three thirds) still reach it.
inline constexpr double kFullCredit = 0.999;

// The correctness of a response: the recorded `correct` when set, else from its credit (full
// credit correct, some credit incorrect, none unknown).
inline std::optional<bool> correctness(const Response& response) {
    if (response.correct) {
        return *response.correct;
    }
    if (response.credit >= kFullCredit) {
        return true;
    }
    if (response.credit > 0.0) {
        return false;
    }
    return std::nullopt;
}

// The id of one administration, "{course}/{term}/{assessment_id}", joined without escaping or
// trimming.
std::string administration_id(std::string_view course, std::string_view term, std::string_view assessment_id);

// Student-by-item view: row n belongs to students[n], column m to items[m]. A cell is absent when
// the student has no response to that item; a correctness cell is 1 (correct) or 0 (incorrect).
struct Matrix {
    std::vector<std::string> students;  // ascending byte order
    std::vector<uint32_t> items;        // ascending
    std::vector<std::vector<std::optional<double>>> credit;
    std::vector<std::vector<std::optional<uint8_t>>> correct;
};

// Views into a set; they live no longer than the set.
using Refs = std::vector<const Response*>;

struct ResponseSet {
    std::vector<Response> responses;  // in the order read or built
    std::vector<std::string> warnings;

    // The responses of one student (byte-exact key), by ascending item number, stable.
    Refs for_student(std::string_view student_key) const;
    // The responses to one item, by student key in byte order, stable.
    Refs for_item(uint32_t item_number) const;
    // Every student's for_student list (and every item's for_item list) built in one pass, for
    // callers that visit all students or items: one scan of the set instead of one per key.
    std::map<std::string, Refs, std::less<>> by_student() const;
    std::map<uint32_t, Refs> by_item() const;

    // Sum over item numbers of the largest points_possible among the responses that are neither
    // bonus nor dropped (negative and NaN values count as 0); +0 for none.
    double points_available() const;

    // Appends the other set's responses and then its warnings.
    void absorb(ResponseSet&& other);

    // Rows are all distinct student keys; columns all distinct item numbers, leaving out (with
    // skip_dropped) an item whose every response is dropped. A cell's correctness is `correctness`
    // of its response. A later response for the same cell overwrites the earlier one.
    Matrix matrix(bool skip_dropped) const;

    // Attaches what the record and the pool know about each question: item and version, bonus and
    // dropped marks, points, level, objectives, topics and per-option credit overrides. Returns the
    // warnings it raised (the export's question numbers the record does not place), which are also
    // appended to `warnings`.
    std::vector<std::string> enrich(const model::assessment::AssessmentFile& record,
                                    const model::catalog::Catalog& catalog);
    // Replaces every student key by its keyed pseudonym and drops id, name and e-mail. The key is
    // the student's id, else e-mail address (trimmed, lower-cased), as the readers settle it once
    // per person across the export.
    void pseudonymize(std::string_view salt);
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

// Two questions are the same when every field is; points compare by their bits (a NaN equals
// itself, -0 differs from +0), so that a table never merges values that its files spell apart.
bool same(const Question& a, const Question& b);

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

struct Row;

struct Table {
    // The values rows share, each held once: no two entries of a list are equal (questions by
    // `same`), so an index stands for its value.
    std::vector<Sitting> sittings;
    std::vector<std::string> students;  // keys
    std::vector<Identity> identities;
    std::vector<Question> questions;
    std::vector<std::vector<std::string>> letter_sets{{}};  // selections and eliminations, in order

    // One entry per response, in the order read or built (see Entry).
    struct Rows {
        std::vector<uint32_t> sitting;
        std::vector<uint32_t> student;
        std::vector<uint32_t> identity;
        std::vector<uint32_t> question;
        std::vector<uint32_t> selected;
        std::vector<uint32_t> eliminated;
        std::vector<Correct> correct;
        std::vector<double> credit;
        std::vector<double> score;
        std::vector<double> seconds;  // where timed
        std::vector<uint8_t> timed;
    } rows;

    std::vector<std::string> warnings;

    size_t size() const { return rows.sitting.size(); }
    bool empty() const { return rows.sitting.empty(); }
    Row row(size_t index) const;

    // Room for `count` rows in all.
    void reserve(size_t count);
    // Appends a row whose indices name entries of the lists.
    void append(const Entry& entry);

    // The correctness of row i: the recorded one, else from its credit (see `correctness`).
    std::optional<bool> correctness(size_t i) const;
    // Every row as a Response, in order (for tests and for callers that want whole records).
    std::vector<Response> responses() const;
};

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
        return table->rows.timed[index] != 0 ? std::optional<double>(table->rows.seconds[index]) : std::nullopt;
    }
    // The whole response.
    Response response() const;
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

    // Appends a response.
    void append(const Response& response);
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

// A table of the set's responses, in order, with its warnings.
Table to_table(const ResponseSet& set);

// The student-by-item view of a table's rows, as ResponseSet::matrix gives it for their responses.
Matrix matrix(const Table& table, bool skip_dropped);

}  // namespace quillbrook::data::responses
