// Tests of the YAML writer: the exact block layout, the quoting choices, literal blocks, float
// forms, and the property that matters most: every text written reads back unchanged.
#include "platform/yaml/emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/yaml/node.h"
#include "platform/yaml/reader.h"

namespace quillbrook::platform::yaml {
namespace {

// A failed emit is recorded with the non-fatal EXPECT and turned into an empty string, so the
// calling test carries on and its own comparison fails as well.
std::string emit_ok(const Out& document) {
    auto text = emit(document);
    EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
    return text ? *text : "";
}

// Writes `value` under a key, parses the result and returns the value node's text.
std::string round_trip_text(const std::string& value) {
    // add returns a reference into the temporary made by Out::map(). That temporary lives until
    // the end of this full expression, long enough for emit_ok, but a reference kept beyond the
    // statement would dangle.
    std::string yaml = emit_ok(Out::map().add("k", Out::str(value)));
    auto root = parse(yaml);
    EXPECT_TRUE(root.has_value()) << (root ? "" : root.error()) << "\n" << yaml;
    // Returning a marker keeps the lines below from dereferencing an empty result, and since no
    // tested text equals the marker, the caller's comparison fails too.
    if (!root) {
        return "<parse failed>";
    }
    auto text = read_text(*(*root)->entries.at(0).second, Ctx{});
    EXPECT_TRUE(text.has_value());
    return text ? *text : "<not a text>";
}

TEST(YamlEmitter, BlockLayout) {
    Out doc = Out::map();
    doc.add("schema_version", Out::str("1.0"));
    // The chained add yields an lvalue, so the nested mapping is deep-copied into the by-value
    // parameter of the outer add.
    doc.add("course",
            Out::map().add("code", Out::str("CS 101")).add("credits", Out::uint64(4)).add("offset", Out::int64(-2)));
    // A list under a key stays at the key's own column: value_after_key passes its indent on
    // unchanged for sequences, but adds two for mappings such as "course".
    doc.add("tags", Out::seq().push(Out::str("a")).push(Out::str("b")));
    // The indents add up from the nesting: the list is at column 0, its mapping items at column 2,
    // and the "stem" block at column 4. The first entry of an item continues the "- " line, so
    // only later entries get the two leading spaces.
    doc.add("items",
            Out::seq()
                .push(Out::map()
                          .add("id", Out::str("q1"))
                          .add("options",
                               Out::seq().push(Out::map().add("id", Out::str("A")).add("correct", Out::flag(true))))
                          .add("stem", Out::str("Line one\nLine two\n")))
                .push(Out::map().add("id", Out::str("q2"))));
    // The first inner list starts on its parent's dash line, giving "- - x", and its second item
    // is indented by 2. The empty inner list takes the scalar path instead and comes out as "[]".
    doc.add("nested", Out::seq().push(Out::seq().push(Out::str("x")).push(Out::str("z"))).push(Out::seq()));
    doc.add("empty_list", Out::seq());
    doc.add("empty_map", Out::map());
    // Integer keys pick the overload that takes an Out key and are written as bare digits. A text
    // key "3" would be quoted as '3'.
    doc.add("levels", Out::map().add(Out::uint64(3), Out::uint64(2)).add(Out::uint64(5), Out::uint64(1)));
    doc.add("weight", Out::f64(1.0));
    doc.add("nothing", Out::null());
    EXPECT_EQ(emit_ok(doc),
              "schema_version: '1.0'\n"
              "course:\n"
              "  code: CS 101\n"
              "  credits: 4\n"
              "  offset: -2\n"
              "tags:\n"
              "- a\n"
              "- b\n"
              "items:\n"
              "- id: q1\n"
              "  options:\n"
              "  - id: A\n"
              "    correct: true\n"
              "  stem: |\n"
              "    Line one\n"
              "    Line two\n"
              "- id: q2\n"
              "nested:\n"
              "- - x\n"
              "  - z\n"
              "- []\n"
              "empty_list: []\n"
              "empty_map: {}\n"
              "levels:\n"
              "  3: 2\n"
              "  5: 1\n"
              "weight: 1.0\n"
              "nothing: null\n");
    // An empty collection at the root has no key line to follow, so document writes the brackets
    // itself.
    EXPECT_EQ(emit_ok(Out::map()), "{}\n");
    EXPECT_EQ(emit_ok(Out::seq()), "[]\n");
    EXPECT_EQ(emit_ok(Out::seq().push(Out::str("a"))), "- a\n");
}

TEST(YamlEmitter, QuotingChoices) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Near misses sit beside the quoted forms. "no way" is plain because the word list matches
    // whole texts only, "1.0.0" because it has two dots and no exponent, and "2024-05-01" because
    // the number scan stops at the '-'. A '#' needs a blank before it to force quotes, and an
    // apostrophe matters only at the front. In "'quoted'" each quote is doubled inside the added
    // pair, which gives three at each end.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"1.0", "'1.0'"},
        {"true", "'true'"},
        {"False", "'False'"},
        {"~", "'~'"},
        {"", "''"},
        {"null", "'null'"},
        {"007", "'007'"},
        {"12", "'12'"},
        {"-3", "'-3'"},
        {"0x1F", "'0x1F'"},
        {".inf", "'.inf'"},
        {"yes", "'yes'"},
        {"n", "'n'"},
        {"on", "'on'"},
        {"no way", "no way"},
        {"1.0.0", "1.0.0"},
        {"2024-05-01", "2024-05-01"},
        {" lead", "' lead'"},
        {"trail ", "'trail '"},
        {"a: b", "'a: b'"},
        {"a #b", "'a #b'"},
        {"a#b", "a#b"},
        {"key:", "'key:'"},
        {"- item", "'- item'"},
        {"*star", "'*star'"},
        {"it's", "it's"},
        {"'quoted'", "'''quoted'''"},
        {"\"dq\"", "'\"dq\"'"},
        {"...", "'...'"},
        {"café 🎉", "café 🎉"},
        {"tab\tinside", "tab\tinside"},
        {"bell\a", "\"bell\\a\""},
        {"cr\r", "\"cr\\r\""},
        {"nel\u0085", "\"nel\\x85\""},
        {"ls\u2028", "\"ls\\u2028\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(emit_ok(Out::map().add("k", Out::str(c.text))), "k: " + c.written + "\n") << c.text;
    }
}

TEST(YamlEmitter, LiteralBlocks) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The header follows the count of trailing line feeds: none gives "|-", one gives "|", more
    // give "|+". With three, the block ends in two extra empty lines. The "2" appears when the
    // first non-empty line starts with a blank, even if empty lines come before it, as in "\n
    // late indent\n". Control characters, and texts of nothing but line feeds and spaces, fall
    // back to double quotes.
    const Case cases[] = {
        {"a\nb\n", "k: |\n  a\n  b\n"},
        {"a\nb", "k: |-\n  a\n  b\n"},
        {"a\nb\n\n\n", "k: |+\n  a\n  b\n\n\n"},
        {"a\n\nb\n", "k: |\n  a\n\n  b\n"},
        {"  indented\nnext\n", "k: |2\n    indented\n  next\n"},
        {"\n  late indent\n", "k: |2\n\n    late indent\n"},
        {"a: b\n# not a comment\n", "k: |\n  a: b\n  # not a comment\n"},
        {"ctrl\x01\nx", "k: \"ctrl\\x01\\nx\"\n"},
        {"\n\n", "k: \"\\n\\n\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(emit_ok(Out::map().add("k", Out::str(c.text))), c.written) << c.text;
    }
    // Under a list item and in a nested mapping the block is indented below its owner.
    EXPECT_EQ(emit_ok(Out::seq().push(Out::str("x\ny"))), "- |-\n  x\n  y\n");
    // The mapping inside the item starts at column 2, so its block is indented by 4, while a block
    // directly under the dash needs only 2.
    EXPECT_EQ(emit_ok(Out::seq().push(Out::map().add("k", Out::str("x\ny")))), "- k: |-\n    x\n    y\n");
    // A multi-line key cannot be a block: it is double-quoted.
    EXPECT_EQ(emit_ok(Out::map().add("a\nb", Out::str("v"))), "\"a\\nb\": v\n");
}

TEST(YamlEmitter, EveryTextReadsBackUnchanged) {
    // The text with a NUL is built with an explicit length of 8 (3 + 1 + 4), since construction
    // from a bare C string would stop at the NUL. The 2000-character text must stay on one line as
    // a value, because only keys have a length limit.
    const std::string texts[] = {
        "1.0",
        "true",
        "~",
        "",
        "007",
        "null",
        "NULL",
        "yes",
        "0o17",
        "1e3",
        "-.inf",
        ".nan",
        "+5",
        "  lead",
        "trail  ",
        "a: b",
        "a #b",
        "a:",
        ":",
        "-",
        "- x",
        "? x",
        "#",
        "!tag",
        "&a",
        "*a",
        "|",
        ">",
        "%x",
        "@x",
        "`x",
        "[x]",
        "{x}",
        ",x",
        "'",
        "\"",
        "''",
        "x'y",
        "---",
        "...",
        "--- x",
        "é",
        "🎉 party",
        "日本語: テキスト",
        "a\tb",
        "\ta",
        "a\t",
        "multi\nline\n",
        "multi\nline",
        "multi\nline\n\n",
        "\nleading newline",
        "  indented\nline\n",
        " \n x\n",
        "trailing spaces  \nx  \n",
        "x\n  \n",
        "x\n\t\n",
        "\t\nx",
        "tab first\n\tsecond",
        "a\r\nb",
        "\x01\x02",
        "\x7f",
        "\u0085",
        "\u00a0nbsp\u00a0",
        "\u2028",
        "\ufeffbom",
        "x\ufeff",
        "\\backslash\\",
        "q\"uote",
        "\x1b[31mred",
        std::string("nul\0byte", 8),
        "# comment?",
        "a # b",
        "a #",
        "key: value\nother: 1\n",
        "- a\n- b\n",
        std::string(2000, 'x'),
        std::string(3, '\n') + "x",
        "x" + std::string(3, ' '),
    };
    for (const auto& text : texts) {
        // The brackets make leading and trailing blanks visible in a failure message.
        EXPECT_EQ(round_trip_text(text), text) << "text: [" << text << "]";
    }
}

TEST(YamlEmitter, RandomTextsReadBackUnchangedInEveryPosition) {
    // Short texts over an alphabet of the characters that steer quoting and block decisions.
    const std::string alphabet[] = {" ",    "\t", "\n", ":", "#", "-", "'", "\"", "a", "0", "1", ".", "e", "é",  "\r",
                                    "\x01", "|",  ">",  "?", "&", "*", "!", "%",  "[", "]", "{", ",", "~", "\\", "🎉"};
    // The fixed seed makes each run produce the same texts, so a failing round can be repeated.
    uint64_t state = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps modulo 2^64. The shift drops
    // the low 33 bits, since the lowest bits of such a generator repeat after very short periods.
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Lengths run from 0 to 8, so the empty text is covered too.
        size_t length = next() % 9;
        for (size_t i = 0; i < length; ++i) {
            // Whole strings are picked, not bytes, so multi-byte characters stay intact and the
            // text is valid UTF-8, which emit requires.
            text += alphabet[next() % std::size(alphabet)];
        }
        Out doc = Out::map();
        // As a key the text goes through scalar_inline, which has no block form; as a value it may
        // become a literal block. The alphabet cannot spell "list", so the two top-level keys stay
        // distinct and the count of 2 below holds.
        doc.add(text, Out::str(text));
        doc.add("list", Out::seq().push(Out::str(text)).push(Out::map().add("k", Out::str(text))));
        std::string yaml = emit_ok(doc);
        auto root = parse(yaml);
        // The fatal ASSERT leaves the test here, because the next line dereferences the result.
        ASSERT_TRUE(root.has_value()) << root.error() << "\n" << yaml;
        // top refers into the tree held by root, so root must stay alive for the rest of the
        // round.
        const Node& top = **root;
        ASSERT_EQ(top.entries.size(), 2u) << yaml;
        EXPECT_EQ(top.entries[0].first->text, text) << yaml;
        EXPECT_EQ(*read_text(*top.entries[0].second, Ctx{}), text) << yaml;
        const Node& list = *top.entries[1].second;
        ASSERT_EQ(list.items.size(), 2u) << yaml;
        EXPECT_EQ(list.items[0]->text, text) << yaml;
        EXPECT_EQ(list.items[1]->entries.at(0).second->text, text) << yaml;
        // Plain scalars must also keep their kind: a written text never reads as a number,
        // flag or null.
        EXPECT_EQ(describe(*list.items[0]).rfind("string ", 0), 0u) << yaml;
    }
}

