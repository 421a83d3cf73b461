// Tests of the catalog: loading (refusals gathered, file order, ignored files), look-ups, the
// summaries, validation of the course and of a record that breaks every rule at once, and the
// objective coverage with each kind of gap in order.
#include "model/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"

namespace quillbrook::model::catalog {
namespace {

using assessment::AssessmentFile;
using assessment::Placement;

// A course directory in a temporary location, removed after the test.
class CatalogDir : public ::testing::Test {
protected:
    // Must stay declared before `root`, which is a reference into it: members are initialised in
    // the order of their declaration.
    testing::support::TempDir dir{"catalog"};
    const std::filesystem::path& root = dir.path;
    void put(const std::string& relative, const std::string& text) { testing::support::put(root / relative, text); }
    // EXPECT is used because a fatal ASSERT can't be used in a function that returns a value. On
    // failure the error text is printed and an empty catalog is returned, so the calling test goes
    // on and may report follow-up failures; the first message is the one to read.
    Catalog must_load() {
        auto catalog = Catalog::load(root);
        EXPECT_TRUE(catalog.has_value()) << catalog.error().message();
        return catalog.has_value() ? std::move(*catalog) : Catalog{};
    }
    // Builds the path text with the same function load uses in its messages, so expected strings
    // match wherever the temporary directory lies.
    std::string path_text(const std::string& relative) { return error::display_path(root / relative); }
};

// A string_view, which is why the tests wrap it in std::string before they append further YAML to
// it.
constexpr std::string_view kCourse = testing::support::kCourseFile;
using testing::support::bank;
using testing::support::item;

// ---- Loading ------------------------------------------------------------------------------------

TEST_F(CatalogDir, NoBanksDirectoryGivesAnEmptyPool) {
    // Only the course file is written. The missing banks directory has to count as a course
    // without banks, not as a read error.
    put("course.yaml", std::string(kCourse));
    Catalog catalog = must_load();
    EXPECT_TRUE(catalog.entries.empty());
    EXPECT_EQ(catalog.root, root);
    EXPECT_EQ(catalog.course.course.code, "BIO 101");
    auto levels = catalog.level_counts();
    // level_counts starts every level at zero, so five entries are expected even from an empty
    // pool. The status and topic maps below hold only what occurs and are empty.
    ASSERT_EQ(levels.size(), 5u);
    for (const auto& [level, count] : levels) {
        EXPECT_EQ(count, 0u);
    }
    EXPECT_TRUE(catalog.status_counts().empty());
    EXPECT_TRUE(catalog.topics().empty());
}

// load reads the course file before it lists the banks, so an empty directory fails at that first
// step.
TEST_F(CatalogDir, MissingCourseFileIsReadError) {
    auto catalog = Catalog::load(root);
    ASSERT_FALSE(catalog.has_value());
    EXPECT_TRUE(catalog.error().is<Error::ReadWrite>());
}

TEST_F(CatalogDir, PoolOrderGlobalIdsAndIgnoredFiles) {
    // The banks are written out of name order to show that the pool order comes from the sorted
    // file names and not from the order of creation.
    put("course.yaml", std::string(kCourse));
    put("banks/b.yaml", bank("chem", {item("q1"), item("q2")}));
    put("banks/X.YML", bank("Bio", {item("q1")}));
    put("banks/a.yaml", bank("bio", {item("q1")}));
    put("banks/notes.txt", "not a bank");
    // A directory whose name ends like a bank file. It has to be passed over, as notes.txt is for
    // its extension; trying to read it would end the load.
    std::filesystem::create_directories(root / "banks" / "old.yaml");
    Catalog catalog = must_load();
    std::vector<std::string> ids;
    for (const auto& entry : catalog.entries) {
        ids.push_back(entry.global_id);
    }
    // Byte order of the names: "X.YML" < "a.yaml" < "b.yaml"; Bio and bio are two banks.
    EXPECT_EQ(ids, (std::vector<std::string>{"Bio::q1", "bio::q1", "chem::q1", "chem::q2"}));
    // `position` counts within the item's own file while the index counts over the whole pool:
    // chem::q2 is the second item of b.yaml, hence 1 here, yet it is entry 3 of the catalog.
    EXPECT_EQ(catalog.entries[3].position, 1u);
    EXPECT_EQ(catalog.entries[3].bank, "chem");
    EXPECT_EQ(catalog.entries[3].path, root / "banks" / "b.yaml");
    EXPECT_EQ(catalog.index.at("chem::q2"), 3u);
    // Bank ids are compared with case, so "Bio", "bio" and "chem" are three keys.
    EXPECT_EQ(catalog.banks.size(), 3u);
    EXPECT_EQ(catalog.banks.at("chem").title, "Bank chem");
}

// Bank b.yml reuses the id "bio" and is dropped as a whole, so its q7 never reaches the pool and
// causes no message of its own. The load still goes on to c.yaml and finds the duplicate there.
TEST_F(CatalogDir, DuplicatesAreGatheredIntoOneRefusal) {
    put("course.yaml", std::string(kCourse));
    put("banks/a.yaml", bank("bio", {item("q1"), item("q1"), item("q2")}));
    put("banks/b.yml", bank("bio", {item("q7")}));
    put("banks/c.yaml", bank("chem", {item("q1"), item("q2"), item("q2")}));
    auto catalog = Catalog::load(root);
    ASSERT_FALSE(catalog.has_value());
    ASSERT_TRUE(catalog.error().is<Error::Problems>());
    // Messages come in the order in which the loader meets them: the repeated q1 of the first
    // file, then the second file's bank id, then the repeated q2 of the third. chem::q1 is no
    // duplicate, because the bank is part of the global id.
    EXPECT_EQ(catalog.error().as<Error::Problems>().problems,
              (std::vector<std::string>{
                  "duplicate global item id `bio::q1`",
                  "bank id `bio` is used by two files (`" + path_text("banks/a.yaml") + "` and `" +
                      path_text("banks/b.yml") + "`)",
                  "duplicate global item id `chem::q2`",
              }));
}

// The first bank holds a duplicate that load has already gathered when it reaches the second file.
// The parse error returns at once, so the caller sees only that error and the gathered problem is
// not reported.
TEST_F(CatalogDir, UnparsableBankEndsTheLoadWithItsOwnError) {
    put("course.yaml", std::string(kCourse));
    put("banks/a.yaml", bank("bio", {item("q1"), item("q1")}));
    put("banks/b.yaml", "bank: {id: chem}\n");
    auto catalog = Catalog::load(root);
    ASSERT_FALSE(catalog.has_value());
    ASSERT_TRUE(catalog.error().is<Error::Yaml>());
    EXPECT_EQ(catalog.error().as<Error::Yaml>().path, root / "banks" / "b.yaml");
}

// ---- Look-ups and summaries ---------------------------------------------------------------------

TEST_F(CatalogDir, RequireAndResolve) {
    // "q1" exists in both banks and "only" in just one, which gives resolve an ambiguous and a
    // unique bare id.
    put("course.yaml", std::string(kCourse));
    put("banks/a.yaml", bank("bio", {item("q1"), item("only")}));
    put("banks/b.yaml", bank("chem", {item("q1")}));
    Catalog catalog = must_load();

    auto found = catalog.require("bio::q1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)->item.id, "q1");
    // require looks in the index of global ids alone, so a bare id is unknown to it even though
    // resolve accepts the same text below.
    auto bare = catalog.require("only");
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error().message(), "unknown item `only`");
    EXPECT_EQ(catalog.find("chem::nope"), nullptr);

    // A global id is found in the index and returned before any bare ids are compared.
    EXPECT_EQ(catalog.resolve("chem::q1").value(), "chem::q1");
    EXPECT_EQ(catalog.resolve("only").value(), "bio::only");
    // The banks in the message follow the order of the pool entries: bio from a.yaml, then chem
    // from b.yaml.
    auto ambiguous = catalog.resolve("q1");
    ASSERT_FALSE(ambiguous.has_value());
    ASSERT_TRUE(ambiguous.error().is<Error::Usage>());
    EXPECT_EQ(ambiguous.error().message(),
              "`q1` is ambiguous; it exists in bio, chem. Use the full `bank::item` form.");
    // Bare ids are compared exactly, so the capital letter makes this an unknown item and not an
    // ambiguous one.
    auto unknown = catalog.resolve("Q1");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "unknown item `Q1`");
}

TEST_F(CatalogDir, SummariesAndWorkingTime) {
    put("course.yaml", std::string(kCourse));
    // Each item differs in one property that a summary must respect: a repeated topic, a bonus
    // mark, a retirement record, a status other than approved, or a design time. The bank's
    // default topic is there to show that the summaries work on items with defaults applied.
    put("banks/a.yaml", bank("bio",
                             {
                                 item("q1", "approved", 3, "topics: [cells, cells]"),
                                 item("q2", "approved", 3, "bonus: true"),
                                 item("q3", "approved", 2, "retired: {on: 2024-01-01, reason: old}"),
                                 item("q4", "draft", 4),
                                 item("q5", "approved", 1),
                                 item("q6", "in_review", 5, "design: {expected_time_seconds: 120}"),
                             },
                             "defaults: {topics: [Cells]}\n"));
    Catalog catalog = must_load();
    auto levels = catalog.level_counts();
    EXPECT_EQ(levels[CognitiveLevel::from_number(1)], 1u);
    EXPECT_EQ(levels[CognitiveLevel::from_number(2)], 0u);  // retired
    EXPECT_EQ(levels[CognitiveLevel::from_number(3)], 1u);  // bonus not counted
    EXPECT_EQ(levels[CognitiveLevel::from_number(4)], 0u);  // draft
    // Status counts look at the status alone. The bonus item q2 and the retired q3 count as
    // approved here along with q1 and q5, which gives 4, although level_counts leaves both out.
    EXPECT_EQ(catalog.status_counts(),
              (std::map<taxonomy::Status, uint64_t>{
                  {taxonomy::Status::Draft, 1}, {taxonomy::Status::InReview, 1}, {taxonomy::Status::Approved, 4}}));
    // Default topic appended to every item; a topic listed twice counts twice.
    EXPECT_EQ(catalog.topics(), (std::map<std::string, uint64_t>{{"Cells", 6}, {"cells", 2}}));

    AssessmentFile record;
    // q5 has no design time and takes the 35 seconds of level 1; q6 takes its own 120 seconds and
    // not the 165 of level 5, its in_review status making no difference. The missing item adds
    // nothing, so the sum is 155 seconds.
    for (std::string id : {"bio::q5", "bio::q6", "bio::missing"}) {
        Placement p;
        p.item = id;
        record.items.push_back(p);
    }
    EXPECT_DOUBLE_EQ(catalog.estimated_minutes(record), (35.0 + 120.0) / 60.0);
    // An empty record never adds to the sum, so the result is exactly zero and needs no tolerance.
    EXPECT_EQ(catalog.estimated_minutes(AssessmentFile{}), 0.0);
}

// ---- Validation ---------------------------------------------------------------------------------

TEST_F(CatalogDir, ValidateTheCourseAndARecordThatBreaksEveryRule) {
    // The threshold above 1 and the objective pointing at a unit that is not defined are there so
    // that the course file has problems of its own.
    put("course.yaml", std::string(kCourse) +
                           "policy: {mastery_threshold: 1.5}\n"
                           "learning_objectives:\n  lo1: {text: Knows cells, unit: nowhere}\n");
    // The keys matter for the record further down: q2 has two correct options, so its current key
    // is A and C, and q3 marks none, so its key is empty.
    put("banks/a.yaml",
        bank("bio", {
                        item("q1", "approved", 1, "learning_objectives: [lo1]"),
                        "{id: q2, status: approved, level: 2, stem: Two, learning_objectives: [lo1], "
                        "options: [{id: A, text: a, correct: true}, {id: B, text: b}, "
                        "{id: C, text: c, correct: true}]}",
                        "{id: q3, status: approved, level: 2, stem: None keyed, learning_objectives: [lo1], "
                        "options: [{id: A, text: a}, {id: B, text: b}]}",
                    }));
    put("banks/b.yaml", bank("chem", {item("q9", "approved", 1, "learning_objectives: [lo-missing]")}));
    // The byte 0xff is never valid in UTF-8, so this file's problems carry "?" in place of a name.
    // It also sorts after the ASCII names, which puts its problems last.
    put("banks/\xff.yaml", bank("odd", {item("q1", "approved", 1, "learning_objectives: [lo-gone]")}));
    Catalog catalog = must_load();

    // Course and bank texts come from their own checks; here they gain their prefixes, in order.
    std::vector<std::string> expected;
    auto course_problems = catalog.course.validate();
    ASSERT_FALSE(course_problems.empty());
    for (const auto& text : course_problems) {
        expected.push_back("course.yaml: " + text);
    }
    // Each pair holds the name on disk, needed to load the file again, and the name expected in
    // the message.
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"a.yaml", "a.yaml"}, {"b.yaml", "b.yaml"}, {"\xff.yaml", "?"}}) {
        auto bank_file = bank::BankFile::load(root / "banks" / name).value();
        // Defaults are applied before the check because validate judges the banks as load left
        // them. The course is passed in so that objective ids can be looked up.
        bank_file.apply_defaults();
        auto texts = bank_file.validate(&catalog.course);
        // The other two banks each list an objective that the course lacks, so an empty result
        // there would leave their prefix untested. For a.yaml the test does not insist on a
        // problem.
        if (name != "a.yaml") {
            ASSERT_FALSE(texts.empty()) << name;
        }
        for (const auto& text : texts) {
            expected.push_back(shown + ": " + text);
        }
    }
    auto problems = catalog.validate();
    ASSERT_TRUE(problems.has_value()) << problems.error().message();
    EXPECT_EQ(*problems, expected);
    EXPECT_EQ(
        std::count_if(problems->begin(), problems->end(),
                      [](const std::string& p) { return p.starts_with("?: q1: "); }),
        std::count_if(expected.begin(), expected.end(), [](const std::string& p) { return p.starts_with("?: q1: "); }));

    // Taken from the loaded item and not written out as a constant, so the test still holds if the
    // way fingerprints are computed changes.
    std::string fingerprint = catalog.require("bio::q1").value()->item.fingerprint();
    std::string shouted = fingerprint;
    // The unsigned char parameter matters: passing a negative char value to toupper is undefined.
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](unsigned char c) { return std::toupper(c); });
    // Guards the test itself. A fingerprint made only of digits would not change in upper case,
    // and the second placement would then show no drift.
    ASSERT_NE(shouted, fingerprint);

    // Key and fingerprint may be left out. A placement without a fingerprint gets no drift
    // message, so the cases below can test a changed key alone.
    auto place = [](uint32_t number, std::string id, std::vector<std::string> key = {},
                    std::optional<std::string> fp = std::nullopt) {
        Placement p;
        p.number = number;
        p.item = std::move(id);
        p.key = std::move(key);
        p.fingerprint = std::move(fp);
        return p;
    };
    AssessmentFile record;
    record.assessment.id = "  ";
    // The second placement fails on both fingerprint and key. The third has the right options in
    // another order, which still counts as a changed key. The last has the right key but the
    // fingerprint of another item, so only drift is reported. "q1" is a bare id and therefore
    // unknown, and its key and fingerprint are then not compared at all.
    record.items = {
        place(1, "bio::q1", {"A"}, fingerprint),  // matches: nothing to report
        place(2, "bio::q1", {"B"}, shouted),
        place(2, "bio::q2", {"C", "A"}),
        place(5, "q1", {"Z"}, "0000000000000000"),
        place(5, "bio::q3", {"\"x\\"}),
        place(6, "chem::q1"),
        place(7, "bio::q2", {"A", "C"}, fingerprint),
    };
    // Index 2 is the placement of bio::q2 numbered 2. The credit 1.5 lies outside the range and is
    // reported, while 0.5 is accepted.
    record.items[2].credit_overrides = {{"A", 1.5}, {"B", 0.5}};
    // The two forms differ in their second value, yet sharing the id alone makes them duplicates.
    record.forms = {assessment::Form{"A", 1}, assessment::Form{"A", 2}};
    // Structural problems of the record come first, then the placements in order, with drift ahead
    // of a changed key for the same question. The numbers 1, 2, 2, 5, 5, 6, 7 give one gap
    // message, at the first missing number. Key texts are quoted and escaped, so a key holding a
    // quote mark and a backslash still prints unambiguously.
    EXPECT_EQ(catalog.validate_record(record),
              (std::vector<std::string>{
                  "assessment.id is empty",
                  "question number 2 is used 2 times",
                  "question number 5 is used 2 times",
                  "question numbers are not contiguous from 1; expected 3, found 5",
                  "item `bio::q1` appears twice, at questions 1 and 2",
                  "question 2: credit override for `A` must be in [0, 1], got 1.5",
                  "item `bio::q2` appears twice, at questions 2 and 7",
                  "duplicate form id `A`",
                  "question 2 (bio::q1): the item has been edited since this assessment; statistics from this "
                  "administration describe the older wording",
                  "question 2 (bio::q1): the recorded key [\"B\"] differs from the item's current key [\"A\"]",
                  "question 2 (bio::q2): the recorded key [\"C\", \"A\"] differs from the item's current key "
                  "[\"A\", \"C\"]",
                  "question 5: unknown item `q1`",
                  "question 5 (bio::q3): the recorded key [\"\\\"x\\\\\"] differs from the item's current key []",
                  "question 6: unknown item `chem::q1`",
                  "question 7 (bio::q2): the item has been edited since this assessment; statistics from this "
                  "administration describe the older wording",
              }));
}

