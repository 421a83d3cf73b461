// Tests of the report's Markdown-to-HTML conversion: the frame, each kind of line, lists, tables and
// the inline spans.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "export/report.h"

namespace quillbrook::export_::report {
namespace {

// The body of a converted page: what stands between "<body>\n" and "</body>\n".
std::string body_of(std::string_view markdown) {
    const std::string page = to_html(markdown, "t");
    // The 7 is the length of "<body>\n", so the result starts right behind the tag's line feed.
    // The style sheet does not disturb the search, since its selectors are written "body" without
    // angle brackets.
    const size_t start = page.find("<body>\n") + 7;
    return page.substr(start, page.rfind("</body>\n") - start);
}

TEST(ReportHtml, FrameAroundAnEmptyBody) {
    const std::string page = to_html("", "Q&A <1>");
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                         "<title>Q&amp;A &lt;1&gt;</title>\n<style>\n:root { color-scheme: light dark; }\n"
                         "body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, "
                         "sans-serif;\n"))
        << page;
    // The blank line before "</style>" is expected: the style sheet ends in a line feed of its own
    // and the page template adds another one.
    EXPECT_TRUE(
        page.ends_with("  blockquote { border-left-color: #444; color: #aaa; }\n}\n\n</style>\n</head>\n"
                       "<body>\n</body>\n</html>\n"))
        << page;
    // The fixed parts around a style sheet of 1283 bytes, which aligns no column by its position.
    const std::string frame_without_title =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title></title>\n<style>\n\n</style>\n</head>\n<body>\n</body>\n</html>\n";
    // The literal keeps both line feeds around the empty style element, so the sizes differ by
    // exactly the sheet's bytes. Any edit to the sheet, even of one blank, needs a new number
    // here.
    EXPECT_EQ(to_html("", "").size(), frame_without_title.size() + 1283);
    EXPECT_EQ(page.find("nth-child"), std::string::npos);
}

// Each input passes through the whole converter, so these cases also pin the order of its checks
// and the trimming of every line before them.
TEST(ReportHtml, LinesByKind) {
    struct Case {
        std::string markdown;
        std::string body;
    };
    // Near misses stand beside the matches. "- - -" is an item because a rule allows nothing but
    // hyphens, and seven hashes exceed the limit of six. In "1.5 kg. of flour" the first ". "
    // comes after "1.5 kg", which is not all digits, so no numbered item results. A heading's text
    // is trimmed again, but a list item's is not: "-  two blanks" loses two characters and keeps
    // the second blank.
    const Case cases[] = {
        {"---\n", "<hr>\n"},
        {"--", "<p>--</p>\n"},
        {"***\n___", "<p>***</p>\n<p>___</p>\n"},
        {"- - -", "<ul>\n<li>- -</li>\n</ul>\n"},
        {"> quoted *text*", "<blockquote>quoted <em>text</em></blockquote>\n"},
        {">no blank", "<p>&gt;no blank</p>\n"},
        {"## Word", "<h2>Word</h2>\n"},
        {"##Word", "<p>##Word</p>\n"},
        {"###### six\n####### seven\n##", "<h6>six</h6>\n<p>####### seven</p>\n<p>##</p>\n"},
        {"#   spaced   ", "<h1>spaced</h1>\n"},
        {"one\ntwo", "<p>one</p>\n<p>two</p>\n"},
        {"   indented text\t", "<p>indented text</p>\n"},
        {"12. Twelve", "<ol>\n<li>Twelve</li>\n</ol>\n"},
        {"Dr. Smith\n1.5 kg. of flour", "<p>Dr. Smith</p>\n<p>1.5 kg. of flour</p>\n"},
        {"-  two blanks", "<ul>\n<li> two blanks</li>\n</ul>\n"},
        {"<script>alert('x')</script> & \"q\"",
         "<p>&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt; &amp; &quot;q&quot;</p>\n"},
        {"a\r\n\r\n# b\r\n", "<p>a</p>\n<h1>b</h1>\n"},
        {"\u00a0wide\u3000", "<p>wide</p>\n"},
    };
    // The input is streamed as the failure message, because the loop goes on after a mismatch and
    // the expected body alone may not tell which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(body_of(c.markdown), c.body) << c.markdown;
    }
}

