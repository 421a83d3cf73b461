// Tests of the Unicode helpers: trimming, counting and padding by characters, lower-casing,
// UTF-8 validation and the character classes.
#include "util/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillbrook::util::text {
namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim("  a b \t\n"), "a b");
    EXPECT_EQ(trim("\u00a0\u2003x\u3000\u2028"), "x");
    EXPECT_EQ(trim("\u200bx"), "\u200bx");         // zero width space is not White_Space
    EXPECT_EQ(trim(" \u00a0x y\u2003\t"), "x y");  // ASCII and other blanks mixed at both ends
    EXPECT_EQ(trim("\t\u00e9 "), "\u00e9");
    EXPECT_EQ(trim(""), "");
    EXPECT_TRUE(is_blank(" \u00a0\u2009\n"));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, CountsAndPadsByCharacters) {
    EXPECT_EQ(char_count("abc"), 3u);
    EXPECT_EQ(char_count("é日🎉"), 3u);
    EXPECT_EQ(char_count("a\xff"
                         "b"),
              3u);
    EXPECT_EQ(char_count("plain words, then é and \xe6\x97"), 25u);  // a cut sequence is one character
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(pad_right("é", 3), "é  ");
    EXPECT_EQ(pad_left("日本", 4), "  日本");
    EXPECT_EQ(pad_right("long", 2), "long");
    EXPECT_EQ(take_chars("é日🎉x", 3), "é日🎉");
    EXPECT_EQ(take_chars("ab", 5), "ab");
}

TEST(Text, LowerCasesFully) {
    EXPECT_EQ(to_lower("ABC Déjà"), "abc déjà");
    EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");       // final sigma
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // dotted capital I, root locale
    EXPECT_EQ(to_lower("ẞ"), "ß");
    // Pure ASCII takes a byte-wise path: only A-Z change, the neighbours @ [ ` { stay.
    EXPECT_EQ(to_lower("MiXeD 123 @AZ[`az{"), "mixed 123 @az[`az{");
    EXPECT_EQ(to_lower(""), "");
}

TEST(Text, ValidatesUtf8) {
    EXPECT_TRUE(is_valid_utf8("plain é 🎉"));
    EXPECT_TRUE(is_valid_utf8(""));
    for (std::string_view bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
        // The same fault after, before and inside long ASCII runs, which are skipped in words.
        const std::string run = "abcdefghijklmnopq";
        EXPECT_FALSE(is_valid_utf8(run + std::string(bad))) << bad;
        EXPECT_FALSE(is_valid_utf8(std::string(bad) + run)) << bad;
        EXPECT_FALSE(is_valid_utf8(run.substr(0, 5) + std::string(bad) + run)) << bad;
    }
    EXPECT_TRUE(is_valid_utf8("abcdefgh\u00e9abcdefghijklmnop\U0001F389"));
    // Long ASCII runs are skipped several bytes at a time: a character of several bytes, or a fault,
    // must be seen at every position within such a step.
    for (size_t at = 0; at < 40; ++at) {
        std::string text(40, 'a');
        EXPECT_TRUE(is_valid_utf8(std::string(text).replace(at, 1, "\U0001F389"))) << at;
        EXPECT_FALSE(is_valid_utf8(std::string(text).replace(at, 1, "\x80"))) << at;
        EXPECT_FALSE(is_valid_utf8(std::string(text).replace(at, 1, "\xc3"))) << at;
    }
}

TEST(Text, CharacterClassesAndCodePoints) {
    EXPECT_TRUE(is_white_space(U'\u00a0'));
    EXPECT_FALSE(is_white_space(U'x'));
    EXPECT_TRUE(is_alphabetic(U'é'));
    EXPECT_TRUE(is_alphabetic(U'日'));
    EXPECT_FALSE(is_alphabetic(U'3'));
    EXPECT_TRUE(is_numeric(U'3'));
    EXPECT_TRUE(is_numeric(U'Ⅻ'));  // Nl
    EXPECT_TRUE(is_numeric(U'½'));  // No
    EXPECT_FALSE(is_numeric(U'a'));
    EXPECT_EQ(decode("a\xffé"), U"a\uFFFDé");
    EXPECT_EQ(encode(U"a🎉"), "a🎉");
}

TEST(Text, WalksCharactersWithTheirBytes) {
    struct Seen {
        char32_t code;
        size_t begin, end;
        bool valid;
        bool operator==(const Seen&) const = default;
    };
    auto walk = [](std::string_view text) {
        std::vector<Seen> out;
        for (const auto ch : chars(text)) {
            out.push_back({ch.code, ch.begin, ch.end, ch.valid});
        }
        return out;
    };
    EXPECT_EQ(walk(""), std::vector<Seen>{});
    EXPECT_EQ(walk("aé🎉"), (std::vector<Seen>{{U'a', 0, 1, true}, {U'é', 1, 3, true}, {U'🎉', 3, 7, true}}));
    // Malformed sequences are one U+FFFD each and the walk goes on: a stray continuation byte, a
    // truncated sequence before ASCII, an encoded surrogate, and a cut end.
    EXPECT_EQ(walk("\x80z\xe6\x97x\xed\xa0\x80\xf0\x9f"), (std::vector<Seen>{{U'\uFFFD', 0, 1, false},
                                                                             {U'z', 1, 2, true},
                                                                             {U'\uFFFD', 2, 4, false},
                                                                             {U'x', 4, 5, true},
                                                                             {U'\uFFFD', 5, 6, false},
                                                                             {U'\uFFFD', 6, 7, false},
                                                                             {U'\uFFFD', 7, 8, false},
                                                                             {U'\uFFFD', 8, 10, false}}));
}

