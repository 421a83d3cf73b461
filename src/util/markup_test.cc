// Tests of the item markup: HTML escaping, and the one parser seen through its Typst, HTML and
// Markdown writers (symbols, groups, code spans, paired marks, escapes, paragraphs), each a table of
// input and expected output.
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

// Every name of the table, in Typst's name for it and as an HTML entity.
TEST(Markup, SymbolsInTypstAndHtml) {
    struct Row {
        std::string_view name;
        std::string_view typst;
        std::string_view entity;
    };
    const Row rows[] = {
        {"#sym.gt.eq", "#sym.gt.eq", "&ge;"},
        {"#sym.lt.eq", "#sym.lt.eq", "&le;"},
        {"#sym.eq.not", "#sym.eq.not", "&ne;"},
        {"#sym.plus.minus", "#sym.plus.minus", "&plusmn;"},
        {"#sym.arrow.r", "#sym.arrow.r", "&rarr;"},
        {"#sym.arrow.lr", "#sym.arrow.l.r", "&harr;"},
        {"#sym.arrow.l", "#sym.arrow.l", "&larr;"},
        {"#sym.rightarrow", "#sym.arrow.r", "&rarr;"},
        {"#sym.leftarrow", "#sym.arrow.l", "&larr;"},
        {"#sym.times", "#sym.times", "&times;"},
        {"#sym.dot", "#sym.dot.c", "&middot;"},
        {"#sym.degree", "#sym.degree", "&deg;"},
        {"#sym.infinity", "#sym.infinity", "&infin;"},
        {"#sym.approx", "#sym.approx", "&asymp;"},
        {"#sym.alpha", "#sym.alpha", "&alpha;"},
        {"#sym.beta", "#sym.beta", "&beta;"},
        {"#sym.gamma", "#sym.gamma", "&gamma;"},
        {"#sym.delta.cap", "#sym.Delta", "&Delta;"},
        {"#sym.delta", "#sym.delta", "&delta;"},
        {"#sym.epsilon", "#sym.epsilon", "&epsilon;"},
        {"#sym.lambda", "#sym.lambda", "&lambda;"},
        {"#sym.mu", "#sym.mu", "&mu;"},
        {"#sym.pi", "#sym.pi", "&pi;"},
        {"#sym.sigma", "#sym.sigma", "&sigma;"},
        {"#sym.tau", "#sym.tau", "&tau;"},
        {"#sym.phi", "#sym.phi", "&phi;"},
        {"#sym.omega", "#sym.omega", "&omega;"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_typst(row.name), row.typst) << row.name;
        EXPECT_EQ(to_html(row.name), "<p>" + std::string(row.entity) + "</p>") << row.name;
    }
}

