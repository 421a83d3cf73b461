// Tests of the item and bank readers and writers: a bank that uses every key of every record
// reads and writes back to the same text, the values that are always or never written, and the
// reader's refusals with their exact messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/bank.h"
#include "model/item.h"
#include "util/yaml.h"

namespace quillbrook::model::bank {
namespace {

using platform::yaml::emit;

// Returns the result unjudged, so that must_read can demand success and must_fail a refusal from
// the same call.
platform::yaml::Parsed<BankFile> parse(std::string_view text) {
    return util::yaml::parse(text, BankFile::deserialize);
}

BankFile must_read(std::string_view text) {
    auto file = parse(text);
    EXPECT_TRUE(file.has_value()) << file.error();
    // The fallback gives the function something to return after a refusal; the expectation above
    // has by then marked the test as failed.
    return file.value_or(BankFile{});
}

// Returns the reader's message. If the text is accepted against expectation, the result is an
// empty string, which matches none of the expected messages, so the comparison fails too.
std::string must_fail(std::string_view text) {
    auto file = parse(text);
    EXPECT_FALSE(file.has_value());
    return file.has_value() ? std::string() : file.error();
}

// Runs both halves of writing: serialize builds the tree and emit turns it into text.
std::string emitted(const BankFile& file) {
    auto text = emit(file.serialize());
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// Every key of every record, in the canonical layout of the writer.
constexpr std::string_view kFullBank = R"(schema_version: '1.0'
bank:
  id: bio-101
  title: Cell biology
  description: Items on metabolism
  scope:
    lectures:
    - L01
    learning_objectives:
    - LO1
    units:
    - U1
    topics:
    - glycolysis
  maintainer: Dr. Reed
  created: 2025-01-10
  updated: 2025-02-01
defaults:
  author: Reed
  points: 2.0
  options_per_item: 4
  topics:
  - metabolism
  lectures:
  - L01
items:
- id: q-001
  version: 2
  status: approved
  level: 2
  cognitive_process: explain
  format: single_best_answer
  bonus: true
  points: 1.5
  title: Net ATP
  stimulus: s1
  stem: |-
    What is the net ATP yield
    of glycolysis?
  options:
  - id: A
    text: '2'
    correct: true
    credit: 1.0
    explanation: Four made, two spent.
    hint: Count both phases.
    misconception: they forget the investment phase
    error_type: dropped_step
    defensible: true
    defense: Arguable.
    feedback_student: Right.
    selection_rate_expected: 0.6
  - id: B
    text: '4'
    correct: false
  learning_objectives:
  - LO1
  sources:
  - lecture: L01
    slides:
    - 7
    - 3
    - 3
    readings:
    - Alberts ch. 2
    recording_seconds: 1520
  topics:
  - glycolysis
  prerequisites:
  - LO0
  assets:
  - path: img/atp.png
    alt: ATP diagram
    caption: Figure 1
  design:
    expected_difficulty: 0.65
    expected_discrimination: moderate
    expected_time_seconds: 45.0
    rationale: Catches the gross-yield error.
  calibration:
    administrations:
    - bio-2025s-mid
    updated: 2025-03-01
    fingerprint: 9b86d2c9db8c6b51
    n_examinees: 120
    p_value: 0.42
    point_biserial: 0.31
    discrimination_index: 0.4
    mean_response_time_seconds: 38.5
    rapid_guess_rate: .inf
    option_stats:
      A:
        selection_rate: 0.42
        point_biserial: 0.31
        upper_group_rate: 0.7
        lower_group_rate: 0.2
      B: {}
    irt:
      model: 2pl
      a: 1.2
      b: -0.3
      c: 0.1
      se_a: 0.2
      se_b: 0.15
      n: 120
      bayesian: true
    flags:
    - too_hard
    - too_hard
  review:
    reviewed_by: Kim
    reviewed_on: 2025-03-05
    action: keep
    notes: Fine.
  history:
  - version: 1
    date: 2024-09-01
    author: Reed
    change: First draft.
  - version: 2
    date: 2025-01-15
    change: Reworded stem.
  author: ''
  notes_private: Students ask about NADH.
  retired:
    on: 2025-06-01
    reason: Overexposed.
    replaced_by: q-002
- id: q-002
  version: 1
  status: draft
  level: 1
  format: true_false
  stem: Glycolysis happens in the cytosol.
  options: []
  design: {}
  calibration: {}
)";

// The writer may quote the keys `n` and `on` (older YAML reads them as booleans); either form
// reads back the same, so the comparison drops those quotes.
std::string unquote_bool_like_keys(std::string text) {
    // The colon is part of the search text, so only keys lose their quotes and a quoted value such
    // as 'on' is left alone. The quotes also keep longer keys that end in the same letters from
    // matching.
    for (const std::string_view key : {"n", "on"}) {
        const std::string quoted = "'" + std::string(key) + "':";
        // Searching again from the same place ends, because the replacement has no quotes and
        // cannot match a second time.
        for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at)) {
            text.replace(at, quoted.size(), std::string(key) + ":");
        }
    }
    return text;
}

