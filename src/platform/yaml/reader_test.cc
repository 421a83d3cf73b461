// Tests of the record reader framework against exact messages and positions: unknown, missing
// and duplicate keys, invalid types and values with their found-value descriptions, the number,
// flag and null rules, empty values, places and positions.
#include "platform/yaml/reader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillbrook::platform::yaml {
namespace {

// A small record with one key of each kind.
struct Option {
    std::string text;
    // The initialiser is the default: a list item without `correct` keeps false.
    bool correct = false;
};

// The member types choose the reader and so the accepted range: `level` stops at 255, `term` at
// 4294967295, and `offset` takes the signed 64-bit range. The keys cover each way a field can be
// declared, required, optional and defaulted, together with nested records, lists and maps.
struct Course {
    std::string code;
    std::optional<std::string> title;
    // Not an std::optional, so `term: ~` is an error here, whereas `level: ~` means absent.
    uint32_t term = 0;
    std::optional<uint8_t> level;
    std::optional<int64_t> offset;
    std::optional<double> weight;
    std::optional<bool> active;
    std::vector<Option> options;
    // A std::map, so entries compare in key order whatever their order in the document.
    std::map<std::string, uint64_t> counts;
    std::vector<std::string> tags;
};

Parsed<Option> read_option(const Node& node, const Ctx& at) {
    Option option;
    // The fields refer to members of the local `option`, so they may be used only while this
    // function runs. Their order matters as well: it is the order in which the unknown-field
    // message lists the keys.
    auto done =
        read_record(node, at, "Option",
                    {required("text", option.text, read_text), defaulted("correct", option.correct, read_flag)});
    if (!done) {
        return std::unexpected(done.error());
    }
    return option;
}

Parsed<Course> read_course(const Node& node, const Ctx& at) {
    Course c;
    // `defaulted` calls its reader with a node and a place only, so the list and map readers are
    // wrapped in lambdas that supply the element or value reader. A failure inside `options`
    // passes through read_option, read_list and this call with its message unchanged.
    auto done =
        read_record(node, at, "Course",
                    {
                        required("code", c.code, read_text),
                        optional("title", c.title, read_text),
                        defaulted("term", c.term, read_u32),
                        optional("level", c.level, read_u8),
                        optional("offset", c.offset, read_i64),
                        optional("weight", c.weight, read_f64),
                        optional("active", c.active, read_flag),
                        defaulted("options", c.options,
                                  [](const Node& n, const Ctx& a) { return read_list<Option>(n, a, read_option); }),
                        defaulted("counts", c.counts,
                                  [](const Node& n, const Ctx& a) { return read_id_map<uint64_t>(n, a, read_u64); }),
                        defaulted("tags", c.tags,
                                  [](const Node& n, const Ctx& a) { return read_list<std::string>(n, a, read_text); }),
                    });
    if (!done) {
        return std::unexpected(done.error());
    }
    return c;
}

// Runs the whole path from text to record: a syntax error from `parse` and a type error from
// read_course come back through the same error channel. The Course owns its strings and
// containers, so it stays valid after the parsed tree is gone.
Parsed<Course> read(std::string_view text) {
    auto root = parse(text);
    if (!root) {
        return std::unexpected(root.error());
    }
    // An empty place is the root, which is why errors about the top level carry no path before the
    // message.
    return read_course(**root, Ctx{});
}

// Turns a document that is wrongly accepted into a visible mismatch, "(read fine)", so the table
// tests need no separate check for success.
std::string error_of(std::string_view text) {
    auto course = read(text);
    return course ? "(read fine)" : course.error();
}

// Compares whole messages, so the path prefix, the wording and the position are all pinned. A
// change to any of them in the reader has to be matched in this table.
TEST(YamlReader, MessagesOfTheGeneralRules) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The range cases sit one past the limit: 256 for u8, 4294967296 (2^32) for u32,
    // 9223372036854775808 (2^63) for i64 and 18446744073709551616 (2^64) for u64. Numbers a reader
    // can't take as such fall back to text: `1e400` is too large for a double and `007` has
    // leading zeros, so both are described as strings. In the last case `x` is the 13th character
    // of its line; counting UTF-8 bytes would give 14, since `ü` takes two.
    const Case cases[] = {
        // Unknown keys list the record's keys in declared order.
        {"code: x\nbogus: 1\n",
         "unknown field `bogus`, expected one of `code`, `title`, `term`, `level`, `offset`, `weight`, `active`, "
         "`options`, `counts`, `tags` at line 2 column 1"},
        {"code: x\noptions:\n- text: a\n  weight: 2\n",
         "options[0]: unknown field `weight`, expected `text` or `correct` at line 4 column 3"},
        // Missing keys: at the mapping's start, no position at 1:1.
        {"title: x\n", "missing field `code`"},
        {"\n\ntitle: x\n", "missing field `code` at line 3 column 1"},
        {"code: x\noptions:\n- correct: true\n", "options[0]: missing field `text` at line 3 column 3"},
        {"code: x\noptions:\n  - correct: true\n", "options[0]: missing field `text` at line 3 column 5"},
        // Duplicate keys: at the mapping's start.
        {"code: x\ncode: y\n", "duplicate field `code`"},
        {"code: x\noptions:\n- text: a\n  text: b\n", "options[0]: duplicate field `text` at line 3 column 3"},
        // Invalid types with every found-value description.
        {"code: x\nterm: true\n", "term: invalid type: boolean `true`, expected u32 at line 2 column 7"},
        {"code: x\nterm: 1.5\n", "term: invalid type: floating point `1.5`, expected u32 at line 2 column 7"},
        {"code: x\nterm: 2.0\n", "term: invalid type: floating point `2.0`, expected u32 at line 2 column 7"},
        {"code: x\nterm: 1e3\n", "term: invalid type: floating point `1000.0`, expected u32 at line 2 column 7"},
        {"code: x\nterm: .nan\n", "term: invalid type: floating point `NaN`, expected u32 at line 2 column 7"},
        {"code: x\nterm: -.inf\n", "term: invalid type: floating point `-inf`, expected u32 at line 2 column 7"},
        {"code: x\nterm: '3'\n", "term: invalid type: string \"3\", expected u32 at line 2 column 7"},
        {"code: x\nterm: \"a\\\"b\\\\c\\td\\x1be\\nf\"\n",
         "term: invalid type: string \"a\\\"b\\\\c\\td\\u{1b}e\\nf\", expected u32 at line 2 column 7"},
        {"code: x\nterm: ~\n", "term: invalid type: unit value, expected u32 at line 2 column 7"},
        {"code: x\nterm:\n", "term: invalid type: unit value, expected u32 at line 2 column 6"},
        {"code: x\nterm: [1]\n", "term: invalid type: sequence, expected u32 at line 2 column 7"},
        {"code: x\nterm: {a: 1}\n", "term: invalid type: map, expected u32 at line 2 column 7"},
        {"code: [x]\n", "code: invalid type: sequence, expected a string at line 1 column 7"},
        {"code: x\nactive: yes\n", "active: invalid type: string \"yes\", expected a boolean at line 2 column 9"},
        {"code: x\nactive: 1\n", "active: invalid type: integer `1`, expected a boolean at line 2 column 9"},
        {"code: x\nweight: '0.5'\n", "weight: invalid type: string \"0.5\", expected f64 at line 2 column 9"},
        {"code: x\nweight: 1e400\n", "weight: invalid type: string \"1e400\", expected f64 at line 2 column 9"},
        {"code: x\noffset: 007\n", "offset: invalid type: string \"007\", expected i64 at line 2 column 9"},
        // Out of range, and negative for unsigned: invalid value.
        {"code: x\nterm: -1\n", "term: invalid value: integer `-1`, expected u32 at line 2 column 7"},
        {"code: x\nterm: 4294967296\n", "term: invalid value: integer `4294967296`, expected u32 at line 2 column 7"},
        {"code: x\nlevel: 256\n", "level: invalid value: integer `256`, expected u8 at line 2 column 8"},
        {"code: x\noffset: 9223372036854775808\n",
         "offset: invalid value: integer `9223372036854775808`, expected i64 at line 2 column 9"},
        {"code: x\ncounts:\n  a: 18446744073709551616\n",
         "counts.a: invalid value: integer `18446744073709551616`, expected u64 at line 3 column 6"},
        // Lists, maps and records given a null or a scalar.
        {"code: x\ntags: ~\n", "tags: invalid type: unit value, expected a sequence at line 2 column 7"},
        {"code: x\ntags: null\n", "tags: invalid type: unit value, expected a sequence at line 2 column 7"},
        {"code: x\ntags: a\n", "tags: invalid type: string \"a\", expected a sequence at line 2 column 7"},
        {"code: x\ncounts: [1]\n", "counts: invalid type: sequence, expected a map at line 2 column 9"},
        {"code: x\noptions:\n- ~\n", "options[0]: invalid type: unit value, expected struct Option at line 3 column 3"},
        {"code: x\noptions:\n- text: a\n- text: [b]\n",
         "options[1].text: invalid type: sequence, expected a string at line 4 column 9"},
        // The top level must be a mapping.
        {"- code\n", "invalid type: sequence, expected struct Course"},
        {"just text\n", "invalid type: string \"just text\", expected struct Course"},
        {"~\n", "invalid type: unit value, expected struct Course"},
        {"", "EOF while parsing a value"},
        {"a: 1\n---\nb: 2\n", "deserializing from YAML containing more than one document is not supported"},
        // Positions count characters.
        {"code: é\ncounts: {ü: x}\n", "counts.ü: invalid type: string \"x\", expected u64 at line 2 column 13"},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the
        // streamed text tells which document failed.
        EXPECT_EQ(error_of(c.text), c.message) << c.text;
    }
}