// Without bank files there are no sources either. validate must then succeed with an empty list
// and not fail over the absent directory.
TEST_F(CatalogDir, ValidFilesGiveNoProblems) {
    put("course.yaml", std::string(kCourse));
    Catalog catalog = must_load();
    EXPECT_EQ(catalog.validate().value(), std::vector<std::string>{});
}

// Image paths of stimuli and items that are not files inside the course are problems of the file
// that names them; exports ask for the images of their questions, each path once.
TEST_F(CatalogDir, ImagesThatAreNotFilesOfTheCourse) {
    // The content is not a real picture: the check concerns where the path leads and whether a
    // file is there, not what it holds.
    put("figures/plain.png", "png");
    // The asset of s1 does not exist. That of s2 takes a detour through ".." but ends at plain.png
    // inside the course, so it must give no problem.
    put("course.yaml", std::string(kCourse) +
                           "stimuli:\n  s1: {body: Read this., asset: figures/passage.png}\n"
                           "  s2: {body: And this., asset: ./figures/../figures/plain.png}\n");
    // Between them the items name a missing file, a path leading out of the course, a detour that
    // stays inside and an absolute path. q2 and q3 share stimulus s1, and q3 repeats the missing
    // file of q1, which separates the two ways of reporting checked below.
    put("banks/a.yaml", bank("bio", {
                                        item("q1", "draft", 1,
                                             "assets: [{path: figures/typo.png}, {path: ../shared/figure.png}, "
                                             "{path: ./figures/../figures/plain.png}]"),
                                        item("q2", "draft", 1, "stimulus: s1, assets: [{path: /home/me/figure.png}]"),
                                        item("q3", "draft", 1, "stimulus: s1, assets: [{path: figures/typo.png}]"),
                                    }));
    Catalog catalog = must_load();
    // validate reports a path at each item that names it, so typo.png appears for both q1 and q3.
    // The image of s1 is reported only under course.yaml, where it is declared, and not again for
    // the items that use the stimulus.
    EXPECT_EQ(catalog.validate().value(),
              (std::vector<std::string>{
                  "course.yaml: stimulus `s1`: image `figures/passage.png` does not exist in the course directory",
                  "a.yaml: q1: image `figures/typo.png` does not exist in the course directory",
                  "a.yaml: q1: image `../shared/figure.png` leads out of the course directory",
                  "a.yaml: q2: image `/home/me/figure.png` is an absolute path; images are named relative to the "
                  "course directory",
                  "a.yaml: q3: image `figures/typo.png` does not exist in the course directory",
              }));

    auto place = [](uint32_t number, std::string id) {
        Placement p;
        p.number = number;
        p.item = std::move(id);
        return p;
    };
    // Here each path is reported once, at the first question showing it. Question 1 takes the
    // stimulus image and then typo.png; question 2 is unknown and skipped; question 3 adds only
    // its absolute path, as the stimulus image is already reported; question 4 adds only the path
    // leading out, as typo.png was named at question 1.
    EXPECT_EQ(catalog.image_problems(
                  {place(1, "bio::q3"), place(2, "bio::missing"), place(3, "bio::q2"), place(4, "bio::q1")}),
              (std::vector<std::string>{
                  "question 1 (bio::q3): image `figures/passage.png` does not exist in the course directory",
                  "question 1 (bio::q3): image `figures/typo.png` does not exist in the course directory",
                  "question 3 (bio::q2): image `/home/me/figure.png` is an absolute path; images are named "
                  "relative to the course directory",
                  "question 4 (bio::q1): image `../shared/figure.png` leads out of the course directory",
              }));
}

