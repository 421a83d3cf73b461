/*
 * Runs small Canvas exports through the reader and compares the letters, scores, order and
 * warnings of the responses, or the message of the refusal. A case builds a catalogue with pool
 * and a record with record_of, whose item names meet at the "bio::" prefix. The export then goes
 * through read_table, from memory by way of ingest_text or from disk by way of ingest, and the
 * compact table is expanded into whole responses for comparison. read wraps ingest_text for
 * exports that must succeed, while refusals call ingest_text or ingest and examine the error. The
 * catalogues shared between tests are const and records are built inside each test, so no test
 * depends on another having run.
 */
#include "data/canvas.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "authoring/select.h"
#include "data/export_csv.h"
#include "platform/csv/csv.h"
#include "testing/responses.h"
#include "testing/support.h"

namespace quillbrook::data::canvas {
namespace {

namespace fs = std::filesystem;

using model::assessment::AssessmentFile;
using model::assessment::Placement;
using model::catalog::Catalog;
using responses::Response;
using responses::ResponseSet;

// Anchored at QB_SOURCE_DIR instead of the working directory of the test run.
const fs::path fixture = fs::path(QB_SOURCE_DIR) / "tests" / "fixtures" / "canvas" / "student-analysis.csv";

// The sitting the tests share, with no form. Its first three values come back as the
// administration id "BIO 101/2026s/quiz3" that FixtureExport checks. It returns a fresh value, so
// a test may set a form on its own copy, as UnmatchedColumnByPosition does.
responses::Sitting context() {
    return responses::sitting_of("BIO 101", "2026s", "quiz3", util::date::Date{2025, 10, 15}, std::nullopt);
}

// What pool needs to build one item. The position of a text in options decides its letter, so
// reordering the texts changes the letters the tests expect.
struct ItemSpec {
    std::string id;
    std::string stem;
    std::vector<std::string> options;  // texts of A, B, C ...
    bool multiple = false;             // a multiple-response item
};

// Builds a catalogue as the reader looks it up: entries in the order given, and an index from
// "bio::" plus the id to the entry's position. Stems and option texts are item markup, not the
// text an export shows, so a case can write "*Same* stem" here and "same STEM" in its header.
Catalog pool(const std::vector<ItemSpec>& items) {
    Catalog catalog;
    for (const ItemSpec& spec : items) {
        model::catalog::Entry entry;
        entry.item.id = spec.id;
        entry.item.stem = spec.stem;
        if (spec.multiple) {
            entry.item.format = model::taxonomy::Format::MultipleResponse;
        }
        for (size_t i = 0; i < spec.options.size(); ++i) {
            model::item::Choice choice;
            // Letters follow the position: i = 0 gives A and i = 2 gives C. More than 26 options
            // would run past Z.
            choice.id = std::string(1, static_cast<char>('A' + i));
            choice.text = spec.options[i];
            entry.item.options.push_back(choice);
        }
        entry.global_id = "bio::" + spec.id;
        // The size is taken before the push, when it equals the position the entry is about to
        // get: 0 for the first, 1 for the second. Indexing after the push would point one entry
        // too far.
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// Builds a record from pairs of question number and item id. Numbers need not be consecutive and
// an item may be placed twice. The same key goes to every placement, B unless the caller gives
// another, so a test whose correctness rests on the key must put the right answer second. The
// scoring policy stays unset, which OneAttemptPerStudent shows to act as KeepHighest.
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

// The default catalogue of read. With record_of's default key B, "A kind of tissue" is the keyed
// answer to the first item whatever its biology, and PointsAndCorrectness relies on that.
const Catalog cells = pool({
    {"cell", "What is a cell?", {"The basic unit of life", "A kind of tissue", "An organ"}},
    {"atp", "Which organelle makes ATP?", {"Nucleus", "Mitochondria", "Ribosome"}},
});

// The rows `ingest canvas` stores for an export, read from its file or from its text in memory, as
// whole responses with the table's warnings.
Result<ResponseSet> responses_of(Result<responses::Table> table) {
    // A failed read returns its error from here, so the line below dereferences a table that
    // exists.
    QB_TRY(table);
    return testing::responses::set_of(*table);
}
// Goes through the overload that opens the file itself, so it also covers a file that cannot be
// opened and reading in chunks.
Result<ResponseSet> ingest(const fs::path& path, const responses::Sitting& context, const AssessmentFile& record,
                           const Catalog& catalog) {
    return responses_of(read_table(path, context, record, catalog));
}
// Nothing is opened here: path merely names the export in messages, so "quiz.csv" need not exist.
// The length of the text stands in for the file's size.
Result<ResponseSet> ingest_text(const fs::path& path, std::string_view text, const responses::Sitting& context,
                                const AssessmentFile& record, const Catalog& catalog) {
    platform::csv::Reader reader = export_reader(path, text);
    return responses_of(read_table(path, reader, text.size(), context, record, catalog));
}

// For exports that must be accepted. A refusal is recorded as a test failure with its message, and
// an empty set is returned so that the test goes on; a caller that indexes the responses should
// therefore assert their count first. Expected refusals need ingest_text, because here they would
// fail the test.
ResponseSet read(std::string_view text, const AssessmentFile& record, const Catalog& catalog = cells) {
    auto set = ingest_text("quiz.csv", text, context(), record, catalog);
    EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().message());
    return set ? *set : ResponseSet{};
}

// Follows one export from disk to whole responses, field by field. The warning counts two answers
// to question 2, those of 4712 and 4715. Dee also has no letter for question 1, yet no warning
// names that question, so an empty selection alone is not reported as an unmatched answer.
TEST(CanvasIngest, FixtureExport) {
    AssessmentFile record = record_of({{1, "cell"}, {2, "atp"}});
    auto set = ingest(fixture, context(), record, cells);
    ASSERT_TRUE(set.has_value()) << set.error().message();
    EXPECT_EQ(set->warnings, (std::vector<std::string>{
                                 "question 2 (Canvas id 880): 2 answer(s) did not match any option text, so those "
                                 "responses have a score but no option letter; distractor analysis for this item "
                                 "will be incomplete. The usual cause is the option text being edited in Canvas "
                                 "after import"}));
    // The expected fields of one response. sid and section are optional because a row may lack
    // them; Dee has neither, and her key is then her name.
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
    // Rows stand by student in file order, then by question. Where points are known they decide
    // correctness, not the key: A-1 chose A for question 1, the key is B, and full credit still
    // makes it correct. A credit of 1.0 beside 2.0 points possible is a full mark, while Dee's 0.5
    // with the same letter B is not correct.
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
    // Asserted rather than expected, because the loop below indexes the responses by the length of
    // this table and would read past the end of a shorter set.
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
    // Two questions per student put the first response of the third student, Dee, at index 2 * 2 =
    // 4.
    EXPECT_EQ(set->responses[0].name, "Ada Lovelace");
    EXPECT_EQ(set->responses[4].name, "Dee");
}

// Covers both sources of correctness. The first export has a points column and the answer text is
// the same in all five rows, so differences between them come from the points alone. The second
// export has no points column, which leaves the key.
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
    // These two rows stand on either side of the tolerance: 0.999 of 1 point counts as full marks
    // and 0.998 does not, although both students chose B, the letter of the key.
    EXPECT_EQ(set.responses[0].correct, true);
    EXPECT_EQ(set.responses[1].correct, false);
    // Points above the points possible are kept as they are: 1.5 of 1 is not cut down to 1.
    EXPECT_EQ(set.responses[2].credit, 1.5);
    EXPECT_EQ(set.responses[2].score, 1.5);
    // A blank cell and a cell that is not a number both score 0, and neither makes the export
    // fail.
    EXPECT_EQ(set.responses[3].score, 0.0);
    EXPECT_EQ(set.responses[4].score, 0.0);

    // Without a points column correctness comes from the placement's key alone; the points
    // possible are the course's points per item, as stored.
    ResponseSet keyed = read(
        "id,submitted,1: What is a cell?,worth\n"
        "a,yes,A kind of tissue,3\n"
        "b,yes,An organ,3\n"
        "c,yes,Something else,3\n",
        record);
    ASSERT_EQ(keyed.responses.size(), 3u);
    // "worth" is not a number, so that column is not a points column and its 3s are not read: the
    // first row is correct by its letter B and still scores 0. "Something else" matches no option,
    // and without a letter or points its correctness stays unknown instead of false.
    EXPECT_EQ(keyed.responses[0].correct, true);
    EXPECT_EQ(keyed.responses[0].points_possible, 1.0);
    EXPECT_EQ(keyed.responses[0].score, 0.0);
    EXPECT_EQ(keyed.responses[1].correct, false);
    EXPECT_EQ(keyed.responses[2].correct, std::nullopt);
}

TEST(CanvasIngest, MatchingQuestionColumns) {
    // Two items with one stem: repeated columns take the numbers in record order, then the first
    // again. Two columns of one question (as a question group gives, each student answering in one)
    // make one response per student, from the column answered.
    Catalog twins = pool({{"x", "Same stem", {"yes", "no"}}, {"y", "*Same* stem", {"no", "yes"}}});
    // Numbers 4 and 7 differ from the column positions and from the Canvas ids 1 to 3, so a number
    // taken from either of those would show in the results.
    AssessmentFile record = record_of({{4, "x"}, {7, "y"}});
    // The three texts differ in case and punctuation but share one comparison form, which is also
    // that of both stems once the markup of "*Same* stem" is rendered. The columns therefore go to
    // questions 4, 7 and then 4 again.
    const std::string header = "id,attempt,1: Same stem,1,2: same STEM,1,3: Same stem!,1\n";
    ResponseSet set = read(header + "a,1,yes,1,yes,0,,\nb,1,,,no,1,no,1\nc,1,,,,,,\n", record, twins);
    std::vector<std::string> answers;
    for (const Response& r : set.responses) {
        answers.push_back(
            fmt::format("{} q{} {} {}", r.student_key, r.item_number, fmt::join(r.selected, ""), r.score));
    }
    // The two items list yes and no in opposite order, so the letter tells which item a column
    // went to: "yes" is A for question 4 and B for question 7. Student b left the first column
    // blank and answered the third, which becomes the answer to question 4 and is listed before
    // question 7. Student c answered nothing and still gets a response per question, with no
    // letter, a score of 0 and no warning.
    EXPECT_EQ(answers,
              (std::vector<std::string>{"a q4 A 1", "a q7 B 0", "b q4 B 1", "b q7 A 1", "c q4  0", "c q7  0"}));
    EXPECT_TRUE(set.warnings.empty());
    // Student b now answers both the first and the third column, which belong to question 4. The
    // reader refuses this instead of choosing one, and names the row's line and both Canvas ids.
    auto both = ingest_text("quiz.csv", header + "a,1,yes,1,yes,0,,\nb,1,yes,1,no,1,no,0\n", context(), record, twins);
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error().message(),
              "1 problem(s) found:\n  - quiz.csv line 3 answers question 4 in two columns, Canvas ids 1 and 3; a "
              "student has one answer to a question");