// Each table puts one scalar into a typed key, because the same spelling can be valid for one type
// and not for another: `007` is no integer, while `007.5` is a float.
TEST(YamlReader, ScalarTypingRules) {
    // Whole numbers: sign, 0x/0o/0b.
    struct Number {
        std::string text;
        int64_t value;
    };
    // The sign goes before the base prefix, so `-0x10` is -(1*16+0) = -16. The last entry needs
    // the sign in its range check: its magnitude, 2^63, is refused when written without the minus.
    const Number numbers[] = {{"5", 5},
                              {"+5", 5},
                              {"-5", -5},
                              {"0", 0},
                              {"-0", 0},
                              {"0x1F", 31},
                              {"0o17", 15},
                              {"0b101", 5},
                              {"-0x10", -16},
                              {"+0b1", 1},
                              {"-9223372036854775808", INT64_MIN}};
    for (const auto& n : numbers) {
        auto course = read("code: x\noffset: " + n.text + "\n");
        // Stops the test on a failed read, since the next line dereferences the result.
        ASSERT_TRUE(course) << n.text << ": " << course.error();
        // Compares an optional with a plain value, so an `offset` left unset fails too.
        EXPECT_EQ(course->offset, n.value) << n.text;
    }
    // Floats: decimal forms, the infinities and NaN, and whole numbers.
    struct Real {
        std::string text;
        double value;
    };
    // The finite values have exact binary forms, such as 0.25 and 7.5, so plain equality is
    // enough. `+7` and `0x10` show that a float key also takes whole numbers, with a sign or in
    // another base.
    const Real reals[] = {{"1.5", 1.5},         {"-0.25", -0.25}, {".5", 0.5},  {"1.", 1.0},        {"1e3", 1000},
                          {"2.5E-1", 0.25},     {"+7", 7},        {"0x10", 16}, {".inf", INFINITY}, {"+.Inf", INFINITY},
                          {"-.INF", -INFINITY}, {"007.5", 7.5}};
    for (const auto& r : reals) {
        auto course = read("code: x\nweight: " + r.text + "\n");
        ASSERT_TRUE(course) << r.text << ": " << course.error();
        EXPECT_EQ(course->weight, r.value) << r.text;
    }
    // NaN is unequal to itself, so it can't go in the table above and needs std::isnan.
    for (std::string nan : {".nan", ".NaN", ".NAN"}) {
        auto course = read("code: x\nweight: " + nan + "\n");
        // Checks both the read and the optional before the value is dereferenced below.
        ASSERT_TRUE(course && course->weight) << nan;
        EXPECT_TRUE(std::isnan(*course->weight));
    }
    // The whole read must fail; an unset `weight` would not do. The list covers a signed NaN, the
    // special names without their dot, a digit separator, prefixes and exponents lacking digits,
    // and numbers made into text by quotes or a tag.
    for (std::string text : {"-.nan", "nan", "inf", "1_000", "0x", "1e", "e3", "1.2.3", "'1.5'", "!!str 1.5"}) {
        auto course = read("code: x\nweight: " + text + "\n");
        EXPECT_FALSE(course) << text;
    }
    // Flags: only the six spellings.
    for (std::string t : {"true", "True", "TRUE"}) {
        EXPECT_EQ(read("code: x\nactive: " + t + "\n")->active, true) << t;
    }
    for (std::string f : {"false", "False", "FALSE"}) {
        EXPECT_EQ(read("code: x\nactive: " + f + "\n")->active, false) << f;
    }
    // Mixed case, the words `yes` and `on`, a quoted flag and a number are all refused, not
    // converted.
    for (std::string no : {"tRUE", "yes", "on", "'true'", "1"}) {
        EXPECT_FALSE(read("code: x\nactive: " + no + "\n")) << no;
    }
    // A tag decides the kind pragmatically.
    EXPECT_EQ(read("code: x\noffset: !!int 3\n")->offset, 3);
    // The tag makes a float of a scalar written as a whole number.
    EXPECT_EQ(read("code: x\nweight: !!float 3\n")->weight, 3.0);
    // The tag works the other way as well: a plain 3 would be a valid u32, but tagged as text it
    // is refused just like '3'.
    EXPECT_EQ(error_of("code: x\nterm: !!str 3\n"),
              "term: invalid type: string \"3\", expected u32 at line 2 column 7");
}