TEST(Text, CutsByCharacters) {
    struct Case {
        std::string_view text;
        size_t max;
        std::string_view cut;
    };
    const Case cases[] = {
        {"abc", 3, "abc"}, {"abcd", 3, "ab…"}, {"日本語テキスト", 4, "日本語…"}, {"ab", 2, "ab"}, {"abc", 0, ""},
        {"abc", 1, "…"},   {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cut(c.text, c.max), c.cut) << c.text << " " << c.max;
    }
}

TEST(Text, ComparesIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(equal_ignoring_ascii_case("Student ID", "student id"));
    EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equal_ignoring_ascii_case("a", "ab"));
    EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));                          // 'Z' + 1 is no letter
    EXPECT_FALSE(equal_ignoring_ascii_case("\u00c9t\u00e9", "\u00e9t\u00e9"));  // other letters keep their case
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('@'), '@');
}

TEST(Text, AsciiClasses) {
    EXPECT_TRUE(is_ascii("plain text\t~\x7f"));
    EXPECT_TRUE(is_ascii(""));
    EXPECT_FALSE(is_ascii("caf\u00e9"));
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r'}) {
        EXPECT_TRUE(is_ascii_white_space(c)) << static_cast<uint32_t>(c);
    }
    for (char32_t c : {U'\b', U'\x0e', U'x', U'\u00a0', U'\u2003'}) {
        EXPECT_FALSE(is_ascii_white_space(c)) << static_cast<uint32_t>(c);
    }
    // C1 controls are C2 80 to C2 9F; C2 A0 is the no-break space, and a lone C2 at the end is none.
    const std::string text = "a\u0085b\u009f\u00a0\xc2";
    EXPECT_FALSE(is_c1_control_at(text, 0));
    EXPECT_TRUE(is_c1_control_at(text, 1));
    EXPECT_TRUE(is_c1_control_at(text, 4));
    EXPECT_FALSE(is_c1_control_at(text, 6));
    EXPECT_FALSE(is_c1_control_at(text, 8));
}

TEST(Text, SplitsLinesWithOrWithoutCarriageReturns) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(split_lines(""), Lines{});
    EXPECT_EQ(split_lines("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(split_lines("a\r\nb\r\n"), (Lines{"a", "b"}));  // no empty line after the last line feed
    EXPECT_EQ(split_lines("\n\n"), (Lines{"", ""}));
    EXPECT_EQ(split_lines("a\r\rb\r"), (Lines{"a\r\rb\r"}));  // a carriage return alone ends no line
    EXPECT_EQ(split_lines("a\r\r\n"), (Lines{"a\r"}));
}

TEST(Text, ReplacesEveryOccurrenceOnce) {
    const struct {
        std::string text;
        std::string_view from, to, expected;
    } cases[] = {
        {"a&amp;b&amp;", "&amp;", "&", "a&b&"},
        {"&amp;amp;", "&amp;", "&", "&amp;"},  // what a replacement forms is not replaced again
        {"aaa", "aa", "b", "ba"},              // left to right, without overlaps
        {"none here", "&", "and", "none here"},
        {"", "x", "y", ""},
    };
    for (auto c : cases) {
        replace_all(c.text, c.from, c.to);
        EXPECT_EQ(c.text, c.expected) << c.from;
    }
}

TEST(Text, TableRowsPadCutAndJoinCells) {
    const Table table{
        .indent = "> ",
        .columns = {
            {.width = 3, .align = Align::Right}, {.width = 5, .cut = true, .gap = "  "}, {.width = 4}, {.gap = " | "}}};
    EXPECT_EQ(table.row({"7", "né", "ab", "rest"}), ">   7  né    ab   | rest\n");
    // A cut column cuts with "…"; the others push the row along; padding counts characters.
    EXPECT_EQ(table.row({"1234", "abcdefg", "日本語テキ", ""}), "> 1234  abcd… 日本語テキ | \n");
    // Fewer cells end the row early; extra cells are ignored.
    EXPECT_EQ(table.row({"#"}), ">   #\n");
    EXPECT_EQ(table.row({}), "> \n");
    EXPECT_EQ(table.row({"1", "2", "3", "4", "5"}), ">   1  2     3    | 4\n");
}

}  // namespace
}  // namespace quillbrook::util::text
