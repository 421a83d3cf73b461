// The texts the Canvas reader compares: HTML or plain export text reduced to what Canvas shows,
// item markup rendered and reduced alike, and the comparison form of both.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "data/canvas.h"

namespace quillbrook::data::canvas {
namespace {

TEST(CanvasNormalize, ComparisonForm) {
    struct Case {
        std::string_view text;
        std::string_view normal;
    };
    const Case cases[] = {
        {"<p><b>What is a cell?</b></p>", "what is a cell"},
        {"Tom&#39;s cell", "toms cell"},
        {"a-b_c", "a b c"},
        {"Why?", "why"},
        {"É and é", "É and é"},
        {"  A\t\n - B  ", "a b"},
        {"x &amp;lt; y", "x lt y"},  // decoded once: the text shows "&lt;"
        {"A &rarr; B", "a b"},
        {"a<b", "ab"},  // no ">" follows: not a tag
        {"a>b", "ab"},
        {"H<sub>2</sub>O", "h2o"},
        {"a . - b", "a b"},  // punctuation does not end a run of separators
        {"x&nbsp;y", "x y"},
        {"½ x²", "½ x²"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize(c.text), c.normal) << c.text;
    }
}

TEST(CanvasText, ReduceShowsWhatCanvasShows) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"<p>H<sub>2</sub>O</p>", "H2O"},
        {"<p><strong>Heavy</strong> water</p>", "Heavy water"},
        {"<P>a</P><p>b</p>", "a b"},  // block boundaries separate
        {"a<br>b<br/>c<LI>d", "a b c d"},
        {"<span class=\"x\">sp</span>lit", "split"},
        {"<!-- note -->x", "x"},
        {"x < 3", "x < 3"},  // "<" before a space, a digit or at the end is text
        {"x <3", "x <3"},
        {"a<b", "a<b"},  // no ">" follows
        {"1 > 0", "1 > 0"},
        {"&beta; particle", "β particle"},
        {"&#946;&#x3b2;&#X3B2;", "βββ"},
        {"x &ge; 3 &amp;&amp; y &le; 2", "x ≥ 3 && y ≤ 2"},
        {"&lt;p&gt;", "<p>"},  // decoded once: an escaped tag is text
        {"&amp;lt;", "&lt;"},
        {"&Delta;&delta;&minus;", "Δδ-"},
        {"&unknown; &#0; &#xD800; &#12345678901; &", "&unknown; &#0; &#xD800; &#12345678901; &"},
        {"  a \n\t b&nbsp;c\u3000d ", "a b c d"},
        {"", ""},
        {"RE\u0301SUME\u0301.HTML", "R\u00c9SUM\u00c9.HTML"},  // decomposed accents composed, kept
        {"e&#x301;", "\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reduce(c.text), c.shown) << c.text;
    }
}

// Decomposed text (as macOS tools save it) compares as the composed text, its accents kept: an
// option RÉSUMÉ.HTML is never resume.html.
TEST(CanvasText, ComposedBeforeCompared) {
    EXPECT_EQ(normalize("Caf\u0065\u0301 cr\u0065\u0300me"), normalize("Caf\u00e9 cr\u00e8me"));
    EXPECT_EQ(normalize("RE\u0301SUME\u0301.HTML"), "r\u00c9sum\u00c9html");
    EXPECT_NE(normalize("RE\u0301SUME\u0301.HTML"), normalize("resume.html"));
    EXPECT_EQ(plain("  caf\u0065\u0301\n<em> "), "caf\u00e9 <em>");
    // A letter and accent without a composed form keep the accent.
    EXPECT_EQ(normalize("q\u0303 x"), "q\u0303 x");
    EXPECT_NE(normalize("q\u0303"), normalize("q"));
}

// The Student Analysis's question text: every tag removed, nothing in its place, entities kept.
TEST(CanvasText, StrippedJoinsWhatTagsSeparated) {
    EXPECT_EQ(stripped("<div><div><p>A solution.</p></div><p>What &lt;is&gt; it?</p></div>"),
              "A solution.What &lt;is&gt; it?");
    EXPECT_EQ(stripped("x < 3 and <p>a</p>"), "x < 3 and a");
    EXPECT_EQ(stripped(""), "");
}

// Item markup reduces to the plain text a browser shows for the package's HTML.
TEST(CanvasText, RenderedMarkup) {
    const std::pair<std::string_view, std::string_view> symbols[] = {
        {"gt.eq", "≥"},    {"lt.eq", "≤"},   {"eq.not", "≠"},     {"plus.minus", "±"}, {"arrow.r", "→"},
        {"arrow.lr", "↔"}, {"arrow.l", "←"}, {"rightarrow", "→"}, {"leftarrow", "←"},  {"times", "×"},
        {"dot", "·"},      {"degree", "°"},  {"infinity", "∞"},   {"approx", "≈"},     {"alpha", "α"},
        {"beta", "β"},     {"gamma", "γ"},   {"delta.cap", "Δ"},  {"delta", "δ"},      {"epsilon", "ε"},
        {"lambda", "λ"},   {"mu", "μ"},      {"pi", "π"},         {"sigma", "σ"},      {"tau", "τ"},
        {"phi", "φ"},      {"omega", "ω"},
    };
    for (const auto& [name, character] : symbols) {
        EXPECT_EQ(rendered("a #sym." + std::string(name) + " b"), "a " + std::string(character) + " b") << name;
    }
    EXPECT_EQ(rendered("Which compound is written H#sub[2]O?"), "Which compound is written H2O?");
    EXPECT_EQ(rendered("**Heavy** water"), "Heavy water");
    EXPECT_EQ(rendered("x < 3 & y > \"q\" 'r'"), "x < 3 & y > \"q\" 'r'");
    EXPECT_EQ(rendered("One\n\nTwo"), "One Two");
    EXPECT_EQ(normalize("Is x ≥ 3 when x = 4?"), comparison_form(rendered("Is x #sym.gt.eq 3 when x = 4?")));
}

}  // namespace
}  // namespace quillbrook::data::canvas
