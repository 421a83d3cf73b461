// A schema document as the `schema` command writes it (util::yaml::write_json: two-space
// indentation and one final line feed), to hold the documents against the checked-in files.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quillbrook::testing::jsonschema {

inline std::string render(const nlohmann::json& document) {
    return document.dump(2) + "\n";
}

}  // namespace quillbrook::testing::jsonschema
