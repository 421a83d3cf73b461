// The administration id and sitting of an ingest.
#include "data/responses.h"

namespace quillbrook::data::responses {

// Reserves the exact final length, the 2 being the slashes. For example "math", "fall" and "quiz"
// need 4 + 4 + 4 + 2 = 14 characters. An empty part still leaves its slash.
std::string administration_id(std::string_view course, std::string_view term, std::string_view assessment_id) {
    std::string id;
    id.reserve(course.size() + term.size() + assessment_id.size() + 2);
    id.append(course).append("/").append(term).append("/").append(assessment_id);
    return id;
}

// Resets field by field, so a field added to Response needs a line here too, or its value carries
// over into the next response filled.
void clear(Response& r) {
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

Sitting sitting_of(std::string course, std::string term, std::string assessment_id,
                   std::optional<util::date::Date> date, std::optional<std::string> form) {
    // The id must be joined before the return statement moves the three strings out of the
    // parameters.
    std::string id = administration_id(course, term, assessment_id);
    return Sitting{std::move(id), std::move(course), std::move(term), std::move(assessment_id), date, std::move(form)};
}

}  // namespace quillbrook::data::responses