TEST(Markup, TypstForm) {
    const Case cases[] = {
        // trimming and paragraphs
        {"   ", ""},
        {"", ""},
        {"\u00a0 plain \n", "plain"},
        {"  two\nlines\n\n\nand one  ", "two lines\n\nand one"},
        // whole names only (any other prints as written), ended with ";" where Typst would read on
        {"Is x #sym.gt.eq 3?", "Is x #sym.gt.eq 3?"},
        {"#sym.delta.cap#sym.delta", "#sym.Delta#sym.delta"},
        {"#sym.alphabet #sym.pi2 #sym.arrow.r.double", "\\#sym.alphabet \\#sym.pi2 \\#sym.arrow.r.double"},
        {"#sym.dot.op and #sym.dot;", "\\#sym.dot.op and #sym.dot.c;;"},
        {"#sym.pi. #sym.pi.5 #sym.pi._ #sym.pi.x", "#sym.pi. #sym.pi.5 #sym.pi.\\_ \\#sym.pi.x"},
        {"#sym.pi(r)", "#sym.pi;(r)"},
        {"#sym.mu;m #sym.mu-x #sym.mu_x_ #sym.muée", "#sym.mu;;m #sym.mu;-x #sym.mu\\_x\\_ \\#sym.muée"},
        {"#sym.unknown #sym", "\\#sym.unknown \\#sym"},
        // groups
        {"Water is H#sub[2]O and x#sup[2]", "Water is H#sub[2]O and x#super[2]"},
        {"#sub[a[b]c]", "#sub[a\\[b]c\\]"},
        {"H#sub[2 O", "H\\#sub\\[2 O"},
        {"#sub[**n**]#sup[- 1]", "#sub[#strong[n]]#super[\\- 1]"},
        {"#sub[`]`]x", "#sub[`]`]x"},
        {"#sub[2](aq), #sup[2].5, #sub[2]. and #sub[2].x-y", "#sub[2];(aq), #super[2].5, #sub[2]. and #sub[2];.x-y"},
        {"#sub[a\\]b]", "#sub[a\\]b]"},
        // code spans print as written
        {"type `a<b> @c` here", "type `a<b> @c` here"},
        {"`a_b_c` and `#sym.pi`", "`a_b_c` and `#sym.pi`"},
        {"unpaired `tick", "unpaired \\`tick"},
        {"``a`", "\\``a`"},
        // strong and emphasis as Typst functions, pairs as in the HTML
        {"Which is **NOT** true of *nonpolar* or _polar_ bonds",
         "Which is #strong[NOT] true of #emph[nonpolar] or #emph[polar] bonds"},
        {"snake_case_name", "snake\\_case\\_name"},
        {"5 * 3 = 15", "5 \\* 3 = 15"},
        {"2 * 3 * 4", "2 \\* 3 \\* 4"},
        {"***x***", "#emph[#strong[x]]"},
        {"**x*", "\\*#emph[x]"},
        {"__x_", "\\_#emph[x]"},
        {"*a **b** c*", "#emph[a #strong[b] c]"},
        {"*a _b* c_", "#emph[a \\_b] c\\_"},
        {"**x**.y **x**. y", "#strong[x];.y #strong[x]. y"},
        // plain text that Typst would read as markup or code
        {"Costs $5 today", "Costs \\$5 today"},
        {"Ends with #", "Ends with \\#"},
        {"Use C# here", "Use C\\# here"},
        {"a // b", "a \\// b"},
        {"a /* b", "a \\/\\* b"},
        {"a /* b */", "a \\/\\* b \\*/"},
        {"about ~5 km", "about \\~5 km"},
        {"x < y > z @ref <label>", "x \\< y \\> z \\@ref \\<label\\>"},
        {"[1] and [x", "\\[1\\] and \\[x"},
        {"a--b---c -? -5 -½ x-y - z", "a\\--b\\-\\--c \\-? \\-5 \\-½ x-y - z"},
        {"wait... or.... a.b", "wait\\... or\\.\\... a.b"},
        {"- item", "\\- item"},
        {"+ one", "\\+ one"},
        {"= Heading", "\\= Heading"},
        {"/ term: x", "\\/ term: x"},
        {"12. twelve, 3.5 and 1x", "12\\. twelve, 3.5 and 1x"},
        {"3.5 is", "3\\.5 is"},
        {"it's \"quoted\"", "it's \"quoted\""},
        {"see http://x.org/a", "see http:\\//x.org/a"},
        // backslash escapes: before ASCII punctuation the character alone, any other backslash is text
        {"Pay \\$5 for tag \\# and path a\\\\b or \\*star\\* in C:\\temp today",
         "Pay \\$5 for tag \\# and path a\\\\b or \\*star\\* in C:\\\\temp today"},
        {"\\#sym.pi and \\`x\\` and \\_y_", "\\#sym.pi and \\`x\\` and \\_y\\_"},
        {"ends with \\", "ends with \\\\"},
        {"\\é", "\\\\é"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_typst(c.input), c.expected) << c.input;
    }
}