// One variable holds the tag of the open list, so at most one list is open at a time and a change
// of kind closes the old one first.
TEST(ReportHtml, Lists) {
    struct Case {
        std::string markdown;
        std::string body;
    };
    // An empty line ends a list, so "- a\n\n- b" gives two. Indentation is trimmed away before the
    // line is classified, so "  - b" starts a new list rather than a nested one, and the number of
    // "3. a" is dropped. Where the input ends inside a list, the closing tag comes from the call
    // after the converter's loop.
    const Case cases[] = {
        {"- a\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
        {"- a\n\n- b", "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>\n"},
        {"- a\n1. b\n2. c", "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n<li>c</li>\n</ol>\n"},
        {"3. a\n  - b\ntext", "<ol>\n<li>a</li>\n</ol>\n<ul>\n<li>b</li>\n</ul>\n<p>text</p>\n"},
        {"- a\n---", "<ul>\n<li>a</li>\n</ul>\n<hr>\n"},
        {"- a\n# h", "<ul>\n<li>a</li>\n</ul>\n<h1>h</h1>\n"},
        {"- a\n> q", "<ul>\n<li>a</li>\n</ul>\n<blockquote>q</blockquote>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body_of(c.markdown), c.body) << c.markdown;
    }
}

// A table needs its header and separator on adjacent lines. The converter looks one line ahead,
// and without a separator there the bar line becomes a paragraph.
TEST(ReportHtml, Tables) {
    struct Case {
        std::string markdown;
        std::string body;
    };
    // In "| x \| y |" the bar behind the backslash does not cut, so one cell remains and the
    // backslash is removed from it. The separator is tested without trimming, and a carriage
    // return is not among its permitted characters, so the CRLF case depends on the line splitter
    // having removed it.
    const Case cases[] = {
        {"| A | B |\n|:--|--:|\n| 1 | **2** |\n| x \\| y |\ntext",
         "<table>\n<thead><tr><th>A</th><th style=\"text-align: right\">B</th></tr></thead>\n<tbody>\n"
         "<tr><td>1</td><td style=\"text-align: right\"><strong>2</strong></td></tr>\n<tr><td>x | y</td></tr>\n"
         "</tbody>\n</table>\n<p>text</p>\n"},
        // Header and separator only: an empty body element.
        {"| A |\n|---|", "<table>\n<thead><tr><th>A</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n"},
        // An empty line ends the table; rows are neither padded nor cut.
        {"|A|B|\n| - | :-: |\n|1|\n\n|2|3|4|",
         "<table>\n<thead><tr><th>A</th><th style=\"text-align: center\">B</th></tr></thead>\n<tbody>\n"
         "<tr><td>1</td></tr>\n</tbody>\n</table>\n<p>|2|3|4|</p>\n"},
        // Each column as its separator cell says; cells beyond the separator's columns keep the
        // style sheet's left.
        {"| L | C | R | N |\n|:--|:-:|--:| --- |\n| 1 | 2 | 3 | 4 | 5 |\n| \\| |",
         "<table>\n<thead><tr><th>L</th><th style=\"text-align: center\">C</th>"
         "<th style=\"text-align: right\">R</th><th>N</th></tr></thead>\n<tbody>\n"
         "<tr><td>1</td><td style=\"text-align: center\">2</td><td style=\"text-align: right\">3</td><td>4</td>"
         "<td>5</td></tr>\n<tr><td>|</td></tr>\n</tbody>\n</table>\n"},
        {"| A | B | C |\n|--:|\n| 1 | 2 | 3 |",
         "<table>\n<thead><tr><th style=\"text-align: right\">A</th><th>B</th><th>C</th></tr></thead>\n"
         "<tbody>\n<tr><td style=\"text-align: right\">1</td><td>2</td><td>3</td></tr>\n</tbody>\n</table>\n"},
        // Not tables: a bar line last, before a line of other characters, or before one without a hyphen.
        {"| A |", "<p>| A |</p>\n"},
        {"| A |\n|--x|", "<p>| A |</p>\n<p>|--x|</p>\n"},
        {"| A |\n| : |\n- item", "<p>| A |</p>\n<p>| : |</p>\n<ul>\n<li>item</li>\n</ul>\n"},
        {"| A |\n# heading", "<p>| A |</p>\n<h1>heading</h1>\n"},
        // A table closes an open list; CRLF separators are separators.
        {"- a\r\n| H |\r\n|--|\r\n| <b> |\r\n",
         "<ul>\n<li>a</li>\n</ul>\n<table>\n<thead><tr><th>H</th></tr></thead>\n<tbody>\n"
         "<tr><td>&lt;b&gt;</td></tr>\n</tbody>\n</table>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body_of(c.markdown), c.body) << c.markdown;
    }
}

// These cases call the inline conversion directly, so no paragraph tags surround the results.
TEST(ReportHtml, InlineSpans) {
    struct Case {
        std::string text;
        std::string html;
    };
    // Double asterisks must be handled before single ones: in the reverse order "**bold**" would
    // become "*<em>bold</em>*". In "****" the second pair follows the first at once, so nothing is
    // wrapped and the text stays. Code spans do not shield their content from the later asterisk
    // pass.
    const Case cases[] = {
        {"**bold** and *em*", "<strong>bold</strong> and <em>em</em>"},
        {"a * b * c", "a <em> b </em> c"},
        {"lone ** pair", "lone ** pair"},
        {"****", "****"},
        {"`code *x*`", "<code>code <em>x</em></code>"},
        {"***w***", "<strong><em>w</strong></em>"},
        {"`unclosed", "`unclosed"},
        {"a & <b>", "a &amp; &lt;b&gt;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inline_(c.text), c.html) << c.text;
    }
    // The first two tildes enclose nothing, so "x~" is copied and the search resumes at the second
    // tilde, which then opens "[y]". The last tilde has no partner and stays as it is.
    EXPECT_EQ(wrap("x~~y~a~", "~", "[", "]"), "x~[y]a~");
}

// The key holds all five characters that get escaped but no bar, asterisk or backtick, so it stays
// in one piece in every construct.
TEST(ReportHtml, HostileTextIsEscapedInEveryConstruct) {
    const std::string key = "<b>x</b>&'\"";
    const std::string escaped = "&lt;b&gt;x&lt;/b&gt;&amp;&apos;&quot;";
    const std::string markdown = fmt::format(
        "# {0}\n\n> {0}\n\n- {0}\n1. {0}\n\n| {0} | <i> |\n|--|--|\n| {0} | **{0}** |\n\n{0} *{0}* `{0}`\n", key);
    // The key serves as the title too, since the title is escaped by a separate call outside the
    // body's conversion.
    const std::string page = to_html(markdown, key);
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<i>"), std::string::npos) << page;
    size_t count = 0;
    for (size_t at = page.find(escaped); at != std::string::npos; at = page.find(escaped, at + 1)) ++count;
    // The ten are one each in heading, quote, bullet item and numbered item, three in the table
    // (one header cell, two body cells) and three in the last paragraph. A construct added to the
    // input changes this count.
    EXPECT_EQ(count, 11u) << page;  // the title and ten places in the body
}

}  // namespace
}  // namespace quillbrook::export_::report
