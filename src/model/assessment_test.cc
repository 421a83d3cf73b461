// Tests of assessment records: reading edge cases and their messages, the writer's key order,
// always-written and left-out keys, the structural check, load order, level counts, the scored
// total, and the file-name id rule.
#include "model/assessment.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/file_id.h"
#include "testing/support.h"
#include "util/yaml.h"

namespace quillbrook::model::assessment {
namespace {

using platform::yaml::emit;

// Runs the record reader over text in memory, so the reading tests need no directory. On failure
// the error is the reader's message as a plain string, which the helpers below compare or print.
platform::yaml::Parsed<AssessmentFile> parse(std::string_view text) {
    return util::yaml::parse(text, read_assessment_file);
}

// Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions work only in functions
// returning void. After a failed parse the caller goes on with a default record. The streamed
// error() is evaluated only when the check fails, so it is not asked for on a successful parse.
AssessmentFile must_read(std::string_view text) {
    auto file = parse(text);
    EXPECT_TRUE(file.has_value()) << file.error();
    return file.value_or(AssessmentFile{});
}

// Returns the refusal message for exact comparison. If the text is accepted against expectation,
// the check fails here and the empty string makes a caller's comparison with a message fail too.
// Some callers ignore the result and test only that the text is refused.
std::string must_fail(std::string_view text) {
    auto file = parse(text);
    EXPECT_FALSE(file.has_value());
    return file.has_value() ? std::string() : file.error();
}

// Runs the writer and the emitter together, so comparisons cover key order, quoting and left-out
// keys in the final text.
std::string emitted(const AssessmentFile& file) {
    auto text = emit(write(file));
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

constexpr std::string_view kHeader = "assessment:\n  id: exam-1\n  title: Midterm\n";

// ---- Reading and writing ----------------------------------------------------------------------

TEST(AssessmentRead, MinimalRecordTakesDefaultsAndWritesAlwaysKeys) {
    AssessmentFile file = must_read(kHeader);
    EXPECT_EQ(file.schema_version, "1.0");
    EXPECT_EQ(file.assessment.kind, Kind::Exam);
    EXPECT_EQ(file.assessment.platform, Platform::Paper);
    // One check over the whole group of optional header values: if a single one were present, the
    // disjunction would be true and the check would fail.
    EXPECT_FALSE(file.assessment.term || file.assessment.date || file.assessment.minutes_allowed ||
                 file.assessment.attempts || file.assessment.shuffle || file.assessment.scoring_policy ||
                 file.assessment.instructions || file.assessment.notes);
    EXPECT_FALSE(file.blueprint.has_value());
    EXPECT_TRUE(file.forms.empty());
    EXPECT_TRUE(file.items.empty());
    // The version comes out quoted so that it reads back as text; a plain 1.0 would be a YAML
    // number. No `blueprint` or `forms` key appears, while the empty `items` does.
    EXPECT_EQ(emitted(file),
              "schema_version: '1.0'\n"
              "assessment:\n"
              "  id: exam-1\n"
              "  title: Midterm\n"
              "  kind: exam\n"
              "  platform: paper\n"
              "items: []\n");
}

TEST(AssessmentRead, FullRecordRoundTripsInDeclaredKeyOrder) {
    // Keys given out of order on purpose: the writer puts them in declared order.
    const std::string text =
        "items:\n"
        "- item: bio::q2\n"
        "  number: 2\n"
        "  dropped: true\n"
        "  credit_overrides: {C: 0.5, A: 1}\n"
        "  learning_objectives: [lo1]\n"
        "  level: 3\n"
        "  key: [A, C]\n"
        "  bonus: true\n"
        "  points: 2\n"
        "  fingerprint: 00ff00ff00ff00ff\n"
        "  version: 4\n"
        "- number: 1\n"
        "  item: bio::q1\n"
        "forms:\n"
        "- id: A\n"
        "  seed: 18446744073709551615\n"
        "- {id: B, seed: 7, shuffle_items: false}\n"
        "blueprint:\n"
        "  seed: 9\n"
        "  cooldown_days: -3\n"
        "  max_per_bank: 2\n"
        "  banks: [bio]\n"
        "  topics: [cells]\n"
        "  lectures: [l1]\n"
        "  objective_minimums: {lo2: 1, lo1: 2}\n"
        "  bonus_counts: {2: 1}\n"
        "  level_counts: {3: 2, 1: 4}\n"
        "assessment:\n"
        "  notes: a note\n"
        "  instructions: |\n    Read carefully.\n    Twice.\n"
        "  scoring_policy: keep_latest\n"
        "  shuffle: false\n"
        "  attempts: -1\n"
        "  minutes_allowed: 50\n"
        "  platform: canvas\n"
        "  date: 2024-02-29\n"
        "  kind: quiz\n"
        "  term: ''\n"
        "  title: Quiz\n"
        "  id: 2024\n"
        "schema_version: 1\n";
    AssessmentFile file = must_read(text);
    // The source has a plain 2024, a YAML integer, which the reader takes as text for a string
    // field. The writer must then quote it, as the expected text below shows, to keep it a string.
    EXPECT_EQ(file.assessment.id, "2024");
    // A quoted empty term is a present value and differs from an absent one: it is kept here and
    // written back as ''.
    EXPECT_EQ(file.assessment.term, std::optional<std::string>(""));
    EXPECT_EQ(file.assessment.minutes_allowed, 50.0);
    // 18446744073709551615 is 2^64 - 1, so this fails if a seed passes through a signed or
    // floating-point type on the way in.
    EXPECT_EQ(file.forms[0].seed, std::numeric_limits<uint64_t>::max());
    // Form A gives just id and seed, so both flags come from the defaults; form B overrides one of
    // them.
    EXPECT_TRUE(file.forms[0].shuffle_items && file.forms[0].shuffle_options);
    EXPECT_FALSE(file.forms[1].shuffle_items);
    // 2 questions at level 3 plus 4 at level 1 give 6. The one bonus question and the objective
    // minimums of 1 and 2 do not enter the sum.
    EXPECT_EQ(file.blueprint->scored_total(), 6u);
    // Maps are written in key order whatever the input order: level 1 before 3, lo1 before lo2,
    // override A before C. Lists keep their input order, so question 2 stays ahead of question 1.
    // Whole numbers in floating-point fields gain a decimal (50 becomes 50.0, 2 becomes 2.0), and
    // the flags omitted from the forms are written out.
    const std::string expected =
        "schema_version: '1.0'\n"
        "assessment:\n"
        "  id: '2024'\n"
        "  title: Quiz\n"
        "  term: ''\n"
        "  kind: quiz\n"
        "  date: 2024-02-29\n"
        "  platform: canvas\n"
        "  minutes_allowed: 50.0\n"
        "  attempts: -1\n"
        "  shuffle: false\n"
        "  scoring_policy: keep_latest\n"
        "  instructions: |\n    Read carefully.\n    Twice.\n"
        "  notes: a note\n"
        "blueprint:\n"
        "  level_counts:\n    1: 4\n    3: 2\n"
        "  bonus_counts:\n    2: 1\n"
        "  objective_minimums:\n    lo1: 2\n    lo2: 1\n"
        "  lectures:\n  - l1\n"
        "  topics:\n  - cells\n"
        "  banks:\n  - bio\n"
        "  max_per_bank: 2\n"
        "  cooldown_days: -3\n"
        "  seed: 9\n"
        "forms:\n"
        "- id: A\n  seed: 18446744073709551615\n  shuffle_items: true\n  shuffle_options: true\n"
        "- id: B\n  seed: 7\n  shuffle_items: false\n  shuffle_options: true\n"
        "items:\n"
        "- number: 2\n  item: bio::q2\n  version: 4\n  fingerprint: 00ff00ff00ff00ff\n  points: 2.0\n"
        "  bonus: true\n  key:\n  - A\n  - C\n  level: 3\n  learning_objectives:\n  - lo1\n"
        "  credit_overrides:\n    A: 1.0\n    C: 0.5\n  dropped: true\n"
        "- number: 1\n  item: bio::q1\n";
    std::string out = emitted(file);
    EXPECT_EQ(out, expected);
    // Written text reads back to the same text.
    EXPECT_EQ(emitted(must_read(out)), out);
}

TEST(AssessmentRead, SchemaVersionForms) {
    // A version given as a number becomes text with a decimal part, so 1.0 gives "1.0" and 2 gives
    // "2.0". The header text follows the version line, which is possible because key order does
    // not matter to the reader.
    EXPECT_EQ(must_read(std::string("schema_version: 1.0\n") + std::string(kHeader)).schema_version, "1.0");
    EXPECT_EQ(must_read(std::string("schema_version: 2\n") + std::string(kHeader)).schema_version, "2.0");
    // A quoted version is already text and is kept as it stands: '2' remains "2" and does not
    // become "2.0", also when written back.
    AssessmentFile quoted = must_read(std::string("schema_version: '2'\n") + std::string(kHeader));
    EXPECT_EQ(quoted.schema_version, "2");
    EXPECT_NE(emitted(quoted).find("schema_version: '2'\n"), std::string::npos);
    // An absent key takes the default, but a key with no value is refused, and so is a boolean.
    // Only the refusal is tested here, not its wording.
    must_fail(std::string("schema_version:\n") + std::string(kHeader));
    must_fail(std::string("schema_version: true\n") + std::string(kHeader));
}

TEST(AssessmentRead, NullsAndEmptyValues) {
    // Covers the ways of giving nothing: an empty value, ~ and the word null. What each one gives
    // depends on the field it stands in.
    AssessmentFile file = must_read(
        "assessment:\n  id:\n  title: T\n  term: ~\n  notes: null\n"
        "blueprint:\nforms:\nitems:\n- number: 1\n  item: b::q\n  level: ~\n  key:\n  bonus: false\n  dropped: false\n");
    // For the required id an empty value reads as the empty string, not as a missing field. The
    // record therefore loads, and reporting the empty id is left to validate().
    EXPECT_EQ(file.assessment.id, "");
    EXPECT_FALSE(file.assessment.term.has_value());
    EXPECT_FALSE(file.assessment.notes.has_value());
    // A blueprint key without a value counts as no blueprint, unlike the empty mapping tested at
    // the end.
    EXPECT_FALSE(file.blueprint.has_value());
    // An empty value is accepted as an empty list, here and for `key`. The written word null is
    // refused for the same fields, as the refusal cases below show.
    EXPECT_TRUE(file.forms.empty());
    // Fatal on purpose: the next checks index the first item, which would be undefined behavior on
    // an empty vector.
    ASSERT_EQ(file.items.size(), 1u);
    EXPECT_FALSE(file.items[0].level.has_value());
    EXPECT_TRUE(file.items[0].key.empty());
    // bonus/dropped false are not written back; forms left out.
    EXPECT_EQ(emitted(file),
              "schema_version: '1.0'\nassessment:\n  id: ''\n  title: T\n  kind: exam\n  platform: paper\n"
              "items:\n- number: 1\n  item: b::q\n");
    // An empty blueprint mapping is present and written as an empty mapping.
    AssessmentFile empty_blueprint = must_read(std::string(kHeader) + "blueprint: {}\n");
    // Fatal because the following line dereferences the optional.
    ASSERT_TRUE(empty_blueprint.blueprint.has_value());
    EXPECT_EQ(empty_blueprint.blueprint->scored_total(), 0u);
    EXPECT_NE(emitted(empty_blueprint).find("blueprint: {}\n"), std::string::npos);
}

TEST(AssessmentRead, RefusalMessages) {
    // A whole record text and the exact message it must give, including path and position.
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string h(kHeader);
    const std::vector<Case> cases = {
        {"schema_version: '1.0'\n", "missing field `assessment`"},
        {"assessment:\n  title: T\n", "assessment: missing field `id` at line 2 column 3"},
        {"assessment:\n  kind: quiz\n", "assessment: missing field `id` at line 2 column 3"},
        {"assessment:\n", "assessment: missing field `id` at line 1 column 12"},
        {"- a\n", "invalid type: sequence, expected struct AssessmentFile"},
        {h + "  titel: x\n",
         "assessment: unknown field `titel`, expected one of `id`, `title`, `term`, `kind`, `date`, `platform`, "
         "`minutes_allowed`, `attempts`, `shuffle`, `scoring_policy`, `instructions`, `notes` at line 4 column 3"},
        {h + "item: []\n",
         "unknown field `item`, expected one of `schema_version`, `assessment`, `blueprint`, `forms`, `items` at "
         "line 4 column 1"},
        {h + "forms:\n- id: A\n  seed: 1\n  shuffle: true\n",
         "forms[0]: unknown field `shuffle`, expected one of `id`, `seed`, `shuffle_items`, `shuffle_options` at "
         "line 7 column 3"},
        {h + "  kind: Exam\n",
         "assessment.kind: unknown variant `Exam`, expected one of `exam`, `quiz`, `homework`, `practice`, `final` "
         "at line 4 column 9"},
        {h + "  kind:\n",
         "assessment.kind: unknown variant ``, expected one of `exam`, `quiz`, `homework`, `practice`, `final` at "
         "line 4 column 8"},
        {h + "  platform: Canvas\n",
         "assessment.platform: unknown variant `Canvas`, expected one of `paper`, `canvas`, `other` at line 4 "
         "column 13"},
        {h + "  scoring_policy: keep_best\n",
         "assessment.scoring_policy: unknown variant `keep_best`, expected `keep_highest` or `keep_latest` at line 4 "
         "column 19"},
        {h + "forms: null\n", "forms: invalid type: unit value, expected a sequence at line 4 column 8"},
        {h + "forms: [A, B]\n", "forms[0]: invalid type: string \"A\", expected struct Form at line 4 column 9"},
        {h + "forms:\n- id: A\n", "forms[0]: missing field `seed` at line 5 column 3"},
        {h + "  date: 2026-02-30\n",
         "assessment.date: `2026-02-30` is not a date in YYYY-MM-DD form at line 4 column 9"},
        {h + "items: []\nitems: []\n", "duplicate field `items`"},
        {h + "items:\n-\n", "items[0]: missing field `number` at line 5 column 2"},
        {h + "items:\n- number: 1\n", "items[0]: missing field `item` at line 5 column 3"},
        {h + "items:\n- Number: 1\n  item: b::q\n",
         "items[0]: unknown field `Number`, expected one of `number`, `item`, `version`, `fingerprint`, `points`, "
         "`bonus`, `key`, `level`, `learning_objectives`, `credit_overrides`, `dropped` at line 5 column 3"},
        {h + "items:\n- number: 1\n  item: b::q\n  key: null\n",
         "items[0].key: invalid type: unit value, expected a sequence at line 7 column 8"},
        {h + "blueprint:\n  level_counts: {6: 1}\n",
         "blueprint.level_counts: level must be 1 through 5, got 6 at line 5 column 18"},
        {h + "blueprint:\n  sed: 1\n",
         "blueprint: unknown field `sed`, expected one of `level_counts`, `bonus_counts`, `objective_minimums`, "
         "`lectures`, `topics`, `banks`, `max_per_bank`, `cooldown_days`, `seed` at line 5 column 3"},
    };
    for (const auto& c : cases) {
        // The source text is streamed as well, because a failure inside the loop would otherwise
        // not show which case it belongs to.
        EXPECT_EQ(must_fail(c.text), c.message) << c.text;
    }
    // Range refusals: the reader's own wording, but always a refusal.
    for (const std::string& bad : {
             // Each text breaks the range or type of its field: a negative or fractional value for
             // an unsigned seed, a fraction for the integer attempts, a sequence for the string
             // item. 4294967296 is 2^32, one more than a 32-bit question number can hold, and must
             // be refused rather than wrapped to 0.
             h + "forms:\n- {id: A, seed: -1}\n",
             h + "forms:\n- {id: A, seed: 1.5}\n",
             h + "  attempts: 2.5\n",
             h + "items:\n- {number: -1, item: b::q}\n",
             h + "items:\n- {number: 4294967296, item: b::q}\n",
             h + "items:\n- {number: 1, item: b::q, level: 0}\n",
             h + "items:\n- {number: 1, item: b::q, level: 300}\n",
             h + "items:\n- {number: 1, item: [b]}\n",
         }) {
        must_fail(bad);
    }
    // Two stages refuse a level. 0 is read as a number and then fails the rule of 1 through 5, so
    // it gets that rule's message; 300 is turned down with a different message, so the wording of
    // the rule must not appear.
    EXPECT_NE(must_fail(h + "items:\n- {number: 1, item: b::q, level: 0}\n").find("level must be 1 through 5, got 0"),
              std::string::npos);
    EXPECT_EQ(must_fail(h + "items:\n- {number: 1, item: b::q, level: 300}\n").find("level must be"),
              std::string::npos);
}

TEST(AssessmentRead, VocabulariesTakeALocalTagOnlyOverAnEmptyNode) {
    // With `kind` set the line must read to that value and `message` is unused; without it the
    // line must be refused with exactly `message`.
    struct Case {
        std::string_view line;
        std::optional<Kind> kind;
        std::string message;
    };
    // A local tag such as !quiz can name the value by itself when the node is empty, and ~ counts
    // as empty. With content after the tag there would be two candidate values, so "!quiz exam" is
    // refused instead of one being chosen. The standard tag !!str is no local tag and leaves the
    // content to be read as usual. Tag names are matched with letter case, so !Quiz is unknown.
    const Case cases[] = {
        {"kind: !quiz", Kind::Quiz, ""},
        {"kind: !final ~", Kind::Final, ""},
        {"kind: 'homework'", Kind::Homework, ""},
        {"kind: !!str practice", Kind::Practice, ""},
        {"kind: !quiz exam", std::nullopt,
         "assessment.kind: invalid type: string \"exam\", expected nothing after the tag `!quiz` at line 4 column 9"},
        {"kind: !Quiz", std::nullopt,
         "assessment.kind: unknown variant `Quiz`, expected one of `exam`, `quiz`, `homework`, `practice`, `final` "
         "at line 4 column 9"},
        {"kind: [quiz]", std::nullopt,
         "assessment.kind: invalid type: sequence, expected a YAML tag starting with '!' at line 4 column 9"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(kHeader) + "  " + std::string(c.line) + "\n";
        if (c.kind) {
            EXPECT_EQ(must_read(text).assessment.kind, *c.kind) << c.line;
        } else {
            EXPECT_EQ(must_fail(text), c.message) << c.line;
        }
    }
    // The platform and the scoring policy read by the same rule.
    EXPECT_EQ(must_read(std::string(kHeader) + "  platform: !canvas\n").assessment.platform, Platform::Canvas);
    // Refused although both the tag and the content are valid policy names.
    EXPECT_EQ(must_fail(std::string(kHeader) + "  scoring_policy: !keep_latest keep_highest\n"),
              "assessment.scoring_policy: invalid type: string \"keep_highest\", expected nothing after the tag "
              "`!keep_latest` at line 4 column 19");
}

TEST(AssessmentRead, PlacementCloneIsIndependent) {
    Placement p;
    p.key = {"A"};
    p.credit_overrides = {{"B", 0.5}};
    Placement copy = p.clone();
    // Changes one container by growing it and the other by overwriting an existing entry, so
    // sharing of either one would show in the original.
    copy.key.push_back("C");
    copy.credit_overrides["B"] = 1.0;
    EXPECT_EQ(p.key.size(), 1u);
    EXPECT_EQ(p.credit_overrides["B"], 0.5);
}

// ---- Operations ---------------------------------------------------------------------------------

Placement at(uint32_t number, std::string item) {
    // Builds a placement with just a number and an item; the rest keeps its defaults, so it is a
    // scored question without level or overrides until a test sets them.
    Placement p;
    p.number = number;
    p.item = std::move(item);
    return p;
}

TEST(AssessmentValidate, EveryCheckInOrder) {
    AssessmentFile file;
    file.assessment.id = " \u00a0 ";  // Unicode white space only
    // The numbers 1, 2, 2, 4, 5 hold one repeat and one gap, and `b::q1` occurs three times, so
    // the numbering and the item checks both have something to report.
    file.items = {at(1, "b::q1"), at(2, "b::q2"), at(2, "b::q1"), at(4, "b::q4"), at(5, "b::q1")};
    // The bounds 0.0 and 1.0 belong to the range, so C and D must cause no problem, while 1.0001
    // and -0.1 lie just outside it.
    file.items[2].credit_overrides = {{"B", 1.0001}, {"A", -0.1}, {"C", 0.0}, {"D", 1.0}};
    // NaN compares false with both bounds, so a test written as "below 0 or above 1" would let it
    // through. This case pins that it is reported.
    file.items[3].credit_overrides = {{"E", std::nan("")}, {"F", 3.0}};
    file.forms = {Form{"A", 1}, Form{"B", 2}, Form{"A", 3}, Form{"a", 4}, Form{"A", 5}};
    // Numbering comes first, then the placements in list order, each with its repeated item before
    // its overrides in letter order, then the forms. A repeat is reported against the first use:
    // the third `b::q1` gives "1 and 5", not "2 and 5". The same holds for forms: `a` is compared
    // with the first `A`, and the last `A` counts as an exact duplicate, with no second report
    // about letter case.
    EXPECT_EQ(file.validate(), (std::vector<std::string>{
                                   "assessment.id is empty",
                                   "question number 2 is used 2 times",
                                   "question numbers are not contiguous from 1; expected 3, found 4",
                                   "item `b::q1` appears twice, at questions 1 and 2",
                                   "question 2: credit override for `A` must be in [0, 1], got -0.1",
                                   "question 2: credit override for `B` must be in [0, 1], got 1.0001",
                                   "question 4: credit override for `E` must be in [0, 1], got NaN",
                                   "question 4: credit override for `F` must be in [0, 1], got 3",
                                   "item `b::q1` appears twice, at questions 1 and 5",
                                   "duplicate form id `A`",
                                   "form ids `A` and `a` differ only in letter case",
                                   "duplicate form id `A`",
                               }));
}

TEST(AssessmentValidate, NumberingCases) {
    struct Case {
        std::vector<uint32_t> numbers;
        std::vector<std::string> problems;
    };
    // The order of the placements does not matter, and a repeated number does not make a gap: 1,
    // 1, 2 gives only the repeat. For the gap, the first mismatch in ascending order is reported:
    // 2, 3 expects 1 and finds 2, and 0, 1, 2 expects 1 and finds 0. The last case uses the
    // largest 32-bit number, where stepping to a next number would wrap.
    const std::vector<Case> cases = {
        {{5, 1, 3, 2, 4}, {}},
        {{1, 1, 2}, {"question number 1 is used 2 times"}},
        {{1, 3}, {"question numbers are not contiguous from 1; expected 2, found 3"}},
        {{2, 3}, {"question numbers are not contiguous from 1; expected 1, found 2"}},
        {{0, 1, 2}, {"question numbers are not contiguous from 1; expected 1, found 0"}},
        {{4294967295u, 4294967295u},
         {"question number 4294967295 is used 2 times",
          "question numbers are not contiguous from 1; expected 1, found 4294967295"}},
    };
    for (const auto& c : cases) {
        AssessmentFile file;
        // A usable id and a different item per question keep the other checks silent, so the
        // result holds numbering problems alone.
        file.assessment.id = "x";
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            file.items.push_back(at(c.numbers[i], "b::q" + std::to_string(i)));
        }
        EXPECT_EQ(file.validate(), c.problems);
    }
}

TEST(AssessmentValidate, NoItemsStillChecksForms) {
    AssessmentFile file;
    file.assessment.id = "x";
    file.forms = {Form{"A", 1}, Form{"A", 2}};
    // An empty item list gives its own single problem, with no numbering problem beside it, and
    // does not end the check early.
    EXPECT_EQ(file.validate(), (std::vector<std::string>{"the record lists no items", "duplicate form id `A`"}));
}

// The exports name their files after the record id and the form ids.
TEST(AssessmentValidate, IdsThatCannotNameAFile) {
    AssessmentFile file;
    file.assessment.id = "unit1/mid";
    file.items = {at(1, "b::q1")};
    file.forms = {Form{"A/1", 1}, Form{"..", 2}, Form{"A/1", 3}, Form{"B", 4}};
    // The first and third forms share an unusable id. Each is reported as unusable, and the third
    // is first reported as a duplicate, so one form can give two problems.
    EXPECT_EQ(file.validate(), (std::vector<std::string>{
                                   "assessment.id `unit1/mid` cannot be used as a file name",
                                   "form id `A/1` cannot be used as a file name",
                                   "form id `..` cannot be used as a file name",
                                   "duplicate form id `A/1`",
                                   "form id `A/1` cannot be used as a file name",
                               }));
    // Spaces, parentheses and letters outside ASCII are accepted in an id. The forms are replaced
    // as well, since the old ones would still give problems.
    file.assessment.id = "mid 1 (é)";
    file.forms = {Form{"A", 1}};
    EXPECT_TRUE(file.validate().empty());

    // A QTI package stores the questions as "{id}.xml" beside "imsmanifest.xml"; letter case does
    // not tell them apart once unpacked.
    for (const char* id : {"ImsManifest", "imsmanifest", "IMSMANIFEST"}) {
        file.assessment.id = id;
        // The message repeats the id in the letter case given, in both places, while the match
        // itself ignores case.
        EXPECT_EQ(file.validate(), (std::vector<std::string>{fmt::format(
                                       "assessment.id `{}` would store its QTI questions as {}.xml, the name the "
                                       "package's manifest takes",
                                       id, id)}));
    }
    for (const char* id : {"imsmanifest.xml", "imsmanifest-2", "manifest"}) {
        // Only the whole id counts. "imsmanifest.xml" is accepted because its dot becomes "_" in
        // the package, giving "imsmanifest_xml.xml", which does not collide.
        file.assessment.id = id;
        EXPECT_TRUE(file.validate().empty()) << id;
    }
}

TEST(AssessmentOps, LevelCountsSkipBonusAndLevellessCountDropped) {
    AssessmentFile file;
    // The four placements cover the cases in turn: a bonus with a level, a dropped question with a
    // level, one without a level, and a plain one with a level.
    file.items = {at(1, "a"), at(2, "b"), at(3, "c"), at(4, "d")};
    file.items[0].level = CognitiveLevel::from_number(2);
    file.items[0].bonus = true;
    file.items[1].level = CognitiveLevel::from_number(3);
    file.items[1].dropped = true;
    file.items[3].level = CognitiveLevel::from_number(1);
    auto counts = file.level_counts();
    // Level 2 is missing rather than present with 0, since its one question is a bonus. The
    // dropped question still counts for level 3.
    EXPECT_EQ(counts, (std::map<CognitiveLevel, uint64_t>{{CognitiveLevel::from_number(1), 1},
                                                          {CognitiveLevel::from_number(3), 1}}));
}

TEST(AssessmentOps, ScoredTotalIgnoresBonusAndSaturates) {
    Blueprint b;
    b.bonus_counts[CognitiveLevel::from_number(2)] = 3;
    // A blueprint asking for bonus questions alone has a scored total of 0.
    EXPECT_EQ(b.scored_total(), 0u);
    // The first entry already fills the range of the type, so adding the 2 of the next level must
    // stop at the maximum.
    b.level_counts[CognitiveLevel::from_number(1)] = std::numeric_limits<uint64_t>::max();
    b.level_counts[CognitiveLevel::from_number(2)] = 2;
    // A wrapping sum would be 1 and pass the "nothing to draw" check.
    EXPECT_EQ(b.scored_total(), std::numeric_limits<uint64_t>::max());
}

TEST(AssessmentOps, SkeletonIsDatedTheGivenDayOnPaperWithEmptyItems) {
    AssessmentFile file = AssessmentFile::skeleton(" q1 ", "Quiz one", Kind::Quiz, util::date::Date{2026, 2, 9});
    // The spaces around the id are kept, not trimmed. The written text therefore needs quotes,
    // because YAML drops the spaces around a plain value.
    EXPECT_EQ(file.assessment.id, " q1 ");
    EXPECT_EQ(file.assessment.date, (util::date::Date{2026, 2, 9}));
    std::string expected =
        "schema_version: '1.0'\nassessment:\n  id: ' q1 '\n  title: Quiz one\n  kind: quiz\n  date: "
        "2026-02-09\n  platform: paper\nitems: []\n";
    EXPECT_EQ(emitted(file), expected);
}

// GoogleTest builds a new fixture object for each test, so each starts with its own temporary
// directory and no files from another test.
class AssessmentDir : public ::testing::Test {
protected:
    // Must stay ahead of `dir`: members are initialized in declaration order, and `dir` is a
    // reference into this object.
    testing::support::TempDir temp{"assessment"};
    const std::filesystem::path& dir = temp.path;
    // The inner call is qualified because the plain name would find this member function instead
    // of the helper.
    void put(const std::string& name, const std::string& text) { testing::support::put(dir / name, text); }
};

TEST_F(AssessmentDir, LoadAllOrdersUndatedFirstThenDateThenId) {
    // The file names run against the expected order, so a result left in path order would fail.
    // The extensions .yml and .YAML count as records; the text file is not a YAML file and must be
    // passed over, or its content would fail the load.
    put("1.yaml", "assessment: {id: b, title: B, date: 2026-03-01}\n");
    put("2.yaml", "assessment: {id: z, title: Z}\n");
    put("3.YAML", "assessment: {id: a, title: A, date: 2026-03-01}\n");
    put("4.yml", "assessment: {id: c, title: C, date: 2025-12-31}\n");
    put("5.yaml", "assessment: {id: a, title: second a, date: 2026-03-01}\n");
    put("notes.txt", "not a record");
    auto records = AssessmentFile::load_all(dir);
    ASSERT_TRUE(records.has_value()) << records.error().message();
    // Titles are collected because two records share the id `a` and could not be told apart by it.
    std::vector<std::string> order;
    for (const auto& r : *records) {
        order.push_back(r.assessment.title);
    }
    // Z has no date and comes first, then C from 2025. The other three share a date: the two with
    // id `a` come before `b`, and between those two 3.YAML precedes 5.yaml by path.
    EXPECT_EQ(order, (std::vector<std::string>{"Z", "C", "A", "second a", "B"}));
}

TEST_F(AssessmentDir, LoadAllMissingDirIsEmptyAndBadFileFails) {
    auto none = AssessmentFile::load_all(dir / "missing");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    put("a.yaml", "assessment: {id: a, title: A}\n");
    // Lacks the required title. The call fails as a whole, although a.yaml before it reads well,
    // and the error names the file at fault.
    put("b.yaml", "assessment: {id: b}\n");
    auto bad = AssessmentFile::load_all(dir);
    ASSERT_FALSE(bad.has_value());
    // The kind of error is established first, since the next line reads the path from that
    // particular alternative.
    ASSERT_TRUE(bad.error().is<Error::Yaml>());
    EXPECT_EQ(bad.error().as<Error::Yaml>().path, dir / "b.yaml");
}

TEST_F(AssessmentDir, RecordIdsHeldByTwoFilesAreFound) {
    put("a.yaml", "assessment: {id: mt1, title: A}\n");
    put("b.yml", "assessment: {id: q2, title: B}\n");
    put("c.yaml", "assessment: {id: mt1, title: C}\n");
    put("mt1.yaml", "assessment: {id: mt1, title: D}\n");
    put("q2.yaml", "assessment: {id: q2, title: E}\n");
    auto stored = load_stored(dir);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    // The messages show paths in the form display_path gives, so the expected text is built with
    // the same function.
    auto shown = [&](const char* name) { return error::display_path(dir / name); };
    // Three files hold `mt1` and give two problems, not three: each later file is paired with the
    // first holder, a.yaml, and c.yaml is never paired with mt1.yaml. The problems follow the path
    // order of the later files.
    EXPECT_EQ(
        duplicate_ids(*stored),
        (std::vector<std::string>{
            "assessment id `mt1` is used by two files (`" + shown("a.yaml") + "` and `" + shown("c.yaml") + "`)",
            "assessment id `mt1` is used by two files (`" + shown("a.yaml") + "` and `" + shown("mt1.yaml") + "`)",
            "assessment id `q2` is used by two files (`" + shown("b.yml") + "` and `" + shown("q2.yaml") + "`)",
        }));
    // The file named after the id is never "elsewhere"; any other holder is, the first in path order.
    EXPECT_EQ(held_elsewhere(*stored, "mt1", "mt1.yaml"), dir / "a.yaml");
    EXPECT_EQ(held_elsewhere(*stored, "q2", "q2.yaml"), dir / "b.yml");
    // With no holder at all the answer is empty, just as when the named file is the sole holder.
    EXPECT_EQ(held_elsewhere(*stored, "new", "new.yaml"), std::nullopt);
    EXPECT_EQ(held_elsewhere(*stored, "MT1", "MT1.yaml"), std::nullopt);  // ids are exact bytes

    put("d.yaml", "assessment: {id: d, title: D}\n");
    // Removing the earlier holders leaves mt1.yaml and q2.yaml as the sole files with their ids.
    // The directory has to be loaded again, since `stored` is a list read before the removal.
    std::filesystem::remove(dir / "a.yaml");
    std::filesystem::remove(dir / "c.yaml");
    std::filesystem::remove(dir / "b.yml");
    auto clean = load_stored(dir);
    ASSERT_TRUE(clean.has_value());
    EXPECT_TRUE(duplicate_ids(*clean).empty());
    EXPECT_EQ(held_elsewhere(*clean, "mt1", "mt1.yaml"), std::nullopt);
}

TEST_F(AssessmentDir, SaveThenLoadRoundTrips) {
    AssessmentFile file = AssessmentFile::skeleton("exam-4", "Exam", Kind::Final, util::date::Date{2026, 2, 9});
    file.items.push_back(at(1, "bio::q1"));
    // The directory `sub` does not exist yet, so this also covers creating the parent. The last
    // argument is the course root, and the target lies inside it.
    ASSERT_TRUE(save(dir / "sub" / "exam-4.yaml", file, dir).has_value());
    auto back = load(dir / "sub" / "exam-4.yaml");
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Compares the two records through their written text, so a difference in any written key
    // shows up.
    EXPECT_EQ(emitted(*back), emitted(file));
}

// ---- File-name ids ------------------------------------------------------------------------------

TEST(FileId, RefusesIdsThatCannotNameOneFile) {
    // Three dots are an ordinary name, unlike "." and "..", which stand for directories. Dots
    // within a name, spaces and non-ASCII letters are accepted too.
    for (std::string_view good : {"exam-4", "bio", "a.b", "...", "é", "x y"}) {
        EXPECT_TRUE(file_id::check(good).has_value()) << good;
    }
    // Refused are the empty id, the two directory names, both kinds of slash and control
    // characters. The length 3 is given explicitly because a view built from the bare literal
    // would stop at the NUL byte and hold just "a", a good id. The bytes C2 85 are the UTF-8 form
    // of the control character U+0085, so the check must look beyond ASCII.
    for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                 std::string_view("a/b"), std::string_view("a\\b"), std::string_view("a\0b", 3),
                                 std::string_view("a\nb"), std::string_view("a\x7f"), std::string_view("a\xc2\x85")}) {
        auto status = file_id::check(bad);
        ASSERT_FALSE(status.has_value()) << bad;
        // A bad id is reported as a usage error, not as a failure to read or write.
        ASSERT_TRUE(status.error().is<Error::Usage>());
    }
    EXPECT_EQ(file_id::check("../x").error().message(), "`../x` cannot be used as a file name");
}

}  // namespace
}  // namespace quillbrook::model::assessment
