#include "data/canvas.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillbrook::data::canvas {
namespace {

namespace fs = std::filesystem;

using model::assessment::AssessmentFile;
using model::assessment::Placement;
using model::catalog::Catalog;
using responses::Response;
using responses::ResponseSet;

const fs::path fixture = fs::path(QB_SOURCE_DIR) / "tests" / "fixtures" / "canvas" / "student-analysis.csv";

gradescope::Context context() {
    return gradescope::Context{"BIO 101", "2026s", "quiz3", std::nullopt, util::date::Date{2025, 10, 15}};
}

struct ItemSpec {
    std::string id;
    std::string stem;
    std::vector<std::string> options;  // texts of A, B, C ...
};

Catalog pool(const std::vector<ItemSpec>& items) {
    Catalog catalog;
    for (const ItemSpec& spec : items) {
        model::catalog::Entry entry;
        entry.item.id = spec.id;
        entry.item.stem = spec.stem;
        for (size_t i = 0; i < spec.options.size(); ++i) {
            model::item::Choice choice;
            choice.id = std::string(1, static_cast<char>('A' + i));
            choice.text = spec.options[i];
            entry.item.options.push_back(choice);
        }
        entry.global_id = "bio::" + spec.id;
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
    }
    return catalog;
}

AssessmentFile record_of(const std::vector<std::pair<uint32_t, std::string>>& placements,
                         std::vector<std::string> key = {"B"}) {
    AssessmentFile record;
    record.assessment.id = "quiz3";
    for (const auto& [number, item] : placements) {
        Placement placement;
        placement.number = number;
        placement.item = "bio::" + item;
        placement.key = key;
        record.items.push_back(placement);
    }
    return record;
}

const Catalog cells = pool({
    {"cell", "What is a cell?", {"The basic unit of life", "A kind of tissue", "An organ"}},
    {"atp", "Which organelle makes ATP?", {"Nucleus", "Mitochondria", "Ribosome"}},
});

ResponseSet read(std::string_view text, const AssessmentFile& record, const Catalog& catalog = cells) {
    auto set = ingest_text("quiz.csv", text, context(), record, catalog);
    EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().message());
    return set ? *set : ResponseSet{};
}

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
        {"x &amp;lt; y", "x y"},  // decoded twice: &amp;lt; -> &lt; -> <, then dropped
        {"A &rarr; B", "a b"},
        {"a<b", "a"},  // an unclosed tag drops the rest
        {"a>b", "a b"},
        {"a . - b", "a b"},  // punctuation does not end a run of separators
        {"x&nbsp;y", "x y"},
        {"½ x²", "½ x²"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize(c.text), c.normal) << c.text;
    }
}

TEST(CanvasIngest, FixtureExport) {
    AssessmentFile record = record_of({{1, "cell"}, {2, "atp"}});
    auto set = ingest(fixture, context(), record, cells);
    ASSERT_TRUE(set.has_value()) << set.error().message();
    EXPECT_EQ(set->warnings, (std::vector<std::string>{
                                 "question 2 (Canvas id 880): 2 answer(s) did not match any option text, so those "
                                 "responses have a score but no option letter; distractor analysis for this item "
                                 "will be incomplete. The usual cause is the option text being edited in Canvas "
                                 "after import"}));
    struct Expect {
        std::string key;
        std::optional<std::string> sid;
        std::optional<std::string> section;
        uint32_t item;
        std::vector<std::string> selected;
        std::optional<bool> correct;
        double credit;
        double possible;
    };
    const Expect expected[] = {
        {"A-1", "A-1", "S1", 1, {"A"}, true, 1.0, 1.0},
        {"A-1", "A-1", "S1", 2, {"B"}, true, 1.0, 2.0},
        {"4712", "4712", "S2", 1, {"B"}, false, 0.0, 1.0},
        {"4712", "4712", "S2", 2, {}, false, 0.0, 2.0},
        {"Dee", std::nullopt, std::nullopt, 1, {}, std::nullopt, 0.0, 1.0},
        {"Dee", std::nullopt, std::nullopt, 2, {"B"}, false, 0.5, 2.0},
        {"4715", "4715", "S1", 1, {"C"}, false, 0.0, 1.0},
        {"4715", "4715", "S1", 2, {}, false, 0.0, 2.0},
    };
    ASSERT_EQ(set->responses.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Response& r = set->responses[i];
        const Expect& e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.student_key, e.key);
        EXPECT_EQ(r.sid, e.sid);
        EXPECT_EQ(r.section, e.section);
        EXPECT_EQ(r.item_number, e.item);
        EXPECT_EQ(r.selected, e.selected);
        EXPECT_EQ(r.correct, e.correct);
        EXPECT_EQ(r.credit, e.credit);
        EXPECT_EQ(r.points_possible, e.possible);
        EXPECT_EQ(r.item_ref, e.item == 1 ? "bio::cell" : "bio::atp");
        EXPECT_EQ(r.administration_id, "BIO 101/2026s/quiz3");
        EXPECT_EQ(r.email, std::nullopt);
    }
    EXPECT_EQ(set->responses[0].name, "Ada Lovelace");
    EXPECT_EQ(set->responses[4].name, "Dee");
}

