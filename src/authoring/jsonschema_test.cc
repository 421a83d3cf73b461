// Tests of the schema documents: the written bytes against the golden files, the texts and number
// forms that editors show, and the byte order of members in the written text.
#include "authoring/jsonschema.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/jsonschema.h"

namespace quillbrook::authoring::jsonschema {
namespace {

using nlohmann::json;
using testing::jsonschema::render;

// A file that cannot be opened comes back as an empty string and not as an error, so the golden
// test asserts that the text is not empty before it compares. Binary mode keeps line ends as
// stored, which a byte comparison needs.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::filesystem::path golden_dir() {
    return std::filesystem::path(QB_SOURCE_DIR) / "tests" / "fixtures" / "schema";
}

// Checks that every object in the written text lists its members in ascending byte order.
// Parsed into an insertion-ordered value, so the order is that of the text itself.
void expect_members_sorted(const nlohmann::ordered_json& value, const std::string& where) {
    // Scalars end the recursion. Arrays have no order to check themselves, but objects inside them
    // do, so both kinds of container are descended into.
    if (value.is_object()) {
        std::string previous;
        // The flag lets the first member through whatever its name: `previous` starts empty, and
        // an empty key would not compare less than it.
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            // std::string compares characters as unsigned bytes, so capitals sort before small
            // letters: `minLength` precedes `minimum` because `L` is 0x4C and `i` is 0x69.
            EXPECT_TRUE(first || previous < key) << where << ": `" << key << "` after `" << previous << "`";
            previous = key;
            first = false;
            // `where` grows into a path such as `bank.schema.json/properties/items`, so a failure
            // deep in a document names the object at fault.
            expect_members_sorted(member, where + "/" + key);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            expect_members_sorted(value[i], where + "/" + std::to_string(i));
        }
    }
}

TEST(JsonSchemaDocuments, MatchGoldenFilesByteForByte) {
    // The count is fixed first because a fourth document without a golden file, or a dropped one,
    // should show here before the loop runs.
    ASSERT_EQ(files().size(), 3u);
    for (const SchemaFile& file : files()) {
        std::string golden = read_file(golden_dir() / file.file_name);
        ASSERT_FALSE(golden.empty()) << file.file_name;
        // The whole text is compared, so indentation, number forms and the final newline count as
        // well as the values. A deliberate change to a schema needs its golden file changed with
        // it.
        EXPECT_EQ(render(file.build()), golden) << file.file_name;
    }
}

// write_all walks files() in this order and returns its paths in it, so the order is also that of
// the `wrote` lines the command prints.
TEST(JsonSchemaDocuments, FilesInWritingOrder) {
    EXPECT_EQ(files()[0].file_name, "course.schema.json");
    EXPECT_EQ(files()[1].file_name, "bank.schema.json");
    EXPECT_EQ(files()[2].file_name, "assessment.schema.json");
}

TEST(JsonSchemaDocuments, MembersInByteOrderInTheWrittenText) {
    for (const SchemaFile& file : files()) {
        std::string written = render(file.build());
        // Plain `json` keeps object members in a sorted map, so parsing into it would put them in
        // order and this check could never fail.
        expect_members_sorted(nlohmann::ordered_json::parse(written), std::string(file.file_name));
    }
    // The frame as the reader of a written file sees it.
    auto course = nlohmann::ordered_json::parse(render(course_schema()));
    std::vector<std::string> keys;
    for (const auto& [key, member] : course.items()) {
        keys.push_back(key);
    }
    // `$` is 0x24, below every letter, which puts `$id` and `$schema` at the front. Comparing the
    // full list also fails when a frame member is added or missing.
    EXPECT_EQ(keys, (std::vector<std::string>{"$id", "$schema", "additionalProperties", "description", "properties",
                                              "required", "title", "type"}));
}

