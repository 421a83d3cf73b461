/*
 * Checks how responses are completed from an assessment record and an item pool, and how a table's
 * student identifiers become pseudonyms. Each enrichment case builds placements and responses that
 * meet by question number, calls enrich, and looks at the responses it changed in place or the
 * warnings it returned. Items are found through the global id, which the pool's index and the
 * placements must spell alike. The pseudonym case packs responses into a table, rewrites that
 * table and unpacks it again to compare rows.
 */
#include <gtest/gtest.h>

#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "testing/responses.h"
#include "util/hash.h"

namespace quillbrook::data::responses {
namespace {

using model::assessment::AssessmentFile;
using model::assessment::Placement;
using model::catalog::Catalog;
using model::taxonomy::CognitiveLevel;

// The two items differ in where their points come from: plain has none of its own and so falls
// back to the policy's 1.5, while worth3 brings 3.0.
Catalog pool() {
    Catalog catalog;
    catalog.course.policy.points_per_item = 1.5;
    auto add = [&](std::string id, uint8_t level, std::optional<double> points) {
        model::catalog::Entry entry;
        entry.item.id = id;
        entry.item.level = CognitiveLevel::from_number(level);
        entry.item.points = points;
        entry.item.learning_objectives = {"lo-item"};
        entry.item.topics = {"cells", "energy"};
        entry.global_id = "bio::" + id;
        // The index stores the entry's position, so it must be set before push_back, while size()
        // is still the position the new entry will take.
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
    };
    add("plain", 2, std::nullopt);
    add("worth3", 4, 3.0);
    return catalog;
}

// Takes the bare item id and adds the prefix that pool() uses for global ids; with the prefix
// already in the argument, the lookup would find nothing.
Placement placement(uint32_t number, std::string item) {
    Placement p;
    p.number = number;
    p.item = "bio::" + std::move(item);
    return p;
}

// The score follows from the other two values, so a response starts out consistent: 2.0 possible
// at credit 0.5 scores 1.0.
Response response(uint32_t number, double possible = 1.0, double credit = 0.0) {
    Response r;
    r.student_key = "k";
    r.item_number = number;
    r.points_possible = possible;
    r.credit = credit;
    r.score = possible * credit;
    return r;
}

TEST(Enrich, ItemDataFromRecordAndPool) {
    AssessmentFile record;
    Placement first = placement(4, "plain");
    first.version = 3;
    first.learning_objectives = {"lo-placed"};
    first.dropped = true;
    record.items = {first, placement(4, "worth3"), placement(5, "worth3"), placement(6, "gone")};
    record.items[3].version = 2;
    ResponseSet set;
    set.responses = {response(4), response(5), response(6)};
    // These go on the one response whose item is not in the pool, to show that a failed lookup
    // does not clear what was there.
    set.responses[2].level = CognitiveLevel::from_number(1);
    set.responses[2].topics = {"from reader"};
    // The placement of number 5 sets no bonus, so simply copying the placement's flag would lose
    // this one.
    set.responses[1].bonus = true;
    // Every number here has a placement; an item that the pool lacks is no reason for a warning by
    // itself.
    EXPECT_TRUE(set.enrich(record, pool()).empty());
    // The first placement of a number counts; the placement's objectives win over the item's.
    const Response& four = set.responses[0];
    EXPECT_EQ(four.item_ref, "bio::plain");
    EXPECT_EQ(four.item_version, 3u);
    EXPECT_EQ(four.level, CognitiveLevel::from_number(2));
    EXPECT_EQ(four.learning_objectives, (std::vector<std::string>{"lo-placed"}));
    EXPECT_EQ(four.topics, (std::vector<std::string>{"cells", "energy"}));
    EXPECT_TRUE(four.dropped);
    const Response& five = set.responses[1];
    EXPECT_EQ(five.learning_objectives, (std::vector<std::string>{"lo-item"}));
    EXPECT_TRUE(five.bonus);  // a reader's bonus is kept
    // An item the pool lacks: reference and version from the placement, the rest as the reader gave.
    const Response& six = set.responses[2];
    EXPECT_EQ(six.item_ref, "bio::gone");
    EXPECT_EQ(six.item_version, 2u);
    EXPECT_EQ(six.level, CognitiveLevel::from_number(1));
    EXPECT_EQ(six.topics, (std::vector<std::string>{"from reader"}));
}

// Points are looked for in the placement, then the item, then the policy, and a changed value
// rescales the score from the credit: 0.5 of 2.0 gives 1.0. A bonus question without points
// anywhere but the policy stays at zero.
TEST(Enrich, PointsPossible) {
    struct Case {
        std::string name;
        std::optional<double> placed;
        bool bonus;
        std::string item;
        double possible, credit, score;  // before
        double want_possible, want_score;
    };
    const Case cases[] = {
        {"rescaled", 2.0, false, "plain", 1.0, 0.5, 0.5, 2.0, 1.0},
        {"within tolerance", 1.0 + 1e-10, false, "plain", 1.0, 0.5, 0.5, 1.0, 0.5},
        {"zero takes the placement", 2.0, false, "plain", 0.0, 0.0, 0.0, 2.0, 0.0},
        {"zero takes the item", std::nullopt, false, "worth3", 0.0, 0.0, 0.0, 3.0, 0.0},
        {"zero takes the policy", std::nullopt, false, "plain", 0.0, 0.0, 0.0, 1.5, 0.0},
        {"bonus stays zero", std::nullopt, true, "plain", 0.0, 0.0, 0.0, 0.0, 0.0},
        {"negative untouched", 2.0, false, "plain", -1.0, 0.5, 0.5, -1.0, 0.5},
    };
    for (const Case& c : cases) {
        AssessmentFile record;
        record.items = {placement(1, c.item)};
        record.items[0].points = c.placed;
        record.items[0].bonus = c.bonus;
        ResponseSet set;
        Response r = response(1, c.possible, c.credit);
        // Overrides the product computed by response(). In the negative case that product would be
        // -0.5, the same as a wrongly rescaled score, so the expected 0.5 shows that the score was
        // left alone.
        r.score = c.score;
        set.responses = {r};
        set.enrich(record, pool());
        // The comparison is exact on purpose of the tolerance case: the response must keep 1.0
        // itself, and an approximate check would also accept 1.0 + 1e-10.
        EXPECT_EQ(set.responses[0].points_possible, c.want_possible) << c.name;
        EXPECT_EQ(set.responses[0].score, c.want_score) << c.name;
    }
}

// An override applies when the whole selection is its letter: B with a second letter does not
// match, nor does a lower-case b. Applying it also settles correctness, which is true at full
// credit and false at half; otherwise correctness stays unset.
TEST(Enrich, CreditOverrides) {
    struct Case {
        std::vector<std::string> selected;
        double override_;
        double want_credit, want_score;
        std::optional<bool> want_correct;
    };
    const Case cases[] = {
        {{"B"}, 0.5, 0.5, 1.0, false},
        {{"B"}, 1.0, 1.0, 2.0, true},
        {{"B", "C"}, 0.5, 0.0, 0.0, std::nullopt},
        {{"b"}, 0.5, 0.0, 0.0, std::nullopt},
        {{"B"}, 1e-10, 0.0, 0.0, std::nullopt},  // equal within tolerance: nothing changes
    };
    for (const Case& c : cases) {
        AssessmentFile record;
        record.items = {placement(1, "plain")};
        record.items[0].credit_overrides = {{"B", c.override_}};
        ResponseSet set;
        // Two points keep credit and score apart in the results. They also show that a nonzero
        // value is not replaced by the policy's 1.5, which would turn the half credit into 0.75
        // instead of 1.0.
        Response r = response(1, 2.0, 0.0);
        r.selected = c.selected;
        set.responses = {r};
        set.enrich(record, pool());
        EXPECT_EQ(set.responses[0].credit, c.want_credit) << c.selected.front() << c.override_;
        EXPECT_EQ(set.responses[0].score, c.want_score) << c.selected.front() << c.override_;
        EXPECT_EQ(set.responses[0].correct, c.want_correct) << c.selected.front() << c.override_;
    }
}

TEST(Enrich, UnplacedNumbersWarnOnce) {
    AssessmentFile record;
    record.items = {placement(1, "plain")};
    ResponseSet set;
    set.warnings = {"from the reader"};
    set.responses = {response(12), response(7), response(7), response(12), response(7)};
    // enrich works in place, so the comparison at the end needs a copy taken beforehand.
    const std::vector<Response> before = set.responses;
    std::vector<std::string> raised = set.enrich(record, pool());
    const std::string text =
        "question number(s) 7, 12 appear in the export but not in the assessment record; they will be analyzed "
        "without item metadata";
    EXPECT_EQ(raised, std::vector<std::string>{text});
    // The call returns only what it raised itself, while the set keeps the reader's warning and
    // gets the new one after it. The numbers are listed once each in ascending order, although 12
    // came first.
    EXPECT_EQ(set.warnings, (std::vector<std::string>{"from the reader", text}));
    EXPECT_EQ(set.responses, before);
}

// Every student key becomes its keyed pseudonym, id, name and e-mail are dropped and the section
// kept; keys that hash alike (an id with spaces, an e-mail address in another case) become one
// student, and each section one identity.
TEST(Pseudonymize, KeysFromIdentifiers) {
    ResponseSet set;
    Response a = response(1);
    a.student_key = "12345";
    a.sid = "12345";
    a.name = "Ada";
    a.email = "ada@example.edu";
    a.section = "S1";
    // b keeps a's student key, so the two differ in sid and question number only; once the sid is
    // dropped their identities are equal.
    Response b = a;
    b.sid = " 12345 ";
    b.item_number = 2;
    Response c = response(1);
    c.student_key = "Ada@Example.edu";
    c.email = "ADA@example.edu ";
    c.section = "S1";
    Response d = response(1);
    d.student_key = "unknown-3";
    Response e = c;
    e.student_key = " ada@example.EDU";
    e.item_number = 2;
    set.responses = {a, b, c, d, e};
    const std::string salt = "0123456789abcdef0123456789abcdef";
    Table table = testing::responses::table_of(set);
    pseudonymize(table, salt);
    const std::vector<Response> rows = testing::responses::set_of(table).responses;
    ASSERT_EQ(rows.size(), 5u);
    // A literal result catches a change in the hash itself, which the check of rows[3] would miss
    // because it computes both sides with the same function.
    EXPECT_EQ(rows[0].student_key, "s-35186ad4e0c9");
    EXPECT_EQ(rows[1].student_key, rows[0].student_key);
    EXPECT_EQ(rows[2].student_key, "s-71a3da55ccb8");
    EXPECT_EQ(rows[3].student_key, util::hash::pseudonym(salt, "unknown-3", 12));
    EXPECT_EQ(rows[4].student_key, rows[2].student_key);
    // Four different key texts went in, but those of c and e count as one address, which leaves
    // three students.
    EXPECT_EQ(table.students.size(), 3u);
    EXPECT_EQ(table.identities.size(), 2u);  // sections S1 and none
    for (const Response& r : rows) {
        EXPECT_EQ(r.sid, std::nullopt);
        EXPECT_EQ(r.name, std::nullopt);
        EXPECT_EQ(r.email, std::nullopt);
    }
    EXPECT_EQ(rows[0].section, "S1");
    EXPECT_EQ(rows[3].section, std::nullopt);
    // A single key can be turned into its pseudonym without a table and must agree with the
    // rewritten rows.
    EXPECT_EQ(pseudonym(salt, "12345"), rows[0].student_key);
    // Another salt gives other keys.
    Table again = testing::responses::table_of(ResponseSet{{a}, {}});
    pseudonymize(again, "another salt of sixteen bytes");
    EXPECT_NE(again.students[0], rows[0].student_key);
}

}  // namespace
}  // namespace quillbrook::data::responses