TEST(BankYaml, FullBankRoundTripsToTheSameText) {
    BankFile file = must_read(kFullBank);
    // Comparing the text and not just the records also pins the key order, the layout, the quoting
    // and the number form, such as 2.0 for the default points.
    EXPECT_EQ(unquote_bool_like_keys(emitted(file)), kFullBank);

    // Has to be an ASSERT, because the lines below index both items.
    ASSERT_EQ(file.items.size(), 2u);
    const item::Item& q = file.items[0];
    // The block style in the input keeps the inner line break and drops the final one.
    EXPECT_EQ(q.stem, "What is the net ATP yield\nof glycolysis?");
    // The quotes make this a text and not a number. The comparison above shows that the writer
    // puts them back.
    EXPECT_EQ(q.options[0].text, "2");
    // An empty author is kept as a value and is not turned into a missing one.
    EXPECT_EQ(q.author, std::optional<std::string>(""));
    // Slides are a plain list: neither sorted nor stripped of the repeated 3.
    EXPECT_EQ(q.sources[0].slides, (std::vector<uint32_t>{7, 3, 3}));
    EXPECT_TRUE(std::isinf(*q.calibration->rapid_guess_rate));
    EXPECT_EQ(q.calibration->irt->model, item::IrtModel::TwoPl);
    // An option with an empty record still has its entry, with nothing set in it. A reader that
    // dropped empty records would make at() throw here.
    EXPECT_EQ(q.calibration->option_stats.at("B"), item::OptionStat{});
    // An empty block is present, which differs from a missing one. Validation depends on this,
    // since an approved item needs a design block but no particular value in it.
    EXPECT_TRUE(file.items[1].design.has_value());
    EXPECT_EQ(file.items[1].calibration, item::Calibration{});
    EXPECT_TRUE(file.items[1].options.empty());
    // The reader never applies the defaults.
    EXPECT_FALSE(file.items[1].points.has_value());
    // The bank declares the default topic `metabolism` and 2 points, and neither shows up in the
    // second item.
    EXPECT_TRUE(file.items[1].topics.empty());

    // Reads the writer's raw output, including any quoted `n` and `on` keys, so it also shows that
    // those forms are read back correctly.
    BankFile again = must_read(emitted(file));
    again.items[0].calibration->rapid_guess_rate.reset();
    file.items[0].calibration->rapid_guess_rate.reset();
    EXPECT_EQ(again, file);
}

TEST(BankYaml, MinimalItemGetsDefaultsAndAlwaysWrittenKeys) {
    // The keys are out of order on purpose, and several have no value or are null. `yes` and `no`
    // are unquoted but must arrive as option texts, not as booleans.
    BankFile file = must_read(R"(bank: {id: b, title: B}
items:
- stem: Pick one
  options:
  - {text: yes, id: A, correct: false, defensible: false}
  - {id: B, text: no}
  bonus: false
  topics:
  learning_objectives: []
  title: ~
  cognitive_process:
  calibration:
  level: 3
  status: draft
  id: q1
)");
    const item::Item& it = file.items.at(0);
    // The input gives neither a version nor a format, so these two values come from the reader.
    EXPECT_EQ(it.version, 1u);
    EXPECT_EQ(it.format, taxonomy::Format::SingleBestAnswer);
    // A null and a key without a value both read as a missing optional field. For lists the two
    // differ: `topics:` with nothing after it is accepted here, while `topics: ~` is among the
    // refusals below.
    EXPECT_FALSE(it.title.has_value());
    EXPECT_FALSE(it.cognitive_process.has_value());
    EXPECT_FALSE(it.calibration.has_value());
    // Shows what is written whatever the input said: the schema version, the empty scope and
    // defaults, and `correct` even for option B, which left it out. A `bonus` or `defensible` of
    // false disappears, as do empty lists such as `topics`. The texts yes and no gain quotes so
    // that older YAML readers do not take them for booleans.
    EXPECT_EQ(emitted(file), R"(schema_version: '1.0'
bank:
  id: b
  title: B
  scope: {}
defaults: {}
items:
- id: q1
  version: 1
  status: draft
  level: 3
  format: single_best_answer
  stem: Pick one
  options:
  - id: A
    text: 'yes'
    correct: false
  - id: B
    text: 'no'
    correct: false
)");
}