TEST(CanvasIngest, PointsAndCorrectness) {
    AssessmentFile record = record_of({{1, "cell"}});
    ResponseSet set = read(
        "id,attempt,1: What is a cell?,1\n"
        "a,1,A kind of tissue,0.999\n"
        "b,1,A kind of tissue,0.998\n"
        "c,1,A kind of tissue,1.5\n"
        "d,1,A kind of tissue,\n"
        "e,1,A kind of tissue,lots\n",
        record);
    ASSERT_EQ(set.responses.size(), 5u);
    EXPECT_EQ(set.responses[0].correct, true);
    EXPECT_EQ(set.responses[1].correct, false);
    EXPECT_EQ(set.responses[2].credit, 1.5);
    EXPECT_EQ(set.responses[2].score, 1.5);
    EXPECT_EQ(set.responses[3].score, 0.0);
    EXPECT_EQ(set.responses[4].score, 0.0);

    // Without a points column correctness comes from the placement's key alone.
    ResponseSet keyed = read(
        "id,submitted,1: What is a cell?,worth\n"
        "a,yes,A kind of tissue,3\n"
        "b,yes,An organ,3\n"
        "c,yes,Something else,3\n",
        record);
    ASSERT_EQ(keyed.responses.size(), 3u);
    EXPECT_EQ(keyed.responses[0].correct, true);
    EXPECT_EQ(keyed.responses[0].points_possible, 0.0);
    EXPECT_EQ(keyed.responses[0].score, 0.0);
    EXPECT_EQ(keyed.responses[1].correct, false);
    EXPECT_EQ(keyed.responses[2].correct, std::nullopt);
}

TEST(CanvasIngest, MatchingQuestionColumns) {
    // Two items with one stem: repeated columns take the numbers in record order, then the first again.
    Catalog twins = pool({{"x", "Same stem", {"yes", "no"}}, {"y", "<i>Same</i> stem", {"no", "yes"}}});
    AssessmentFile record = record_of({{4, "x"}, {7, "y"}});
    ResponseSet set = read(
        "id,attempt,1: Same stem,1,2: same STEM,1,3: Same stem!,1\n"
        "a,1,yes,1,yes,0,no,0\n",
        record, twins);
    ASSERT_EQ(set.responses.size(), 3u);
    EXPECT_EQ(set.responses[0].item_number, 4u);
    EXPECT_EQ(set.responses[1].item_number, 7u);
    EXPECT_EQ(set.responses[2].item_number, 4u);
    EXPECT_EQ(set.responses[1].selected, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(set.warnings.empty());

    // A text that matches no stem takes the number by column order: beyond the record, k + 1.
    AssessmentFile two = record_of({{1, "cell"}, {2, "atp"}});
    ResponseSet unmatched = read(
        "id,attempt,11: What is a cell?,1,22: Which organelle makes ATP?,1,33: Renamed in Canvas,1\n"
        "a,1,,,,,,\n",
        two);
    ASSERT_EQ(unmatched.responses.size(), 3u);
    EXPECT_EQ(unmatched.responses[2].item_number, 3u);
    EXPECT_EQ(unmatched.responses[2].item_ref, std::nullopt);
    EXPECT_EQ(unmatched.warnings,
              (std::vector<std::string>{
                  "1 of 3 question column(s) could not be matched to the assessment record by question text and "
                  "were matched by column order instead. Canvas question id(s): 33 (assumed question 3). Check that "
                  "the record describes this quiz, and that the question text was not edited in Canvas after "
                  "import"}));
}

TEST(CanvasIngest, RowsAndRefusals) {
    AssessmentFile record = record_of({{5, "atp"}});
    ResponseSet set = read(
        "name,id,attempt,880: Which organelle makes ATP?,1\n"
        "A,1,1,Golgi,0\nB,2,1,Golgi,0\nC,3,1,golgi,0\nD,4,1,Nucleus,0\n",
        record);
    EXPECT_EQ(set.warnings, (std::vector<std::string>{
                                "question 5 (Canvas id 880): 3 answer(s) did not match any option text, so those "
                                "responses have a score but no option letter; distractor analysis for this item "
                                "will be incomplete. The usual cause is the option text being edited in Canvas "
                                "after import"}));

    ResponseSet empty = read("name,id,attempt,880: Which organelle makes ATP?,1\nTest Student,1,1,Nucleus,0\n", record);
    EXPECT_TRUE(empty.responses.empty());
    EXPECT_EQ(empty.warnings, (std::vector<std::string>{
                                  "no student rows were found; the export may contain only the header, or every row "
                                  "may be an unsubmitted attempt"}));

    for (std::string_view text : {"", "name,id,Q12: no,:also no\nA,1,x,y\n"}) {
        auto refused = ingest_text("quiz.csv", text, context(), record, cells);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(),
                  "1 problem(s) found:\n  - quiz.csv has no question columns; a Canvas Student Analysis export heads "
                  "each question `<id>: <question text>`. Did you export the Item Analysis instead?");
    }
    auto broken = ingest_text("quiz.csv", "id,attempt,1: x\n1,1,ok\n2,1,\xe2\x82\n", context(), record, cells);
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().message().find("quiz.csv is not valid CSV: "), std::string::npos);
    // Rows cut far short of a wide header would yield more responses than the file has bytes.
    std::string damaged = "id,attempt,1:a,2:b,3:c,4:d,5:e,6:f,7:g,8:h\n";
    for (int i = 0; i < 20; ++i) {
        damaged += "x,1\n";
    }
    auto refused = ingest_text("quiz.csv", damaged, context(), record, cells);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "1 problem(s) found:\n  - quiz.csv is damaged: record 16 and those before it are far shorter than the "
              "header's 8 question column(s)");
    auto missing = ingest("no-such.csv", context(), record, cells);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "no-such.csv is not valid CSV: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillbrook::data::canvas
