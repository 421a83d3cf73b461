// Tests of the node tree: structure, styles, tags and character positions, anchors, the
// document-count messages, syntax errors, and the limits against hostile input.
#include "platform/yaml/node.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillbrook::platform::yaml {
namespace {

// Reports a parse failure with its message but does not stop the test, since ASSERT macros cannot
// be used in a function that returns a value. It then hands back null, so each caller has to
// assert on the root before dereferencing it.
NodePtr parse_ok(std::string_view text) {
    auto root = parse(text);
    EXPECT_TRUE(root.has_value()) << (root ? "" : root.error());
    return root ? *root : nullptr;
}

// Gives an empty string when the text unexpectedly parses, so a comparison with a message in the
// caller fails as well instead of reading an error that is not there.
std::string parse_error(std::string_view text) {
    auto root = parse(text);
    EXPECT_FALSE(root.has_value()) << "parsed: " << text;
    return root ? "" : root.error();
}

TEST(YamlNode, BuildsMappingsSequencesAndScalarsWithStylesAndTags) {
    NodePtr root = parse_ok(
        "plain: a b\n"
        "single: 'it''s'\n"
        "double: \"x\\ty\"\n"
        "literal: |\n  one\n  two\n"
        "folded: >\n  one\n  two\n"
        "list:\n- 1\n- !!str 2\n- !approved\n"
        "empty:\n");
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->is_mapping());
    ASSERT_EQ(root->entries.size(), 7u);
    // Copies the entry's node pointer. References taken through it, such as the list below, rely
    // on root staying alive, not on the temporary copy.
    auto value = [&](size_t i) { return root->entries[i].second; };
    EXPECT_EQ(root->entries[0].first->text, "plain");
    EXPECT_EQ(value(0)->text, "a b");
    EXPECT_EQ(value(0)->style, Style::Plain);
    EXPECT_EQ(value(0)->tag, "");
    // Inside single quotes a doubled quote stands for one quote, and that is the sole escape
    // there.
    EXPECT_EQ(value(1)->text, "it's");
    EXPECT_EQ(value(1)->style, Style::SingleQuoted);
    // The C++ literal passes a backslash and a t to the parser, so the tab seen here proves that
    // the double-quoted escape was decoded.
    EXPECT_EQ(value(2)->text, "x\ty");
    EXPECT_EQ(value(2)->style, Style::DoubleQuoted);
    // A literal block keeps its inner line break, while the folded one below turns the same break
    // into a space. Both end with a single newline.
    EXPECT_EQ(value(3)->text, "one\ntwo\n");
    EXPECT_EQ(value(3)->style, Style::Literal);
    EXPECT_EQ(value(4)->text, "one two\n");
    EXPECT_EQ(value(4)->style, Style::Folded);
    const Node& list = *value(5);
    ASSERT_TRUE(list.is_sequence());
    ASSERT_EQ(list.items.size(), 3u);
    // The double-bang shorthand is stored expanded to the full standard tag, which is why it does
    // not count as local. A single-bang tag is kept as written.
    EXPECT_EQ(list.items[1]->tag, "tag:yaml.org,2002:str");
    EXPECT_FALSE(list.items[1]->has_local_tag());
    EXPECT_EQ(list.items[2]->tag, "!approved");
    EXPECT_TRUE(list.items[2]->has_local_tag());
    EXPECT_EQ(list.items[2]->text, "");
    EXPECT_EQ(value(6)->text, "");
    EXPECT_EQ(value(6)->style, Style::Plain);
}

TEST(YamlNode, MarksCountLinesAndCharactersFromOne) {
    // Counted in characters, the second line of the nested part has its key at columns 3 to 6, the
    // bracket at 9, the Greek word at 10 to 12 and x at 15. Byte counting would put the bracket at
    // 13 and x at 22.
    NodePtr root = parse_ok("é: ü\nnested:\n  ключ: [αβγ, x]\n");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mark.line, 1u);
    EXPECT_EQ(root->mark.column, 1u);
    const Node& first = *root->entries[0].second;
    EXPECT_EQ(first.mark.line, 1u);
    EXPECT_EQ(first.mark.column, 4u);  // characters, not bytes
    const Node& nested = *root->entries[1].second;
    EXPECT_EQ(nested.mark.line, 3u);
    EXPECT_EQ(nested.mark.column, 3u);
    const Node& flow = *nested.entries[0].second;
    EXPECT_EQ(flow.mark.column, 9u);
    EXPECT_EQ(flow.items[1]->mark.column, 15u);
}