    // A column whose text matches no stem is skipped, wherever it stands; the others keep their
    // numbers and their answers.
    AssessmentFile two = record_of({{1, "cell"}, {2, "atp"}});
    // The skipped essay cell holds a line break, a comma and doubled quotes, so the columns after
    // it keep their places only if the quoted field is read as one. Four question columns against
    // two questions also rule out matching by column order.
    ResponseSet unmatched = read(
        "id,attempt,33: Renamed in Canvas,1,11: What is a cell?,1,44: Essay,,22: Which organelle makes ATP?,1\n"
        "a,1,An organ,1,An organ,0,\"Long\nanswer, with \"\"quotes\"\"\",,Mitochondria,1\n",
        two);
    ASSERT_EQ(unmatched.responses.size(), 2u);
    EXPECT_EQ(unmatched.responses[0].item_number, 1u);
    EXPECT_EQ(unmatched.responses[0].selected, (std::vector<std::string>{"C"}));
    // The skipped column 33 holds the same answer with 1 point, so a score of 0 shows that the
    // response was taken from column 11.
    EXPECT_EQ(unmatched.responses[0].score, 0.0);
    EXPECT_EQ(unmatched.responses[1].item_number, 2u);
    EXPECT_EQ(unmatched.responses[1].selected, (std::vector<std::string>{"B"}));
    EXPECT_EQ(unmatched.warnings,
              (std::vector<std::string>{
                  "question column(s) 33, 44 were skipped: their text matches no question of the assessment record"}));
    // The record's questions the export lacks are named, and an export holding at most half of them
    // may be another assessment's; every column skipped gives an empty set, not an error.
    AssessmentFile three = record_of({{1, "cell"}, {2, "atp"}, {3, "atp"}});
    three.items[2].dropped = true;  // a dropped question is not looked for
    ResponseSet part = read("id,attempt,11: What is a cell?,1\na,1,An organ,0\n", three);
    // The dropped third question is left out of the count, hence "2 questions" and not 3. Finding
    // 1 of 2 is at most half, which adds the doubt about another assessment.
    EXPECT_EQ(part.warnings, (std::vector<std::string>{
                                 "questions 2 of the record are not in this export; their stored responses, if any, "
                                 "are kept; it holds 1 of the record's 2 questions and may be the export of another "
                                 "assessment"}));
    // One question column against two questions, so column order cannot replace the failed text
    // match and the column is skipped.
    ResponseSet none = read("id,attempt,9: Essay,1\na,1,text,1\n", two);
    EXPECT_TRUE(none.responses.empty());
    EXPECT_EQ(none.warnings.size(), 2u);
    EXPECT_EQ(none.warnings.back(),
              "questions 1, 2 of the record are not in this export; their stored responses, if any, are kept; it "
              "holds 0 of the record's 2 questions and may be the export of another assessment");
}

// Covers exports that are readable but give little or nothing, then those refused outright, from a
// header without questions to a file that does not exist.
TEST(CanvasIngest, RowsAndRefusals) {
    AssessmentFile record = record_of({{5, "atp"}});
    ResponseSet set = read(
        "name,id,attempt,880: Which organelle makes ATP?,1\n"
        "A,1,1,Golgi,0\nB,2,1,Golgi,0\nC,3,1,golgi,0\nD,4,1,Nucleus,0\n",
        record);
    // The count is of answers and not of distinct texts: two "Golgi" and one "golgi" make 3, and
    // "Nucleus" matches an option. The message gives the record's number, 5, although the column
    // is the first in the export.
    EXPECT_EQ(set.warnings, (std::vector<std::string>{
                                "question 5 (Canvas id 880): 3 answer(s) did not match any option text, so those "
                                "responses have a score but no option letter; distractor analysis for this item "
                                "will be incomplete. The usual cause is the option text being edited in Canvas "
                                "after import"}));

    // The row named "Test Student" yields no response although its answer matches an option, and
    // the result is the same warning an export with nothing but a header would get.
    ResponseSet empty = read("name,id,attempt,880: Which organelle makes ATP?,1\nTest Student,1,1,Nucleus,0\n", record);
    EXPECT_TRUE(empty.responses.empty());
    EXPECT_EQ(empty.warnings, (std::vector<std::string>{
                                  "no student rows were found; the export may contain only the header, or every row "
                                  "may be an unsubmitted attempt"}));

    // An empty input, and a header whose colons follow something other than digits: "Q12" has a
    // letter and ":also no" has nothing before the colon. Neither counts as a question column.
    for (std::string_view text : {"", "name,id,Q12: no,:also no\nA,1,x,y\n"}) {
        auto refused = ingest_text("quiz.csv", text, context(), record, cells);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(),
                  "1 problem(s) found:\n  - quiz.csv has no question columns; a Canvas Student Analysis export heads "
                  "each question `<id>: <question text>`. Did you export the Item Analysis instead?");
    }
    // The last row ends in the first two bytes of a three-byte UTF-8 character. The header and the
    // first row are sound, so the refusal comes in the middle of the stream and must replace the
    // whole result, not leave a partial table.
    auto broken = ingest_text("quiz.csv", "id,attempt,1: x\n1,1,ok\n2,1,\xe2\x82\n", context(), record, cells);
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().message().find("quiz.csv is not valid CSV: "), std::string::npos);
    // A row of another length than the header: a download cut off in the middle of its last row
    // (no line end), or a damaged row, named by the line where it starts.
    const std::string header = "id,attempt,1:a,1,2:b,1\n";
    for (const auto& [rows, message] : std::vector<std::pair<std::string, std::string>>{
             {"x,1,A,1,B,1\ny,1,\"A\nmore\",1,B,1\nz,1,A",
              "line 5 has 3 of 6 fields; the export may have been cut off: "
              "download it again"},
             {"x,1,A,1,B,1,\n", "line 2 has 7 fields, more than the header's 6"},
             {"x,1\n", "line 2 has 2 of 6 fields; the export may have been cut off: download it again"},
         }) {
        auto refused = ingest_text("quiz.csv", header + rows, context(), record_of({{1, "a"}, {2, "b"}}),
                                   pool({{"a", "a", {"A"}}, {"b", "b", {"B"}}}));
        ASSERT_FALSE(refused.has_value()) << rows;
        EXPECT_EQ(refused.error().message(), "quiz.csv is not valid CSV: " + message);
    }
    // Needs ingest, since ingest_text opens no file. The reason given is the system's own text for
    // error 2.
    auto missing = ingest("no-such.csv", context(), record, cells);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "no-such.csv is not valid CSV: No such file or directory (os error 2)");
}

