// The shapes from which the schema documents are assembled: typed properties, records, maps
// keyed by id, lists, closed vocabularies and the document frame. Used only by the jsonschema
// builders; includes the full nlohmann header, so keep it out of other headers.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillbrook::authoring::jsonschema::shape {

using nlohmann::json;

// {"type": type}, with a description when one is given.
json typed(std::string_view type, std::optional<std::string_view> description = std::nullopt);

// A string restricted to the given names, in the order given.
json vocabulary(std::initializer_list<std::string_view> names,
                std::optional<std::string_view> description = std::nullopt);

// A YAML mapping with fixed keys: refuses keys it does not list; `required` only when non-empty.
json record(json properties, std::initializer_list<std::string_view> required = {},
            std::optional<std::string_view> description = std::nullopt);

// A mapping keyed by free ids whose values all meet `value`.
json map_of(json value, std::optional<std::string_view> description = std::nullopt);

// A list whose elements all meet `element`.
json array_of(json element, std::optional<std::string_view> description = std::nullopt);

// `schema_version`: a text or a number.
json schema_version(std::optional<std::string_view> description = std::nullopt);

// A whole document around its top-level properties.
json document(std::string_view file_name, std::string_view title, std::string_view description,
              std::initializer_list<std::string_view> required, json properties);

}  // namespace quillbrook::authoring::jsonschema::shape
