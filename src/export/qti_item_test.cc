// Canvas QTI items: answer identifiers (stable across forms, unique within an item), question types,
// option order, scoring conditions, feedback selection and switching feedback off.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "authoring/select.h"
#include "export/qti.h"

namespace quillbrook::export_::qti {
namespace {

using model::assessment::Form;
using model::item::Choice;
using model::item::Item;
using model::taxonomy::Format;

Choice option(std::string id, std::string text, bool correct) {
    Choice c;
    c.id = std::move(id);
    c.text = std::move(text);
    c.correct = correct;
    return c;
}

Item item_of(Format format, std::vector<Choice> options) {
    Item item;
    item.id = "q";
    item.format = format;
    item.stem = "Which one?";
    item.options = std::move(options);
    return item;
}

Options unshuffled() {
    return Options{.form = Form{.id = "A", .seed = 0, .shuffle_items = false, .shuffle_options = false}};
}

// A shuffling form whose option order for `item` (n options) is exactly `wanted`.
Options shuffled_to(std::string_view item, const std::vector<size_t>& wanted) {
    for (uint64_t seed = 0; seed < 100000; ++seed) {
        Form form{.id = "B", .seed = seed, .shuffle_items = false, .shuffle_options = true};
        if (authoring::select::option_order(form, item, wanted.size()) == wanted) {
            return Options{.form = form};
        }
    }
    ADD_FAILURE() << "no seed gives the wanted order";
    return unshuffled();
}

const Node& child(const Node& node, std::string_view name, size_t nth = 0) {
    for (const Node& c : node.children) {
        if (c.name == name && nth-- == 0) {
            return c;
        }
    }
    static const Node missing{"missing"};
    ADD_FAILURE() << "no " << name << " under " << node.name;
    return missing;
}

// The metadata entry of `label` in an item.
std::string metadata(const Node& item, std::string_view label) {
    for (const Node& field : child(child(item, "itemmetadata"), "qtimetadata").children) {
        if (field.children.at(0).text == label) {
            return field.children.at(1).text.value_or("");
        }
    }
    return "(missing)";
}

// The scoring condition's tested answers: "id" for a varequal, "!id" for a negated one, "&" first
// when they sit under an "and".
std::vector<std::string> scored(const Node& item) {
    const Node& processing = child(item, "resprocessing");
    const Node& scoring = processing.children.back();
    EXPECT_EQ(scoring.attrs, (decltype(scoring.attrs){{"continue", "No"}}));
    const Node& test = scoring.children.at(0).children.at(0);
    std::vector<std::string> out;
    if (test.name == "and") {
        out.push_back("&");
        for (const Node& c : test.children) {
            out.push_back(c.name == "not" ? "!" + c.children.at(0).text.value() : c.text.value());
        }
    } else {
        out.push_back(test.text.value());
    }
    return out;
}

TEST(QtiItem, AnswerIdentifierRule) {
    EXPECT_EQ(answer_id("a", "b", "c"), "4858");
    for (const char* assessment : {"", "x", "midterm"}) {
        int n = std::stoi(answer_id(assessment, "bank::q", "A"));
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 9999);
    }
}

// In record q235 the options A and B of bank::q hash to the same number: B, later in bank order,
// takes the number of "q235/bank::q/B#1", on every form and whatever the presented order.
TEST(QtiItem, CollidingAnswerIdentifiersAreMadeUnique) {
    Item item = item_of(Format::SingleBestAnswer, {option("A", "a", false), option("B", "b", true),
                                                   option("C", "c", false), option("D", "d", false)});
    EXPECT_EQ(answer_id("q235", "bank::q", "A"), answer_id("q235", "bank::q", "B"));
    const std::vector<std::string> ids = answer_ids("q235", "bank::q", item);
    EXPECT_EQ(ids, (std::vector<std::string>{"9904", "4021", "6493", "8832"}));

    Node shuffled = build_item("q235", "bank::q", item, 1.0, shuffled_to("bank::q", {1, 3, 0, 2}));
    EXPECT_EQ(metadata(shuffled, "original_answer_ids"), "4021,8832,9904,6493");
    EXPECT_EQ(scored(shuffled), std::vector<std::string>{"4021"});
}

TEST(QtiItem, QuestionTypeCardinalityAndPoints) {
    struct Case {
        Format format;
        double points;
        const char* type;
        const char* cardinality;
        const char* points_text;
    };
    const Case cases[] = {
        {Format::SingleBestAnswer, 1.0, "multiple_choice_question", "Single", "1.00"},
        {Format::MultipleResponse, 2.5, "multiple_answers_question", "Multiple", "2.50"},
        {Format::TrueFalse, 0.125, "true_false_question", "Single", "0.125"},
    };
    for (const Case& c : cases) {
        Item item = item_of(c.format, {option("A", "True", true), option("B", "False", false)});
        Node node = build_item("mid", "bank::q", item, c.points, unshuffled());
        EXPECT_EQ(metadata(node, "question_type"), c.type);
        EXPECT_EQ(metadata(node, "points_possible"), c.points_text);
        EXPECT_EQ(metadata(node, "assessment_question_identifierref"), qti_id("bank::q"));
        EXPECT_EQ(node.attrs.at(0).second, qti_id("mid/bank::q"));
        const Node& lid = child(child(node, "presentation"), "response_lid");
        EXPECT_EQ(lid.attrs, (decltype(lid.attrs){{"ident", "response1"}, {"rcardinality", c.cardinality}}));
    }
}

// Options A (keyed), B, C (keyed) presented as C, A, B: the multiple-response condition asks for
// C and A and not B; a single-best-answer item with two keyed options scores only the first shown.
TEST(QtiItem, ScoringConditions) {
    const std::vector<Choice> options = {option("A", "a", true), option("B", "b", false), option("C", "c", true)};
    const Options settings = shuffled_to("bank::q", {2, 0, 1});
    const std::string a = answer_id("mid", "bank::q", "A");
    const std::string b = answer_id("mid", "bank::q", "B");
    const std::string c = answer_id("mid", "bank::q", "C");

    Node multiple = build_item("mid", "bank::q", item_of(Format::MultipleResponse, options), 1.0, settings);
    EXPECT_EQ(scored(multiple), (std::vector<std::string>{"&", c, a, "!" + b}));
    EXPECT_EQ(metadata(multiple, "original_answer_ids"), c + "," + a + "," + b);
    const Node& choices = child(child(child(multiple, "presentation"), "response_lid"), "render_choice");
    ASSERT_EQ(choices.children.size(), 3u);
    EXPECT_EQ(choices.children[0].attrs.at(0).second, c);
    EXPECT_EQ(
        choices.children[0].render(),
        "<response_label ident=\"" + c +
            "\">\n  <material>\n"
            "    <mattext texttype=\"text/html\">&lt;p&gt;c&lt;/p&gt;</mattext>\n  </material>\n</response_label>\n");

    Node all_keyed = build_item("mid", "bank::q",
                                item_of(Format::MultipleResponse, {option("A", "a", true), option("B", "b", true)}),
                                1.0, unshuffled());
    EXPECT_EQ(scored(all_keyed), (std::vector<std::string>{"&", a, b}));

    Node single = build_item("mid", "bank::q", item_of(Format::SingleBestAnswer, options), 1.0, settings);
    EXPECT_EQ(scored(single), std::vector<std::string>{c});
    Node true_false = build_item("mid", "bank::q", item_of(Format::TrueFalse, options), 1.0, unshuffled());
    EXPECT_EQ(scored(true_false), std::vector<std::string>{a});
}

// The package scores full credit for the keyed answer and nothing else: every other credit is named
// by the letter its option has on the form. Options A (keyed), B, C (keyed), D presented as
// D, C, B, A print as A = D, B = C, C = B, D = A.
TEST(QtiItem, CreditsThePackageCannotCarry) {
    auto with_credit = [](Choice choice, double credit) {
        choice.credit = credit;
        return choice;
    };
    const std::vector<Choice> options = {
        with_credit(option("A", "a", true), 1.0), with_credit(option("B", "b", false), 0.5),
        with_credit(option("C", "c", true), 1.0), with_credit(option("D", "d", false), 0.0)};
    model::assessment::Placement placement;
    placement.number = 7;
    placement.item = "bank::q";
    const Options settings = shuffled_to("bank::q", {3, 2, 1, 0});
    const std::string single_tail = "; Canvas gives full credit for the keyed answer only";
    const std::string multiple_tail = "; Canvas gives full credit for the exact keyed set only";

    // Single answer: only the first keyed option shown (bank C, printed B) is scored, so bank A's
    // credit is lost as well as bank B's partial credit; D's credit of 0 is what Canvas gives.
    EXPECT_EQ(lost_credits(placement, item_of(Format::SingleBestAnswer, options), settings),
              (std::vector<std::string>{"question 7, option C: the QTI package cannot carry credit 0.5" + single_tail,
                                        "question 7, option D: the QTI package cannot carry credit 1" + single_tail}));
    // Multiple response: every keyed option belongs to the scored set.
    EXPECT_EQ(
        lost_credits(placement, item_of(Format::MultipleResponse, options), settings),
        (std::vector<std::string>{"question 7, option C: the QTI package cannot carry credit 0.5" + multiple_tail}));

    // Overrides are keyed by the bank's option ids; one that agrees with the package is carried, one
    // naming no option is named as written.
    std::vector<Choice> plain = options;
    for (Choice& choice : plain) {
        choice.credit.reset();
    }
    placement.credit_overrides = {{"A", 0.25}, {"C", 1.0}, {"D", 0.0}, {"Z", 0.5}};
    EXPECT_EQ(lost_credits(placement, item_of(Format::MultipleResponse, plain), settings),
              (std::vector<std::string>{
                  "question 7, option D: the QTI package cannot carry credit override 0.25" + multiple_tail,
                  "question 7, option `Z`: the QTI package cannot carry credit override 0.5" + multiple_tail}));
    placement.credit_overrides.clear();
    EXPECT_TRUE(lost_credits(placement, item_of(Format::SingleBestAnswer, plain), settings).empty());
}

// Feedback comes from feedback_student, else misconception, else explanation; presence counts, so an
// empty feedback_student gives an empty block. Switching feedback off removes exactly the feedback
// conditions and blocks.
TEST(QtiItem, FeedbackSelectionAndSwitch) {
    Choice explained = option("A", "a", true);
    explained.explanation = "because";
    Choice student = option("B", "b", false);
    student.feedback_student = "look again";
    student.explanation = "hidden";
    Choice misconceived = option("C", "c", false);
    misconceived.misconception = "a **common** slip";
    misconceived.explanation = "hidden";
    Choice empty = option("D", "d", false);
    empty.feedback_student = "";
    Choice silent = option("E", "e", false);
    Item item = item_of(Format::SingleBestAnswer, {explained, student, misconceived, empty, silent});

    Node on = build_item("mid", "bank::q", item, 1.0, unshuffled());
    const std::vector<std::string> ids = answer_ids("mid", "bank::q", item);
    ASSERT_EQ(on.children.size(), 3u + 4u);
    const Node& processing = child(on, "resprocessing");
    ASSERT_EQ(processing.children.size(), 2u + 4u);
    const char* expected[] = {"<div><p>because</p></div>", "<div><p>look again</p></div>",
                              "<div><p>a <strong>common</strong> slip</p></div>", "<div></div>"};
    for (size_t k = 0; k < 4; ++k) {
        const Node& condition = processing.children[1 + k];
        EXPECT_EQ(condition.render(),
                  "<respcondition continue=\"Yes\">\n  <conditionvar>\n"
                  "    <varequal respident=\"response1\">" +
                      ids[k] +
                      "</varequal>\n  </conditionvar>\n"
                      "  <displayfeedback feedbacktype=\"Response\" linkrefid=\"" +
                      ids[k] +
                      "_fb\"/>\n"
                      "</respcondition>\n");
        const Node& block = on.children[3 + k];
        EXPECT_EQ(block.attrs.at(0).second, ids[k] + "_fb");
        EXPECT_EQ(child(child(block, "flow_mat"), "material").children.at(0).text, expected[k]);
    }

    Options quiet = unshuffled();
    quiet.feedback = false;
    Node off = build_item("mid", "bank::q", item, 1.0, quiet);
    ASSERT_EQ(off.children.size(), 3u);
    ASSERT_EQ(child(off, "resprocessing").children.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(off.children[k].render(), on.children[k].render());
    }
    EXPECT_EQ(off.children[2].children[0].render(), processing.children.front().render());
    EXPECT_EQ(off.children[2].children[1].render(), processing.children.back().render());
}

// Canvas shows an item's title as written, so an item without one is named by its stem as a
// reader sees it: no markup marks, tags or entities, cut as the review's title is.
TEST(QtiItem, TitleIsTheStemAsPlainText) {
    struct Case {
        std::optional<std::string> title;
        std::string stem;
        std::string expected;
    };
    const std::string long_stem = "Which **one** of these " + std::string(40, 'x') + " is #sym.gt.eq the rest?";
    const Case cases[] = {
        {std::nullopt, "Is x #sym.gt.eq 3 in H#sub[2]O or x#sup[2]?", "Is x \u2265 3 in H2O or x2?"},
        {std::nullopt, "Which is **NOT** `a < b` and _not_ \\*this\\*?", "Which is NOT a < b and not *this*?"},
        {std::nullopt, "First  line\nsecond\n\nNext #sym.arrow.r.double & done",
         "First line second Next #sym.arrow.r.double & done"},
        {"  ", "Blank title uses the **stem**", "Blank title uses the stem"},
        {" Kept *as* written ", "Stem", "Kept *as* written"},
        // 61 characters: 57 of them and "...", never a piece of a character
        {
            std::nullopt,
            std::string(56, 'a') + "#sym.alpha#sym.beta#sym.gamma#sym.delta#sym.pi",
            std::string(56, 'a') + "\u03b1...",
        },
        {std::nullopt, long_stem, "Which one of these " + std::string(38, 'x') + "..."},
    };
    for (const Case& c : cases) {
        Item item = item_of(Format::SingleBestAnswer, {option("A", "yes", true), option("B", "no", false)});
        item.title = c.title;
        item.stem = c.stem;
        const Node node = build_item("mid", "bank::q", item, 1.0, unshuffled());
        ASSERT_EQ(node.attrs.at(1).first, "title");
        EXPECT_EQ(node.attrs.at(1).second, c.expected) << c.stem;
    }
}

// One whole item, rendered: attribute order, nesting, the stem in a div, the options without one,
// markup turned into HTML and then escaped once more as element text.
TEST(QtiItem, RendersTheWholeItem) {
    Item item =
        item_of(Format::SingleBestAnswer, {option("A", "H#sub[2]O", true), option("B", "**salt** & <b>", false)});
    item.title = "  Water ";
    item.options[1].explanation = "Not water.";
    const std::string a = answer_id("mid", "bank::q", "A");
    const std::string b = answer_id("mid", "bank::q", "B");
    EXPECT_EQ(
        build_item("mid", "bank::q", item, 2.0, unshuffled()).render(1),
        "  <item ident=\"" + qti_id("mid/bank::q") +
            "\" title=\"Water\">\n"
            "    <itemmetadata>\n"
            "      <qtimetadata>\n"
            "        <qtimetadatafield>\n"
            "          <fieldlabel>question_type</fieldlabel>\n"
            "          <fieldentry>multiple_choice_question</fieldentry>\n"
            "        </qtimetadatafield>\n"
            "        <qtimetadatafield>\n"
            "          <fieldlabel>points_possible</fieldlabel>\n"
            "          <fieldentry>2.00</fieldentry>\n"
            "        </qtimetadatafield>\n"
            "        <qtimetadatafield>\n"
            "          <fieldlabel>original_answer_ids</fieldlabel>\n"
            "          <fieldentry>" +
            a + "," + b +
            "</fieldentry>\n"
            "        </qtimetadatafield>\n"
            "        <qtimetadatafield>\n"
            "          <fieldlabel>assessment_question_identifierref</fieldlabel>\n"
            "          <fieldentry>" +
            qti_id("bank::q") +
            "</fieldentry>\n"
            "        </qtimetadatafield>\n"
            "      </qtimetadata>\n"
            "    </itemmetadata>\n"
            "    <presentation>\n"
            "      <material>\n"
            "        <mattext texttype=\"text/html\">&lt;div&gt;&lt;p&gt;Which one?&lt;/p&gt;&lt;/div&gt;</mattext>\n"
            "      </material>\n"
            "      <response_lid ident=\"response1\" rcardinality=\"Single\">\n"
            "        <render_choice>\n"
            "          <response_label ident=\"" +
            a +
            "\">\n"
            "            <material>\n"
            "              <mattext texttype=\"text/html\">&lt;p&gt;H&lt;sub&gt;2&lt;/sub&gt;O&lt;/p&gt;</mattext>\n"
            "            </material>\n"
            "          </response_label>\n"
            "          <response_label ident=\"" +
            b +
            "\">\n"
            "            <material>\n"
            "              <mattext texttype=\"text/html\">&lt;p&gt;&lt;strong&gt;salt&lt;/strong&gt; &amp;amp; "
            "&amp;lt;b&amp;gt;&lt;/p&gt;</mattext>\n"
            "            </material>\n"
            "          </response_label>\n"
            "        </render_choice>\n"
            "      </response_lid>\n"
            "    </presentation>\n"
            "    <resprocessing>\n"
            "      <outcomes>\n"
            "        <decvar maxvalue=\"100\" minvalue=\"0\" varname=\"SCORE\" vartype=\"Decimal\"/>\n"
            "      </outcomes>\n"
            "      <respcondition continue=\"Yes\">\n"
            "        <conditionvar>\n"
            "          <varequal respident=\"response1\">" +
            b +
            "</varequal>\n"
            "        </conditionvar>\n"
            "        <displayfeedback feedbacktype=\"Response\" linkrefid=\"" +
            b +
            "_fb\"/>\n"
            "      </respcondition>\n"
            "      <respcondition continue=\"No\">\n"
            "        <conditionvar>\n"
            "          <varequal respident=\"response1\">" +
            a +
            "</varequal>\n"
            "        </conditionvar>\n"
            "        <setvar action=\"Set\" varname=\"SCORE\">100</setvar>\n"
            "      </respcondition>\n"
            "    </resprocessing>\n"
            "    <itemfeedback ident=\"" +
            b +
            "_fb\">\n"
            "      <flow_mat>\n"
            "        <material>\n"
            "          <mattext texttype=\"text/html\">&lt;div&gt;&lt;p&gt;Not water.&lt;/p&gt;&lt;/div&gt;</mattext>\n"
            "        </material>\n"
            "      </flow_mat>\n"
            "    </itemfeedback>\n"
            "  </item>\n");
}

}  // namespace
}  // namespace quillbrook::export_::qti
