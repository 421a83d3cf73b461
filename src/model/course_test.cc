// Tests of the course file: reading edge cases and their messages, the writer's key order and
// omissions, the starter file byte for byte, the consistency check and the queries.
#include "model/course.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/file.h"
#include "testing/support.h"
#include "util/yaml.h"

namespace quillbrook::model::course {
namespace {

using platform::yaml::emit;

// Uses the reader under test through the same text entry point the fuzz target uses, and leaves
// the result unchecked so that must_read and must_fail can each state their own expectation.
platform::yaml::Parsed<CourseFile> parse(std::string_view text) {
    return util::yaml::parse(text, read_course_file);
}

// Comparing this text is how the tests compare whole records, since CourseFile declares no
// equality operator. A failed emit is recorded as a test failure and yields an empty text, so the
// caller's comparison fails too instead of reading a value that is not there.
std::string emitted(const CourseFile& file) {
    auto text = emit(write(file));
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// Parses a text that must read, and returns the file.
CourseFile must_read(std::string_view text) {
    auto file = parse(text);
    // The streamed operand is evaluated only when the expectation fails, so error() is not called
    // on a result that holds a file.
    EXPECT_TRUE(file.has_value()) << file.error();
    // EXPECT does not stop the test, so a refused text still needs something to return. The
    // default file lets the caller go on to its own checks.
    return file.value_or(CourseFile{});
}

// Parses a text that must be refused, and returns the message.
std::string must_fail(std::string_view text) {
    auto file = parse(text);
    EXPECT_FALSE(file.has_value());
    // An empty message stands for a text that was read after all. The expectation above has
    // already failed by then, and the caller's comparison with a real message fails as well.
    return file.has_value() ? std::string() : file.error();
}

constexpr std::string_view kIdentity = "course:\n  code: MARIN 2210\n  title: Marine Biology\n  term: 2026s\n";

// ---- Reading ------------------------------------------------------------------------------------

TEST(CourseRead, MinimalFileTakesDefaultsAndWritesBackOnlyAlwaysKeys) {
    CourseFile file = must_read(kIdentity);
    EXPECT_EQ(file.schema_version, "1.0");
    EXPECT_EQ(file.course.code, "MARIN 2210");
    EXPECT_EQ(file.policy.points_per_item, 1.0);
    EXPECT_EQ(file.policy.options_per_item, 4u);
    EXPECT_TRUE(file.policy.bonus_levels.empty());
    EXPECT_TRUE(file.policy.allow_partial_credit);
    EXPECT_FALSE(file.policy.partial_credit_floor_level.has_value());
    EXPECT_EQ(file.policy.mastery_threshold, 0.75);
    EXPECT_EQ(file.policy.min_items_for_mastery, 2u);
    EXPECT_TRUE(file.units.empty() && file.lectures.empty() && file.learning_objectives.empty() &&
                file.stimuli.empty());

    // The policy is written even though the input had none, but its empty bonus levels and absent
    // floor level are left out, as are the four empty collections. The version is quoted because a
    // plain 1.0 would be a YAML number.
    EXPECT_EQ(emitted(file),
              "schema_version: '1.0'\n"
              "course:\n"
              "  code: MARIN 2210\n"
              "  title: Marine Biology\n"
              "  term: 2026s\n"
              "policy:\n"
              "  points_per_item: 1.0\n"
              "  options_per_item: 4\n"
              "  allow_partial_credit: true\n"
              "  mastery_threshold: 0.75\n"
              "  min_items_for_mastery: 2\n");
}

// A key with nothing after it and an explicit null are different cases for this block: `policy:`
// gives the defaults, while `policy: ~` is refused. The refusal points at the null itself, in
// column 9 of the fifth line.
TEST(CourseRead, PolicyBlockDefaultsAndRefusals) {
    // No value and no key both give the default policy.
    for (std::string text : {std::string(kIdentity), std::string(kIdentity) + "policy:\n"}) {
        CourseFile file = must_read(text);
        EXPECT_EQ(file.policy.options_per_item, 4u) << text;
        EXPECT_EQ(file.policy.mastery_threshold, 0.75) << text;
    }
    EXPECT_EQ(must_fail(std::string(kIdentity) + "policy: ~\n"),
              "policy: invalid type: unit value, expected struct Policy at line 5 column 9");

    // Defaults are filled in key by key: giving one key must not reset the others to zero or
    // false. The expected values come from default_policy(), so this part also ties the reader's
    // defaults to that function.
    CourseFile partial = must_read(std::string(kIdentity) + "policy:\n  mastery_threshold: 0.8\n");
    Policy expected = default_policy();
    EXPECT_EQ(partial.policy.mastery_threshold, 0.8);
    EXPECT_EQ(partial.policy.points_per_item, expected.points_per_item);
    EXPECT_EQ(partial.policy.options_per_item, expected.options_per_item);
    EXPECT_EQ(partial.policy.allow_partial_credit, expected.allow_partial_credit);
    EXPECT_EQ(partial.policy.min_items_for_mastery, expected.min_items_for_mastery);
    EXPECT_TRUE(partial.policy.bonus_levels.empty());
    EXPECT_FALSE(partial.policy.partial_credit_floor_level.has_value());
}

TEST(CourseRead, PolicyNumbers) {
    // A fraction, a negative number and a quoted number are each refused for an unsigned count;
    // the reader does not round, wrap or convert them. Only the common start of the message is
    // compared, because the rest depends on the kind of value.
    for (std::string_view bad : {"4.5", "-1", "'4'"}) {
        std::string message =
            must_fail(std::string(kIdentity) + "policy:\n  options_per_item: " + std::string(bad) + "\n");
        EXPECT_TRUE(message.starts_with("policy.options_per_item: invalid ")) << message;
    }
    // A whole number is accepted where a double is expected, and it is written back with a decimal
    // point, so the emitted text differs from the input here.
    CourseFile file = must_read(std::string(kIdentity) + "policy:\n  points_per_item: 2\n");
    EXPECT_EQ(file.policy.points_per_item, 2.0);
    EXPECT_NE(emitted(file).find("  points_per_item: 2.0\n"), std::string::npos);
}

TEST(CourseRead, LevelsAreCheckedWhereverTheyStand) {
    EXPECT_EQ(must_fail(std::string(kIdentity) + "learning_objectives:\n"
                                                 "  o1:\n"
                                                 "    text: Do it\n"
                                                 "    level_ceiling: 6\n"),
              "learning_objectives.o1.level_ceiling: level must be 1 through 5, got 6 at line 8 column 20");
    // Inside a list the path also carries the zero-based index: 4 passes, and the 0 after it is
    // named as element 1.
    EXPECT_EQ(must_fail(std::string(kIdentity) + "policy:\n  bonus_levels: [4, 0]\n"),
              "policy.bonus_levels[1]: level must be 1 through 5, got 0 at line 6 column 21");

    // For an optional level an explicit null means no level, unlike the policy block, where null
    // is an error.
    CourseFile file = must_read(std::string(kIdentity) +
                                "learning_objectives:\n"
                                "  o1:\n"
                                "    text: Do it\n"
                                "    level_ceiling: ~\n");
    EXPECT_FALSE(file.learning_objectives.at("o1").level_ceiling.has_value());
}

// Pins the full message of each structural error: the path to the record, the problem, and the
// position. An unknown key is reported at the key itself, while a missing or duplicate field is
// reported at the first key of its record.
TEST(CourseRead, KeyErrors) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::string(kIdentity) + "  colour: red\n",
         "course: unknown field `colour`, expected one of `code`, `title`, `term`, `institution`, "
         "`instructors`, `slug` at line 5 column 3"},
        {"schema_version: 1\ncolour: red\n",
         "unknown field `colour`, expected one of `schema_version`, `course`, `policy`, `units`, "
         "`lectures`, `learning_objectives`, `stimuli` at line 2 column 1"},
        {"schema_version: 1\n", "missing field `course`"},
        {"course:\n  title: T\n", "course: missing field `code` at line 2 column 3"},
        {std::string(kIdentity) + "lectures:\n  L1:\n    date: 2026-01-12\n",
         "lectures.L1: missing field `title` at line 7 column 5"},
        {std::string(kIdentity) + "stimuli:\n  s1:\n    caption: Fig. 1\n",
         "stimuli.s1: missing field `body` at line 7 column 5"},
        {std::string(kIdentity) + "units:\n- title: Intro\n", "units[0]: missing field `id` at line 6 column 3"},
        {std::string(kIdentity) + "lectures:\n  L1:\n    title: A\n    title: B\n",
         "lectures.L1: duplicate field `title` at line 7 column 5"},
        {std::string(kIdentity) + "stimuli:\n  s1:\n    body: Look\n    asset:\n      path: a.png\n      alt: x\n",
         "stimuli.s1.asset: invalid type: map, expected a string at line 9 column 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(must_fail(c.text), c.message) << c.text;
    }
}

// Unquoted numbers are accepted as text: code 101 becomes "101", and version 1 becomes "1.0". The
// code is written back in quotes so that it remains a string for any YAML reader.
TEST(CourseRead, TextsAndVersions) {
    CourseFile file = must_read("schema_version: 1\ncourse:\n  code: 101\n  title: T\n  term:\n");
    EXPECT_EQ(file.course.code, "101");
    EXPECT_EQ(file.course.term, "");
    EXPECT_EQ(file.schema_version, "1.0");
    EXPECT_TRUE(emitted(file).starts_with("schema_version: '1.0'\ncourse:\n  code: '101'\n"));
    // A `term:` without a value counts as present and reads as empty text, so the reader raises no
    // missing field error. It is validate() that reports it.
    EXPECT_EQ(file.validate(), std::vector<std::string>{"course.term is empty"});
}

// Units are a list whose order carries meaning, so u2 stays ahead of u1. Lectures are a map sorted
// by the bytes of the id: L10 comes before L2 because '1' is less than '2', and `intro` follows
// both because lower-case letters sort after capitals. A repeated id replaces the earlier entry
// without an error, unlike a repeated field within one record.
TEST(CourseRead, CollectionsKeepFileOrderAndIdMapsSortById) {
    CourseFile file = must_read(std::string(kIdentity) +
                                "units:\n"
                                "- id: u2\n  title: Second\n"
                                "- id: u1\n  title: First\n"
                                "lectures:\n"
                                "  intro:\n    title: Intro\n"
                                "  L2:\n    title: Early\n"
                                "  L10:\n    title: Later\n"
                                "  L2:\n    title: Replaced\n");
    ASSERT_EQ(file.units.size(), 2u);
    EXPECT_EQ(file.units[0].id, "u2");
    EXPECT_EQ(file.lectures.size(), 3u);
    EXPECT_EQ(file.lectures.at("L2").title, "Replaced");
    std::string text = emitted(file);
    EXPECT_NE(text.find("lectures:\n"
                        "  L10:\n    title: Later\n"
                        "  L2:\n    title: Replaced\n"
                        "  intro:\n    title: Intro\n"),
              std::string::npos)
        << text;
}

// ---- Writing ------------------------------------------------------------------------------------

TEST(CourseWrite, EveryFieldInDeclaredOrderAndRoundTrip) {
    // Sets every field of every record, with policy values and an `assessed` flag that differ from
    // the defaults, so a field dropped by the reader or the writer shows up as a changed text. A
    // new field needs a line here, in its declared place. The prerequisite lo-0 does not exist,
    // which is fine because references are checked by validate() and not on reading.
    const std::string text =
        "schema_version: '2'\n"
        "course:\n"
        "  code: BIO 101\n"
        "  title: Cell Biology\n"
        "  term: 2026s\n"
        "  institution: Example College\n"
        "  instructors:\n"
        "  - A. Author\n"
        "  - B. Builder\n"
        "  slug: bio\n"
        "policy:\n"
        "  points_per_item: 1.5\n"
        "  options_per_item: 5\n"
        "  bonus_levels:\n"
        "  - 2\n"
        "  - 3\n"
        "  allow_partial_credit: false\n"
        "  partial_credit_floor_level: 3\n"
        "  mastery_threshold: 0.8\n"
        "  min_items_for_mastery: 3\n"
        "units:\n"
        "- id: u1\n"
        "  title: Cells\n"
        "  description: What cells are\n"
        "lectures:\n"
        "  L01:\n"
        "    title: Membranes\n"
        "    date: 2026-01-12\n"
        "    unit: u1\n"
        "    slides_url: https://example.org/l01\n"
        "    readings:\n"
        "    - Ch. 1\n"
        "learning_objectives:\n"
        "  lo-1:\n"
        "    text: Describe a membrane.\n"
        "    unit: u1\n"
        "    lectures:\n"
        "    - L01\n"
        "    level_ceiling: 3\n"
        "    prerequisites:\n"
        "    - lo-0\n"
        "    tags:\n"
        "    - core\n"
        "    assessed: false\n"
        "stimuli:\n"
        "  s1:\n"
        "    body: |-\n"
        "      Line one\n"
        "      Line two\n"
        "    asset: img/cell.png\n"
        "    caption: A cell\n";
    CourseFile file = must_read(text);
    EXPECT_EQ(emitted(file), text);
    EXPECT_EQ(emitted(must_read(emitted(file))), text);
}

// The flag is written even when it holds its default of true, while the objective's empty lists
// and absent optional values are left out. With no stimuli, the objectives are the last block, so
// comparing the end of the text is enough.
TEST(CourseWrite, ObjectiveAssessedIsAlwaysWritten) {
    CourseFile file = must_read(std::string(kIdentity) + "learning_objectives:\n  o1:\n    text: Do it\n");
    EXPECT_TRUE(file.learning_objectives.at("o1").assessed);
    EXPECT_TRUE(emitted(file).ends_with("learning_objectives:\n  o1:\n    text: Do it\n    assessed: true\n"));
}

TEST(CourseWrite, SkeletonIsTheStarterFile) {
    CourseFile file = CourseFile::skeleton("MARIN 2210", "Marine Biology", "2026s");
    EXPECT_EQ(emitted(file),
              "schema_version: '1.0'\n"
              "course:\n"
              "  code: MARIN 2210\n"
              "  title: Marine Biology\n"
              "  term: 2026s\n"
              "policy:\n"
              "  points_per_item: 1.0\n"
              "  options_per_item: 4\n"
              "  allow_partial_credit: true\n"
              "  mastery_threshold: 0.75\n"
              "  min_items_for_mastery: 2\n"
              "units:\n"
              "- id: u-intro\n"
              "  title: Introduction\n"
              "lectures:\n"
              "  L01:\n"
              "    title: Course introduction\n"
              "    unit: u-intro\n"
              "learning_objectives:\n"
              "  lo-example:\n"
              "    text: Replace this with an objective stated as a student action.\n"
              "    unit: u-intro\n"
              "    lectures:\n"
              "    - L01\n"
              "    level_ceiling: 2\n"
              "    assessed: true\n");
    // The starter file must pass the check as it stands: its lecture and its objective refer to
    // u-intro, and the objective refers to L01. Renaming one of these ids in the skeleton means
    // changing its references too.
    EXPECT_TRUE(file.validate().empty());
}

TEST(CourseWrite, InitWriteThenLoadGivesTheSameFile) {
    const testing::support::TempDir dir("course");
    const CourseFile skeleton = CourseFile::skeleton("BIO 101", "Cells", "2026f");

    // ASSERT is used for the steps whose results are needed or dereferenced further on, so that a
    // failure ends the test there.
    ASSERT_TRUE(util::yaml::write(dir / "course.yaml", write(skeleton)).has_value());
    auto loaded = load(dir / "course.yaml");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(emitted(*loaded), emitted(skeleton));

    // A file that cannot be read and a file that does not parse must give different kinds of
    // error, so each is tried separately.
    auto missing = load(dir / "none.yaml");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<Error::ReadWrite>());

