// Tests of bank defaults and bank validation: defaults fill in only what an item leaves out and
// never the option count; validation lists every problem of a bank in its fixed order, and the
// checks against the course file only when one is given.
#include "model/bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/course.h"
#include "platform/file.h"
#include "testing/support.h"
#include "util/yaml.h"

namespace quillbrook::model::bank {
namespace {

// Uses EXPECT because ASSERT works only in functions that return void. A refused text marks the
// test as failed and yields an empty BankFile. The message is evaluated only when the expectation
// fails, so error() is not called on a successful result.
BankFile must_read(std::string_view text) {
    auto file = util::yaml::parse(text, BankFile::deserialize);
    EXPECT_TRUE(file.has_value()) << file.error();
    return file.value_or(BankFile{});
}

// Reduces sources to their lecture ids, in order and with repeats kept, so that a test can compare
// them as one list. Slides, readings and recording times are dropped and need checks of their own.
std::vector<std::string> strings(const std::vector<item::Source>& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources) {
        out.push_back(s.lecture);
    }
    return out;
}

using Texts = std::vector<std::string>;

// q1 leaves out author, points and sources and has some topics of its own. q2 gives an empty
// author, zero points and one source, which all count as given.
TEST(BankDefaults, FillOnlyWhatTheItemLeavesOut) {
    BankFile bank = must_read(R"(bank: {id: b, title: B}
defaults:
  author: Reed
  points: 2
  options_per_item: 4
  topics: [b, a, b]
  lectures: [L01, L02]
items:
- {id: q1, status: draft, level: 1, stem: s, options: [{id: A, text: x}], topics: [a, c]}
- {id: q2, status: draft, level: 1, stem: s, options: [], points: 0, author: '', sources: [{lecture: L05}]}
)");
    // Kept to show below that applying the defaults reads them without changing them.
    const BankDefaults before = bank.defaults;
    bank.apply_defaults();
    const item::Item& q1 = bank.items[0];
    const item::Item& q2 = bank.items[1];
    EXPECT_EQ(q1.author, std::optional<std::string>("Reed"));
    EXPECT_EQ(q1.points, std::optional<double>(2.0));
    // Topics are merged, not replaced. The item's own a and c come first, then the defaults b, a,
    // b are taken in order: b is new, a is already there, and the second b is already there, which
    // leaves a, c, b.
    EXPECT_EQ(q1.topics, (Texts{"a", "c", "b"}));
    // Each default lecture becomes one source that carries the lecture id and nothing else.
    EXPECT_EQ(strings(q1.sources), (Texts{"L01", "L02"}));
    EXPECT_TRUE(q1.sources[0].slides.empty() && q1.sources[0].readings.empty());
    EXPECT_FALSE(q1.sources[0].recording_seconds.has_value());
    EXPECT_EQ(q1.options.size(), 1u);  // options_per_item is never applied

    // An empty author and zero points are values, not gaps. A fill that tested for emptiness or
    // zero instead of presence would overwrite them with Reed and 2.
    EXPECT_EQ(q2.author, std::optional<std::string>(""));
    EXPECT_EQ(q2.points, std::optional<double>(0.0));
    // With no topics of its own the item takes the defaults, and the repeated b is dropped here
    // too.
    EXPECT_EQ(q2.topics, (Texts{"b", "a"}));
    // Unlike topics, sources are all or nothing: the single L05 keeps both default lectures out.
    EXPECT_EQ(strings(q2.sources), (Texts{"L05"}));

    EXPECT_EQ(bank.defaults, before);
    // A second pass must add nothing. This would fail if merged topics or default sources were
    // appended again.
    BankFile twice = bank;
    twice.apply_defaults();
    EXPECT_EQ(twice, bank);
}

// A course file with the references the validation fixture needs.
course::CourseFile fixture_course() {
    course::CourseFile c;
    c.course.code = "BIO 101";
    c.lectures["L01"] = course::Lecture{"Glycolysis", {}, {}, {}, {}};
    course::Objective lo1;
    lo1.text = "Explain glycolysis";
    c.learning_objectives["LO1"] = lo1;
    course::Objective lo2;
    lo2.text = "Recall enzymes";
    // The first broken item is at level 2, so a ceiling of 1 together with `assessed` set to false
    // makes its one reference to LO2 yield two separate texts.
    lo2.level_ceiling = taxonomy::CognitiveLevel::from_number(1);
    lo2.assessed = false;
    c.learning_objectives["LO2"] = lo2;
    c.stimuli["s1"] = course::Stimulus{"A passage", {}, {}};
    // Both policy rules are set to trip on the same option: partial credit is disallowed, and the
    // floor of 3 lies above the first item's level 2.
    c.policy.allow_partial_credit = false;
    c.policy.partial_credit_floor_level = taxonomy::CognitiveLevel::from_number(3);
    return c;
}

constexpr std::string_view kBrokenBank = R"(bank:
  id: ' '
  title: ''
  created: 2025-02-01
  updated: 2025-01-01
  scope:
    lectures: [L01, L99]
    learning_objectives: [LO1, LO99]
    units: [nowhere]
defaults:
  options_per_item: 4
items:
- id: dup
  version: 0
  status: approved
  level: 2
  cognitive_process: recall
  format: true_false
  stem: "  "
  stimulus: s99
  options:
  - {id: A, text: ' ', correct: true, credit: 0}
  - {id: A, text: x, credit: 1.5}
  - {id: b, text: y, credit: .nan}
  learning_objectives: [LO2, LO1, LO99]
  sources: [{lecture: L99}, {lecture: L01}]
  design: {expected_difficulty: 1.5, expected_time_seconds: 0}
  calibration:
    p_value: -0.1
    point_biserial: .nan
    option_stats: {a: {}, Z: {}, A+b: {}, A+Z: {}, A+: {}}
    irt: {model: 3pl, a: 0, b: 0, c: 1}
  history:
  - {version: 1, date: 2024-01-01, change: first}
  - {version: 1, date: 2024-02-01, change: again}
  - {version: 3, date: 2024-03-01, change: later}
  retired: {on: 2025-01-01, reason: old}
- id: dup
  status: approved
  level: 1
  format: multiple_response
  stem: Empty
  options: []
- id: ''
  status: draft
  level: 1
  stem: No key
  options: [{id: A, text: x}, {id: B, text: y}]
- id: tf
  status: draft
  level: 1
  format: true_false
  stem: Both keyed
  options: [{id: A, text: T, correct: true}, {id: B, text: F, correct: true}]
)";

