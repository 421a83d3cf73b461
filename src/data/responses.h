// Responses: one student's answer to one question of one administration, the sets of them that the
// readers build and the store keeps, and the student-by-item matrix the analysis works on. How the
// response store holds a response as a row of its files is data/store_columns.h.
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

}  // namespace quillbrook::data::responses