// Three questions worth 1 point each; answers Yes (A) and No (B).
const Catalog three = pool({
    {"one", "Question one?", {"Yes", "No"}},
    {"two", "Question two?", {"Yes", "No"}},
    {"three", "Question three?", {"Yes", "No"}},
});

// Checks which attempt survives under each policy, including no policy at all, and that the
// attempts set aside are counted in a warning. Ada's later attempt is listed first, so an
// implementation that went by row position would keep the wrong one.
TEST(CanvasIngest, OneAttemptPerStudent) {
    const std::string text =
        "name,id,attempt,1: Question one?,1,2: Question two?,1,3: Question three?,1\n"
        "Ada,1,2,Yes,1,Maybe,0,No,0\n"  // total 1, listed first
        "Ada,1,1,Yes,1,Yes,1,Yes,1\n"   // total 3
        "Bob,2,1,Yes,1,No,0,No,0\n"
        "Cy,3,1,Yes,1,Yes,1,No,0\n"  // total 2
        "Cy,3,2,No,0,Yes,1,No,0\n";  // total 1
    struct Case {
        std::optional<model::assessment::ScoringPolicy> policy;
        std::vector<std::string> selected;  // per response, in set order
        std::string warning;
    };
    using model::assessment::ScoringPolicy;
    // Nine letters, three per student. Keeping the highest takes Ada's attempt 1 (total 3 against
    // 1), giving A A A, and Cy's attempt 1 (2 against 1), giving A A B. Keeping the latest takes
    // attempt 2 of both: Ada's "Maybe" matches nothing and appears as an empty string, and Cy's
    // letters are B A B. Bob has one attempt and stays the same throughout.
    const Case cases[] = {
        {std::nullopt,
         {"A", "A", "A", "A", "B", "B", "A", "A", "B"},
         "2 other attempt(s) of 2 student(s) were set aside; one attempt per student is kept (scoring policy "
         "keep_highest)"},
        {ScoringPolicy::KeepHighest,
         {"A", "A", "A", "A", "B", "B", "A", "A", "B"},
         "2 other attempt(s) of 2 student(s) were set aside; one attempt per student is kept (scoring policy "
         "keep_highest)"},
        {ScoringPolicy::KeepLatest,
         {"A", "", "B", "A", "B", "B", "B", "A", "B"},
         "2 other attempt(s) of 2 student(s) were set aside; one attempt per student is kept (scoring policy "
         "keep_latest)"},
    };
    for (const Case& c : cases) {
        AssessmentFile record = record_of({{1, "one"}, {2, "two"}, {3, "three"}});
        record.assessment.scoring_policy = c.policy;
        ResponseSet set = read(text, record, three);
        std::vector<std::string> selected;
        std::vector<std::string> keys;
        for (const Response& r : set.responses) {
            // An unmatched answer has no letters, and front() on an empty list is undefined. The
            // empty string also holds the place, so positions still line up with the expected
            // list.
            selected.push_back(r.selected.empty() ? "" : r.selected.front());
            keys.push_back(r.student_key);
        }
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(keys, (std::vector<std::string>{"1", "1", "1", "2", "2", "2", "3", "3", "3"}));
        // The unmatched answer of Ada's second attempt counts only where that attempt is kept.
        std::vector<std::string> warnings{c.warning};
        if (c.policy == ScoringPolicy::KeepLatest) {
            warnings.push_back(
                "question 2 (Canvas id 2): 1 answer(s) did not match any option text, so those responses have a "
                "score but no option letter; distractor analysis for this item will be incomplete. The usual cause "
                "is the option text being edited in Canvas after import");
        }
        EXPECT_EQ(set.warnings, warnings);
    }
}

