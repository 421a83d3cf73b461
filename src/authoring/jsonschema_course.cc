// The schema of course.yaml: course identity, policy, units, and the registries of lectures,
// learning objectives and stimuli that item and assessment files reference by id.
#include <fmt/format.h>

#include "authoring/jsonschema.h"
#include "authoring/jsonschema_shape.h"

namespace quillbrook::authoring::jsonschema {

namespace {

using nlohmann::json;
using shape::typed;

// These are the only three required fields inside the course record. Each is a text() fragment, so
// leaving the value as an empty string fails just as omitting the key does.
json course_record() {
    json properties = json::object();
    properties["code"] = text("Course code, e.g. MARIN 2210.");
    properties["title"] = text("Course title.");
    properties["term"] = text("Term, e.g., 2026s.");
    properties["institution"] = typed("string");
    properties["instructors"] = string_array("Instructor names.");
    // Optional and without a pattern: the schema accepts any string here, and a file without the
    // key passes too.
    properties["slug"] = typed("string",
                               "Short identifier used in file names and administration ids. "
                               "Derived from the code if omitted.");
    return shape::record(std::move(properties), {"code", "title", "term"});
}

// No setting is required, so a course may state a single one. The values are checked one by one;
// rules that tie two settings together cannot be expressed by these fragments.
json policy_record() {
    json properties = json::object();
    json points = typed("number", "Default points for an item that does not set its own.");
    // Exclusive, so 0 is refused and any positive number, whole or not, passes.
    points["exclusiveMinimum"] = 0.0;
    properties["points_per_item"] = std::move(points);
    // This is an expected count and not a limit on items. An item with another number of options
    // still passes the bank schema, which allows 2 to 8.
    json options = typed("integer", "Expected option count; the linter flags items that differ.");
    options["minimum"] = 2;
    properties["options_per_item"] = std::move(options);
    // Each element is a whole level() fragment, so the 1 to 5 range applies per entry: [4, 5]
    // passes and [4, 6] fails.
    properties["bonus_levels"] = shape::array_of(level(), "Levels a bonus item may be drawn from.");
    properties["allow_partial_credit"] =
        typed("boolean",
              "Whether any option may carry partial credit. When false, validation rejects items "
              "that do.");
    // level() takes no description, so the editor shows the general list of levels for this field.
    properties["partial_credit_floor_level"] = level();
    // A fraction and not a percentage: 0.75 passes, 75 is above the maximum and fails.
    properties["mastery_threshold"] = proportion("Rate at which an objective counts as met. 0.75 is a common choice.");
    json min_items = typed("integer",
                           "Below this many items on an objective, reports say 'not enough "
                           "evidence' rather than classifying.");
    // At least one item is needed; a threshold of 0 would let an objective with no items at all
    // count as having enough evidence.
    min_items["minimum"] = 1;
    properties["min_items_for_mastery"] = std::move(min_items);
    return shape::record(std::move(properties), {}, "Course-wide defaults and rules that validation enforces.");
}

// Units are a list, so the id has to be a field of the record. Lectures, objectives and stimuli
// are maps whose key is the id; their records have no `id` property and, being closed, refuse one.
json unit_record() {
    json properties = json::object();
    properties["id"] = text("Unit id.");
    properties["title"] = text("Unit title.");
    properties["description"] = typed("string");
    return shape::record(std::move(properties), {"id", "title"});
}

json lecture_record() {
    json properties = json::object();
    properties["title"] = text("Lecture title.");
    properties["date"] = date("Date delivered.");
    // A plain string that should name one of the `units`. The schema does not look it up, so a
    // unit id with a typing error passes here.
    properties["unit"] = typed("string", "Unit id.");
    properties["slides_url"] = typed("string");
    properties["readings"] = string_array("Readings assigned with this lecture.");
    return shape::record(std::move(properties), {"title"});
}

// Just the wording is required. The ids in `lectures` and `prerequisites` are checked as strings,
// without looking at the registries they refer to.
json objective_record() {
    json properties = json::object();
    properties["text"] = text("The objective as a student would read it. Start with a verb.");
    properties["unit"] = typed("string");
    properties["lectures"] = string_array("Lecture ids that cover this.");
    properties["level_ceiling"] = level();
    // A cycle spans several objectives, while this fragment sees one list at a time, so the editor
    // cannot show one.
    properties["prerequisites"] = string_array("Objective ids that must come first. Cycles are rejected.");
    properties["tags"] = string_array("Free-form tags.");
    properties["assessed"] = typed("boolean",
                                   "Set false for an objective you teach but do not test; coverage reporting will stop "
                                   "flagging it as a gap.");
    return shape::record(std::move(properties), {"text"});
}

// `body` is required even when `asset` names an image, so a figure on its own still needs some
// text.
json stimulus_record() {
    json properties = json::object();
    properties["body"] = text("The stimulus text, in quillbrook markup.");
    properties["asset"] = typed("string", "Path to an image.");
    properties["caption"] = typed("string");
    return shape::record(std::move(properties), {"body"});
}

}  // namespace

json course_schema() {
    json properties = json::object();
    // The formatted string is a temporary that the optional view merely points into. It lives
    // until the end of the full statement, and by then schema_version() has copied the text into
    // the JSON. The result reads "Format version; currently 1.0."
    properties["schema_version"] = shape::schema_version(fmt::format("Format version; currently {}.", kFormatVersion));
    properties["course"] = course_record();
    properties["policy"] = policy_record();
    // A list and not a map, because the order of the units carries meaning and the members of a
    // JSON object have no order to rely on.
    properties["units"] =
        shape::array_of(unit_record(), "Course units, in teaching order. That order drives report layout.");
    // The map key is the lecture id. The key is not checked, but each value must be a full lecture
    // record with at least a title.
    properties["lectures"] = shape::map_of(
        lecture_record(), "Lectures by id. Items cite these so reports can tell a student where to go back to.");
    properties["learning_objectives"] =
        shape::map_of(objective_record(),
                      "Objectives by id. Everything downstream \u2014 coverage, mastery, student reports \u2014 "
                      "keys off these.");
    properties["stimuli"] =
        shape::map_of(stimulus_record(), "Shared passages, figures, or data that several items refer to.");
    // `course` alone is required, so a new file can start with the course identity and gain its
    // policy and registries later.
    return shape::document("course.schema.json", "quillbrook course file",
                           "Course identity, policy, and the registries that item and assessment files reference by "
                           "id.",
                           {"course"}, std::move(properties));
}

}  // namespace quillbrook::authoring::jsonschema
