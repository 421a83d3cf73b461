// A record's keys are listed three times: in its reader's key table, in its writer and in the JSON
// Schema. This test holds the three lists equal for every record of the three file kinds, so that a
// key added to one of them and forgotten in another fails here. From a hand-written file that uses
// every key, read and written back: each mapping of the written file is a record when a key it
// does not know makes its reader say "unknown field" (the message lists the reader's keys); its
// written keys (gathered over every element of a list) and the schema's properties at its place
// must then be that same list.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "authoring/jsonschema.h"
#include "model/assessment.h"
#include "model/bank.h"
#include "model/course.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/node.h"
#include "util/yaml.h"

namespace quillbrook::authoring::jsonschema {
namespace {

using nlohmann::json;

constexpr std::string_view kProbe = "zz_not_a_key";

std::string read_fixture(std::string_view name) {
    std::ifstream in(
        std::filesystem::path(QB_SOURCE_DIR) / "tests" / "interop" / "fixtures" / "schema" / std::string(name),
        std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The three file kinds: a file that uses every key, how a text is read and written back (the
// written text, or the reader's message), and the schema.
struct FileKind {
    std::string_view fixture;
    std::function<std::string(std::string_view, bool&)> read_write;
    json schema;
};

template <class Read, class Write>
std::function<std::string(std::string_view, bool&)> read_write(Read read, Write write) {
    return [read, write](std::string_view text, bool& ok) -> std::string {
        auto record = util::yaml::parse(text, read);
        ok = record.has_value();
        if (!record) {
            return record.error();
        }
        auto written = platform::yaml::emit(write(*record));
        ok = written.has_value();
        return written ? *written : "not written";
    };
}

// The keys of one record as its reader, its writer and the schema list them.
struct Keys {
    std::vector<std::string> reader;
    std::set<std::string> written;
    std::set<std::string> schema;
    bool in_schema = false;
};

// The byte offset of a 1-based line and column (in characters) of a text.
size_t offset_of(std::string_view text, platform::yaml::Mark mark) {
    size_t at = 0;
    for (uint32_t line = 1; line < mark.line; ++line) {
        at = text.find('\n', at) + 1;
    }
    for (uint32_t column = 1; column < mark.column; ++column) {
        do {
            ++at;
        } while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return at;
}

// The schema of a property, an element or a map's value; null when the schema has none.
json child(const json& schema, const std::string& key) {
    if (!schema.is_object()) {
        return nullptr;
    }
    if (key == "[]") {
        return schema.contains("items") ? schema["items"] : json(nullptr);
    }
    if (key == "{}") {
        return schema.contains("additionalProperties") ? schema["additionalProperties"] : json(nullptr);
    }
    if (schema.contains("properties") && schema["properties"].contains(key)) {
        return schema["properties"][key];
    }
    return nullptr;
}

struct Walk {
    const FileKind& kind;
    std::string written;
    std::map<std::string, Keys> records;  // by place: "items[].options[]", "lectures{}" ...

    // A record's reader keys from the message of a text with an unknown key first in the mapping;
    // none when the mapping takes any key (a map by id) or holds no key to put it before.
    std::optional<std::vector<std::string>> reader_keys(const platform::yaml::Node& mapping) const {
        if (mapping.entries.empty()) {
            return std::nullopt;
        }
        const platform::yaml::Mark first = mapping.entries.at(0).first->mark;
        const size_t at = offset_of(written, first);
        const std::string probed = written.substr(0, at) + std::string(kProbe) + ": 0\n" +
                                   std::string(first.column - 1, ' ') + written.substr(at);
        bool ok = false;
        const std::string message = kind.read_write(probed, ok);
        const std::string unknown = "unknown field `" + std::string(kProbe) + "`, expected ";
        const size_t found = message.find(unknown);
        if (ok || found == std::string::npos) {
            return std::nullopt;
        }
        std::string list = message.substr(found + unknown.size());
        list = list.substr(0, list.find(" at line"));
        std::vector<std::string> names;
        const std::regex quoted("`([^`]*)`");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it) {
            names.push_back((*it)[1]);
        }
        return names;
    }

    void visit(const platform::yaml::Node& node, const std::string& place, const json& schema) {
        if (node.is_sequence()) {
            for (const platform::yaml::Node* item : node.items) {
                visit(*item, place + "[]", child(schema, "[]"));
            }
            return;
        }
        if (!node.is_mapping()) {
            return;
        }
        const auto reader = reader_keys(node);
        if (!reader) {
            for (const auto& [key, value] : node.entries) {
                visit(*value, place + "{}", child(schema, "{}"));
            }
            return;
        }
        Keys& keys = records[place.empty() ? "(top level)" : place];
        keys.reader = *reader;
        if (schema.is_object() && schema.contains("properties")) {
            keys.in_schema = true;
            for (const auto& [name, property] : schema["properties"].items()) {
                keys.schema.insert(name);
            }
        }
        for (const auto& [key, value] : node.entries) {
            const std::string name(key->text);
            keys.written.insert(name);
            visit(*value, place.empty() ? name : place + "." + name, child(schema, name));
        }
    }
};

std::string listed(const std::set<std::string>& keys) {
    std::string out;
    for (const std::string& key : keys) {
        out += (out.empty() ? "" : ", ") + key;
    }
    return out.empty() ? "(none)" : out;
}

TEST(JsonSchemaKeys, EveryRecordHasTheSameKeysInItsReaderItsWriterAndTheSchema) {
    const FileKind kinds[] = {
        {"course-full.yaml",
         read_write(model::course::read_course_file,
                    [](const model::course::CourseFile& file) { return model::course::write(file); }),
         course_schema()},
        {"bank.yaml",
         read_write(model::bank::BankFile::deserialize,
                    [](const model::bank::BankFile& file) { return file.serialize(); }),
         bank_schema()},
        {"assessment-full.yaml",
         read_write(model::assessment::read_assessment_file,
                    [](const model::assessment::AssessmentFile& file) { return model::assessment::write(file); }),
         assessment_schema()},
    };
    for (const FileKind& kind : kinds) {
        SCOPED_TRACE(kind.fixture);
        bool ok = false;
        Walk walk{kind, kind.read_write(read_fixture(kind.fixture), ok), {}};
        ASSERT_TRUE(ok) << walk.written;
        auto root = platform::yaml::parse(walk.written);
        ASSERT_TRUE(root.has_value());
        walk.visit(**root, "", kind.schema);
        ASSERT_FALSE(walk.records.empty());
        for (const auto& [place, keys] : walk.records) {
            const std::set<std::string> reader(keys.reader.begin(), keys.reader.end());
            EXPECT_EQ(listed(keys.written), listed(reader))
                << place << ": the writer's keys (above, from a file that uses every key) against the reader's";
            EXPECT_TRUE(keys.in_schema) << place << ": the schema has no properties here";
            if (keys.in_schema) {
                EXPECT_EQ(listed(keys.schema), listed(reader)) << place << ": the schema's keys against the reader's";
            }
        }
    }
}

}  // namespace
}  // namespace quillbrook::authoring::jsonschema