// Two rows of one SIS id are one student's attempts only when they are one Canvas user (or, without
// an `id` column, one name); ids a spreadsheet rewrote are refused first, naming the first of them.
TEST(CanvasIngest, SharedAndChangedIds) {
    const AssessmentFile record = record_of({{1, "one"}});
    const std::string with_ids = "name,id,sis_id,attempt,1: Question one?,1\n";
    const std::string names_only = "name,sis_id,attempt,1: Question one?,1\n";
    // One student's two attempts: the same Canvas user under a changed name, or the same name.
    for (const std::string& text : {with_ids + "Ada,11,1000,1,No,0\nAda L,11,1000,2,Yes,1\n",
                                    names_only + "Ada,1000,1,No,0\n Ada ,1000,2,Yes,1\n"}) {
        // With an id column the Canvas id 11 decides, so the changed name does not matter. Without
        // one the names decide, and " Ada " equals "Ada" once trimmed. In both exports the second
        // attempt has the higher total and is kept, which gives A, and the student's key is the
        // SIS id rather than the Canvas id.
        ResponseSet set = read(text, record, three);
        ASSERT_EQ(set.responses.size(), 1u) << text;
        EXPECT_EQ(set.responses[0].student_key, "1000");
        EXPECT_EQ(set.responses[0].selected, (std::vector<std::string>{"A"}));
    }
    // The message is shared by two refusals, and {} takes the id each of them names. Because it is
    // a std::string and not a compile-time constant, fmt needs fmt::runtime to accept it as a
    // format.
    const std::string changed =
        "the SIS id {} shows that a spreadsheet changed the ids of this export (into numbers such as 2.03E+09 or "
        "1234567.0), so its students cannot be told apart; download the export again and ingest it without opening "
        "it in a spreadsheet";
    const std::pair<std::string, std::string> refusals[] = {
        {with_ids + "Ada,11,1000,1,No,0\nBob,12,2000,1,No,0\n\"Ada\",11,1000,2,Yes,1\n\"Cy\nC\",13,1000,1,Yes,1\n",
         "SIS id 1000 is given to two people in quiz.csv, on line 2 and line 5 (Canvas ids 11 and 13); an SIS id must "
         "name one student: correct the roster and export again"},
        {names_only + "Ada,1000,1,No,0\nBob,1000,1,Yes,1\n",
         "SIS id 1000 is given to two people in quiz.csv, on line 2 and line 3 (names Ada and Bob); an SIS id must "
         "name one student: correct the roster and export again"},
        {with_ids + "Ada,11,2.03E+09,1,No,0\nBob,12,2.03E+09,1,No,0\n",
         "quiz.csv line 2: " + fmt::format(fmt::runtime(changed), "2.03E+09")},
        {with_ids + "Ada,11,1000,1,No,0\nBob,12,1000,1,No,0\nCy,13,1234567.0,1,No,0\n",
         "quiz.csv line 4: " + fmt::format(fmt::runtime(changed), "1234567.0")},
    };
    for (const auto& [text, message] : refusals) {
        auto refused = ingest_text("quiz.csv", text, context(), record, three);
        ASSERT_FALSE(refused.has_value()) << text;
        EXPECT_EQ(refused.error().message(), "1 problem(s) found:\n  - " + message);
    }
}

// A student's kept attempt may come after other students' rows: the set lists each kept attempt in
// the order of its row, and an unmatched answer counts only where its attempt is kept.
TEST(CanvasIngest, KeptAttemptsInRowOrder) {
    const std::string text =
        "name,id,attempt,1: Question one?,1,2: Question two?,1\n"
        "Ada,1,1,No,0,No,0\n"       // total 0
        "Bob,2,1,Yes,1,No,0\n"      // total 1
        "Cy,3,1,No,0,Maybe,0\n"     // total 0
        "Dee,4,1,Yes,1,No,0\n"      // total 1
        "Cy,3,2,Yes,1,Yes,1\n"      // total 2: kept
        "Ada,1,2,Yes,1,Maybe,1\n";  // total 2: kept
    ResponseSet set = read(text, record_of({{1, "one"}, {2, "two"}}), three);
    std::vector<std::string> keys;
    std::vector<std::string> selected;
    for (const Response& r : set.responses) {
        keys.push_back(r.student_key);
        selected.push_back(r.selected.empty() ? "" : r.selected.front());
    }
    // Place in the set goes by the row of the kept attempt, not by the student's first appearance.
    // The kept rows are Bob's, Dee's, Cy's second and Ada's second, in that order in the file,
    // hence keys 2, 4, 3, 1.
    EXPECT_EQ(keys, (std::vector<std::string>{"2", "2", "4", "4", "3", "3", "1", "1"}));
    EXPECT_EQ(selected, (std::vector<std::string>{"A", "B", "A", "B", "A", "A", "A", ""}));
    // "Maybe" occurs twice, but Cy's was in the attempt set aside, so the count is 1.
    EXPECT_EQ(set.warnings,
              (std::vector<std::string>{
                  "2 other attempt(s) of 2 student(s) were set aside; one attempt per student is kept (scoring "
                  "policy keep_highest)",
                  "question 2 (Canvas id 2): 1 answer(s) did not match any option text, so those responses have a "
                  "score but no option letter; distractor analysis for this item will be incomplete. The usual "
                  "cause is the option text being edited in Canvas after import"}));
}