TEST(YamlReader, TextsNullsAndEmptyValues) {
    // A text key takes any scalar as written.
    struct Text {
        std::string yaml;
        std::string text;
    };
    // Scalars that would be a number, flag or null elsewhere keep their spelling here, so `007`
    // doesn't lose its zeros and `~` is one character of text. Quotes and escapes are still
    // resolved, and the block text keeps its final line feed. A required key with nothing after it
    // counts as present and gives an empty text.
    const Text texts[] = {{"123", "123"},
                          {"true", "true"},
                          {"~", "~"},
                          {"null", "null"},
                          {"'1.0'", "1.0"},
                          {"007", "007"},
                          {"\"a\\nb\"", "a\nb"},
                          {"|\n  x\n  y\n", "x\ny\n"},
                          {"", ""},
                          {"!!str", ""},
                          {"1.0.0", "1.0.0"}};
    for (const auto& t : texts) {
        auto course = read("code: " + t.yaml + "\n");
        ASSERT_TRUE(course) << t.yaml << ": " << course.error();
        EXPECT_EQ(course->code, t.text) << t.yaml;
    }
    // Optional keys: nothing, ~, null, Null, NULL all mean absent; a quoted 'null' is a text.
    for (std::string absent : {"", " ~", " null", " Null", " NULL"}) {
        // The spellings carry their own leading space, because YAML needs one between the colon
        // and a plain value. Both a text and a number key are tried, since read_text alone would
        // accept these spellings as text.
        auto course = read("code: x\ntitle:" + absent + "\nlevel:" + absent + "\n");
        ASSERT_TRUE(course) << absent;
        EXPECT_FALSE(course->title.has_value()) << absent;
        EXPECT_FALSE(course->level.has_value()) << absent;
    }
    EXPECT_EQ(read("code: x\ntitle: 'null'\n")->title, "null");
    // This casing isn't one of the null spellings, so it stays text.
    EXPECT_EQ(read("code: x\ntitle: nULL\n")->title, "nULL");
    // Lists, maps and records given nothing read as empty.
    auto empty = read("code: x\ntags:\ncounts:\noptions:\n");
    // Success here also shows that a key with no value differs from an explicit `~`, which the
    // message table expects to fail for `tags`.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->tags.empty());
    EXPECT_TRUE(empty->counts.empty());
    EXPECT_TRUE(empty->options.empty());
    // The empty item is read as a record without keys, so the complaint is about the required
    // `text` and not about the type, as it would be for `- ~`. The position is just after the
    // dash, column 2.
    EXPECT_EQ(error_of("code: x\noptions:\n-\n"), "options[0]: missing field `text` at line 3 column 2");
    // A document of only "---" is an empty mapping.
    EXPECT_EQ(error_of("---\n"), "missing field `code` at line 2 column 1");
}