TEST(BankYaml, OptionStatsAreWrittenInIdOrderAndLaterDuplicatesWin) {
    BankFile file = must_read(R"(bank: {id: b, title: B}
items:
- id: q
  status: draft
  level: 1
  stem: s
  options: []
  calibration:
    option_stats:
      B: {selection_rate: 0.1}
      A: {selection_rate: 0.2}
      A: {selection_rate: 0.3}
    p_value: .nan
)");
    const auto& cal = *file.items[0].calibration;
    // Three entries but two ids, because A is given twice.
    EXPECT_EQ(cal.option_stats.size(), 2u);
    // The second A replaces the first, so 0.3 remains and 0.2 is gone. This holds for the ids
    // inside option_stats; a repeated key of a record, such as `topics`, is refused.
    EXPECT_EQ(cal.option_stats.at("A").selection_rate, 0.3);
    // Needs isnan, since NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(*cal.p_value));
    const std::string out = emitted(file);
    // Searches for one unbroken run of lines, which pins two orders at once: p_value comes before
    // option_stats although the input has it after, and A comes before B although the input starts
    // with B.
    EXPECT_NE(out.find("  calibration:\n    p_value: .nan\n    option_stats:\n      A:\n        selection_rate: 0.3\n"
                       "      B:\n        selection_rate: 0.1\n"),
              std::string::npos)
        << out;
}

TEST(BankYaml, SkeletonWritesItsKeysInOrder) {
    // The single date fills both `created` and `updated`. The empty item list is written as
    // `items: []` and not left out.
    BankFile file = BankFile::skeleton("unit-1", "Unit 1", util::date::Date{2026, 2, 9});
    EXPECT_EQ(emitted(file),
              "schema_version: '1.0'\nbank:\n  id: unit-1\n  title: Unit 1\n  scope: {}\n  created: 2026-02-09\n"
              "  updated: 2026-02-09\ndefaults: {}\nitems: []\n");
}

TEST(BankYaml, NumericSchemaVersionBecomesText) {
    // Unquoted, the version is a number in YAML while the field holds text. The text gets a
    // decimal part even when the input is the integer 2, which becomes 2.0.
    EXPECT_EQ(must_read("schema_version: 1.0\nbank: {id: b, title: B}\n").schema_version, "1.0");
    EXPECT_EQ(must_read("schema_version: 2\nbank: {id: b, title: B}\n").schema_version, "2.0");
}