// An export read from its file in chunks gives what the same bytes read whole give, with records,
// quoted answers and repeated attempts across the chunks' edges.
TEST(CanvasIngest, FileStreamedAsText) {
    // Begins with a byte-order mark and ends its lines in CR LF, so both are covered together with
    // the chunk edges. The loop adds rows until the text exceeds three chunks, which forces the
    // file reader to refill several times.
    std::string text = "\xEF\xBB\xBFname,id,section,attempt,1: Question one?,1,2: Question two?,1\r\n";
    for (size_t i = 0; text.size() < 3 * platform::csv::kChunkBytes; ++i) {
        // Row i belongs to student i % 997 and is attempt i / 997 + 1, so i = 997 is the second
        // attempt of student 0. Since 997 is not a multiple of 3, 5 or 7, the answers and section
        // of a student change from one attempt to the next, and keeping a wrong attempt would
        // show.
        const size_t student = i % 997;
        text += "Student " + std::to_string(student) + "," + std::to_string(student) + ",\"S, " +
                std::to_string(i % 7) + "\"," + std::to_string(i / 997 + 1) + "," + (i % 3 ? "Yes,1" : "No,0") + ",\"" +
                (i % 5 ? "No" : "Maybe") + "\",0\r\n";
    }
    testing::support::TempDir dir("canvas");
    const fs::path path = dir.path / "quiz.csv";
    // Binary mode keeps the CR LF bytes as they are on platforms that translate line ends. The
    // stream is a temporary, closed at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(path, std::ios::binary) << text;
    const AssessmentFile record = record_of({{1, "one"}, {2, "two"}});
    auto streamed = ingest(path, context(), record, three);
    ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
    auto whole = ingest_text(path, text, context(), record, three);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    // One kept attempt for each of the 997 students, times two questions, however many rows the
    // loop wrote.
    EXPECT_EQ(streamed->responses.size(), 997u * 2);
    EXPECT_TRUE(streamed->responses == whole->responses);
    EXPECT_EQ(streamed->warnings, whole->warnings);
}

// Read from its file, an export gives the table its text in memory gives, enriched: points the
// record sets, a credit override, a bonus question and repeated attempts included.
TEST(CanvasIngest, TableAsEnrichedSet) {
    const std::string text =
        "name,id,attempt,1: Question one?,1,2: Question two?,1,3: Question three?,1\n"
        "Ada,1,1,No,0,No,0,Yes,1\n"
        "Bob,2,1,Yes,1,No,0,Maybe,0\n"
        "Cy,3,1,No,0,Maybe,0,Yes,1\n"
        "Cy,3,2,Yes,1,Yes,1,No,0\n"
        "Ada,1,2,Yes,1,Maybe,1,No,0\n"
        "Dee,4,1,,,No,0,Yes,1\n";
    // Each question carries a different setting of the record: question 1 is worth 2 points
    // against the 1 in the export's header, option B of question 2 has a credit override, and
    // question 3 is a bonus. The comparison below thus covers enriched fields as well as letters.
    AssessmentFile record = record_of({{1, "one"}, {2, "two"}, {3, "three"}});
    record.items[0].points = 2.0;
    record.items[1].credit_overrides["B"] = 0.5;
    record.items[2].bonus = true;
    for (auto policy : {model::assessment::ScoringPolicy::KeepHighest, model::assessment::ScoringPolicy::KeepLatest}) {
        record.assessment.scoring_policy = policy;
        testing::support::TempDir dir("canvas");
        const fs::path path = dir.path / "quiz.csv";
        std::ofstream(path, std::ios::binary) << text;
        auto table = read_table(path, context(), record, three);
        ASSERT_TRUE(table.has_value()) << table.error().message();
        const ResponseSet set = read(text, record, three);
        const std::vector<Response> rows = testing::responses::responses_of(*table);
        EXPECT_TRUE(rows == set.responses);
        // Index 0 is question 1 and index 2 is question 3 of the first kept attempt, so these two
        // hold whichever student comes first.
        EXPECT_EQ(rows[0].points_possible, 2.0);
        EXPECT_TRUE(rows[2].bonus);
        EXPECT_EQ(table->warnings, set.warnings);
        // Four students times three questions. Dee's blank answer to question 1 still takes a row,
        // and the attempts set aside take none.
        EXPECT_EQ(table->size(), 12u);
    }
    auto missing = read_table("no-such.csv", context(), record_of({{1, "one"}}), three);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "no-such.csv is not valid CSV: No such file or directory (os error 2)");
}

TEST(CanvasIngest, AttemptTieBreaks) {
    using model::assessment::ScoringPolicy;
    struct Case {
        ScoringPolicy policy;
        std::vector<std::pair<std::string, std::string>> rows;  // attempt, points
        std::string kept;                                       // the section of the kept row
    };
    // Totals settle KeepHighest, and the attempt number breaks a tie: 1.0000000001 and 1 count as
    // equal, so attempt 2 wins. "+3" reads as 3, which makes a full tie and leaves the earlier
    // row. Under KeepLatest the points do not break a tie: of two rows numbered 2 the first stays,
    // although the second earned more.
    const Case cases[] = {
        {ScoringPolicy::KeepHighest, {{"1", "1"}, {"2", "1"}}, "r1"},             // equal totals: the higher attempt
        {ScoringPolicy::KeepHighest, {{"2", "1"}, {"1", "2"}}, "r1"},             // the larger total
        {ScoringPolicy::KeepHighest, {{"1", "1.0000000001"}, {"2", "1"}}, "r1"},  // totals within 1e-9 are equal
        {ScoringPolicy::KeepHighest, {{"", "1"}, {"1", "1"}}, "r1"},              // no number ranks below one
        {ScoringPolicy::KeepHighest, {{"3", "1"}, {"+3", "1"}}, "r0"},            // a full tie: the earlier row
        {ScoringPolicy::KeepLatest, {{"1", "2"}, {"3", "0"}, {"2", "2"}}, "r1"},  // by number, not position
        {ScoringPolicy::KeepLatest, {{"2", "0"}, {"2", "1"}}, "r0"},
        {ScoringPolicy::KeepLatest, {{"", "2"}, {"1", "0"}}, "r1"},
    };
    for (const Case& c : cases) {
        AssessmentFile record = record_of({{1, "one"}});
        record.assessment.scoring_policy = c.policy;
        std::string text = "id,section,attempt,submitted,1: Question one?,2\n";
        for (size_t i = 0; i < c.rows.size(); ++i) {
            // All rows are one student giving one answer, and the section holds the row's index,
            // such as "d,r1,2,yes,Yes,1". The section of the surviving response therefore tells
            // which row was kept.
            text += "d,r" + std::to_string(i) + "," + c.rows[i].first + ",yes,Yes," + c.rows[i].second + "\n";
        }
        ResponseSet set = read(text, record, three);
        ASSERT_EQ(set.responses.size(), 1u) << text;
        EXPECT_EQ(set.responses[0].section, c.kept) << text;
        EXPECT_EQ(set.warnings.size(), 1u) << text;
    }
}