TEST(YamlNode, AliasesShareTheAnchoredNode) {
    NodePtr root = parse_ok("base: &b {x: 1}\nother: *b\nlist: [&s one, *s]\n");
    ASSERT_TRUE(root);
    // Compares pointers, not contents: an alias must yield the very node that was anchored, so
    // equal copies would fail here.
    EXPECT_EQ(root->entries[0].second, root->entries[1].second);
    const Node& list = *root->entries[2].second;
    EXPECT_EQ(list.items[0], list.items[1]);
    EXPECT_EQ(list.items[1]->text, "one");
}

TEST(YamlNode, ByteOrderMarkAndCrLfLineEnds) {
    // The literal is split after the byte order mark because a hex escape takes as many hex digits
    // as follow, and the letter a would be absorbed into it. The mark must take up no column, and
    // each CR LF pair must count as one line break that reads as a plain newline in block text.
    NodePtr root = parse_ok(
        "\xEF\xBB\xBF"
        "a: 1\r\nb: |\r\n  x\r\n  y\r\n");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->entries.size(), 2u);
    EXPECT_EQ(root->entries[0].second->mark.column, 4u);
    EXPECT_EQ(root->entries[1].first->mark.line, 2u);
    EXPECT_EQ(root->entries[1].second->text, "x\ny\n");
}

TEST(YamlNode, DocumentCountMessages) {
    EXPECT_EQ(parse_error(""), "EOF while parsing a value");
    EXPECT_EQ(parse_error("# only a comment\n\n   \n"), "EOF while parsing a value");
    EXPECT_EQ(parse_error("a: 1\n---\nb: 2\n"),
              "deserializing from YAML containing more than one document is not supported");
    EXPECT_EQ(parse_error("--- 1\n--- 2\n"),
              "deserializing from YAML containing more than one document is not supported");
    // One explicit document, with or without an end marker, is fine.
    EXPECT_TRUE(parse("---\na: 1\n...\n").has_value());
    // A lone document marker opens a document whose value is an empty scalar, unlike an input with
    // no document at all, which is an error above.
    NodePtr bare = parse_ok("---\n");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->is_scalar());
    EXPECT_EQ(bare->text, "");
}

TEST(YamlNode, SyntaxErrorsCarryTheReadersMessageAndPosition) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"a: 'open\n",
         "found unexpected end of stream at line 2 column 1, while scanning a quoted scalar at line 1 column 4"},
        {"a:\n\tb: 1\n",
         "found character that cannot start any token at line 2 column 1, while scanning for the next token"},
        {"a: 1\n b: 2\n", "mapping values are not allowed in this context at line 2 column 3"},
        {"a: [1, 2\n",
         "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 4"},
        {"a: *nothing\n", "unknown anchor at line 1 column 4"},
        {"a: 1\x01\n", "control characters are not allowed at line 1 column 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.message) << c.text;
    }
}

TEST(YamlNode, AliasToAnOpenAnchorIsRefused) {
    std::string message = parse_error("a: &x\n  b: *x\n");
    EXPECT_NE(message.find("recursive alias"), std::string::npos) << message;
    EXPECT_NE(message.find("at line 2 column 6"), std::string::npos) << message;
    message = parse_error("&x [1, [2, *x]]");
    EXPECT_NE(message.find("recursive alias"), std::string::npos) << message;
}

TEST(YamlNode, DepthLimit) {
    std::string ok = std::string(max_depth, '[') + std::string(max_depth, ']');
    EXPECT_TRUE(parse(ok).has_value());
    std::string deep = std::string(max_depth + 1, '[') + std::string(max_depth + 1, ']');
    // The column is that of the first bracket past the limit, so this text ties max_depth to 128
    // and has to change along with it.
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
    // Block nesting counts the same way.
    std::string block;
    // The loop bound is inclusive and one more key follows, so the text nests max_depth + 2
    // mappings, each indented one space further.
    for (size_t i = 0; i <= max_depth; ++i) {
        block += std::string(i, ' ') + "k:\n";
    }
    block += std::string(max_depth + 1, ' ') + "k: 1\n";
    EXPECT_NE(parse_error(block).find("recursion limit exceeded"), std::string::npos);
    // An alias cannot be used to nest deeper than the limit either.
    std::string half = std::string(100, '[') + std::string(100, ']');
    // As written, neither part comes near the limit: the brackets nest 100 and 50 deep. Placing
    // the alias inside the 50 brackets makes 150 levels, so the depth of an anchored node has to
    // be added at the alias.
    std::string via_alias = "a: &a " + half + "\nb: " + std::string(50, '[') + "*a" + std::string(50, ']') + "\n";
    EXPECT_NE(parse_error(via_alias).find("recursion limit exceeded"), std::string::npos);
}

