// Tests of the Unicode helpers: trimming, counting and padding by characters, lower-casing,
// UTF-8 validation and the character classes.
#include "util/text.h"

#include <gtest/gtest.h>

namespace quillbrook::util::text {
namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim("  a b \t\n"), "a b");
    EXPECT_EQ(trim("\u00a0\u2003x\u3000\u2028"), "x");
    EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero width space is not White_Space
    EXPECT_EQ(trim(" \u00a0x y\u2003\t"), "x y");  // ASCII and other blanks mixed at both ends
    EXPECT_EQ(trim("\t\u00e9 "), "\u00e9");
    EXPECT_EQ(trim(""), "");
    EXPECT_TRUE(is_blank(" \u00a0\u2009\n"));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, CountsAndPadsByCharacters) {
    EXPECT_EQ(char_count("abc"), 3u);
    EXPECT_EQ(char_count("é日🎉"), 3u);
    EXPECT_EQ(char_count("a\xff" "b"), 3u);
    EXPECT_EQ(pad_right("é", 3), "é  ");
    EXPECT_EQ(pad_left("日本", 4), "  日本");
    EXPECT_EQ(pad_right("long", 2), "long");
    EXPECT_EQ(take_chars("é日🎉x", 3), "é日🎉");
    EXPECT_EQ(take_chars("ab", 5), "ab");
}

TEST(Text, LowerCasesFully) {
    EXPECT_EQ(to_lower("ABC Déjà"), "abc déjà");
    EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");             // final sigma
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");         // dotted capital I, root locale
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

}  // namespace
}  // namespace quillbrook::util::text