TEST(YamlEmitter, KeysReadBackUnchanged) {
    // The 1500-character key exceeds max_implicit_key and takes the "? key" form with ":" on its
    // own line. The key "a\nb" is double-quoted, and the empty key is written as ''.
    const std::string keys[] = {"plain", "1.0", "007", "", "a: b", "é", "with space", std::string(1500, 'k'), "a\nb"};
    for (const auto& key : keys) {
        // The second entry shows that the reader comes back to the same mapping after the key and
        // its list, which matters most for the explicit form.
        std::string yaml = emit_ok(Out::map().add(key, Out::seq().push(Out::str("v"))).add("next", Out::str("w")));
        auto root = parse(yaml);
        ASSERT_TRUE(root.has_value()) << root.error() << "\n" << yaml;
        ASSERT_EQ((*root)->entries.size(), 2u) << yaml;
        EXPECT_EQ((*root)->entries[0].first->text, key);
        EXPECT_EQ((*root)->entries[0].second->items.at(0)->text, "v");
        EXPECT_EQ((*root)->entries[1].second->text, "w");
    }
}

TEST(YamlEmitter, FloatsAndTheirReadBack) {
    struct Case {
        double value;
        std::string written;
    };
    // The pairs around 1e15 and 1e16, and around 0.00001 and 1e-7, pin where the exponent form
    // begins. Whole values keep ".0", so they do not turn into integers.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.75, "0.75"},
        {1e-7, "1e-7"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {0.00001, "0.00001"},
        {1.5e300, "1.5e300"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::quiet_NaN(), ".nan"},
        {std::numeric_limits<double>::infinity(), ".inf"},
        {-std::numeric_limits<double>::infinity(), "-.inf"},
    };
    for (const auto& c : cases) {
        std::string yaml = emit_ok(Out::map().add("x", Out::f64(c.value)));
        EXPECT_EQ(yaml, "x: " + c.written + "\n");
        auto root = parse(yaml);
        ASSERT_TRUE(root.has_value());
        auto back = read_f64(*(*root)->entries[0].second, Ctx{});
        ASSERT_TRUE(back.has_value()) << c.written;
        // NaN compares unequal to itself, so it needs its own check.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(*back));
        } else {
            EXPECT_EQ(*back, c.value) << c.written;
            // -0.0 == 0.0 holds, so only the sign bit shows that "-0.0" kept its sign.
            EXPECT_EQ(std::signbit(*back), std::signbit(c.value)) << c.written;
        }
    }
    // Every shortest form reads back exactly.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 2000; ++i) {
        // An xorshift step: a non-zero state never becomes zero, while a zero seed would stay zero
        // forever.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double value = 0;
        // Copying the bytes reads the 64 random bits as a double without breaking aliasing rules.
        // Exponents are spread over the whole range, so very large and very small values turn up
        // often.
        std::memcpy(&value, &state, sizeof value);
        // Bit patterns with all exponent bits set are infinities or NaNs. They are skipped, since
        // a NaN would fail the equality check below.
        if (!std::isfinite(value)) {
            continue;
        }
        std::string yaml = emit_ok(Out::seq().push(Out::f64(value)));
        auto root = parse(yaml);
        ASSERT_TRUE(root.has_value()) << yaml;
        auto back = read_f64(*(*root)->items[0], Ctx{});
        ASSERT_TRUE(back.has_value()) << yaml;
        // The comparison is exact on purpose: a tolerance would hide a form written with too few
        // digits.
        EXPECT_EQ(*back, value) << yaml;
    }
}

