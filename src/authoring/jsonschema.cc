// The shared pieces of the schema documents: the fragments that recur in all three, the record,
// map, list and vocabulary shapes and the document frame.
#include "authoring/jsonschema.h"

#include <string>

#include <fmt/format.h>

#include "authoring/jsonschema_shape.h"
#include "model/taxonomy.h"

namespace quillbrook::authoring::jsonschema {

namespace {

using nlohmann::json;

// The meta-schema of JSON Schema draft 2020-12, as the standard publishes it.
constexpr std::string_view kMetaSchema = "https://json-schema.org/draft/2020-12/schema";

// "1 = Remember (recalling ...); 2 = ..." from the labels and short descriptions of the levels.
std::string level_text() {
    // The separator depends on whether `joined` is still empty, so the first level gets none and
    // each later one is preceded by "; ". The parts follow the order of all().
    std::string joined;
    for (model::taxonomy::CognitiveLevel level : model::taxonomy::CognitiveLevel::all()) {
        joined += joined.empty() ? "" : "; ";
        joined += fmt::format("{} = {} ({})", level.number(), level.label(), level.description());
    }
    return fmt::format("Cognitive level. {}", joined);
}

}  // namespace

// Both bounds are inclusive, so 0, 0.5 and 1 pass while 75 fails: a percentage has to be written
// as a fraction.
json proportion(std::string_view description) {
    json schema = shape::typed("number", description);
    schema["minimum"] = 0.0;
    schema["maximum"] = 1.0;
    return schema;
}

// Neither a minimum length nor uniqueness is set, so an empty list and repeated entries pass.
json string_array(std::string_view description) {
    return shape::array_of(shape::typed("string"), description);
}

json date(std::string_view description) {
    json schema = shape::typed("string", description);
    // JSON Schema searches for a pattern anywhere in the text, hence the anchors. The digits are
    // checked for shape alone: 2026-02-31 passes, 2026-2-3 does not.
    schema["pattern"] = R"(^\d{4}-\d{2}-\d{2}$)";
    return schema;
}

json text(std::string_view description) {
    json schema = shape::typed("string", description);
    schema["minLength"] = 1;
    return schema;
}

// The description comes from the taxonomy but the bounds are literals. A change in the number of
// levels there has to be repeated here, or the text and the accepted range drift apart.
json level() {
    json schema = shape::typed("integer", level_text());
    schema["minimum"] = 1;
    schema["maximum"] = 5;
    return schema;
}

const std::vector<SchemaFile>& files() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The entries hold function pointers; a document is not built until its `build`
    // is called.
    static const std::vector<SchemaFile> all = {
        {"course.schema.json", &course_schema},
        {"bank.schema.json", &bank_schema},
        {"assessment.schema.json", &assessment_schema},
    };
    return all;
}

namespace shape {

json typed(std::string_view type, std::optional<std::string_view> description) {
    json schema = json::object();
    schema["type"] = type;
    // Without a value the key is left out entirely rather than written as null, since a
    // description must be a string.
    if (description) {
        schema["description"] = *description;
    }
    return schema;
}

json vocabulary(std::initializer_list<std::string_view> names, std::optional<std::string_view> description) {
    json schema = typed("string", description);
    json list = json::array();
    for (std::string_view name : names) {
        list.push_back(name);
    }
    schema["enum"] = std::move(list);
    return schema;
}

json record(json properties, std::initializer_list<std::string_view> required,
            std::optional<std::string_view> description) {
    json schema = typed("object", description);
    // An empty list writes no `required` key, so all properties of the record are then optional.
    if (required.size() > 0) {
        json list = json::array();
        for (std::string_view key : required) {
            list.push_back(key);
        }
        schema["required"] = std::move(list);
    }
    // This closes the object: a misspelled key is reported in the editor. It also means that a
    // field newly accepted by a reader must be added to its record here, or correct files are
    // marked as wrong.
    schema["additionalProperties"] = false;
    schema["properties"] = std::move(properties);
    return schema;
}

json map_of(json value, std::optional<std::string_view> description) {
    json schema = typed("object", description);
    // With no `properties` beside it, this value schema applies to each member, and the keys
    // themselves are left free.
    schema["additionalProperties"] = std::move(value);
    return schema;
}

json array_of(json element, std::optional<std::string_view> description) {
    json schema = typed("array", description);
    schema["items"] = std::move(element);
    return schema;
}

json schema_version(std::optional<std::string_view> description) {
    json schema = json::object();
    // Both types are allowed because YAML reads an unquoted 1.0 as a number and a quoted "1.0" as
    // a string.
    schema["type"] = json::array({"string", "number"});
    if (description) {
        schema["description"] = *description;
    }
    return schema;
}

json document(std::string_view file_name, std::string_view title, std::string_view description,
              std::initializer_list<std::string_view> required, json properties) {
    json schema = record(std::move(properties), required, description);
    schema["$schema"] = kMetaSchema;
    // The name is spelled once in the document's builder and again in files(). The two must agree,
    // or `$id` points to a different file from the one written.
    schema["$id"] = fmt::format("{}/{}", kBaseUrl, file_name);
    schema["title"] = title;
    return schema;
}

}  // namespace shape

}  // namespace quillbrook::authoring::jsonschema
