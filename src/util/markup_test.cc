// Tests of the item markup: HTML escaping, the Typst form, and the HTML conversion with its symbol,
// bracket, paired-mark and paragraph steps.
#include "util/markup.h"

#include <gtest/gtest.h>

namespace quillbrook::util::markup {
namespace {

struct Case {
    std::string_view input;
    std::string_view expected;
};

TEST(Markup, EscapesTheFiveHtmlCharacters) {
    EXPECT_EQ(escape_html(""), "");
    EXPECT_EQ(escape_html("plain text é"), "plain text é");
    EXPECT_EQ(escape_html(R"(<a href="x">Tom's & Jerry's</a>)"),
              "&lt;a href=&quot;x&quot;&gt;Tom&apos;s &amp; Jerry&apos;s&lt;/a&gt;");
    EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
}

TEST(Markup, TypstFormTrimsAndEscapesLabelCharacters) {
    const Case cases[] = {
        {"   ", ""},
        {"", ""},
        {"x < y", "x \\< y"},
        {"a@b @c", "a\\@b \\@c"},
        {"\u00a0 <tag> \n", "\\<tag\\>"},
        {"#sym.gt.eq #sub[2] `c` **b** *e* _u_ [x] $m$", "#sym.gt.eq #sub[2] `c` **b** *e* _u_ [x] $m$"},
        {"  two\n\nparagraphs  ", "two\n\nparagraphs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_typst(c.input), c.expected) << c.input;
    }
}

TEST(Markup, HtmlReplacesEverySymbolLongestNameFirst) {
    const Case cases[] = {
        {"#sym.gt.eq", "&ge;"},       {"#sym.lt.eq", "&le;"},
        {"#sym.eq.not", "&ne;"},      {"#sym.plus.minus", "&plusmn;"},
        {"#sym.arrow.r", "&rarr;"},   {"#sym.arrow.lr", "&harr;"},
        {"#sym.arrow.l", "&larr;"},   {"#sym.rightarrow", "&rarr;"},
        {"#sym.leftarrow", "&larr;"}, {"#sym.times", "&times;"},
        {"#sym.dot", "&middot;"},     {"#sym.degree", "&deg;"},
        {"#sym.infinity", "&infin;"}, {"#sym.approx", "&asymp;"},
        {"#sym.alpha", "&alpha;"},    {"#sym.beta", "&beta;"},
        {"#sym.gamma", "&gamma;"},    {"#sym.delta.cap", "&Delta;"},
        {"#sym.delta", "&delta;"},    {"#sym.epsilon", "&epsilon;"},
        {"#sym.lambda", "&lambda;"},  {"#sym.mu", "&mu;"},
        {"#sym.pi", "&pi;"},          {"#sym.sigma", "&sigma;"},
        {"#sym.tau", "&tau;"},        {"#sym.phi", "&phi;"},
        {"#sym.omega", "&omega;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_html(c.input), "<p>" + std::string(c.expected) + "</p>") << c.input;
    }
    EXPECT_EQ(to_html("Is x #sym.gt.eq 3?"), "<p>Is x &ge; 3?</p>");
    EXPECT_EQ(to_html("#sym.delta.cap#sym.delta #sym.pi#sym.pi"), "<p>&Delta;&delta; &pi;&pi;</p>");
    EXPECT_EQ(to_html("#sym.unknown"), "<p>#sym.unknown</p>");
}

TEST(Markup, HtmlConvertsBracketsAndPairedMarks) {
    const Case cases[] = {
        {"H#sub[2]O", "<p>H<sub>2</sub>O</p>"},
        {"x#sup[2] + y#sub[i]#sup[n]", "<p>x<sup>2</sup> + y<sub>i</sub><sup>n</sup></p>"},
        {"H#sub[2 O", "<p>H#sub[2 O</p>"},
        {"#sub[a[b]c]", "<p><sub>a[b</sub>c]</p>"},  // the first bracket closes
        {"#sub[]", "<p><sub></sub></p>"},
        {"**bold** and *it* and _it_", "<p><strong>bold</strong> and <em>it</em> and <em>it</em></p>"},
        {"snake_case_name", "<p>snake<em>case</em>name</p>"},
        {"2 * 3 * 4", "<p>2 <em> 3 </em> 4</p>"},
        {"`a_b_c`", "<p><code>a<em>b</em>c</code></p>"},
        {"**", "<p>**</p>"},
        {"a ** b", "<p>a ** b</p>"},
        {"***x***", "<p><strong><em>x</strong></em></p>"},
        {"**x*", "<p>*<em>x</em></p>"},
        {"a*b", "<p>a*b</p>"},
        {"__x_", "<p>_<em>x</em></p>"},  // an empty pair does not close
        {"``a` `b`", "<p>`<code>a</code> <code>b</code></p>"},
        {"a_b_c_d", "<p>a<em>b</em>c_d</p>"},  // a final unpaired mark stays
        {"*x #sub[*y*]*", "<p><em>x <sub></em>y<em></sub></em></p>"},
        {"a < b", "<p>a &lt; b</p>"},
        {"&rarr;", "<p>&amp;rarr;</p>"},
        {"\"q\" 'a' <b>", "<p>&quot;q&quot; &apos;a&apos; &lt;b&gt;</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_html(c.input), c.expected) << c.input;
    }
}

TEST(Markup, HtmlParagraphs) {
    const Case cases[] = {
        {"", ""},
        {"\n\n  \n\t\n", ""},
        {"one\ntwo\n\n\nthree", "<p>one two</p>\n<p>three</p>"},
        {"  a  \n   b\n\n\n\n c ", "<p>a b</p>\n<p>c</p>"},
        {"one\r\n\r\ntwo", "<p>one two</p>"},  // CR LF blank lines do not separate paragraphs
        {"one\r\ntwo\n\nthree\r\n", "<p>one two</p>\n<p>three</p>"},
        {"a\n \nb", "<p>a b</p>"},  // a line of spaces is not an empty line
        {"\u00a0x\u2003", "<p>x</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_html(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace quillbrook::util::markup
