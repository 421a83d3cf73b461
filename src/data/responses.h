// Responses: one student's answer to one question of one administration, the sets of them that the
// readers build and the store keeps, the student-by-item matrix the analysis works on, and the flat
// 25-column store row that both store file forms hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
    // Replaces every student key by the keyed pseudonym of the student's id (else e-mail, else key)
    // and drops id, name and e-mail.
    void pseudonymize(std::string_view salt);
};

// The store row: 25 columns in this order, names exactly the field names. Optional and list
// values are folded into texts and numbers, with "" or 0 standing for "absent".
struct FlatResponse {
    std::string administration_id;
    std::string course;
    std::string term;
    std::string assessment_id;
    std::string date;  // YYYY-MM-DD or ""
    std::string form;
    std::string student_key;
    std::string sid;
    std::string email;
    std::string section;
    uint32_t item_number = 0;
    std::string item_ref;
    uint32_t item_version = 0;  // 0 = unknown
    std::string selected;       // joined with ","
    std::string eliminated;     // joined with ","
    std::string correct;        // "1", "0" or ""
    double credit = 0.0;
    double points_possible = 0.0;
    double score = 0.0;
    std::string response_time_seconds;  // "{:.1f}" or ""
    uint8_t level = 0;                  // 1-5, 0 = unknown
    std::string learning_objectives;    // joined with ","
    std::string topics;                 // joined with ","
    bool bonus = false;
    bool dropped = false;

    // The row of a response (its name is left out). Never fails.
    static FlatResponse from_response(const Response& response);
    // The same, into this row, reusing its texts' storage (for writers that convert row by row).
    void assign_from(const Response& response);
    // The response of a row; values that do not read become absent. Never fails.
    Response to_response() const;

    bool operator==(const FlatResponse&) const = default;
};

// A store row whose texts are views into storage the caller keeps (a file's column arrays or a
// parsed record), so a reader converts it without first copying every text into a FlatResponse.
struct FlatView {
    std::string_view administration_id;
    std::string_view course;
    std::string_view term;
    std::string_view assessment_id;
    std::string_view date;
    std::string_view form;
    std::string_view student_key;
    std::string_view sid;
    std::string_view email;
    std::string_view section;
    uint32_t item_number = 0;
    std::string_view item_ref;
    uint32_t item_version = 0;
    std::string_view selected;
    std::string_view eliminated;
    std::string_view correct;
    double credit = 0.0;
    double points_possible = 0.0;
    double score = 0.0;
    std::string_view response_time_seconds;
    uint8_t level = 0;
    std::string_view learning_objectives;
    std::string_view topics;
    bool bonus = false;
    bool dropped = false;

    static FlatView of(const FlatResponse& row);
};

// Converts the rows of one file into responses, as FlatResponse::to_response does, appending
// them to a list. Rows repeat most texts of the row before (the administration on every row, a
// student's on a run of rows), so a date, list or time equal to the previous row's takes that
// row's converted value instead of being parsed again. The texts of the row last appended must
// stay valid until the next append, and `out` must not change in between.
struct RowConverter {
    FlatView previous;
    bool has_previous = false;

    void append(const FlatView& row, std::vector<Response>& out);
};

// The column names of the store row, in order.
inline constexpr std::string_view kColumns[] = {
    "administration_id",
    "course",
    "term",
    "assessment_id",
    "date",
    "form",
    "student_key",
    "sid",
    "email",
    "section",
    "item_number",
    "item_ref",
    "item_version",
    "selected",
    "eliminated",
    "correct",
    "credit",
    "points_possible",
    "score",
    "response_time_seconds",
    "level",
    "learning_objectives",
    "topics",
    "bonus",
    "dropped",
};

}  // namespace quillbrook::data::responses