TEST(YamlReader, MapsKeyedByIdKeepTheLaterEntryInKeyOrder) {
    // Repeating `b` is allowed because these keys are data, whereas a repeated record key is an
    // error. The unquoted 10 is read as the text "10".
    auto course = read("code: x\ncounts:\n  b: 1\n  a: 2\n  b: 3\n  10: 4\n");
    ASSERT_TRUE(course) << course.error();
    // Keys sort as text: "10" comes before "a" because digits precede letters.
    std::map<std::string, uint64_t> expected{{"10", 4}, {"a", 2}, {"b", 3}};
    EXPECT_EQ(course->counts, expected);
}

TEST(YamlReader, AliasesReadAsTheNodeTheyName) {
    // Uses one alias for a scalar and one for a whole mapping, so both kinds of node are covered.
    auto course = read("code: &c CS101\ntitle: *c\noptions:\n- &o {text: a, correct: true}\n- *o\n");
    ASSERT_TRUE(course) << course.error();
    EXPECT_EQ(course->title, "CS101");
    ASSERT_EQ(course->options.size(), 2u);
    EXPECT_EQ(course->options[1].text, "a");
    // The default is false, so true can only have come from the aliased mapping.
    EXPECT_TRUE(course->options[1].correct);
}

TEST(YamlReader, DescribeAndExpectedList) {
    // Gives the parse error as the result when parsing fails, so a bad input shows up as a
    // mismatch instead of a dereference of nothing.
    auto describe_text = [](std::string_view text) {
        auto root = parse(text);
        return root ? describe(**root) : root.error();
    };
    // Floats are written without an exponent and padded with zeros; the exact binary value of
    // 1e300 would have other digits after the leading ones.
    EXPECT_EQ(describe_text("1e300"), "floating point `1" + std::string(300, '0') + ".0`");
    EXPECT_EQ(describe_text("0.0000001"), "floating point `0.0000001`");
    // Too large for 64 bits, yet still described as an integer with every digit kept.
    EXPECT_EQ(describe_text("99999999999999999999999"), "integer `99999999999999999999999`");
    EXPECT_EQ(describe_text("\"tab\\there\\\\\\x7f\""), "string \"tab\\there\\\\\\u{7f}\"");
    // Invisible characters are escaped too, U+200B by its code point and NUL in its short form,
    // while the accented letter and the emoji below stay as they are.
    EXPECT_EQ(describe_text("\"\\u200b\\0\""), "string \"\\u{200b}\\0\"");
    EXPECT_EQ(describe_text("émoji 🎉"), "string \"émoji 🎉\"");
    // A tag with no content after it counts as null.
    EXPECT_EQ(describe_text("!approved"), "unit value");
    // The wording depends on the count: one name stands alone, two are joined by "or", and from
    // three on they follow "one of" with commas.
    EXPECT_EQ(expected_list({"a"}), "`a`");
    EXPECT_EQ(expected_list({"a", "b"}), "`a` or `b`");
    EXPECT_EQ(expected_list({"a", "b", "c"}), "one of `a`, `b`, `c`");
}