    // Written as raw text, because the record writer takes a CourseFile and so has no way to
    // produce a null `course`.
    ASSERT_TRUE(platform::file::write(dir / "bad.yaml", "course: ~\n").has_value());
    auto bad = load(dir / "bad.yaml");
    ASSERT_FALSE(bad.has_value());
    ASSERT_TRUE(bad.error().is<Error::Yaml>());
    EXPECT_EQ(bad.error().as<Error::Yaml>().path, dir / "bad.yaml");
    // The path and the reader's message are held in separate fields, so `source` must not contain
    // the path.
    EXPECT_EQ(bad.error().as<Error::Yaml>().source,
              "course: invalid type: unit value, expected struct Course at line 1 column 9");
}

// ---- Validation ---------------------------------------------------------------------------------

Objective objective(std::string text, std::vector<std::string> prerequisites = {}) {
    // Unit and lectures stay unset, so validate() has nothing to look up for this objective beyond
    // its prerequisites, and its only other possible complaint is an empty text.
    Objective o;
    o.text = std::move(text);
    o.prerequisites = std::move(prerequisites);
    return o;
}

// A file that passes validate(): the three identity fields are filled and the default threshold of
// 0.75 is in range. Tests start from it so that the problems they expect come only from what they
// add.
CourseFile valid_identity() {
    CourseFile file;
    file.course = Course{.code = "C", .title = "T", .term = "2026s", .institution = {}, .instructors = {}, .slug = {}};
    return file;
}