// ---- Coverage -----------------------------------------------------------------------------------

TEST_F(CatalogDir, CoverageRowsAndEveryGapKindInOrder) {
    // Objectives are written in an order that differs from the order of their units, and lectures
    // in reverse order of their ids, so that the order of rows and gaps can be told from the order
    // in the file. lo-e is not assessed and must not get a row.
    put("course.yaml", std::string(kCourse) +
                           "units:\n- {id: u1, title: Cells}\n- {id: u2, title: Genes}\n"
                           "lectures:\n  l3: {title: Unused}\n  l2: {title: Membranes}\n  l1: {title: Intro}\n"
                           "learning_objectives:\n"
                           "  lo-a: {text: A text, unit: u2}\n"
                           "  lo-b: {text: B text, unit: u1, level_ceiling: 1}\n"
                           "  lo-c: {text: C text, unit: u1}\n"
                           "  lo-d: {text: D text}\n"
                           "  lo-e: {text: E text, unit: u1, assessed: false}\n"
                           "  lo-f: {text: F text, unit: u1}\n");
    // q5 is retired: it counts among the items of lo-a but not as usable, and it does not cover
    // lecture l2. The draft q4 does the same for l3. q8 lists lo-f twice to show that an item
    // counts once for an objective. q6 and q7 both lack an objective, but only q6 is approved.
    put("banks/a.yaml",
        bank("bio", {
                        item("q1", "approved", 1, "learning_objectives: [lo-b], sources: [{lecture: l1}]"),
                        item("q2", "approved", 1, "learning_objectives: [lo-b]"),
                        item("q3", "approved", 1, "learning_objectives: [lo-c]"),
                        item("q4", "draft", 2, "learning_objectives: [lo-f], sources: [{lecture: l3}]"),
                        item("q5", "approved", 3,
                             "learning_objectives: [lo-a], sources: [{lecture: l2}], "
                             "retired: {on: 2024-01-01, reason: old}"),
                        item("q6", "approved", 2),
                        item("q7", "draft", 2),
                        item("q8", "approved", 3, "learning_objectives: [lo-f, lo-f]"),
                        item("q9", "approved", 1, "learning_objectives: [lo-f]"),
                        item("q10", "approved", 3, "learning_objectives: [lo-f]"),
                    }));
    Catalog catalog = must_load();
    Coverage coverage = catalog.coverage();

    // Rows are flattened to text so that one comparison covers them and a failure prints them in
    // full. Levels are joined as digits: "13" means levels 1 and 3.
    std::vector<std::string> rows;
    for (const auto& row : coverage.rows) {
        std::string levels;
        for (auto level : row.levels) {
            levels += std::to_string(level.number());
        }
        rows.push_back(row.objective + " " + row.text + " items=" + std::to_string(row.items) +
                       " approved=" + std::to_string(row.approved) + " levels=" + levels +
                       " max=" + (row.max_level ? std::to_string(row.max_level->number()) : "-") +
                       " unit=" + row.unit.value_or("-"));
    }
    // Rows follow the units, u1 before u2, with the objective without a unit last. For lo-f the
    // items q4, q8, q9 and q10 give 4, of which the draft q4 is not usable; its level 2 is
    // therefore missing from the levels.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "lo-b B text items=2 approved=2 levels=1 max=1 unit=u1",
                        "lo-c C text items=1 approved=1 levels=1 max=1 unit=u1",
                        "lo-f F text items=4 approved=3 levels=13 max=3 unit=u1",
                        "lo-a A text items=1 approved=0 levels= max=- unit=u2",
                        "lo-d D text items=0 approved=0 levels= max=- unit=-",
                    }));
    // The ceiling is not part of the row texts above, so it is checked separately.
    EXPECT_EQ(coverage.rows[0].level_ceiling, CognitiveLevel::from_number(1));

    std::vector<std::string> gaps;
    for (const auto& gap : coverage.gaps) {
        gaps.push_back("[" + std::string(gap.severity()) + "] " + gap.message());
    }
    // lo-b rests on level 1 alone but has a ceiling of 1, so it gets no level gap, and its two
    // usable items spare it the single-item one. lo-c has neither excuse and gets both. The
    // lecture gaps are ordered by id, l2 before l3, although the file lists l3 first.
    EXPECT_EQ(gaps, (std::vector<std::string>{
                        "[low] objective `lo-c` rests on a single item; one bad item hides it",
                        "[medium] objective `lo-c` is assessed only at level 1",
                        "[high] objective `lo-a` has items but none are approved",
                        "[high] objective `lo-d` has no items",
                        "[low] lecture `l2` has no usable items",
                        "[low] lecture `l3` has no usable items",
                        "[medium] item `bio::q6` has no learning objective, so it cannot appear in a report",
                    }));
    // The texts above do not show the kind itself. The second check compares a whole Gap, which
    // also fixes that an item gap holds the global id.
    EXPECT_EQ(coverage.gaps[0].kind, GapKind::SingleItem);
    EXPECT_EQ(coverage.gaps[6], (Gap{GapKind::NoObjective, "bio::q6"}));
}

// The approved q2 lists an objective the course does not define. That creates no row, and because
// the item does list something it is no item gap either. q1 lists none but is a draft, so it is
// not reported.
TEST_F(CatalogDir, CoverageOfACourseWithoutObjectivesOrLectures) {
    put("course.yaml", std::string(kCourse));
    put("banks/a.yaml", bank("bio", {item("q1", "draft"), item("q2", "approved", 1, "learning_objectives: [x]")}));
    // The catalog is a temporary that ends with this statement; the coverage is returned by value
    // and holds its own strings, so it can be read afterwards.
    Coverage coverage = must_load().coverage();
    EXPECT_TRUE(coverage.rows.empty());
    EXPECT_TRUE(coverage.gaps.empty());
}

}  // namespace
}  // namespace quillbrook::model::catalog
