/*
 * Checks the escaped form of control characters against a table of texts, including bytes that
 * only resemble C1 controls. Each row also ties has_controls to visible: it must be true exactly
 * when the shown text differs.
 */
#include "util/terminal.h"

#include <gtest/gtest.h>

namespace quillbrook::util::terminal {
namespace {

TEST(TerminalVisible, EscapesControlsAndKeepsEverythingElse) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    // The nul row gives its length, since a plain literal would end at the nul. The split literal
    // keeps "31" out of the \x9b escape.
    const Case cases[] = {
        {"plain text, tab\tand\nline feed", "plain text, tab\tand\nline feed"},
        {"\x1b]0;owned\x07", "\\u{1b}]0;owned\\u{7}"},
        {"\x1b[2J\x1b[8mhidden", "\\u{1b}[2J\\u{1b}[8mhidden"},
        {std::string_view("nul\0cr\r", 7), "nul\\u{0}cr\\u{d}"},
        {"del\x7f", "del\\u{7f}"},
        {"c1 csi \xc2\x9b"
         "31m and nel \xc2\x85",
         "c1 csi \\u{9b}31m and nel \\u{85}"},
        {"not c1: \xc2\xa0 \xc3\xa9 \xe2\x80\xa6", "not c1: \xc2\xa0 \xc3\xa9 \xe2\x80\xa6"},
        {"invalid \xff\x9b kept, lone lead at end \xc2", "invalid \xff\x9b kept, lone lead at end \xc2"},
        {"already \\u{1b} escaped", "already \\u{1b} escaped"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(visible(text), shown);
        EXPECT_EQ(has_controls(text), text != shown);
        // The escapes contain no control characters, so a second pass changes nothing.
        EXPECT_EQ(visible(visible(text)), visible(text));
    }
}

}  // namespace
}  // namespace quillbrook::util::terminal