TEST(CourseValidate, EveryCheckAtOnceInTheFixedOrder) {
    CourseFile file;
    // Text made only of white space counts as empty, just like the empty title below.
    file.course.code = "   ";
    file.course.title = "";
    file.course.term = "\u00a0\t";  // no-break space counts as white space
    // NaN compares false with both bounds, so a check written as "below 0 or above 1" would let it
    // through. The range test has to reject whatever is not known to be inside.
    file.policy.mastery_threshold = std::numeric_limits<double>::quiet_NaN();
    // Three times a, twice b and once c. The duplicates are reported by id with their counts, so a
    // comes first although b is declared first, and c is not mentioned.
    for (std::string id : {"b", "a", "b", "a", "a", "c"}) {
        file.units.push_back(Unit{.id = id, .title = "x", .description = {}});
    }
    // Assigned out of order on purpose: the map puts L10 before L2, and the problems follow that
    // order. L3 refers to the duplicated unit a and gives no problem.
    file.lectures["L2"] = Lecture{.title = " ", .date = {}, .unit = "nope", .slides_url = {}, .readings = {}};
    file.lectures["L10"] = Lecture{.title = "ok", .date = {}, .unit = "zz", .slides_url = {}, .readings = {}};
    file.lectures["L3"] = Lecture{.title = "fine", .date = {}, .unit = "a", .slides_url = {}, .readings = {}};
    // One objective that fails each reference check. Of its lectures only L4 is unknown: L10
    // exists and is accepted even though its own unit is not known. The self-reference is reported
    // twice, once among the references and once as a cycle.
    Objective a = objective("", {"b", "ghost", "a"});
    a.unit = "x";
    a.lectures = {"L10", "L4", "L3"};
    file.learning_objectives["a"] = a;
    file.learning_objectives["b"] = objective("B", {"c"});
    // Closes the loop a, b, c, a. The search from a has then finished b and c, so taking them as
    // later starting points adds no further text.
    file.learning_objectives["c"] = objective("C", {"a"});

    const std::vector<std::string> expected = {
        "course.code is empty",
        "course.title is empty",
        "course.term is empty",
        "policy.mastery_threshold must be between 0 and 1, got NaN",
        "units: duplicate id `a` declared 3 times",
        "units: duplicate id `b` declared 2 times",
        "lecture `L10`: unknown unit `zz`",
        "lecture `L2`: empty title",
        "lecture `L2`: unknown unit `nope`",
        "objective `a`: empty text",
        "objective `a`: unknown unit `x`",
        "objective `a`: unknown lecture `L4`",
        "objective `a`: unknown prerequisite objective `ghost`",
        "objective `a`: lists itself as a prerequisite",
        // Found by the search from root a: c closes a -> b -> c -> a, then a's own self-entry.
        "objective `c`: prerequisite cycle through `a`",
        "objective `a`: prerequisite cycle through `a`",
    };
    EXPECT_EQ(file.validate(), expected);
}