// Only `dup` is counted as repeated. The item with an empty id occurs once, so it is reported
// under its own item and not here.
const Texts kBankTexts = {
    "bank.id is empty",
    "bank.title is empty",
    "bank.updated (2025-01-01) is before bank.created (2025-02-01)",
    "duplicate item id `dup` appears 2 times",
};
// The scope also names the unit `nowhere`, which yields no text because validation looks up only
// the lectures and objectives of the scope.
const Texts kScopeTexts = {
    "bank.scope: unknown lecture `L99`",
    "bank.scope: unknown learning objective `LO99`",
};
// Options 1 and 2 share the id A, so the texts that name an id say `option A` for both, while the
// others use the position. The NaN credit of option 3 is out of range but grants nothing, so it
// asks for no defense. In option_stats the keys `a` and `A+b` are expected to pass. `A+` fails
// because the part after the plus sign is empty.
const Texts kFirstItemTexts = {
    "dup: empty stem",
    "dup: version must be at least 1",
    "dup: option 1: empty text",
    "dup: option A: keyed correct but earns no credit",
    "dup: option 2: duplicate option id `A`",
    "dup: option A: credit must be between 0 and 1, got 1.5",
    "dup: option A: awards credit 1.5 but gives no `defense`",
    "dup: option A: awards credit 1.5 but is not marked `defensible: true`",
    "dup: option 3: id `b` must be a single letter A through H",
    "dup: option b: credit must be between 0 and 1, got NaN",
    "dup: has 3 options but the bank declares 4 per item",
    "dup: true_false needs exactly 2 options, has 3",
    "dup: cognitive_process `recall` belongs to level 1 but the item is level 2",
    "dup: design.expected_difficulty must be between 0 and 1, got 1.5",
    "dup: design.expected_time_seconds must be positive, got 0",
    "dup: calibration.p_value must be between 0 and 1, got -0.1",
    "dup: calibration.point_biserial must be between -1 and 1, got NaN",
    "dup: calibration.option_stats has `A+`, which is not an option of this item",
    "dup: calibration.option_stats has `A+Z`, which is not an option of this item",
    "dup: calibration.option_stats has `Z`, which is not an option of this item",
    "dup: calibration.irt.a must be positive, got 0",
    "dup: calibration.irt.c must be in [0, 1), got 1",
    "dup: history entry 2 has version 1 which does not increase",
    "dup: history records version 3 but the item says version 0",
    "dup: has a `retired` block but status is `approved`",
};
// Objectives are checked in the order the item lists them, so both LO2 texts come before LO99, and
// LO1 gives none. Option 2 alone grants partial credit: option 1 is keyed and the credit of option
// 3 is NaN.
const Texts kFirstItemCourseTexts = {
    "dup: level 2 exceeds the ceiling 1 declared for objective `LO2`",
    "dup: objective `LO2` is marked `assessed: false` but this item measures it",
    "dup: unknown learning objective `LO99`",
    "dup: unknown lecture `L99`",
    "dup: unknown stimulus `s99`",
    "dup: option A awards partial credit at level 2, below the course floor of 3",
    "dup: awards partial credit, which the course policy disallows",
};
// With no options, zero keyed equals zero options, so the second `dup` gets both multiple_response
// texts, but no text about the declared 4 per item. The item with an empty id shows up as a bare
// colon prefix.
const Texts kOtherItemTexts = {
    "dup: needs at least 2 options, has 0",
    "dup: multiple_response needs at least one keyed option",
    "dup: multiple_response keys every option, so it asks nothing",
    "dup: approved items must declare a cognitive_process",
    "dup: approved items must reference at least one learning objective",
    "dup: approved items must cite at least one source",
    "dup: approved items must carry a design block",
    ": empty id",
    ": has 2 options but the bank declares 4 per item",
    ": single_best_answer needs exactly one keyed option, has 0",
    "tf: has 2 options but the bank declares 4 per item",
    "tf: true_false needs exactly one keyed option",
};