TEST(CanvasIngest, RenderedTextsMatch) {
    // Stems and options are written in item markup, while the export holds what a browser would
    // show. "H#sub[2]O#sub[2]" and "H#sub[2]O" become H2O2 and H2O, so the subscripts have to
    // survive as digits for A and B to stay distinct.
    Catalog marked = pool({
        {"water",
         "Which compound is written H#sub[2]O?",
         {"H#sub[2]O#sub[2]", "H#sub[2]O", "CO#sub[2]", "**Heavy** water"}},
        {"decay",
         "Which radiation is a helium nucleus?",
         {"#sym.alpha particle", "#sym.beta particle", "#sym.gamma ray", "Neutron"}},
    });
    AssessmentFile record = record_of({{1, "water"}, {5, "decay"}});
    // The same options arrive in several spellings: a plain character, a named entity, and HTML
    // with tags inside a paragraph. Rows a and e both give B for question 1, from "H2O" and from
    // its marked-up form.
    ResponseSet set = read(
        "id,attempt,1001: Which compound is written H2O?,1,1005: Which radiation is a helium nucleus?,1\n"
        "a,1,H2O,1,α particle,1\n"
        "b,1,H2O2,0,&beta; particle,0\n"
        "c,1,CO2,0,<p>&gamma; ray</p>,0\n"
        "d,1,Heavy water,0,Neutron,0\n"
        "e,1,<p>H<sub>2</sub>O</p>,1,β particle,0\n",
        record, marked);
    std::vector<std::string> letters;
    for (const Response& r : set.responses) {
        letters.push_back(std::to_string(r.item_number) + (r.selected.empty() ? "-" : r.selected.front()));
    }
    EXPECT_EQ(letters, (std::vector<std::string>{"1B", "5A", "1A", "5B", "1C", "5C", "1D", "5D", "1B", "5B"}));
    EXPECT_TRUE(set.warnings.empty());
}

TEST(CanvasIngest, OptionsOfOneFormToldApartByExactText) {
    // The options of an item collapse in comparison form: "x < 3", "x > 3" and "x = 3" all lose
    // their sign and become "x 3". The letter must then come from the exact text. The third item
    // shows the limit, two options with identical text.
    Catalog signs = pool({
        {"slope", "What is the slope?", {"2", "-2", "1", "-1"}},
        {"ineq", "Which inequality holds?", {"x < 3", "x > 3", "x #sym.lt.eq 3", "x = 3"}},
        {"twins", "Which twin?", {"Yes", "Yes", "No"}},
    });
    AssessmentFile record = record_of({{2, "slope"}, {3, "ineq"}, {4, "twins"}});
    ResponseSet set = read(
        "id,attempt,1002: What is the slope?,1,1003: Which inequality holds?,1,1004: Which twin?,1\n"
        "a,1,-2,1,x > 3,1,No,0\n"
        "b,1,2,0,x < 3,0,Yes,1\n"  // two options show Yes exactly: no letter
        "c,1,1,0,x ≤ 3,0,No,0\n"
        "d,1,-1,0,x = 3,0,No,0\n"
        "e,1,-2,1,x &gt; 3,1,No,0\n"
        "f,1,-2,1,x ≥ 3,0,No,0\n",  // forms like every option, shows like none
        record, signs);
    std::vector<std::string> letters;
    for (const Response& r : set.responses) {
        letters.push_back(r.selected.empty() ? "-" : r.selected.front());
    }
    // Three letters per student. Student b's "Yes" fits both A and B of the last question and gets
    // no letter, since choosing either would be a guess. Student e's "x &gt; 3" is decoded first
    // and gives B like student a's.
    EXPECT_EQ(letters, (std::vector<std::string>{"B", "B", "C", "A", "A", "-", "C", "C", "C", "D", "D", "C", "B", "B",
                                                 "C", "B", "-", "C"}));
    // Index 16 is 5 * 3 + 1, student f's answer to question 3. It has no letter, but 0 of 1 point
    // still makes it incorrect instead of unknown.
    EXPECT_EQ(set.responses[16].correct, false);
    EXPECT_EQ(set.warnings,
              (std::vector<std::string>{
                  "question 3 (Canvas id 1003): 1 answer(s) did not match any option text, so those responses have a "
                  "score but no option letter; distractor analysis for this item will be incomplete. The usual "
                  "cause is the option text being edited in Canvas after import",
                  "question 4 (Canvas id 1004): 1 answer(s) did not match any option text, so those responses have a "
                  "score but no option letter; distractor analysis for this item will be incomplete. The usual "
                  "cause is the option text being edited in Canvas after import"}));
}

TEST(CanvasIngest, MultipleAnswersCells) {
    Catalog plants = pool({
        {"plant",
         "Which does a plant cell have?",
         {"Cell wall", "Chloroplast", "Centrioles", "Starch, in plastids"},
         true},
        {"cell", "What is a cell?", {"The basic unit of life", "A kind of tissue", "An organ"}},
    });
    // Both questions get the key A, B, D. The header "worth" leaves question 4 without a points
    // column, so its correctness rests on the letters.
    AssessmentFile record = record_of({{4, "plant"}, {5, "cell"}}, {"A", "B", "D"});
    // Without points, correctness compares the selection with the key.
    ResponseSet set = read(
        "id,attempt,7: Which does a plant cell have?,worth,8: What is a cell?,1\n"
        "a,1,\"Cell wall,Chloroplast,Starch\\, in plastids\",,\"An organ,A kind of tissue\",0\n"
        "b,1,\"Cell wall,Centrioles\",,An organ,0\n"
        "c,1,\"Starch\\, in plastids\",,An organ,0\n"
        "d,1,Chloroplast,,An organ,0\n"
        "e,1,\"Chloroplast , Cell wall,Chloroplast\",,An organ,0\n"  // pieces trimmed, each letter once
        "f,1,\"Cell wall,Mitochondria\",,An organ,0\n"               // one piece matches nothing: no letter
        "g,1,\"Cell wall,,Chloroplast\",,An organ,0\n",
        record, plants);
    std::vector<std::string> selected;
    std::vector<std::optional<bool>> correct;
    for (const Response& r : set.responses) {
        if (r.item_number == 4) {
            std::string joined;
            for (const std::string& letter : r.selected) {
                joined += (joined.empty() ? "" : ",") + letter;
            }
            selected.push_back(joined);
            correct.push_back(r.correct);
        }
    }
    // Letters come out in option order whatever the order in the cell: row e lists Chloroplast
    // before Cell wall and gives A,B. One piece that matches nothing voids the whole cell, whether
    // an unknown text (f) or an empty piece between two commas (g).
    EXPECT_EQ(selected, (std::vector<std::string>{"A,B,D", "A,C", "D", "B", "A,B", "", ""}));
    // The selection must equal the key as a whole: A,B is incomplete against A,B,D and counts as
    // false. The two cells without letters are unknown, not false, because neither letters nor
    // points say anything about them.
    EXPECT_EQ(correct,
              (std::vector<std::optional<bool>>{true, false, false, false, false, std::nullopt, std::nullopt}));
    // A single-answer question's cell is never split.
    EXPECT_EQ(set.responses[1].selected, std::vector<std::string>{});
    EXPECT_EQ(set.warnings,
              (std::vector<std::string>{
                  "question 4 (Canvas id 7): 2 answer(s) did not match any option text, so those responses have a "
                  "score but no option letter; distractor analysis for this item will be incomplete. The usual "
                  "cause is the option text being edited in Canvas after import",
                  "question 5 (Canvas id 8): 1 answer(s) did not match any option text, so those responses have a "
                  "score but no option letter; distractor analysis for this item will be incomplete. The usual "
                  "cause is the option text being edited in Canvas after import"}));
}