TEST(YamlEmitter, InvalidUtf8IsRefused) {
    // The byte 0xFF cannot occur in UTF-8. check_text stores the error, and emit then returns it
    // instead of the partly built output.
    auto text = emit(Out::map().add("path", Out::str("bad\xff")));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
    // 0xC3 opens a two-byte sequence that is cut off here. As a key it reaches check_text through
    // scalar_inline, not through text.
    EXPECT_FALSE(emit(Out::map().add("bad\xc3", Out::str("x"))).has_value());
}

TEST(YamlEmitter, RecordHelpersWriteOnlyWhatHasAValue) {
    struct Part {
        std::string name;
        Out serialize() const { return Out::map().add("name", Out::str(name)); }
    };
    // The full type is needed: a bare std::nullopt would convert to several of the optional types
    // and make the add_optional call ambiguous.
    const std::optional<std::string> none;
    Out full = Out::map();
    add_optional(full, "text", std::optional<std::string>("x"));
    add_optional(full, "real", std::optional<double>(0.5));
    // Presence decides, not the value, so a zero that is present is still written.
    add_optional(full, "count", std::optional<uint64_t>(0));
    // The largest 32-bit value is widened to uint64_t, so it is written in full and does not come
    // out negative.
    add_optional(full, "small", std::optional<uint32_t>(4294967295u));
    add_optional(full, "signed", std::optional<int64_t>(-1));
    // int has no overload of its own, so the writer is required. It returns the text "6", hence
    // the quotes in the expected output.
    add_optional(full, "written", std::optional<int>(3), [](int v) { return Out::str(std::to_string(v * 2)); });
    add_nonempty(full, "texts", std::vector<std::string>{"a", "b"});
    // std::invoke calls the member on a const element, so serialize has to be const.
    add_nonempty(full, "parts", std::vector<Part>{{"p"}}, &Part::serialize);
    add_flag(full, "flag", true);
    EXPECT_EQ(
        emit_ok(full),
        "text: x\nreal: 0.5\ncount: 0\nsmall: 4294967295\nsigned: -1\nwritten: '6'\ntexts:\n- a\n- b\nparts:\n- name: p\nflag: true\n");

    // The kind must be set up front: with nothing added, a default Out would stay Null and be
    // written as "null" rather than "{}".
    Out empty = Out::map();
    add_optional(empty, "text", none);
    add_optional(empty, "real", std::optional<double>());
    // The writer's text would show up in the output if it were called for an absent value.
    add_optional(empty, "written", std::optional<int>(), [](int) { return Out::str("never"); });
    add_nonempty(empty, "texts", std::vector<std::string>{});
    add_nonempty(empty, "parts", std::vector<Part>{}, &Part::serialize);
    add_flag(empty, "flag", false);
    EXPECT_EQ(emit_ok(empty), "{}\n");
}

TEST(YamlEmitter, ListsAndIdMaps) {
    Out record = Out::map();
    add_list(record, "none", std::vector<uint64_t>{}, Out::uint64);  // written even when empty
    add_list(record, "counts", std::vector<uint64_t>{2, 1}, Out::uint64);
    // The entries are given as b, a but written as a, b, because std::map iterates in key order.
    add_id_map(record, "credit", std::map<std::string, double>{{"b", 0.5}, {"a", 1.0}}, Out::f64);
    add_id_map(record, "left_out", std::map<std::string, double>{}, Out::f64);
    EXPECT_EQ(emit_ok(record), "none: []\ncounts:\n- 2\n- 1\ncredit:\n  a: 1.0\n  b: 0.5\n");
}

}  // namespace
}  // namespace quillbrook::platform::yaml