TEST(YamlReader, CtxPlacesAndPositions) {
    Ctx root;
    EXPECT_EQ(root.message("boom", Mark{1, 1}), "boom");
    EXPECT_EQ(root.message("boom", Mark{1, 2}), "boom at line 1 column 2");
    // Each place refers to its parent, so the chain is kept in named places.
    Ctx items = root.key("items");
    Ctx item = items.index(3);
    Ctx options = item.key("options");
    Ctx option = options.index(0);
    Ctx place = option.key("text");
    EXPECT_EQ(place.path(), "items[3].options[0].text");
    EXPECT_EQ(place.message("boom", Mark{7, 9}), "items[3].options[0].text: boom at line 7 column 9");
    EXPECT_EQ(item.path(), "items[3]");
    // An index adds no dot, so at the root it stands alone.
    EXPECT_EQ(root.index(2).path(), "[2]");
    // An empty key at the root leaves the place empty, and the next key takes no dot.
    Ctx blank = root.key("");
    // The empty path also drops the colon before the message.
    EXPECT_EQ(blank.message("boom", Mark{1, 1}), "boom");
    EXPECT_EQ(blank.key("x").path(), "x");
    // The unnamed middle place lives until the end of the full expression, long enough for `path`
    // to follow the chain back to it.
    EXPECT_EQ(blank.index(1).key("y").path(), "[1].y");
}

}  // namespace
}  // namespace quillbrook::platform::yaml
