// Tests of the item queries: the fingerprint against fixed vectors and the properties that make it
// a content identity, the display title, the option look-up and the keyed options.
#include "model/item.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillbrook::model::item {
namespace {

Choice choice(std::string id, std::string text, bool correct = false) {
    Choice c;
    c.id = std::move(id);
    c.text = std::move(text);
    c.correct = correct;
    return c;
}

// The property tests edit this item by position: option 0 is the unkeyed A, option 1 the keyed B,
// option 2 the unkeyed C. Reordering the options or moving the key changes what those edits
// exercise.
Item base_item() {
    Item it;
    it.id = "q1";
    it.stem = "Which enzyme commits glucose to glycolysis?";
    it.options = {choice("A", "Hexokinase"), choice("B", "Phosphofructokinase-1", true),
                  choice("C", "Pyruvate kinase")};
    return it;
}

TEST(ItemFingerprint, PublishedVectors) {
    Item abc;
    abc.stem = "abc";
    EXPECT_EQ(abc.fingerprint(), "fc17c483ee0763bc");

    Item which;
    // Each step of the fingerprint has to act for this vector to match: the stem loses its blanks,
    // option A moves ahead of B, and the text of A is trimmed, giving the parts Which?, A|1|yes,
    // B|0|no and stimulus:s1.
    which.stem = "  Which?  ";
    which.options = {choice("B", "no"), choice("A", " yes ", true)};
    which.stimulus = "s1";
    EXPECT_EQ(which.fingerprint(), "9b86d2c9db8c6b51");
    EXPECT_EQ(fnv1a_parts({"Which?", "A|1|yes", "B|0|no", "stimulus:s1"}), "9b86d2c9db8c6b51");
}

TEST(ItemFingerprint, EmptyPartsStillContributeTheirSeparator) {
    EXPECT_EQ(fnv1a_parts({}), "cbf29ce484222325");  // the offset basis, untouched
    EXPECT_NE(fnv1a_parts({""}), fnv1a_parts({}));
    Item empty_stimulus;
    Item no_stimulus;
    // What counts is that the optional holds a value: this item then contributes a stimulus part,
    // and the one left unset contributes none.
    empty_stimulus.stimulus = "";
    EXPECT_NE(empty_stimulus.fingerprint(), no_stimulus.fingerprint());
}

TEST(ItemFingerprint, IgnoresWhatAStudentDoesNotSee) {
    const std::string before = base_item().fingerprint();
    // The option-order edit swaps A and C, which sorting by id undoes. The last edit ends the text
    // with U+00A0, so the trim has to recognise the no-break space as well as ASCII blanks.
    std::vector<std::pair<const char*, std::function<void(Item&)>>> edits = {
        {"title", [](Item& it) { it.title = "Commitment step"; }},
        {"option order", [](Item& it) { std::swap(it.options[0], it.options[2]); }},
        {"explanation", [](Item& it) { it.options[0].explanation = "Reversible step"; }},
        {"credit", [](Item& it) { it.options[0].credit = 0.5; }},
        {"version", [](Item& it) { it.version = 7; }},
        {"status", [](Item& it) { it.status = taxonomy::Status::Approved; }},
        {"objectives", [](Item& it) { it.learning_objectives = {"LO1"}; }},
        {"assets",
         [](Item& it) {
             it.assets = {Asset{"img.png", {}, {}}};
         }},
        {"blanks around stem", [](Item& it) { it.stem = "\n  " + it.stem + "\n"; }},
        {"blanks around option text", [](Item& it) { it.options[1].text = " Phosphofructokinase-1\u00A0"; }},
    };
    for (auto& [what, edit] : edits) {
        // A fresh item for each edit keeps the changes from piling up, so a failure points at one
        // edit.
        Item it = base_item();
        edit(it);
        EXPECT_EQ(it.fingerprint(), before) << what;
    }
}

TEST(ItemFingerprint, ChangesWithWhatAStudentSeesOrHowItIsScored) {
    const std::string before = base_item().fingerprint();
    // Trimming works on the ends only: a doubled space inside the stem changes the hash, although
    // short_title would collapse it. The key edit turns the part A|0|Hexokinase into
    // A|1|Hexokinase.
    std::vector<std::pair<const char*, std::function<void(Item&)>>> edits = {
        {"stem",
         [](Item& it) {
             it.stem += " ";
             it.stem += "(one)";
         }},
        {"inner spacing of stem", [](Item& it) { it.stem = "Which  enzyme commits glucose to glycolysis?"; }},
        {"option text", [](Item& it) { it.options[2].text = "Pyruvate carboxylase"; }},
        {"key flag", [](Item& it) { it.options[0].correct = true; }},
        {"option id", [](Item& it) { it.options[2].id = "D"; }},
        {"stimulus added", [](Item& it) { it.stimulus = "s1"; }},
    };
    for (auto& [what, edit] : edits) {
        Item it = base_item();
        edit(it);
        EXPECT_NE(it.fingerprint(), before) << what;
    }
    Item s1 = base_item();
    Item s2 = base_item();
    s1.stimulus = "s1";
    s2.stimulus = "s2";
    EXPECT_NE(s1.fingerprint(), s2.fingerprint());
}

TEST(ItemFingerprint, OrdersOptionsByIdBytesStably) {
    Item it;
    it.stem = "x";
    // By bytes `B` (0x42) sorts before `a` (0x61); an order that ignored case would put `a` first.
    it.options = {choice("a", "small"), choice("B", "capital")};
    EXPECT_EQ(it.fingerprint(), fnv1a_parts({"x", "B|0|capital", "a|0|small"}));
    // Equal ids keep file order.
    it.options = {choice("A", "second"), choice("A", "first")};
    // The text must not break the tie, since `first` would then come before `second`.
    EXPECT_EQ(it.fingerprint(), fnv1a_parts({"x", "A|0|second", "A|0|first"}));
    // The item's own list is left alone.
    EXPECT_EQ(it.options[0].text, "second");
}

TEST(ItemDisplayTitle, TitleOrCollapsedStem) {
    struct Case {
        std::optional<std::string> title;
        std::string stem;
        std::string expected;
    };
    const std::string sixty(60, 'x');
    // Characters, not bytes, are counted: 61 two-byte letters take 122 bytes, and the result keeps
    // 57 of them, 114 bytes, before the dots. A cut at byte 57 would split the 29th letter.
    std::string two_byte;
    for (int i = 0; i < 61; ++i) {
        two_byte += "\u00E9";
    }
    std::string two_byte_cut;
    for (int i = 0; i < 57; ++i) {
        two_byte_cut += "\u00E9";
    }
    const std::string eighty(80, 't');
    // A title is only trimmed, so one of 80 characters stays whole, while a blank one gives way to
    // the stem. Sixty characters are the longest stem kept uncut; 61 become 57 plus three dots,
    // again 60.
    std::vector<Case> cases = {
        {"  Short title ", "stem", "Short title"},
        {eighty, "stem", eighty},
        {" \t ", "  The   stem\nwith\u2003breaks  ", "The stem with breaks"},
        {std::nullopt, sixty, sixty},
        {std::nullopt, sixty + "y", std::string(57, 'x') + "..."},
        {std::nullopt, two_byte, two_byte_cut + "..."},
        {std::nullopt, " \n ", ""},
        {std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        Item it;
        it.title = c.title;
        it.stem = c.stem;
        EXPECT_EQ(it.display_title(), c.expected) << c.stem;
    }
}

TEST(ItemQueries, OptionLookupIgnoresAsciiCaseOnly) {
    Item it;
    it.options = {choice("B", "first"), choice("b", "second"), choice("\u00C9", "accented")};
    ASSERT_NE(it.option("b"), nullptr);
    EXPECT_EQ(it.option("b")->text, "first");
    EXPECT_EQ(it.option("B "), nullptr);
    // In UTF-8 these letters are C3 89 and C3 A9, which differ by the same bit as ASCII upper and
    // lower case, so folding that bit in every byte would match them.
    EXPECT_EQ(it.option("\u00E9"), nullptr);  // non-ASCII letters are compared as they are
    EXPECT_EQ(it.option("\u00C9")->text, "accented");
    EXPECT_EQ(it.option("C"), nullptr);
}

TEST(ItemQueries, KeyedIdsAndIndices) {
    Item it;
    // The unkeyed B leaves a gap, so the indices must be positions in the full option list, not
    // among the keyed ones.
    it.options = {choice("A", "a", true), choice("B", "b"), choice("C", "c", true)};
    EXPECT_EQ(it.keyed_ids(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(it.keyed_indices(), (std::vector<size_t>{0, 2}));
    it.options[0].correct = it.options[2].correct = false;
    EXPECT_TRUE(it.keyed_ids().empty());
    EXPECT_TRUE(it.keyed_indices().empty());
}

}  // namespace
}  // namespace quillbrook::model::item