// An answer is read as the plain text Canvas writes, then as HTML: an option whose text looks like
// a tag matches raw or escaped, and marked-up HTML still matches its option.
TEST(CanvasIngest, AnswersReadAsTextThenAsHtml) {
    // The options "<em>" and "em" share a comparison form, since punctuation is dropped, and
    // "<em>" read as HTML shows nothing at all. Just the order of the readings and the exact text
    // keep A and E apart.
    Catalog tags = pool({
        {"tags", "Which text?", {"<em>", "<p class=\"title\">", "a<b && b>c", "H#sub[2]O", "em"}},
    });
    AssessmentFile record = record_of({{1, "tags"}});
    // The cells are raw CSV, which is why the one holding quotes is itself quoted with its quotes
    // doubled. "<em>" matches A as plain text, before its tag could be removed.
    // "<p><em>em</em></p>" matches no option as text, so it is reduced as HTML to "em" and gives
    // E.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<em>", "A"},
        {"&lt;em&gt;", "A"},
        {"\"<p class=\"\"title\"\">\"", "B"},
        {"&lt;p class=&quot;title&quot;&gt;", "B"},
        {"a<b && b>c", "C"},
        {"a&lt;b &amp;&amp; b&gt;c", "C"},
        {"<p>H<sub>2</sub>O</p>", "D"},
        {"H2O", "D"},
        {"em", "E"},
        {"<p><em>em</em></p>", "E"},
    };
    for (const auto& [cell, letter] : cases) {
        ResponseSet set = read(fmt::format("id,attempt,1: Which text?,1\na,1,{},1\n", cell), record, tags);
        ASSERT_EQ(set.responses.size(), 1u) << cell;
        EXPECT_EQ(set.responses[0].selected, std::vector<std::string>{std::string(letter)}) << cell;
        EXPECT_TRUE(set.warnings.empty()) << cell;
    }
}

// Texts saved decomposed (NFD, as macOS tools write them) match their composed forms on either
// side; accents are never dropped, so RÉSUMÉ.HTML is not the option resume.html.
TEST(CanvasIngest, DecomposedTextsMatchComposed) {
    // The stem is decomposed here and composed in the export's header, while option A is composed
    // here and decomposed in student a's answer. Both directions are covered, so normalising one
    // side alone would fail.
    Catalog files = pool({
        {"cv", "Which file is the re\u0301sume\u0301?", {"R\u00c9SUM\u00c9.HTML", "resume.html", "cv.pdf"}},
    });
    AssessmentFile record = record_of({{1, "cv"}});
    ResponseSet set = read(
        "id,attempt,5: Which file is the r\u00e9sum\u00e9?,1\n"
        "a,1,RE\u0301SUME\u0301.HTML,1\n"
        "b,1,resume.html,0\n"
        "c,1,R\u00c9SUM\u00c9.HTML,1\n",
        record, files);
    ASSERT_EQ(set.responses.size(), 3u);
    EXPECT_EQ(set.responses[0].selected, std::vector<std::string>{"A"});
    EXPECT_EQ(set.responses[1].selected, std::vector<std::string>{"B"});
    EXPECT_EQ(set.responses[2].selected, std::vector<std::string>{"A"});
    EXPECT_TRUE(set.warnings.empty());
}

