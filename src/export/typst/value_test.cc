// Tests of the Typst value writer (layout, numbers, keys, string escapes) and of the conversion of
// YAML values.
#include "export/typst/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/typst/config.h"
#include "testing/typst.h"
#include "util/yaml.h"

namespace quillbrook::export_::typst::value {
namespace {

using testing::to_source;

// Checks the writer and the conversion by comparing the Typst source they produce with literal
// text, mostly through `to_source`. The helper runs a YAML text through util::yaml::parse with
// config::read_yaml_value and then through from_yaml, so the conversion tests cover reading and
// converting together. If the text does not parse, it records a failure and converts a default
// value instead, so the remaining checks of the test still run.
Value from_yaml_text(std::string_view text, bool strings_as_content = false) {
    auto out = util::yaml::parse(text,
                                 [](const platform::yaml::Node& node,
                                    const platform::yaml::Ctx&) -> platform::yaml::Parsed<platform::yaml::Out> {
                                     return config::read_yaml_value(node);
                                 });
    EXPECT_TRUE(out.has_value()) << text;
    return from_yaml(out.value_or(platform::yaml::Out{}), strings_as_content);
}

TEST(TypstValue, WritesScalars) {
    struct Case {
        Value value;
        std::string_view expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Covers the edges of each scalar kind. A whole float loses its fraction part, so 3.0 is
    // written as "3", which Typst reads as an integer. Very small and very large floats are
    // written out without an exponent, 0.1 + 0.2 keeps all 17 digits it needs, negative zero keeps
    // its sign, and NaN and both infinities turn into none.
    const Case cases[] = {
        {Value::none(), "none"},
        {Value::flag(true), "true"},
        {Value::flag(false), "false"},
        {Value::int64(0), "0"},
        {Value::int64(-42), "-42"},
        {Value::int64(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Value::f64(3.0), "3"},
        {Value::f64(100.0), "100"},
        {Value::f64(0.5), "0.5"},
        {Value::f64(-2.25), "-2.25"},
        {Value::f64(1e-7), "0.0000001"},
        {Value::f64(1e21), "1000000000000000000000"},
        {Value::f64(0.1 + 0.2), "0.30000000000000004"},
        {Value::f64(-0.0), "-0"},
        {Value::f64(nan), "none"},
        {Value::f64(inf), "none"},
        {Value::f64(-inf), "none"},
        {Value::str(""), "\"\""},
        {Value::content("Is x #sym.gt.eq 3? *yes*"), "[Is x #sym.gt.eq 3? *yes*]"},
        {Value::content(""), "[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_source(c.value), c.expected) << c.expected;
    }
}

TEST(TypstValue, EscapesStringLiterals) {
    std::string out;
    // Covers the escapes that have a short form. The expected text is a raw string, so its
    // backslashes are the ones that stand in the Typst source.
    write_string(out, "a\\b \"q\"\tx\ny\rz");
    EXPECT_EQ(out, R"("a\\b \"q\"\tx\ny\rz")");
    // write_string appends, so without clearing, the next result would still begin with the
    // previous literal.
    out.clear();
    // Every other character Typst starts a line at becomes an escape, so that no line of the
    // document begins inside a string.
    write_string(out, "a\vb\fc\u0085d\u2028e\u2029f");
    EXPECT_EQ(out, R"("a\u{b}b\u{c}c\u{85}d\u{2028}e\u{2029}f")");
    out.clear();
    // Other control characters and non-ASCII text (the neighbours of those included) are copied.
    write_string(out, "\x01\x1b é 日 \u0084\u2027\u202a #[x] $y$");
    EXPECT_EQ(out, "\"\x01\x1b é 日 \u0084\u2027\u202a #[x] $y$\"");
}

TEST(TypstValue, WritesCollectionsWithIndentAndTrailingCommas) {
    EXPECT_EQ(to_source(Value::array()), "()");
    EXPECT_EQ(to_source(Value::dict()), "(:)");
    // One element still gets the trailing comma; without it Typst would read a number in
    // parentheses, not an array.
    EXPECT_EQ(to_source(Value::array({Value::int64(1)})), "(\n  1,\n)");
    EXPECT_EQ(to_source(Value::array({Value::str("a")})), "(\n  \"a\",\n)");

    // The tree is built from the inside out, because insert takes its value by copy here: a change
    // to `inner` after it was inserted would not show up in `middle`.
    Value inner = Value::dict();
    inner.insert("x", Value::int64(1));
    inner.insert("empty", Value::array());
    Value middle = Value::dict();
    middle.insert("inner", inner);
    middle.insert("list", Value::array({Value::flag(true), Value::dict()}));
    Value outer = Value::dict();
    outer.insert("middle", middle);
    outer.insert("n", Value::none());
    EXPECT_EQ(to_source(outer),
              "(\n"
              "  middle: (\n"
              "    inner: (\n"
              "      x: 1,\n"
              "      empty: (),\n"
              "    ),\n"
              "    list: (\n"
              "      true,\n"
              "      (:),\n"
              "    ),\n"
              "  ),\n"
              "  n: none,\n"
              ")");

    // Written deeper, the same value indents from that depth.
    std::string out = "x = ";
    // Elements are indented for depth 3, six spaces, and the closing parenthesis for depth 2, four
    // spaces. The opening one follows "x = " directly.
    write_value(out, Value::array({Value::int64(2)}), 2);
    EXPECT_EQ(out, "x = (\n      2,\n    )");
}

TEST(TypstValue, QuotesKeysThatAreNotIdentifiers) {
    struct Case {
        std::string_view key;
        bool bare;
    };
    // The first character is judged more strictly than the rest: "x2" and "a-" are bare, "2nd" and
    // "-a" are not. "a٣" is bare because its digit is a decimal one, and "Ⅻ" because Unicode lets
    // this letter-like number start an identifier. U+0345 is alphabetic but cannot come first.
    const Case cases[] = {
        {"level-name", true},
        {"multi_select", true},
        {"_x", true},
        {"é", true},
        {"x2", true},
        {"日本", true},
        {"a٣", true},
        {"1", false},
        {"2nd", false},
        {"-a", false},
        {"a.b", false},
        {"a b", false},
        {"", false},
        {"a\"b", false},
        {"$", false},
        // Typst would not read these as identifiers: keywords, "_" alone, digits outside Nd.
        {"none", false},
        {"true", false},
        {"show", false},
        {"in", false},
        {"context", false},
        {"_", false},
        {"a²", false},
        {"a½", false},
        {"a-", true},
        {"show-x", true},
        {"Ⅻ", true},
        {"\u0345a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_bare_key(c.key), c.bare) << c.key;
    }
    // Mixes keys that need quotes with one that does not. The empty key is written as "" and not
    // dropped, and the pairs keep the order in which they were inserted.
    Value levels = Value::dict();
    levels.insert("1", Value::int64(3));
    levels.insert("", Value::none());
    levels.insert("a b", Value::str("q"));
    levels.insert("ok", Value::flag(false));
    EXPECT_EQ(to_source(levels), "(\n  \"1\": 3,\n  \"\": none,\n  \"a b\": \"q\",\n  ok: false,\n)");
}

TEST(TypstValue, InsertAndPushOnlyChangeTheirOwnKind) {
    Value array = Value::array();
    array.insert("k", Value::int64(1));
    // Looks at the field itself, because the writer ignores the pairs of an array and its output
    // would not show a stray one.
    EXPECT_TRUE(array.pairs.empty());
    Value text = Value::str("s");
    text.insert("k", Value::int64(1));
    // A string has neither pairs nor items to add to, so both calls must leave its source as it
    // was.
    text.push(Value::int64(1));
    EXPECT_EQ(to_source(text), "\"s\"");
    Value dict = Value::dict();
    // The dropped element must not appear in the output; only the two inserts below count.
    dict.push(Value::int64(1));
    dict.insert("k", Value::int64(1));
    dict.insert("k", Value::int64(2));  // no check for a repeated key
    EXPECT_EQ(to_source(dict), "(\n  k: 1,\n  k: 2,\n)");
}

// Goes from single scalars to mappings. In the last check two keys name the same text but give one
// entry; from_yaml and insert do not look for repeats, so that merging has already happened when
// the YAML was read.
TEST(TypstValue, ConvertsYaml) {
    EXPECT_EQ(to_source(from_yaml_text("~")), "none");
    EXPECT_EQ(to_source(from_yaml_text("True")), "true");
    EXPECT_EQ(to_source(from_yaml_text("-12")), "-12");
    // The number is converted by value, so its hexadecimal spelling is lost.
    EXPECT_EQ(to_source(from_yaml_text("0x1F")), "31");
    // The largest signed 64-bit integer is still exact. The value on the next line is above that
    // limit, goes through a double and loses its last digits.
    EXPECT_EQ(to_source(from_yaml_text("9223372036854775807")), "9223372036854775807");
    EXPECT_EQ(to_source(from_yaml_text("18446744073709551615")), "18446744073709552000");
    EXPECT_EQ(to_source(from_yaml_text(".nan")), "none");
    EXPECT_EQ(to_source(from_yaml_text("2.50")), "2.5");
    EXPECT_EQ(to_source(from_yaml_text("'12'")), "\"12\"");
    // A leading zero makes this a text and not a number, so the zeros survive.
    EXPECT_EQ(to_source(from_yaml_text("007")), "\"007\"");
    EXPECT_EQ(to_source(from_yaml_text("a *b* @c")), "\"a *b* @c\"");
    EXPECT_EQ(to_source(from_yaml_text("a *b* @c", true)), "[a *b* @c]");
    // A scalar with an explicit tag gives none, even for the standard string tag; neither the text
    // nor the number is kept.
    EXPECT_EQ(to_source(from_yaml_text("!!str 5")), "none");
    EXPECT_EQ(to_source(from_yaml_text("!local x")), "none");
    EXPECT_EQ(to_source(from_yaml_text("[]")), "()");
    EXPECT_EQ(to_source(from_yaml_text("{}")), "(:)");

    // Null, list, mapping and tagged keys disappear with their values. The other keys become text:
    // "true" is quoted as a keyword, "1.5" and "16" because they start with a digit. With strings
    // as content, x turns into [x] inside the list as well, while numbers, booleans and keys are
    // not affected.
    EXPECT_EQ(to_source(from_yaml_text("list: [1, x, [true]]\n"
                                       "~: dropped\n"
                                       "[a]: dropped\n"
                                       "{a: 1}: dropped\n"
                                       "!t tagged: dropped\n"
                                       "true: t\n"
                                       "1.50: f\n"
                                       "0x10: i\n"
                                       "font-name: F\n",
                                       true)),
              "(\n"
              "  list: (\n"
              "    1,\n"
              "    [x],\n"
              "    (\n"
              "      true,\n"
              "    ),\n"
              "  ),\n"
              "  \"true\": [t],\n"
              "  \"1.5\": [f],\n"
              "  \"16\": [i],\n"
              "  font-name: [F],\n"
              ")");
    // Keys naming the same Typst key keep one entry: the first place, the last value.
    EXPECT_EQ(to_source(from_yaml_text("{1: a, b: c, '1': d}")), "(\n  \"1\": \"d\",\n  b: \"c\",\n)");
}

}  // namespace
}  // namespace quillbrook::export_::typst::value