// Takes pointers so that the lists are copied once, into the result, and not into the initializer
// list as well.
Texts joined(std::initializer_list<const Texts*> parts) {
    Texts out;
    for (const Texts* p : parts) {
        out.insert(out.end(), p->begin(), p->end());
    }
    return out;
}

TEST(BankValidate, EveryRuleInItsFixedOrder) {
    const BankFile bank = must_read(kBrokenBank);
    const course::CourseFile course = fixture_course();
    // Comparing the whole list checks the order and also that no extra text appears. The course
    // texts of an item follow its other texts, so they stand before those of the next item.
    EXPECT_EQ(bank.validate(&course),
              joined({&kBankTexts, &kScopeTexts, &kFirstItemTexts, &kFirstItemCourseTexts, &kOtherItemTexts}));
}

TEST(BankValidate, WithoutCourseFileTheCourseChecksAreLeftOut) {
    const BankFile bank = must_read(kBrokenBank);
    // Without a course the two course lists drop out and the rest keeps its order. Unknown
    // references such as `s99` then go unreported.
    EXPECT_EQ(bank.validate(nullptr), joined({&kBankTexts, &kFirstItemTexts, &kOtherItemTexts}));
}

// Several values sit right on a limit: the bank dates are equal, the expected difficulty is 1, and
// the history ends at version 1 while the item is at version 2.
TEST(BankValidate, CleanBankGivesNothing) {
    const BankFile bank = must_read(R"(bank: {id: b, title: B, created: 2025-01-01, updated: 2025-01-01}
items:
- id: q1
  version: 2
  status: approved
  level: 2
  cognitive_process: explain
  stem: Why?
  options:
  - {id: A, text: one, correct: true}
  - {id: B, text: two, credit: 0.5, defensible: true, defense: arguably}
  learning_objectives: [LO1]
  sources: [{lecture: L01}]
  design: {expected_difficulty: 1, expected_time_seconds: 30}
  history: [{version: 1, date: 2024-01-01, change: first}]
)");
    // Option B earns 0.5 at level 2. Under the fixture's own policy it would be reported twice,
    // once for the floor of 3 and once for disallowed partial credit, so both settings are lifted.
    course::CourseFile course = fixture_course();
    course.policy.allow_partial_credit = true;
    course.policy.partial_credit_floor_level.reset();
    EXPECT_EQ(bank.validate(&course), Texts{});
}