TEST(Markup, HtmlForm) {
    const Case cases[] = {
        {"Is x #sym.gt.eq 3?", "<p>Is x &ge; 3?</p>"},
        {"#sym.delta.cap#sym.delta #sym.pi#sym.pi", "<p>&Delta;&delta; &pi;&pi;</p>"},
        {"#sym.alphabet #sym.arrow.r.double #sym.arrow.r.", "<p>#sym.alphabet #sym.arrow.r.double &rarr;.</p>"},
        {"#sym.unknown", "<p>#sym.unknown</p>"},
        {"H#sub[2]O", "<p>H<sub>2</sub>O</p>"},
        {"x#sup[2] + y#sub[i]#sup[n]", "<p>x<sup>2</sup> + y<sub>i</sub><sup>n</sup></p>"},
        {"H#sub[2 O", "<p>H#sub[2 O</p>"},
        {"#sub[a[b]c]", "<p><sub>a[b</sub>c]</p>"},  // the first bracket closes
        {"#sub[]", "<p><sub></sub></p>"},
        {"*x #sub[*y*]*", "<p><em>x <sub><em>y</em></sub></em></p>"},
        {"**bold** and *it* and _it_", "<p><strong>bold</strong> and <em>it</em> and <em>it</em></p>"},
        {"**", "<p>**</p>"},
        {"a ** b", "<p>a ** b</p>"},
        {"**x*", "<p>*<em>x</em></p>"},
        {"a*b", "<p>a*b</p>"},
        {"__x_", "<p>_<em>x</em></p>"},
        {"*a _b* c_", "<p><em>a _b</em> c_</p>"},  // pairs never cross
        // code spans keep their content
        {"`a_b_c`", "<p><code>a_b_c</code></p>"},
        {"``a` `b`", "<p>`<code>a</code> <code>b</code></p>"},
        {"type `a<b> @c` here", "<p>type <code>a&lt;b&gt; @c</code> here</p>"},
        {"`**x**` `#sym.pi`", "<p><code>**x**</code> <code>#sym.pi</code></p>"},
        // escaping, of the HTML and by the author
        {"a < b", "<p>a &lt; b</p>"},
        {"&rarr;", "<p>&amp;rarr;</p>"},
        {"\"q\" 'a' <b>", "<p>&quot;q&quot; &apos;a&apos; &lt;b&gt;</p>"},
        {"Pay \\$5 for tag \\# and path a\\\\b or \\*star\\* in C:\\temp today",
         "<p>Pay $5 for tag # and path a\\b or *star* in C:\\temp today</p>"},
        {"\\#sym.pi \\#sub[2] \\`x` \\_y_", "<p>#sym.pi #sub[2] `x` _y_</p>"},
        {"Costs $5, a // b, 5 * 3 = 15, unpaired `tick, about ~5 km",
         "<p>Costs $5, a // b, 5 * 3 = 15, unpaired `tick, about ~5 km</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_html(c.input), c.expected) << c.input;
    }
}

// "*" and "_" open and close by what stands on either side of them, as in CommonMark (cmark's
// output for the same text, but for "__", which is not strong text here).
TEST(Markup, MarksPairAsCommonMarkPairsThem) {
    const Case cases[] = {
        // text: "_" inside a word, "*" and "_" between spaces, or turned the wrong way
        {"Rename my_var_name in https://ex.edu/my_page_v2, then compute 2 * 3 * 4",
         "<p>Rename my_var_name in https://ex.edu/my_page_v2, then compute 2 * 3 * 4</p>"},
        {"a_b_c_d and 2_000_000 and __init__", "<p>a_b_c_d and 2_000_000 and _<em>init</em>_</p>"},
        {"x = a * b and y = c _ d", "<p>x = a * b and y = c _ d</p>"},
        {"*x * and * y*", "<p><em>x * and * y</em></p>"},
        {"a*(b)* and a *(b)* and *\\**x*", "<p>a*(b)* and a <em>(b)</em> and **<em>x</em></p>"},
        {"_a_b and a_b_", "<p><em>a_b and a_b</em></p>"},
        // emphasis: "*" also inside a word
        {"un*frigging*believable and _it_.", "<p>un<em>frigging</em>believable and <em>it</em>.</p>"},
        {"(_x_) \"*y*\"", "<p>(<em>x</em>) &quot;<em>y</em>&quot;</p>"},
        // runs of marks, and the multiple-of-3 rule
        {"***x***", "<p><em><strong>x</strong></em></p>"},
        {"****x****", "<p><strong><strong>x</strong></strong></p>"},
        {"*a **b** c*", "<p><em>a <strong>b</strong> c</em></p>"},
        {"*foo**bar*", "<p><em>foo**bar</em></p>"},
        {"*foo**bar**baz*", "<p><em>foo<strong>bar</strong>baz</em></p>"},
        {"**a*", "<p>*<em>a</em></p>"},
        {"*a**", "<p><em>a</em>*</p>"},
        // "__" is not strong: a pair of "_" inside spare marks leaves them as text
        {"__x__", "<p>_<em>x</em>_</p>"},
        {"___x___", "<p>__<em>x</em>__</p>"},
        {"_a __x__ b_", "<p><em>a _<em>x</em>_ b</em></p>"},
        {"__x_ y_", "<p><em><em>x</em> y</em></p>"},
        // a symbol counts as the character it stands for; groups and code spans as punctuation
        {"#sym.pi*(a)* #sym.dot*(a)*", "<p>&pi;*(a)* &middot;<em>(a)</em></p>"},
        {"a#sub[2]_x_ `c`*y*", "<p>a<sub>2</sub><em>x</em> <code>c</code><em>y</em></p>"},
        {"#sub[_x_]_y_", "<p><sub><em>x</em></sub><em>y</em></p>"},
        // white space beyond ASCII: a no-break space is white space, a vertical tab is not
        {"a\u00a0*b*\u00a0c a\u00a0*b\u00a0*c", "<p>a\u00a0<em>b</em>\u00a0c a\u00a0*b\u00a0*c</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_html(c.input), c.expected) << c.input;
    }
    // Typst and HTML read the same pairs.
    EXPECT_EQ(to_typst("my_var_name, 2 * 3 * 4, __x__ and ***y***"),
              "my\\_var\\_name, 2 \\* 3 \\* 4, \\_#emph[x]\\_ and #emph[#strong[y]]");
}

TEST(Markup, Paragraphs) {
    struct Row {
        std::string_view input;
        std::string_view html;
        std::string_view typst;
    };
    const Row rows[] = {
        {"", "", ""},
        {"\n\n  \n\t\n", "", ""},
        {"one\ntwo\n\n\nthree", "<p>one two</p>\n<p>three</p>", "one two\n\nthree"},
        {"  a  \n   b\n\n\n\n c ", "<p>a b</p>\n<p>c</p>", "a b\n\nc"},
        {"one\r\ntwo\n\nthree\r\n", "<p>one two</p>\n<p>three</p>", "one two\n\nthree"},
        // Every line break Typst reads counts as a line feed: it joins lines, two make a blank line,
        // and what follows it is not a line start of the output.
        {"one\r\n\r\ntwo", "<p>one</p>\n<p>two</p>", "one\n\ntwo"},
        {"Mitosis\u2028/ cell division", "<p>Mitosis / cell division</p>", "Mitosis / cell division"},
        {"a\r- b\v+ c\f= d\u0085/ e\u2029f", "<p>a - b + c = d / e f</p>", "a - b + c = d / e f"},
        {"a\r\rb\u2028\u2029c\r\n\nd", "<p>a</p>\n<p>b</p>\n<p>c</p>\n<p>d</p>", "a\n\nb\n\nc\n\nd"},
        {"\u2028- x", "<p>- x</p>", "\\- x"},
        {"`a\u2028b` #sub[1\r2]", "<p><code>a b</code> <sub>1 2</sub></p>", "`a b` #sub[1 2]"},
        {"a\n \nb", "<p>a b</p>", "a b"},  // a line of spaces is not an empty line
        {"\u00a0x\u2003", "<p>x</p>", "x"},
        {"*a\n\nb*", "<p>*a</p>\n<p>b*</p>", "\\*a\n\nb\\*"},  // marks pair within a paragraph
        {"x\n\n- y", "<p>x</p>\n<p>- y</p>", "x\n\n\\- y"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_html(row.input), row.html) << row.input;
        EXPECT_EQ(to_typst(row.input), row.typst) << row.input;
    }
}

// The Markdown of the review: what CommonMark shows is what the HTML shows (the interop tests
// render it with cmark); these pin how it is written.
TEST(Markup, MarkdownShowsWhatTheHtmlShows) {
    const Case cases[] = {
        {"", ""},
        // symbols as characters, groups as HTML, pairs with their own marks, code as written
        {"Is x #sym.gt.eq 3? H#sub[2]O and x#sup[2]", "Is x \u2265 3? H<sub>2</sub>O and x<sup>2</sup>"},
        {"#sym.arrow.r.double, #sym.arrow.r.", "\\#sym.arrow.r.double, \u2192."},
        {"**b** *i* _u_ ***x*** __y__ (*z*)",
         "**b** *i* _u_ <em><strong>x</strong></em> \\_<em>y</em>\\_ (<em>z</em>)"},
        {"`a``b` `c`", "`a`<code>b</code> `c`"},
        {"`a_b <c>` and ` padded ` and `  `", "`a_b <c>` and `  padded  ` and `  `"},
        // paragraphs one to a line, the lines of each joined
        {"one\n    indented\r\n\n\ntwo", "one indented\n\ntwo"},
        {"a\rb `c\rd`", "a b `c d`"},
        {"a\u2028- b\u2029# c\v> d", "a - b # c > d"},  // every line break Typst reads
        // text that CommonMark would read: escaped where it would be read
        {"my_var_name, 2 * 3, a_ b, __init", "my_var_name, 2 \\* 3, a\\_ b, \\_\\_init"},
        {"a < b, R&D &amp; &#42; &#x2A; &x [x](y) C:\\temp a\\\\",
         "a \\< b, R&D \\&amp; \\&#42; \\&#x2A; &x \\[x\\](y) C:\\temp a\\\\"},
        {"\\*not\\* \\#sym.pi \\`x\\`", "\\*not\\* #sym.pi \\`x\\`"},
        // at the start of a paragraph, what would begin a block
        {"# of moles\n\n- a\n\n+ b\n\n> c\n\n~~~\n\n1. d\n\n12) e\n\n3.5 f",
         "\\# of moles\n\n\\- a\n\n\\+ b\n\n\\> c\n\n\\~~~\n\n1\\. d\n\n12\\) e\n\n3.5 f"},
        {"7.", "7\\."},
        {"x # y - z 1. w", "x # y - z 1. w"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_markdown(c.input), c.expected) << c.input;
    }
    // A heading is one line, and a "#" could end it.
    EXPECT_EQ(to_markdown_line("Title #1\n\nmore #sym.pi #"), "Title \\#1 more \u03c0 \\#");
    // Plain text shows as written.
    EXPECT_EQ(escape_markdown("  1. Review: *draft* #sym.gt.eq [a]_b\nc "),
              "1\\. Review: \\*draft\\* \\#sym.gt.eq \\[a\\]\\_b c");
    EXPECT_EQ(escape_markdown("Cell\r# cycle\f- one\u0085two\u2028three\u2029four"),
              "Cell \\# cycle - one two three four");
}

// Texts come from course files: a long run of openers without partners must not make the work grow
// with the square of the length.
TEST(Markup, LongTextsOfUnpairedMarkupStayLinear) {
    std::string openers;
    std::string ticks;
    for (int i = 0; i < 200000; ++i) {
        openers += "#sub[";
        ticks += "a`";
    }
    EXPECT_EQ(to_html(openers).size(), openers.size() + 7);
    EXPECT_EQ(to_typst(openers).size(), openers.size() / 5 * 7);
    EXPECT_EQ(to_markdown(ticks).size(), ticks.size());
    // "a`a`" is text and a code span; a run of marks pairs nothing.
    const std::string html = to_html(ticks + "\n\n" + std::string(100000, '*'));
    EXPECT_TRUE(html.starts_with("<p>a<code>a</code>a<code>a</code>")) << html.substr(0, 60);
    EXPECT_EQ(html.size(), 7 + 100000 * 15 + 1 + 7 + 100000);
    // Many openers that no closer takes: each closer's search must not walk back over them all.
    std::string runs;
    for (const std::string_view half : {"_a ", "c* "}) {
        for (int i = 0; i < 100000; ++i) {
            runs += half;
        }
    }
    EXPECT_EQ(to_html(runs).find("<em>"), std::string::npos);
    EXPECT_EQ(to_markdown(runs).size(), runs.size() - 1 + 200000);
    // Pairs nested 100000 deep: the 32 outermost are emphasis, the others text.
    std::string nested;
    for (const std::string_view half : {"*a ", "b* "}) {
        for (int i = 0; i < 100000; ++i) {
            nested += half;
        }
    }
    const std::string deep = to_html(nested);
    size_t count = 0;
    for (size_t at = deep.find("<em>"); at != std::string::npos; at = deep.find("<em>", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(deep.size(), nested.size() - 1 + 7 + 32 * 7);
    EXPECT_EQ(to_typst(nested).size(), nested.size() - 1 + 32 * 5 + (200000 - 64));
}

}  // namespace
}  // namespace quillbrook::util::markup
