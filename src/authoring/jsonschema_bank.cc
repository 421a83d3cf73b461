// The schema of a bank file: the bank metadata with its scope, the bank defaults, and the list
// of items, whose element schema joins the identity properties built here with the content
// properties of item_content_properties().
#include <string>

#include <fmt/format.h>

#include "authoring/jsonschema.h"
#include "authoring/jsonschema_shape.h"
#include "model/taxonomy.h"

namespace quillbrook::authoring::jsonschema {

namespace {

using nlohmann::json;
using shape::typed;

// "level 1: recognize, recall; level 2: ..." inside the fixed sentence.
std::string cognitive_process_description() {
    // Two joins are nested: `names` starts afresh for each level and is joined with ", ", then the
    // finished group is added to `lines` with "; ". Both use the emptiness of the target to leave
    // out the leading separator.
    std::string lines;
    for (model::taxonomy::CognitiveLevel level : model::taxonomy::CognitiveLevel::all()) {
        std::string names;
        for (model::taxonomy::CognitiveProcess process : level.processes()) {
            names += names.empty() ? "" : ", ";
            names += model::taxonomy::name(process);
        }
        lines += lines.empty() ? "" : "; ";
        lines += fmt::format("level {}: {}", level.number(), names);
    }
    return fmt::format("The specific cognitive operation. Must belong to the item's level \u2014 {}.", lines);
}

// The enum holds the processes of all levels in one flat list, so a process paired with the wrong
// level passes the editor check. That rule is carried by the description alone, which groups the
// names by level.
json cognitive_process() {
    json names = json::array();
    for (auto process : model::taxonomy::all_values<model::taxonomy::CognitiveProcess>()) {
        // The same name() call supplies the spellings in the description, so the words an author
        // reads there are the ones the enum accepts.
        names.push_back(model::taxonomy::name(process));
    }
    json schema = typed("string", cognitive_process_description());
    schema["enum"] = std::move(names);
    return schema;
}

// `scope` is a closed record of its own inside the bank record, so a key such as `topics` belongs
// under `scope` and is refused directly under `bank`.
json bank_record() {
    json scope = json::object();
    scope["lectures"] = string_array("Lecture ids.");
    scope["learning_objectives"] = string_array("Objective ids.");
    scope["units"] = string_array("Unit ids.");
    scope["topics"] = string_array("Topics.");

    json properties = json::object();
    properties["id"] = text("Bank id, unique within the course.");
    properties["title"] = text("Human-readable title.");
    properties["description"] = typed("string");
    // The scope is optional and so are its four lists; a bank may name its topics and leave the
    // lectures out. The ids are not looked up here.
    properties["scope"] = shape::record(
        std::move(scope), {}, "What this bank is meant to cover. Validation warns when an item strays outside it.");
    // The bank reader also takes these three, and `bank new` writes both dates: without them the
    // very file a new bank starts from would fail in the editor.
    properties["maintainer"] = typed("string");
    // Both dates must be written as YYYY-MM-DD, and neither is required.
    properties["created"] = date("Day the bank was created.");
    properties["updated"] = date("Day of the bank's last change.");
    return shape::record(std::move(properties), {"id", "title"});
}

// No default is required. The fields are declared separately from those of an item, so a change to
// a shared one, such as the bound on `points`, has to be made in both places.
json defaults_record() {
    json properties = json::object();
    properties["author"] = typed("string");
    json points = typed("number");
    // Exclusive, so a default of 0 points fails while 0.5 passes.
    points["exclusiveMinimum"] = 0.0;
    properties["points"] = std::move(points);
    json options = typed("integer");
    // The floor of 2 matches the `minItems` that item_content_properties() sets on an item's
    // options.
    options["minimum"] = 2;
    properties["options_per_item"] = std::move(options);
    properties["topics"] = string_array("Topics added to every item.");
    properties["lectures"] = string_array("Lecture ids for items with no sources of their own.");
    return shape::record(std::move(properties), {},
                         "Applied to every item in the file that does not set the field. Saves "
                         "repeating yourself; the item always wins.");
}

// Returns a bare map from property name to schema, not a schema in itself. item_schema() merges it
// with the content properties and wraps the result in a closed record.
json item_identity_properties() {
    json properties = json::object();
    json id = typed("string",
                    "Item id, e.g. q-glycolysis-014. Stable forever: assessment records and "
                    "stored responses refer to it.");
    // The form is "q-", one or more lowercase words joined by hyphens, then a hyphen and exactly
    // three digits. q-glycolysis-014 and q-krebs-cycle-002 match; q-glycolysis-14 is a digit
    // short, q-Krebs-002 has a capital, and q-014 lacks a word before the number.
    id["pattern"] = "^q-[a-z0-9]+(-[a-z0-9]+)*-[0-9]{3}$";
    properties["id"] = std::move(id);
    json version = typed("integer",
                         "Bump when you change what a student sees. Recorded on every "
                         "administration so drift is detectable.");
    // Versions count from 1, as in the placement and history records that refer to them.
    version["minimum"] = 1;
    properties["version"] = std::move(version);
    properties["status"] = shape::vocabulary({"draft", "in_review", "needs_revision", "approved", "retired"},
                                             "Only approved items can be drawn into an assessment.");
    properties["level"] = level();
    properties["cognitive_process"] = cognitive_process();
    // How many options are keyed depends on the format, which this vocabulary cannot check; the
    // description states the rule for the author.
    properties["format"] =
        shape::vocabulary({"single_best_answer", "multiple_response", "true_false"},
                          "single_best_answer requires exactly one keyed option; multiple_response requires at "
                          "least two.");
    properties["bonus"] = typed("boolean");
    json points = typed("number");
    points["exclusiveMinimum"] = 0.0;
    properties["points"] = std::move(points);
    properties["author"] = typed("string");
    properties["notes_private"] = typed("string", "Never exported anywhere a student can see.");
    return properties;
}

json item_schema() {
    json properties = json::object();
    // The braced list holds copies of both groups for the length of the loop. Its elements are
    // const, so the schemas are copied into `properties` and cannot be moved.
    for (const json& group : {item_identity_properties(), item_content_properties()}) {
        // items() on an array would yield indexes as names, so anything but an object is skipped.
        // Both builders start from json::object(), and neither group is skipped as they stand.
        if (!group.is_object()) {
            continue;
        }
        for (const auto& [name, schema] : group.items()) {
            // Assignment replaces an earlier entry, so on a shared name the content group would
            // win without notice. The two groups have no name in common, and a new property must
            // keep it that way.
            properties[name] = schema;
        }
    }
    // The bank reader refuses an item without `status`, so the editor must too.
    return shape::record(std::move(properties), {"id", "status", "level", "stem", "options"});
}

}  // namespace

// `bank` and `items` are required; the version and the defaults may be left out. No minimum length
// is set for `items`, so a bank with an empty list passes.
json bank_schema() {
    json properties = json::object();
    properties["schema_version"] = shape::schema_version();
    properties["bank"] = bank_record();
    properties["defaults"] = defaults_record();
    properties["items"] = shape::array_of(item_schema());
    return shape::document("bank.schema.json", "quillbrook item bank",
                           "A collection of items. Split banks by unit or topic; ids must be "
                           "unique across the whole course, not just within a file.",
                           {"bank", "items"}, std::move(properties));
}

}  // namespace quillbrook::authoring::jsonschema