TEST(JsonSchemaDocuments, FrameMembers) {
    struct Case {
        json document;
        std::string file;
        std::string title;
        // A braced list of plain strings becomes a JSON array, even with one element: {"course"}
        // is ["course"]. Array comparison respects order, so `bank` must come before `items`.
        json required;
    };
    const Case cases[] = {
        {course_schema(), "course.schema.json", "quillbrook course file", {"course"}},
        {bank_schema(), "bank.schema.json", "quillbrook item bank", {"bank", "items"}},
        {assessment_schema(), "assessment.schema.json", "quillbrook assessment record", {"assessment"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.document["$schema"], "https://json-schema.org/draft/2020-12/schema");
        EXPECT_EQ(c.document["$id"], std::string(kBaseUrl) + "/" + c.file);
        EXPECT_EQ(c.document["title"], c.title);
        EXPECT_EQ(c.document["type"], "object");
        EXPECT_EQ(c.document["required"], c.required);
        EXPECT_EQ(c.document["additionalProperties"], false);
    }
    // The base URL is absolute, its path is /schema, and it has no trailing slash.
    EXPECT_TRUE(kBaseUrl.starts_with("https://"));
    EXPECT_TRUE(kBaseUrl.ends_with("/schema"));
    // The search starts at index 8, after the scheme, so it finds the slash that ends the host.
    // `/schema` has 7 characters, so that slash must begin the last 7: with a four-letter host the
    // URL is 19 long and the slash sits at 12 = 19 - 7. A longer path would put it earlier.
    EXPECT_EQ(kBaseUrl.find('/', std::string_view("https://").size()), kBaseUrl.size() - 7);
}

TEST(JsonSchemaFragments, WrittenForms) {
    // These comparisons pin the exact text of small fragments: two-space indent, members in byte
    // order, reals such as 1.0 with their decimal point, and one newline at the end.
    EXPECT_EQ(render(proportion("Share.")),
              "{\n  \"description\": \"Share.\",\n  \"maximum\": 1.0,\n  \"minimum\": 0.0,\n"
              "  \"type\": \"number\"\n}\n");
    EXPECT_EQ(render(text("Name.")),
              "{\n  \"description\": \"Name.\",\n  \"minLength\": 1,\n  \"type\": \"string\"\n}\n");
    // Two layers of escaping meet here: four backslashes in the C++ literal are two in the JSON
    // text, which a JSON parser reads as the single one of `\d`.
    EXPECT_EQ(render(date("Day.")),
              "{\n  \"description\": \"Day.\",\n  \"pattern\": \"^\\\\d{4}-\\\\d{2}-\\\\d{2}$\",\n"
              "  \"type\": \"string\"\n}\n");
    EXPECT_EQ(render(string_array("Ids.")),
              "{\n  \"description\": \"Ids.\",\n  \"items\": {\n    \"type\": \"string\"\n  },\n"
              "  \"type\": \"array\"\n}\n");
    std::string level_text = render(level());
    // Only the bounds are searched for, as the long description has its own test. The comma and
    // newline right after 5 and 1 rule out 5.0 and 1.0.
    EXPECT_NE(level_text.find("\"maximum\": 5,\n  \"minimum\": 1,\n"), std::string::npos) << level_text;
}

TEST(JsonSchemaFragments, LevelText) {
    EXPECT_EQ(level()["description"],
              "Cognitive level. 1 = Remember (recalling terms, facts, and definitions); 2 = "
              "Understand (explaining ideas in your own words); 3 = Apply (using a procedure in a "
              "new situation); 4 = Analyze (taking a situation apart and relating the pieces); 5 = "
              "Evaluate/Create (judging alternatives or building something new)");
}

TEST(JsonSchemaDocuments, ComposedItemDescriptions) {
    // The first `items` is the bank file's own key, the second the JSON Schema keyword for a
    // list's elements. The result is copied because bank_schema() returns a temporary that dies at
    // the end of this statement; a reference into it would dangle.
    json item = bank_schema()["properties"]["items"]["items"];
    EXPECT_EQ(item["properties"]["cognitive_process"]["description"],
              "The specific cognitive operation. Must belong to the item's level \u2014 level 1: "
              "recognize, recall; level 2: interpret, exemplify, classify, summarize, infer, "
              "compare, explain; level 3: execute, implement; level 4: differentiate, organize, "
              "attribute; level 5: check, critique, generate, plan, produce.");
    EXPECT_EQ(item["properties"]["options"]["items"]["properties"]["error_type"]["description"],
              "What kind of mistake this distractor is designed to catch. recall_confusion \u2014 "
              "confused with a neighboring fact; terminology_swap \u2014 swapped similar terms; "
              "misconception \u2014 specific wrong model; incomplete_understanding \u2014 partial "
              "grasp of the idea; overgeneralization \u2014 applied a rule outside its scope; "
              "plausible_irrelevant \u2014 true but not what was asked; dropped_step \u2014 skipped "
              "a step; reversed_relationship \u2014 reversed the direction; wrong_procedure \u2014 "
              "used the wrong procedure; sign_or_magnitude_error \u2014 sign or magnitude slip; "
              "ignores_interacting_condition \u2014 ignored an interacting condition; "
              "correct_but_incomplete \u2014 correct but not best; common_shortcut \u2014 took a "
              "familiar shortcut");
    // The counts here and for `calibration` fail whenever a property is added or removed, so they
    // change together with the schema.
    EXPECT_EQ(item["properties"].size(), 24u);
    EXPECT_EQ(item["required"], json({"id", "status", "level", "stem", "options"}));
    EXPECT_EQ(item["properties"]["calibration"]["properties"].size(), 12u);
}

// Bounds keep their number form: reals with a decimal point, whole numbers without.
TEST(JsonSchemaDocuments, BoundsKeepTheirNumberForm) {
    struct Case {
        json (*build)();
        const char* pointer;
        const char* written;
    };
    // Pointers step through schema keywords as well as file keys: `additionalProperties` leads to
    // the values of a map keyed by id, and `items/items` to the elements of the list named
    // `items`.
    const Case cases[] = {
        {course_schema, "/properties/policy/properties/points_per_item/exclusiveMinimum", "0.0"},
        {course_schema, "/properties/policy/properties/options_per_item/minimum", "2"},
        {course_schema, "/properties/policy/properties/min_items_for_mastery/minimum", "1"},
        {course_schema, "/properties/policy/properties/mastery_threshold/maximum", "1.0"},
        {course_schema, "/properties/learning_objectives/additionalProperties/properties/level_ceiling/maximum", "5"},
        {assessment_schema, "/properties/assessment/properties/minutes_allowed/exclusiveMinimum", "0.0"},
        {assessment_schema, "/properties/items/items/properties/points/minimum", "0.0"},
        {assessment_schema, "/properties/items/items/properties/credit_overrides/additionalProperties/maximum", "1.0"},
        {assessment_schema, "/properties/blueprint/properties/level_counts/additionalProperties/minimum", "0"},
        {assessment_schema, "/properties/blueprint/properties/max_per_bank/minimum", "1"},
        {bank_schema, "/properties/defaults/properties/points/exclusiveMinimum", "0.0"},
        {bank_schema, "/properties/items/items/properties/options/maxItems", "8"},
        {bank_schema, "/properties/items/items/properties/calibration/properties/point_biserial/minimum", "-1.0"},
        {bank_schema, "/properties/items/items/properties/calibration/properties/irt/properties/se_a/minimum", "0.0"},
        {bank_schema, "/properties/items/items/properties/calibration/properties/n_examinees/minimum", "0"},
        {bank_schema, "/properties/items/items/properties/sources/items/properties/slides/items/minimum", "1"},
    };
    for (const Case& c : cases) {
        json document = c.build();
        json::json_pointer pointer(c.pointer);
        // This comes before the lookup because operator[] on a non-const document would insert a
        // null at a missing pointer instead of failing.
        ASSERT_TRUE(document.contains(pointer)) << c.pointer;
        // The dumped text is compared, not the value: nlohmann treats 0 and 0.0 as equal numbers,
        // so only the text shows whether a bound was stored as an integer or a real.
        EXPECT_EQ(document[pointer].dump(), c.written) << c.pointer;
    }
}

TEST(JsonSchemaDocuments, TextsWrittenAsJsonRequires) {
    std::string course = render(course_schema());
    std::string assessment = render(assessment_schema());
    // Em dashes are written as themselves, not escaped.
    EXPECT_NE(course.find("Everything downstream \u2014 coverage"), std::string::npos);
    EXPECT_NE(assessment.find("reuse history \u2014 there"), std::string::npos);
    EXPECT_EQ(course.find("\\u"), std::string::npos);
    // The date pattern's backslashes are doubled.
    EXPECT_NE(course.find(R"("pattern": "^\\d{4}-\\d{2}-\\d{2}$")"), std::string::npos);
    // Backticks are part of the placement's item description.
    EXPECT_NE(assessment.find("Item reference, `bank::item-id` or a bare item id."), std::string::npos);
}

TEST(JsonSchemaDocuments, SchemaVersionDescribedOnlyInTheCourseFile) {
    // Equality covers the whole property, so the missing description in the other two files is
    // checked as strictly as its wording here.
    EXPECT_EQ(course_schema()["properties"]["schema_version"],
              json::parse(R"({"description": "Format version; currently 1.0.", "type": ["string", "number"]})"));
    EXPECT_EQ(bank_schema()["properties"]["schema_version"], json::parse(R"({"type": ["string", "number"]})"));
    EXPECT_EQ(assessment_schema()["properties"]["schema_version"], json::parse(R"({"type": ["string", "number"]})"));
}

// The bank metadata admits every key the bank reader takes, so a freshly made bank validates.
TEST(JsonSchemaDocuments, BankMetadataAdmitsTheReadersKeys) {
    json bank = bank_schema()["properties"]["bank"];
    for (const char* key : {"id", "title", "description", "scope", "maintainer", "created", "updated"}) {
        EXPECT_TRUE(bank["properties"].contains(key)) << key;
    }
    // Together with the seven names found above, a size of 7 means the schema has exactly these
    // keys and no others.
    EXPECT_EQ(bank["properties"].size(), 7u);
    // The description passed to date() does not matter, since only the pattern is compared.
    EXPECT_EQ(bank["properties"]["created"]["pattern"], date("x")["pattern"]);
}

}  // namespace
}  // namespace quillbrook::authoring::jsonschema