// A column no text matches takes the question at its position when the quiz had as many questions
// as the export has question columns and no other column matched that question; else it is skipped.
TEST(CanvasIngest, UnmatchedColumnByPosition) {
    // Hides the catalogue of the same name declared above for the rest of this test. Its items are
    // different ones, with three options each.
    Catalog three = pool({
        {"cell", "What is a cell?", {"The basic unit of life", "A kind of tissue", "An organ"}},
        {"atp", "Which organelle makes ATP?", {"Nucleus", "Mitochondria", "Ribosome"}},
        {"dna", "Where is DNA kept?", {"Ribosome", "Nucleus", "Vacuole"}},
    });
    AssessmentFile record = record_of({{1, "cell"}, {2, "atp"}, {3, "dna"}});
    const std::string assumed =
        "1 of 3 question column(s) could not be matched to the assessment record by question text and were matched "
        "by column order instead. Canvas question id(s): 22 (assumed question 2). Check that the record describes "
        "this quiz, and that the question text was not edited in Canvas after import";
    struct Case {
        std::string header;  // the question columns
        std::string row;     // their answers
        std::vector<std::string> stored;
        std::vector<std::string> warnings;
    };
    // In the first case three columns meet three questions and question 2 is unclaimed, so the
    // second column takes it. In the second, four columns against three questions rule that out.
    // In the third, the reworded column stands first, but question 1 already belongs to column 11,
    // so it is skipped rather than moved to the free question 2. Where question 2 is lost, 2 of 3
    // questions are still found, more than half, so the warning does not suspect another
    // assessment.
    const Case cases[] = {
        // The second stem was reworded in the bank after the quiz: kept as question 2.
        {"11: What is a cell?,1,22: Which organelle makes energy?,1,33: Where is DNA kept?,1",
         "An organ,0,Mitochondria,1,Nucleus,1",
         {"1C", "2B", "3B"},
         {assumed}},
        // An essay column besides: the counts differ, so the column is skipped.
        {"11: What is a cell?,1,22: Which organelle makes energy?,1,33: Where is DNA kept?,1,44: Essay,",
         "An organ,0,Mitochondria,1,Nucleus,1,text,",
         {"1C", "3B"},
         {"question column(s) 22, 44 were skipped: their text matches no question of the assessment record",
          "questions 2 of the record are not in this export; their stored responses, if any, are kept"}},
        // The question at its position is another column's by text: skipped.
        {"22: Which organelle makes energy?,1,11: What is a cell?,1,33: Where is DNA kept?,1",
         "Mitochondria,1,An organ,0,Nucleus,1",
         {"1C", "3B"},
         {"question column(s) 22 were skipped: their text matches no question of the assessment record",
          "questions 2 of the record are not in this export; their stored responses, if any, are kept"}},
    };
    for (const Case& c : cases) {
        ResponseSet set = read("id,attempt," + c.header + "\na,1," + c.row + "\n", record, three);
        std::vector<std::string> stored;
        for (const Response& r : set.responses) {
            stored.push_back(std::to_string(r.item_number) + (r.selected.empty() ? "-" : r.selected.front()));
        }
        EXPECT_EQ(stored, c.stored) << c.header;
        EXPECT_EQ(set.warnings, c.warnings) << c.header;
    }

    // With a form, the position is the form's: the form that shows the questions in another order.
    model::assessment::Form shuffled;
    // This form gives its questions in an order drawn from the seed. The seed matters: it has to
    // move question 2 out of second place, which the assertion below checks. If a change to the
    // shuffling makes that assertion fail, another seed is needed.
    shuffled.id = "B";
    shuffled.seed = 7;
    shuffled.shuffle_items = true;
    record.forms = {shuffled};
    const std::vector<Placement> order = authoring::select::layout(record, shuffled);
    ASSERT_EQ(order.size(), 3u);
    ASSERT_NE(order[1].number, 2u);  // the edited question stands elsewhere than in the record
    std::string header = "id,attempt";
    std::string row = "a,1";
    // Writes the header in the form's order with ids 10, 11 and 12, replacing the stem of question
    // 2 by a text that matches nothing. The other stems are plain text without commas, so they can
    // stand unquoted. The answers are blank with 0 points, since the test looks at question
    // numbers alone.
    for (size_t k = 0; k < order.size(); ++k) {
        const bool edited = order[k].number == 2;
        header += fmt::format(",{}: {},1", 10 + k,
                              edited ? "Which organelle makes energy?" : three.find(order[k].item)->item.stem);
        row += ",,0";
    }
    responses::Sitting form_b = context();
    form_b.form = "B";
    auto set = ingest_text("quiz.csv", header + "\n" + row + "\n", form_b, record, three);
    ASSERT_TRUE(set.has_value()) << set.error().message();
    std::vector<uint32_t> numbers;
    for (const Response& r : set->responses) {
        numbers.push_back(r.item_number);
    }
    std::vector<uint32_t> expected;
    for (const Placement& placement : order) {
        expected.push_back(placement.number);
    }
    // Had the position been looked up in the record's order, the edited column would have pointed
    // at a question that another column matched by text, and it would have been skipped instead of
    // numbered 2.
    EXPECT_EQ(numbers, expected);
    ASSERT_EQ(set->warnings.size(), 1u) << set->warnings.back();
    EXPECT_NE(set->warnings[0].find("(assumed question 2)"), std::string::npos) << set->warnings[0];
}

// A spreadsheet's copy of the export (semicolons or tabs between fields, UTF-16, another code page)
// is refused saying which it looks like; a UTF-8 byte-order mark is Canvas's own and is read.
TEST(CanvasIngest, ExportsThatAreNotCanvasCsv) {
    AssessmentFile record = record_of({{1, "cell"}});
    // Widens ASCII text to little-endian UTF-16 by putting a NUL after each byte, optionally
    // behind the byte-order mark FF FE. It would be wrong for characters beyond ASCII.
    const auto utf16 = [](std::string_view text, bool mark) {
        std::string out = mark ? "\xFF\xFE" : "";
        for (char c : text) {
            out += c;
            out += '\0';
        }
        return out;
    };
    const std::string canvas = "id,attempt,\"11: What is a cell?\",1\na,1,An organ,0\n";
    struct Case {
        std::string text;
        std::string said;  // a part of the message
    };
    const Case cases[] = {
        {"id;attempt;\"11: What is a cell?\";1\na;1;An organ;0\n",
         "split at semicolons: it looks saved by a spreadsheet"},
        {"id\tattempt\t11: What is a cell?\t1\na\t1\tAn organ\t0\n", "split at tabs"},
        {utf16(canvas, true), "it looks like UTF-16 text (it begins with a UTF-16 byte-order mark)"},
        {utf16(canvas, false), "it looks like UTF-16 text (it begins with NUL bytes)"},
        {"id,attempt,11: What is a cell?,1\nJos\xE9,1,An organ,0\n",
         "line 2 is not UTF-8 text: the file looks saved in Windows-1252 or another code page"},
    };
    for (const Case& c : cases) {
        auto set = ingest_text("quiz.csv", c.text, context(), record, cells);
        ASSERT_FALSE(set.has_value()) << c.said;
        EXPECT_NE(set.error().message().find(c.said), std::string::npos) << set.error().message();
        EXPECT_NE(set.error().message().find("ingest reads Canvas's CSV download as Canvas gives it (UTF-8, fields "
                                             "separated by commas)"),
                  std::string::npos)
            << set.error().message();
    }
    // Read from its file alike.
    testing::support::TempDir dir("canvas");
    testing::support::put(dir / "quiz.csv", utf16(canvas, true));
    auto from_file = ingest(dir / "quiz.csv", context(), record, cells);
    ASSERT_FALSE(from_file.has_value());
    EXPECT_NE(from_file.error().message().find("UTF-16"), std::string::npos) << from_file.error().message();
    // A UTF-8 file with a byte-order mark, and a comma file without question columns, as before.
    ResponseSet marked = read("\xEF\xBB\xBF" + canvas, record);
    ASSERT_EQ(marked.responses.size(), 1u);
    EXPECT_EQ(marked.responses[0].selected, std::vector<std::string>{"C"});
    // Splitting this header at semicolons or tabs reveals no question column either, so the
    // general message stays and the separators are not blamed.
    auto item_analysis = ingest_text("quiz.csv", "Question Id,Question Title\n1,x\n", context(), record, cells);
    ASSERT_FALSE(item_analysis.has_value());
    EXPECT_NE(item_analysis.error().message().find("Did you export the Item Analysis instead?"), std::string::npos);
}

TEST(CanvasIngest, StrayQuoteIsACsvError) {
    AssessmentFile record = record_of({{1, "cell"}});
    auto open = ingest_text("quiz.csv", "id,attempt,1: What is a cell?,1\na,1,\"An organ,1\nb,1,An organ,0\n",
                            context(), record, cells);
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(open.error().message(),
              "quiz.csv is not valid CSV: quoted field opened at line 2, column 5 is not closed");
}

}  // namespace
}  // namespace quillbrook::data::canvas
