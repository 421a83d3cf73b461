// The XML element model of the QTI documents: rendering forms, escaping in text and attributes,
// the characters XML cannot carry, identifiers and the two shared builders.
#include <gtest/gtest.h>

#include <string>

#include "export/qti.h"

namespace quillbrook::export_::qti {
namespace {

Node with_text(std::string name, std::string text) {
    Node node{std::move(name)};
    node.text = std::move(text);
    return node;
}

TEST(QtiXml, IdentifiersFromPublishedDigests) {
    EXPECT_EQ(qti_id("abc"), "gba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(qti_id(""), "ge3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(qti_id("a/assessment").size(), 33u);
}

// The three shapes of an element: self-closing (no text, no children), one line (text, even an
// empty one), and opening line, text line, children, closing line.
TEST(QtiXml, RenderShapes) {
    EXPECT_EQ(Node{"br"}.render(2), "    <br/>\n");
    EXPECT_EQ(with_text("p", "").render(1), "  <p></p>\n");
    EXPECT_EQ(Node{"organization"}.attr("identifier", "root").attr("structure", "rooted").render(),
              "<organization identifier=\"root\" structure=\"rooted\"/>\n");

    Node parent = with_text("parent", "lead");
    parent.children.push_back(with_text("child", "one\ntwo"));
    parent.children.push_back(Node{"leaf"});
    EXPECT_EQ(parent.render(1),
              "  <parent>\n"
              "    lead\n"
              "    <child>one\ntwo</child>\n"
              "    <leaf/>\n"
              "  </parent>\n");
}

TEST(QtiXml, EscapingInTextAndAttributes) {
    struct Case {
        std::string input, text, attribute;
    };
    const Case cases[] = {
        {"a < b & c > d", "a &lt; b &amp; c &gt; d", "a &lt; b &amp; c &gt; d"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},  // an entity already present is escaped again
        {"say \"hi\" it's", "say \"hi\" it's", "say &quot;hi&quot; it's"},
        {"&\"", "&amp;\"", "&amp;&quot;"},
        {"&quot;", "&amp;quot;", "&amp;quot;"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"vt\vff\f", "vt\nff\n", "vt\nff\n"},  // line breaks XML cannot carry
        // Characters XML 1.0 cannot carry become U+FFFD.
        {std::string("a\x01"
                     "b\x1f"
                     "c\0d",
                     7),
         "a\uFFFDb\uFFFDc\uFFFDd", "a\uFFFDb\uFFFDc\uFFFDd"},
        {"x\uFFFEy\uFFFFz\uFFFD", "x\uFFFDy\uFFFDz\uFFFD", "x\uFFFDy\uFFFDz\uFFFD"},
        {"\u00e9\u2265\U0001F600\x7f", "\u00e9\u2265\U0001F600\x7f", "\u00e9\u2265\U0001F600\x7f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_text("t", c.input).render(), "<t>" + c.text + "</t>\n") << c.input;
        EXPECT_EQ(Node{"a"}.attr("v", c.input).render(), "<a v=\"" + c.attribute + "\"/>\n") << c.input;
    }
}

TEST(QtiXml, AttributesKeepInsertionOrderAndRepeats) {
    std::string owned = "moved";
    Node node = Node{"e"}.attr("z", "1").attr("a", std::move(owned)).attr("z", "2");
    EXPECT_EQ(node.render(), "<e z=\"1\" a=\"moved\" z=\"2\"/>\n");
}

TEST(QtiXml, SharedBuilders) {
    EXPECT_EQ(mattext("<p>x & y</p>").render(),
              "<material>\n"
              "  <mattext texttype=\"text/html\">&lt;p&gt;x &amp; y&lt;/p&gt;</mattext>\n"
              "</material>\n");
    EXPECT_EQ(metadata_field("cc_maxattempts", "1").render(1),
              "  <qtimetadatafield>\n"
              "    <fieldlabel>cc_maxattempts</fieldlabel>\n"
              "    <fieldentry>1</fieldentry>\n"
              "  </qtimetadatafield>\n");
}

}  // namespace
}  // namespace quillbrook::export_::qti