TEST(BankValidate, PartialCreditRules) {
    struct Case {
        std::string option;
        Texts expected;
    };
    // A defense counts as given once the key is present, even when it is empty. Credit 0 grants
    // nothing and needs no defense, and a negative credit breaks only the range rule.
    std::vector<Case> cases = {
        {"{id: B, text: b, credit: 0.5, defensible: true, defense: d}", {}},
        {"{id: B, text: b, credit: 0.5, defensible: true}", {"q: option B: awards credit 0.5 but gives no `defense`"}},
        {"{id: B, text: b, credit: 0.5, defensible: true, defense: ''}", {}},
        {"{id: B, text: b, credit: 0}", {}},
        {"{id: B, text: b, credit: -0.25}", {"q: option B: credit must be between 0 and 1, got -0.25"}},
    };
    for (const Case& c : cases) {
        const BankFile bank = must_read(
            "bank: {id: b, title: B}\nitems:\n- {id: q, status: draft, level: 3, stem: s, "
            "options: [{id: A, text: a, correct: true}, " +
            c.option + "]}\n");
        EXPECT_EQ(bank.validate(nullptr), c.expected) << c.option;
    }
}

TEST(BankValidate, DefaultLecturesSatisfyTheApprovedSourceRule) {
    BankFile bank = must_read(R"(bank: {id: b, title: B}
defaults: {lectures: [L01]}
items:
- {id: q, status: approved, level: 1, cognitive_process: recall, stem: s, learning_objectives: [LO1], design: {},
   options: [{id: A, text: a, correct: true}, {id: B, text: b}]}
)");
    // Validation looks at the item as written and ignores default lectures. The defaults must be
    // applied first if they are to count as sources. The empty design block already satisfies the
    // approved rule.
    EXPECT_EQ(bank.validate(nullptr), Texts{"q: approved items must cite at least one source"});
    bank.apply_defaults();
    EXPECT_EQ(bank.validate(nullptr), Texts{});
}

TEST(BankFileIo, LoadAndSaveThroughFiles) {
    const testing::support::TempDir dir("bank");
    // The test does not create the `banks` directory, so the save has to cope with a missing
    // parent.
    const auto path = dir / "banks" / "unit-1.yaml";
    const BankFile skeleton = BankFile::skeleton("unit-1", "Unit 1", util::date::Date{2026, 2, 9});
    ASSERT_TRUE(skeleton.save(path).has_value());
    auto loaded = BankFile::load(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(*loaded, skeleton);

    // Well-formed YAML that lacks a required key, so the refusal comes from the reader and not
    // from file access.
    ASSERT_TRUE(platform::file::write(path, "bank: {id: x}\n").has_value());
    auto refused = BankFile::load(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<Error::Yaml>());
    // Column 7 is the opening brace of the `bank` record: a missing field is reported where its
    // record starts.
    EXPECT_EQ(refused.error().as<Error::Yaml>().source, "bank: missing field `title` at line 1 column 7");
}

}  // namespace
}  // namespace quillbrook::model::bank