TEST(CourseValidate, MasteryThresholdBounds) {
    struct Case {
        double threshold;
        std::string problem;  // empty when it passes
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Both bounds are allowed, and negative zero passes because it compares equal to zero. The
    // messages also fix how numbers are printed: 2.0 appears as 2, and NaN in this spelling.
    const std::vector<Case> cases = {
        {0.0, ""},
        {1.0, ""},
        {-0.0, ""},
        {1.5, "policy.mastery_threshold must be between 0 and 1, got 1.5"},
        {2.0, "policy.mastery_threshold must be between 0 and 1, got 2"},
        {-0.25, "policy.mastery_threshold must be between 0 and 1, got -0.25"},
        {inf, "policy.mastery_threshold must be between 0 and 1, got inf"},
        {-inf, "policy.mastery_threshold must be between 0 and 1, got -inf"},
        {std::nan(""), "policy.mastery_threshold must be between 0 and 1, got NaN"},
    };
    for (const auto& c : cases) {
        CourseFile file = valid_identity();
        file.policy.mastery_threshold = c.threshold;
        std::vector<std::string> expected;
        if (!c.problem.empty()) {
            expected.push_back(c.problem);
        }
        EXPECT_EQ(file.validate(), expected) << c.threshold;
    }
}

TEST(CourseValidate, PrerequisiteCycles) {
    struct Case {
        std::string name;
        // The map's order decides where a cycle is reported: the search starts at the smallest id,
        // so the loop of a, b and c is found at c, whose entry leads back to a.
        std::map<std::string, Objective> objectives;
        std::vector<std::string> problems;
    };
    // One text is given for each prerequisite entry that leads back to an objective on the current
    // path, so b listing a twice gives two equal texts. In the diamond, d is reached through both
    // b and c, but it is already finished the second time and not on the path. The search must
    // keep these two states apart, or shared prerequisites would be reported as cycles.
    const std::vector<Case> cases = {
        {"three-cycle gives one text",
         {{"a", objective("A", {"b"})}, {"b", objective("B", {"c"})}, {"c", objective("C", {"a"})}},
         {"objective `c`: prerequisite cycle through `a`"}},
        {"mutual, b lists a twice",
         {{"a", objective("A", {"b"})}, {"b", objective("B", {"a", "a"})}},
         {"objective `b`: prerequisite cycle through `a`", "objective `b`: prerequisite cycle through `a`"}},
        {"self loop after every other text",
         {{"x", objective("", {"x"})}},
         {"objective `x`: empty text", "objective `x`: lists itself as a prerequisite",
          "objective `x`: prerequisite cycle through `x`"}},
        {"unknown prerequisite takes no part",
         {{"a", objective("A", {"zz"})}, {"b", objective("B", {"a"})}},
         {"objective `a`: unknown prerequisite objective `zz`"}},
        {"diamond is no cycle",
         {{"a", objective("A", {"b", "c"})},
          {"b", objective("B", {"d"})},
          {"c", objective("C", {"d"})},
          {"d", objective("D")}},
         {}},
    };
    for (const auto& c : cases) {
        CourseFile file = valid_identity();
        file.learning_objectives = c.objectives;
        EXPECT_EQ(file.validate(), c.problems) << c.name;
    }
}

// A duplicated unit is reported once, with its count, and still resolves references. Otherwise one
// mistake in `units` would bring an extra problem for every lecture and objective of that unit.
TEST(CourseValidate, DuplicateUnitsStillCountAsKnown) {
    CourseFile file = valid_identity();
    for (std::string id : {"a", "b", "a", "a"}) {
        file.units.push_back(Unit{.id = id, .title = "x", .description = {}});
    }
    file.lectures["L1"] = Lecture{.title = "t", .date = {}, .unit = "a", .slides_url = {}, .readings = {}};
    file.learning_objectives["o"] = objective("O");
    file.learning_objectives["o"].unit = "a";
    EXPECT_EQ(file.validate(), std::vector<std::string>{"units: duplicate id `a` declared 3 times"});
    // Confirms the baseline: the identity alone gives no problems, so the text above comes from
    // the added units.
    EXPECT_TRUE(valid_identity().validate().empty());
}

// ---- Queries ------------------------------------------------------------------------------------

TEST(CourseQuery, ObjectivesInTeachingOrder) {
    // The unit ids are declared against their alphabetical order, so sorting by unit id instead of
    // by position would fail. With u2 at 0 and u1 at 1, o2 comes before o1. An unknown unit and no
    // unit rank equally at the end, where the id decides: o0, then o3.
    CourseFile file = valid_identity();
    file.units = {Unit{.id = "u2", .title = "x", .description = {}}, Unit{.id = "u1", .title = "y", .description = {}}};
    auto with_unit = [](std::optional<std::string> unit) {
        Objective o = objective("t");
        o.unit = std::move(unit);
        return o;
    };
    file.learning_objectives["o1"] = with_unit("u1");
    file.learning_objectives["o2"] = with_unit("u2");
    file.learning_objectives["o3"] = with_unit(std::nullopt);
    file.learning_objectives["o0"] = with_unit("nope");
    EXPECT_EQ(file.objectives_in_order(), (std::vector<std::string>{"o2", "o1", "o0", "o3"}));

    // A unit listed twice takes its last position.
    file.units.push_back(Unit{.id = "u2", .title = "again", .description = {}});
    // The positions are now 1 for u1 and 2 for u2, so o1 moves ahead of o2, while the objectives
    // without a known unit stay last.
    EXPECT_EQ(file.objectives_in_order(), (std::vector<std::string>{"o1", "o2", "o0", "o3"}));
}

TEST(CourseQuery, ObjectiveText) {
    CourseFile file = valid_identity();
    file.learning_objectives["blank"] = objective("");
    file.learning_objectives["o"] = objective("  Explain tides ");
    // The id is returned only when the objective does not exist. An existing objective with an
    // empty text gives the empty text, and surrounding spaces are kept.
    EXPECT_EQ(file.objective_text("blank"), "");
    EXPECT_EQ(file.objective_text("o"), "  Explain tides ");
    EXPECT_EQ(file.objective_text("missing"), "missing");
}

TEST(CourseQuery, Slugify) {
    // Bytes outside ASCII count as separators. The two accented letters between a and b are four
    // bytes in UTF-8 but a single run, so they give one "-"; the leading capital with an umlaut is
    // dropped, since no "-" may stand at either end. A text without ASCII letters or digits gives
    // an empty slug.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MARIN 2210", "marin-2210"},
        {"Cell Biology (Fall)!", "cell-biology-fall"},
        {"\u00d6kologie 1", "kologie-1"},
        {"---", ""},
        {"", ""},
        {"a\u00e9\u00e9b", "a-b"},
        {"__Snake_Case__", "snake-case"},
    };
    for (const auto& [text, slug] : cases) {
        EXPECT_EQ(slugify(text), slug) << text;
    }
    Course course = valid_identity().course;
    course.code = "BIO 101";
    EXPECT_EQ(slug_of(course), "bio-101");
    // A slug that is set is returned as it stands, capital letter included; only the fallback from
    // the code goes through slugify.
    course.slug = "Custom";
    EXPECT_EQ(slug_of(course), "Custom");
}

}  // namespace
}  // namespace quillbrook::model::course
