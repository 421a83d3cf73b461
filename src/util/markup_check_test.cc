// Tests of what the markup prints literally or joins: each kind found where an author meant it,
// and left alone where the text is ordinary prose, an escape or a code span.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/markup.h"

namespace quillbrook::util::markup {
namespace {

// Compares the whole vector that literal_markup returns for each row, so a row pins the wording,
// the number and the order of the messages: fence, math, call, then joined line. An empty list
// asserts that nothing is reported. At most one find of each kind is kept, so "$a$ and $b$"
// expects "$a$" alone.
TEST(MarkupCheck, NamesWhatPrintsAsWrittenOrJoined) {
    struct Case {
        std::string_view text;
        // Owned strings, because the joined-line rows are concatenated at run time and a view of
        // such a temporary would dangle.
        std::vector<std::string> expected;
    };
    // The quote holds the trimmed line, so the row with three leading spaces expects the same
    // message.
    const std::string fence =
        "the fence \"```python\" is no code block: its lines print joined, the backquotes as written";
    const std::string joined = "prints joined to the line before it (a blank line between them starts a paragraph)";
    // The long formula is cut to 24 characters, 23 of its own and the ellipsis. In "$3$4" the
    // second "$" cannot close because a digit follows; in "$5 and $10" a blank also stands before
    // it. "C." is no numeral, as only I, V and X count.
    const Case cases[] = {
        {"Run this:\n\n```python\nprint(1)\n```", {fence}},
        {"   ```python\nx", {fence}},
        {"Solve $x^2 = 4$ for x.", {"\"$x^2 = 4$\" prints as written, not as math"}},
        {"Let $a$ and $b$ be", {"\"$a$\" prints as written, not as math"}},
        {"A long $\\alpha + \\beta + \\gamma + \\delta$ here",
         {"\"$\\alpha + \\beta + \\gamm…\" prints as written, not as math"}},
        {"Is #text(red)[this] right?", {"\"#text(\" prints as written, not as a Typst call"}},
        {"#box(x) and #set text", {"\"#box(\" prints as written, not as a Typst call"}},
        {"#set page(a4)", {"\"#set\" prints as written, not as a Typst call"}},
        {"Which are true?\nI. water boils\nII. ice melts", {"the line \"I. water boils\" " + joined}},
        {"Which are true?\n  iv. the last", {"the line \"iv. the last\" " + joined}},
        {"Consider:\n- one\n- two", {"the line \"- one\" " + joined}},
        {"Consider:\n* one", {"the line \"* one\" " + joined}},
        {"Steps:\n12. twelve", {"the line \"12. twelve\" " + joined}},
        {"A poem\n  indented line", {"the line \"indented line\" " + joined}},
        {"Line\r\nII. after a CRLF", {"the line \"II. after a CRLF\" " + joined}},
        {"$x$ and #text( and\n- one\n\n```",
         {"the fence \"```\" is no code block: its lines print joined, the backquotes as written",
          "\"$x$\" prints as written, not as math", "\"#text(\" prints as written, not as a Typst call",
          "the line \"- one\" " + joined}},
        // what prints as meant, or as the author asked
        {"It costs $5 and $10.", {}},
        {"Between $ 5 and 6 $ or 5$", {}},
        {"From $3$4 on", {}},
        {"Pay \\$x\\$ and `$x$` and `#text(` here", {}},
        {"   Leading spaces of one line", {}},
        {"\n  starts after a line break", {}},
        {"First paragraph\n\n- a list of its own\n\nII. also apart", {}},
        {"Ends here\n  \n", {}},
        {"Joined\nprose line\n-5 degrees\n*emphasis* here\nC. elegans\n1.5 mol\nI.e. this", {}},
        {"Inline ``` and # text( and #settings", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // A failed row prints its text and the loop goes on to the rest.
        EXPECT_EQ(literal_markup(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace quillbrook::util::markup
