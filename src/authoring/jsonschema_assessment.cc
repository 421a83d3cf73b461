// The schema of an assessment record: the header, the blueprint the form was drawn to satisfy,
// the alternate forms and one placement per question.
#include "authoring/jsonschema.h"
#include "authoring/jsonschema_shape.h"

namespace quillbrook::authoring::jsonschema {

namespace {

using nlohmann::json;
using shape::typed;

// An integer with an inclusive lower bound.
json integer_from(int minimum, std::optional<std::string_view> description = std::nullopt) {
    json schema = typed("integer", description);
    schema["minimum"] = minimum;
    return schema;
}

// Everything but `id` and `title` may be left out. As a closed record, the header refuses any key
// that is not listed here.
json header_record() {
    json properties = json::object();
    properties["id"] = text("Assessment id, e.g. exam-4. Used in administration ids.");
    properties["title"] = text("Printed title.");
    properties["term"] = typed("string", "Defaults to the course term.");
    properties["kind"] =
        shape::vocabulary({"exam", "quiz", "homework", "practice", "final"},
                          "practice is excluded from calibration by default, since conditions differ too much to "
                          "pool.");
    properties["date"] = date("Administration date. Drives reuse cooldowns.");
    properties["platform"] = shape::vocabulary({"paper", "canvas", "other"});
    // The fragment is built in a local because the bound has to be added before it is moved into
    // place. The bound is exclusive: 0 fails and 0.5 passes.
    json minutes = typed("number");
    minutes["exclusiveMinimum"] = 0.0;
    properties["minutes_allowed"] = std::move(minutes);
    // No minimum is set, since a floor of 0 or 1 would refuse the -1 that stands for unlimited.
    properties["attempts"] = typed("integer", "Canvas attempt limit; -1 for unlimited.");
    properties["shuffle"] = typed("boolean");
    properties["scoring_policy"] = shape::vocabulary({"keep_highest", "keep_latest"});
    properties["instructions"] = typed("string");
    properties["notes"] = typed("string");
    return shape::record(std::move(properties), {"id", "title"});
}

// No field is required, so a blueprint may state just the constraints it needs, and even an empty
// one passes.
json blueprint_record() {
    json properties = json::object();
    // Object keys are strings in JSON, so a count of four at level 3 is {"3": 4}. The map checks
    // the count but not the key: {"3": -1} fails, while a key outside the level range is not
    // caught here.
    properties["level_counts"] =
        shape::map_of(integer_from(0), "How many scored items at each level, keyed by level number.");
    properties["bonus_counts"] = shape::map_of(integer_from(0));
    // The keys are objective ids, which the schema cannot compare with the registry in
    // course.yaml; it checks just that each minimum is an integer of 0 or more.
    properties["objective_minimums"] =
        shape::map_of(integer_from(0),
                      "Minimum items per objective. Placed before level quotas, because a coverage requirement "
                      "is the constraint most likely to become unsatisfiable.");
    properties["lectures"] = string_array("Restrict the draw to these lectures.");
    properties["topics"] = string_array("Restrict the draw to these topics.");
    properties["banks"] = string_array("Restrict the draw to these banks.");
    // The floor is 1 here and 0 for the neighbouring counts, because a cap of 0 would leave no
    // item to take from any bank.
    properties["max_per_bank"] = integer_from(1);
    properties["cooldown_days"] =
        integer_from(0,
                     "Avoid items used within this many days. Relaxed with a warning rather than failing the "
                     "draw.");
    properties["seed"] = integer_from(0, "Makes the draw reproducible.");
    return shape::record(std::move(properties), {},
                         "The design the form was drawn to satisfy. Kept so the form can be "
                         "checked against the intent afterward.");
}

// `seed` is required along with the label because the option order is derived from it and not
// stored. Without the seed the form's order could not be worked out again.
json form_record() {
    json properties = json::object();
    properties["id"] = text("Form label, e.g. A.");
    properties["seed"] = integer_from(0);
    properties["shuffle_items"] = typed("boolean");
    properties["shuffle_options"] = typed("boolean");
    return shape::record(std::move(properties), {"id", "seed"});
}

json placement_record() {
    json properties = json::object();
    // Numbering starts at 1. Each entry is checked on its own, so the schema does not notice two
    // placements with the same number.
    properties["number"] =
        integer_from(1,
                     "The question number as administered. This is the join key to Gradescope and Canvas "
                     "exports, so it must not change after the fact.");
    // Any non-empty text passes. Whether the reference is qualified with a bank, and whether the
    // item exists, is beyond what this fragment checks.
    properties["item"] = text("Item reference, `bank::item-id` or a bare item id.");
    properties["version"] = integer_from(1);
    properties["fingerprint"] =
        typed("string", "What the item looked like when given. Validation warns if the item has since changed.");
    // The bound is inclusive here, so a question may be recorded with 0 points. The item and
    // default points in the bank schema use an exclusive bound and refuse 0.
    json points = typed("number");
    points["minimum"] = 0.0;
    properties["points"] = std::move(points);
    properties["bonus"] = typed("boolean");
    // This is a list so that a question with several keyed options can be recorded, e.g. ["A",
    // "C"]. The letters are not restricted by the schema.
    properties["key"] = string_array("Keyed option letters as administered.");
    // The level may be omitted, but when present it has the same 1 to 5 range and text as in the
    // bank schema, since both call level().
    properties["level"] = level();
    properties["learning_objectives"] = string_array("Objectives as administered.");
    // The bounds of a proportion, without its description.
    json credit = typed("number");
    credit["minimum"] = 0.0;
    credit["maximum"] = 1.0;
    // Keys are option letters and values are fractions of full credit: {"B": 0.5} passes and {"B":
    // 1.5} fails.
    properties["credit_overrides"] =
        shape::map_of(std::move(credit),
                      "Partial credit decided after the fact, by option letter. Recording it here keeps the "
                      "rescoring decision with the administration it applies to.");
    properties["dropped"] = typed("boolean", "Excluded from scoring and from statistics.");
    return shape::record(std::move(properties), {"number", "item"});
}

}  // namespace

// Only the `assessment` header is required, so a record without blueprint, forms or items still
// passes. The order of the assignments has no effect on the output, as members are sorted by key.
json assessment_schema() {
    json properties = json::object();
    properties["schema_version"] = shape::schema_version();
    properties["assessment"] = header_record();
    properties["blueprint"] = blueprint_record();
    properties["forms"] =
        shape::array_of(form_record(),
                        "Alternate forms. Option order is derived from the seed rather than stored, so every "
                        "export of a form agrees.");
    // "In number order" is a convention told to the author; array_of checks each entry separately
    // and cannot compare neighbours.
    properties["items"] = shape::array_of(placement_record(), "One entry per question, in number order.");
    return shape::document("assessment.schema.json", "quillbrook assessment record",
                           "A record of what was given, to whom, and when. This is the join between item banks and "
                           "grading data, and it is the source of truth for reuse history \u2014 there is no separate "
                           "ledger to drift out of step.",
                           {"assessment"}, std::move(properties));
}

}  // namespace quillbrook::authoring::jsonschema