TEST(YamlNode, HostileInputFailsFast) {
    auto start = std::chrono::steady_clock::now();
    // Exponential alias expansion ("billion laughs").
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    std::string prev = "a";
    // Each line holds ten aliases to the line before. Line a has 10 scalars, b stands for 100, and
    // j, the tenth line, for ten to the tenth, from a text of well under a thousand bytes.
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string name(1, c);
        laughs += name + ": &" + name + " [";
        for (int i = 0; i < 10; ++i) {
            laughs += (i ? ", *" : "*") + prev;
        }
        laughs += "]\n";
        prev = name;
    }
    std::string message = parse_error(laughs);
    EXPECT_NE(message.find("repetition limit exceeded at line"), std::string::npos) << message;
    // Very deep flow nesting is cut off at the limit, not parsed to the end.
    EXPECT_NE(parse_error(std::string(1'000'000, '[')).find("recursion limit exceeded"), std::string::npos);
    // The time covers both inputs above. The million brackets are never closed, so getting the
    // recursion message rather than one about a missing bracket shows that reading ended at the
    // limit.
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    // Moderate reuse of anchors stays within the budget.
    EXPECT_TRUE(parse("a: &a [1, 2, 3]\nb: [*a, *a, *a]\n").has_value());
}

TEST(YamlNode, AliasBudgetCountsTheBytesExpansionWouldProduce) {
    // One long scalar repeated through aliases: few nodes, many bytes.
    auto topics = [](size_t scalar, size_t aliases) {
        // The anchored scalar is itself the first list item and is not an alias, so the second
        // argument counts repetitions alone. A length of zero leaves an anchor on an empty scalar.
        std::string text = "defaults:\n  topics:\n    - &big " + std::string(scalar, 'x') + "\n";
        for (size_t i = 0; i < aliases; ++i) {
            text += "    - *big\n";
        }
        return text;
    };
    struct Case {
        size_t scalar;
        size_t aliases;
        Limits limits;
        bool refused;
    };
    // Both budgets are inclusive. With the small limits, 100 aliases of 10 bytes make exactly 1000
    // bytes and pass, while 101 make 1010 and fail. The last case adds no bytes at all, so 1001
    // aliases can only be stopped by the node budget.
    const Case cases[] = {
        {1 << 20, 64, {}, false},       // exactly 64 MiB through aliases: within the default budget
        {(1 << 20) + 1, 64, {}, true},  // 64 bytes over it
        {1 << 20, 2000, {}, true},      // refused at the 65th alias, long before 2 GB
        {10, 100, Limits{.alias_nodes = 1000, .alias_bytes = 1000}, false},
        {10, 101, Limits{.alias_nodes = 1000, .alias_bytes = 1000}, true},
        {0, 1001, Limits{.alias_nodes = 1000, .alias_bytes = 1000}, true},  // empty scalars: the node count
    };
    for (const auto& [scalar, aliases, limits, refused] : cases) {
        std::string text = topics(scalar, aliases);
        auto root = parse(text, limits);
        EXPECT_EQ(!root.has_value(), refused) << scalar << " x " << aliases;
        if (!root) {
            EXPECT_TRUE(root.error().starts_with("repetition limit exceeded at line ")) << root.error();
        }
    }
    // Nested: a mapping holding the scalar counts its bytes wherever it is aliased.
    std::string nested = "a: &a {k: " + std::string(1000, 'v') + "}\nb: [*a, *a, *a]\n";
    EXPECT_TRUE(parse(nested, Limits{.alias_nodes = 100, .alias_bytes = 3003}).has_value());
    auto over = parse(nested, Limits{.alias_nodes = 100, .alias_bytes = 3002});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "repetition limit exceeded at line 2 column 13");
}

}  // namespace
}  // namespace quillbrook::platform::yaml