TEST(BankYaml, Refusals) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string head = "bank: {id: b, title: B}\nitems:\n";
    const std::string item = "- id: q\n  status: draft\n  level: 2\n  stem: s\n";
    // A message starts with the path to the value, such as `items[0].sources[0].slides[0]`, and in
    // most cases ends with its place. A missing or repeated field is placed at the start of its
    // record, an unknown one at the key itself. Where several fields are missing only one is
    // named: the item without status and level reports `status`. The slide 4294967296 is one more
    // than a u32 can hold. A tag such as `!approved` is read as the variant name itself, so a
    // value after it is refused.
    std::vector<Case> cases = {
        {"schema_version: '1.0'\n", "missing field `bank`"},
        {"bank:\n  description: d\n", "bank: missing field `id` at line 2 column 3"},
        {"bank: {id: b, title: B}\nextra: 1\n",
         "unknown field `extra`, expected one of `schema_version`, `bank`, `defaults`, `items` at line 2 column 1"},
        {"bank: {id: b, title: B, author: x}\n",
         "bank: unknown field `author`, expected one of `id`, `title`, `description`, `scope`, `maintainer`, "
         "`created`, `updated` at line 1 column 25"},
        {"bank: {id: b, title: B}\ndefaults: {maintainer: x}\n",
         "defaults: unknown field `maintainer`, expected one of `author`, `points`, `options_per_item`, `topics`, "
         "`lectures` at line 2 column 12"},
        {"bank: {id: b, title: B}\ndefaults: ~\n",
         "defaults: invalid type: unit value, expected struct BankDefaults at line 2 column 11"},
        {"bank: {id: b, title: B}\ndefaults: ''\n",
         "defaults: invalid type: string \"\", expected struct BankDefaults at line 2 column 11"},
        {"bank: {id: b, title: B}\nitems: ~\n",
         "items: invalid type: unit value, expected a sequence at line 2 column 8"},
        {"- a\n", "invalid type: sequence, expected struct BankFile"},
        {head + "-\n", "items[0]: missing field `id` at line 3 column 2"},
        {head + "- just text\n",
         "items[0]: invalid type: string \"just text\", expected struct Item at line 3 column 3"},
        {head + item, "items[0]: missing field `options` at line 3 column 3"},
        {head + "- id: q\n  stem: s\n  options: []\n", "items[0]: missing field `status` at line 3 column 3"},
        {head + item + "  options: []\n  answer: A\n",
         "items[0]: unknown field `answer`, expected one of `id`, `version`, `status`, `level`, `cognitive_process`, "
         "`format`, `bonus`, `points`, `title`, `stimulus`, `stem`, `options`, `learning_objectives`, `sources`, "
         "`topics`, `prerequisites`, `assets`, `design`, `calibration`, `review`, `history`, `author`, "
         "`notes_private`, `retired` at line 8 column 3"},
        {head + item + "  options: []\n  topics: [a]\n  topics: [b]\n",
         "items[0]: duplicate field `topics` at line 3 column 3"},
        {head + item + "  options: []\n  topics: ~\n",
         "items[0].topics: invalid type: unit value, expected a sequence at line 8 column 11"},
        {head + "- id: q\n  status: draft\n  level: 6\n  stem: s\n  options: []\n",
         "items[0].level: level must be 1 through 5, got 6 at line 5 column 10"},
        {head + item + "  version: -1\n  options: []\n",
         "items[0].version: invalid value: integer `-1`, expected u32 at line 7 column 12"},
        {head + item + "  options:\n  - {id: A}\n", "items[0].options[0]: missing field `text` at line 8 column 5"},
        {head + item + "  options:\n  - A\n",
         "items[0].options[0]: invalid type: string \"A\", expected struct Choice at line 8 column 5"},
        {head + item + "  options: []\n  assets:\n  - img.png\n",
         "items[0].assets[0]: invalid type: string \"img.png\", expected struct Asset at line 9 column 5"},
        {head + item + "  options: []\n  assets:\n  - {path: a, width: 3}\n",
         "items[0].assets[0]: unknown field `width`, expected one of `path`, `alt`, `caption` at line 9 column 15"},
        {head + item + "  options: []\n  sources:\n  -\n",
         "items[0].sources[0]: missing field `lecture` at line 9 column 4"},
        {head + item + "  options: []\n  sources:\n  - {lecture: L1, slides: [4294967296]}\n",
         "items[0].sources[0].slides[0]: invalid value: integer `4294967296`, expected u32 at line 9 column 28"},
        {head + item + "  options: []\n  review: {notes: n}\n",
         "items[0].review: missing field `action` at line 8 column 11"},
        {head + item + "  options: []\n  retired: {replaced_by: q2}\n",
         "items[0].retired: missing field `on` at line 8 column 12"},
        {head + item + "  options: []\n  history:\n  - {version: 1, date: 2025-01-01}\n",
         "items[0].history[0]: missing field `change` at line 9 column 5"},
        {head + item + "  options: []\n  calibration: {irt: {}}\n",
         "items[0].calibration.irt: missing field `model` at line 8 column 22"},
        {head + item + "  options: []\n  calibration: {irt: {model: 2pl, a: 1.2}}\n",
         "items[0].calibration.irt: missing field `b` at line 8 column 22"},
        {head + item + "  options: []\n  calibration: {irt: {model: 2PL}}\n",
         "items[0].calibration.irt.model: unknown variant `2PL`, expected one of `rasch`, `2pl`, `3pl` at line 8 "
         "column 30"},
        {head + "- id: q\n  status: !approved draft\n  level: 2\n  stem: s\n  options: []\n",
         "items[0].status: invalid type: string \"draft\", expected nothing after the tag `!approved` at line 4 column "
         "11"},
        {head + "- id: q\n  status: !approve\n  level: 2\n  stem: s\n  options: []\n",
         "items[0].status: unknown variant `approve`, expected one of `draft`, `in_review`, `needs_revision`, `approved`, "
         "`retired` at line 4 column 11"},
        {head + item + "  options: []\n  calibration: {n_examinees: 12.5}\n",
         "items[0].calibration.n_examinees: invalid type: floating point `12.5`, expected u64 at line 8 column 30"},
    };
    for (const Case& c : cases) {
        // Compares the whole message, so a change to the wording, the field lists or the places
        // shows up here. The input is printed on failure, because the cases have no names.
        EXPECT_EQ(must_fail(c.text), c.message) << c.text;
    }
}

}  // namespace
}  // namespace quillbrook::model::bank
