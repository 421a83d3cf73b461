// Tests of the blueprint draw, the new record, the blueprint check and the form order, on small
// pools built in memory. Reproducibility is the contract: reference seeds and orders are pinned.
#include "authoring/select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/yaml/emitter.h"
#include "util/rng.h"

namespace quillbrook::authoring::select {
namespace {

using model::assessment::Kind;
using model::assessment::Platform;
using model::item::Choice;
using model::item::Item;
using model::taxonomy::Status;
using util::date::Date;

// Small builders turn short tables into catalogs, histories and blueprints, which the tests run
// through the draw, the record builder, the check and the form order. Error texts, notes, seeds
// and orders are compared exactly, so a change of wording, seed text or random sequence shows up
// as a failure. Where a shuffle leaves several valid results, a test asserts what holds for all of
// them or rebuilds the expected order with the same generator.
Date day(std::string_view text) {
    return Date::from_str(text).value();
}

CognitiveLevel lv(uint8_t n) {
    return CognitiveLevel::from_number(n);
}

Choice choice(std::string id, std::string text, bool correct) {
    Choice c;
    c.id = std::move(id);
    c.text = std::move(text);
    c.correct = correct;
    return c;
}

// One pool item; approved, scored, two options keyed B unless changed by the caller.
struct Spec {
    // The tests fill these fields by position, so their order matters: {"bio", "b", 3, {}, true}
    // means no objectives and bonus set. A new field belongs at the end.
    std::string bank;
    std::string id;
    uint8_t level = 1;
    std::vector<std::string> objectives = {};
    bool bonus = false;
    Status status = Status::Approved;
    std::vector<std::string> topics = {};
    std::vector<std::string> lectures = {};
};

Catalog pool(const std::vector<Spec>& specs) {
    Catalog catalog;
    catalog.course.course.term = "Fall 2026";
    // Differs from 0 and 1 so that a placement that took the course default can be told from one
    // with points of its own.
    catalog.course.policy.points_per_item = 1.5;
    for (const Spec& s : specs) {
        model::catalog::Entry e;
        e.item.id = s.id;
        e.item.status = s.status;
        e.item.level = lv(s.level);
        e.item.bonus = s.bonus;
        e.item.stem = "Stem of " + s.id;
        e.item.learning_objectives = s.objectives;
        e.item.topics = s.topics;
        for (const auto& lecture : s.lectures) {
            model::item::Source source;
            source.lecture = lecture;
            e.item.sources.push_back(source);
        }
        // Option B is the correct one, so the captured key of an unchanged item is {"B"}.
        e.item.options = {choice("A", "one", false), choice("B", "two", true)};
        e.bank = s.bank;
        e.global_id = s.bank + "::" + s.id;
        // Position and index both take the size before the push, which is the slot this entry is
        // about to get. Moving these lines below the push_back would point them one slot too far
        // and read a moved-from id.
        e.position = catalog.entries.size();
        catalog.index[e.global_id] = catalog.entries.size();
        catalog.entries.push_back(std::move(e));
    }
    return catalog;
}

// A history of dated records, each placing the given items.
History used(const std::vector<std::pair<std::string, std::vector<std::string>>>& records) {
    std::vector<AssessmentFile> files;
    int n = 0;
    for (const auto& [date, items] : records) {
        AssessmentFile f;
        // The counter gives each record its own id (old0, old1), also when two records share a
        // date.
        f.assessment.id = "old" + std::to_string(n++);
        f.assessment.title = f.assessment.id;
        f.assessment.date = day(date);
        uint32_t number = 0;
        for (const auto& item : items) {
            Placement p;
            p.number = ++number;
            p.item = item;
            f.items.push_back(p);
        }
        files.push_back(std::move(f));
    }
    return History::from_records(files);
}

// Sets nothing but the scored quotas. Seed, cooldown, cap, filters and objectives stay at their
// defaults until a test sets them.
Blueprint levels(std::map<CognitiveLevel, uint64_t> counts) {
    Blueprint b;
    b.level_counts = std::move(counts);
    return b;
}

std::string blueprint_error(const Result<Selection>& r) {
    // A draw that succeeds by mistake gives a readable mismatch here instead of reaching for an
    // error that does not exist.
    if (r) {
        return "(no error)";
    }
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    EXPECT_TRUE(r.error().is<Error::Blueprint>());
    return r.error().message();
}

// ---- Reference values ------------------------------------------------------------------------

TEST(SelectOrder, FormSeedsAndLabels) {
    // Fixed values for the seeds of stored forms. If they change, a new record with the same id
    // gets different seeds and so different option orders.
    EXPECT_EQ(form_seed("abc", "A"), 7569894534360056751ULL);
    EXPECT_EQ(form_seed("abc", "B"), 5107958295530729283ULL);
    EXPECT_EQ(form_seed("midterm-1", "A"), 15542535962274333699ULL);
    // The pairs sit on both sides of each carry: Z to AA, AZ to BA, ZZ to AAA. The last one lies
    // beyond max_forms, which form_label does not enforce; to_record does.
    const std::pair<uint64_t, const char*> labels[] = {{0, "A"},   {25, "Z"},  {26, "AA"},  {27, "AB"},
                                                       {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [k, label] : labels) {
        EXPECT_EQ(form_label(k), label) << k;
    }
}

// The numbers follow record order from 1, so the list taken from a layout shows directly where
// each placement went.
AssessmentFile numbered(const std::vector<bool>& bonus) {
    AssessmentFile record;
    for (size_t i = 0; i < bonus.size(); ++i) {
        Placement p;
        p.number = static_cast<uint32_t>(i + 1);
        p.item = "cells::q" + std::to_string(i + 1);
        p.bonus = bonus[i];
        record.items.push_back(p);
    }
    return record;
}

std::vector<uint32_t> numbers(const std::vector<Placement>& placements) {
    std::vector<uint32_t> out;
    for (const auto& p : placements) {
        out.push_back(p.number);
    }
    return out;
}

// The seed puts the 4th, 5th, 2nd, 3rd and 1st scored placement in that order. With a bonus at
// number 3 the scored numbers are 1, 2, 4, 5, 6, so the same permutation gives 5, 6, 2, 4, 1, and
// the bonus 3 follows.
TEST(SelectOrder, LayoutReferenceAndBonusLast) {
    Form form{.id = "A", .seed = 7569894534360056751ULL, .shuffle_items = true, .shuffle_options = true};
    EXPECT_EQ(numbers(layout(numbered({false, false, false, false, false}), form)),
              (std::vector<uint32_t>{4, 5, 2, 3, 1}));

    // A bonus placement between scored ones moves to the end; the scored five shuffle as before.
    EXPECT_EQ(numbers(layout(numbered({false, false, true, false, false, false}), form)),
              (std::vector<uint32_t>{5, 6, 2, 4, 1, 3}));

    // Flags off (also the made-up form of a record without forms): record order, bonus last.
    Form plain{.id = "A", .seed = 0, .shuffle_items = false, .shuffle_options = false};
    EXPECT_EQ(numbers(layout(numbered({true, false, false}), plain)), (std::vector<uint32_t>{2, 3, 1}));

    // One scored placement is never shuffled; renaming the form keeps the question order.
    EXPECT_EQ(numbers(layout(numbered({false, true}), form)), (std::vector<uint32_t>{1, 2}));
    // layout seeds its shuffle from form.seed alone. option_order mixes in the form id as well, so
    // there a rename does change the order.
    Form renamed = form;
    renamed.id = "Z";
    EXPECT_EQ(numbers(layout(numbered({false, false, false, false, false}), renamed)),
              (std::vector<uint32_t>{4, 5, 2, 3, 1}));

    // Layout hands out copies that keep every field.
    auto record = numbered({false, false});
    record.items[0].credit_overrides["A"] = 0.5;
    auto laid = layout(record, plain);
    ASSERT_EQ(laid.size(), 2u);
    EXPECT_EQ(laid[0].credit_overrides.at("A"), 0.5);
    // Writes to the copy and then looks at the record: if the two shared their key list, the "C"
    // would show up there.
    laid[0].key.push_back("C");
    EXPECT_TRUE(record.items[0].key.empty());
}

TEST(SelectOrder, OptionOrder) {
    Form form{.id = "A", .seed = 7569894534360056751ULL, .shuffle_items = true, .shuffle_options = true};
    // Read as position to option index: the second place on the form shows option 3, the third
    // shows option 1.
    EXPECT_EQ(option_order(form, "cells::q1", 4), (std::vector<size_t>{0, 3, 1, 2}));
    // With one option or none there is nothing to shuffle, and the identity order comes back even
    // though the flag is set.
    EXPECT_EQ(option_order(form, "cells::q1", 1), (std::vector<size_t>{0}));
    EXPECT_TRUE(option_order(form, "cells::q1", 0).empty());

    Form off = form;
    off.shuffle_options = false;
    EXPECT_EQ(option_order(off, "cells::q1", 4), (std::vector<size_t>{0, 1, 2, 3}));

    // The seed text names the form id and the item text as written.
    for (const char* id : {"B", "A"}) {
        Form f = form;
        f.id = id;
        std::vector<size_t> expect = {0, 1, 2, 3, 4};
        // Builds the seed text by hand, for example "7569894534360056751/B/q1", so that a change
        // to its parts, their order or the separators is caught.
        util::rng::Rng::from_text(std::string("7569894534360056751/") + id + "/q1").shuffle(expect);
        EXPECT_EQ(option_order(f, "q1", 5), expect) << id;
    }
}

// ---- The draw ----------------------------------------------------------------------------------

TEST(SelectDraw, SecondPassReusesCooledDownItemsWithNotes) {
    // On 2024-04-01 item a was used 91 days ago and b 31 days ago, both within 180. The strict
    // pass places c; the relaxed pass skips c as already drawn, reuses a and stops at the quota of
    // 2, so b is not touched.
    Catalog catalog = pool({{"bio", "a", 1}, {"bio", "b", 1}, {"bio", "c", 1}});
    History history = used({{"2024-01-01", {"bio::a"}}, {"2024-03-01", {"bio::b"}}});
    Blueprint bp = levels({{lv(1), 2}});
    bp.cooldown_days = 180;

    // Never-used c first, then a (earlier last use); only c passes the strict pass.
    auto r = select(catalog, bp, history, day("2024-04-01"));
    ASSERT_TRUE(r) << r.error().message();
    // The scored list is sorted by id within a level, so a comes first although c was placed
    // before it.
    EXPECT_EQ(r->scored, (std::vector<std::string>{"bio::a", "bio::c"}));
    EXPECT_EQ(
        r->notes,
        (std::vector<std::string>{"level 1: reused `bio::a` inside the 180-day cooldown (last used 2024-01-01)"}));

    // All three inside the cooldown: notes in ranked order (earliest use first, then fewer uses).
    bp.level_counts[lv(1)] = 3;
    // Item c has two uses, and the later one, 2024-02-01, sets its rank between a and b. It is
    // also the date its note shows.
    History all = used({{"2024-01-01", {"bio::a", "bio::c"}}, {"2024-02-01", {"bio::c"}}, {"2024-03-01", {"bio::b"}}});
    r = select(catalog, bp, all, day("2024-04-01"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes, (std::vector<std::string>{
                            "level 1: reused `bio::a` inside the 180-day cooldown (last used 2024-01-01)",
                            "level 1: reused `bio::c` inside the 180-day cooldown (last used 2024-02-01)",
                            "level 1: reused `bio::b` inside the 180-day cooldown (last used 2024-03-01)"}));

    // A cooldown of 0 or below is no cooldown: no notes.
    for (int64_t days : {0, -3}) {
        // select and fill_level apply the cooldown only above 0. The same three reused items are
        // therefore placed in the strict pass, which writes no notes.
        bp.cooldown_days = days;
        r = select(catalog, bp, all, day("2024-04-01"));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->notes.empty()) << days;
    }
}

TEST(SelectDraw, BankCapSkipsAndIsNeverRelaxed) {
    // With a cap of 2 and a quota of 3, bank x can give two items at most, so y::1 has to be in
    // every valid draw.
    Catalog catalog = pool({{"x", "1", 2}, {"x", "2", 2}, {"x", "3", 2}, {"y", "1", 2}});
    Blueprint bp = levels({{lv(2), 3}});
    bp.max_per_bank = 2;
    // Several seeds are tried because a cap that failed to hold would go unnoticed whenever the
    // shuffle happened to put y::1 early.
    for (uint64_t seed : {0u, 1u, 2u, 3u, 4u, 5u}) {
        bp.seed = seed;
        auto r = select(catalog, bp, History{}, day("2026-01-10"));
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->scored.size(), 3u);
        EXPECT_EQ(std::count(r->scored.begin(), r->scored.end(), "y::1"), 1) << seed;
    }

    // Four asked: the cap blocks one x item in the strict pass and again (uncounted) in the relaxed.
    bp.level_counts[lv(2)] = 4;
    bp.cooldown_days = 30;
    // Being used, x::1 ranks last. By then x::2 and x::3 have filled the cap, and since the cap is
    // tested before the cooldown, the error reports 0 for the cooldown and 1 for the cap.
    History history = used({{"2026-01-01", {"x::1"}}});
    EXPECT_EQ(blueprint_error(select(catalog, bp, history, day("2026-01-10"))),
              "cannot satisfy the blueprint: level 2 needs 4 item(s); 4 exist but only 3 could be placed "
              "(0 blocked by the reuse cooldown, 1 by the per-bank cap)");
}

TEST(SelectDraw, CapZeroBlocksEverything) {
    Catalog catalog = pool({{"x", "1", 1, {"o1"}}, {"x", "2", 1}, {"y", "1", 3}});
    Blueprint bp = levels({{lv(1), 2}});
    bp.max_per_bank = 0;
    // The objective stage cannot place x::1 either, but that gives just a note. The error comes
    // from the level quota, and the note is lost with the failed draw.
    bp.objective_minimums["o1"] = 1;
    // The text says 2 exist, not 3, because y::1 is on level 3 and is no candidate for this quota.
    EXPECT_EQ(blueprint_error(select(catalog, bp, History{}, day("2026-01-10"))),
              "cannot satisfy the blueprint: level 1 needs 2 item(s); 2 exist but only 0 could be placed "
              "(0 blocked by the reuse cooldown, 2 by the per-bank cap)");
}

TEST(SelectDraw, FailureTexts) {
    // Level 3 holds one scored item, one bonus item and one draft. The draft is not usable and the
    // bonus flag splits the other two, so each kind of quota finds exactly one candidate.
    Catalog catalog =
        pool({{"bio", "a", 3}, {"bio", "b", 3, {}, true}, {"bio", "d", 3, {}, false, Status::Draft}, {"chem", "c", 1}});
    History none;
    Date d = day("2026-01-10");

    EXPECT_EQ(blueprint_error(select(catalog, levels({{lv(3), 2}}), none, d)),
              "cannot satisfy the blueprint: level 3 needs 2 item(s) but only 1 approved item(s) are available; "
              "write more or lower the quota");
    // The scored quota of 1 is met by bio::a, so the draw gets as far as the bonus stage and fails
    // there.
    Blueprint bonus = levels({{lv(3), 1}});
    bonus.bonus_counts[lv(3)] = 2;
    EXPECT_EQ(blueprint_error(select(catalog, bonus, none, d)),
              "cannot satisfy the blueprint: level 3 needs 2 bonus item(s) but only 1 approved item(s) are "
              "available; write more or lower the quota");
    // Level 1 does have an item, but the bank filter empties the pool first, and the error names
    // the filters instead of a level.
    Blueprint filtered = levels({{lv(1), 1}});
    filtered.banks = {"phys"};
    EXPECT_EQ(blueprint_error(select(catalog, filtered, none, d)),
              "cannot satisfy the blueprint: no approved items match the blueprint's bank, lecture, and topic "
              "filters");

    // A zero quota is skipped even for a level the pool lacks; nothing asked gives an empty draw.
    auto r = select(catalog, levels({{lv(5), 0}, {lv(1), 1}}), none, d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scored, (std::vector<std::string>{"chem::c"}));
    // Differs from the empty pool above: here items pass the filters but nothing is asked, so the
    // draw succeeds with empty lists.
    r = select(catalog, Blueprint{}, none, d);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->scored.empty() && r->bonus.empty() && r->notes.empty());
}

TEST(SelectDraw, ObjectiveMinimumsComeOnTopOfQuotas) {
    Catalog catalog = pool({{"bio", "a", 1},
                            {"bio", "b", 1},
                            {"bio", "d", 2, {"o1", "o2"}},
                            {"bio", "e", 2, {"o1"}},
                            {"bio", "f", 2, {"o3"}, true},
                            {"bio", "g", 2, {"o3"}}});
    // No quota is set for level 2, so each level 2 item in the result must come from an objective.
    Blueprint bp = levels({{lv(1), 1}});
    // o1 takes d and e. o2 needs one and finds d already drawn. o3 needs two but has one non-bonus
    // item, g, so it ends at 1 with a note.
    bp.objective_minimums = {{"o1", 2}, {"o2", 1}, {"o3", 2}};
    auto r = select(catalog, bp, History{}, day("2026-01-10"));
    ASSERT_TRUE(r) << r.error().message();
    // o2 is met by d drawn for o1; o3 counts only the scored g (bonus f is not used).
    ASSERT_EQ(r->scored.size(), 4u);
    // Both level 1 items are unused and tie, so the shuffle picks one. The three level 2 items
    // after it are certain, which is why they are compared separately.
    EXPECT_TRUE(r->scored[0] == "bio::a" || r->scored[0] == "bio::b");
    EXPECT_EQ(std::vector<std::string>(r->scored.begin() + 1, r->scored.end()),
              (std::vector<std::string>{"bio::d", "bio::e", "bio::g"}));
    EXPECT_EQ(r->notes, (std::vector<std::string>{
                            "objective `o3` requires 2 item(s) but only 1 could be placed; write more items on it or "
                            "lower the requirement"}));

    // The record reports the level excess and the objective shortfall.
    auto record = to_record(catalog, *r, "obj", "Objectives", Kind::Quiz, day("2026-01-10"), Platform::Paper, bp, 1);
    ASSERT_TRUE(record);
    // d, e and g make three level 2 items against an unset count, which the check reads as 0.
    EXPECT_EQ(check_blueprint(*record),
              (std::vector<std::string>{"level 2: blueprint asks for 0, the form has 3",
                                        "objective `o3`: blueprint asks for 2 item(s), the form has 1"}));
}

TEST(SelectDraw, ObjectiveDrawsCanStarveALevel) {
    // Level 2 has two candidates, but the objective takes one: available >= quota, still fails.
    Catalog catalog = pool({{"bio", "a", 2, {"o1"}}, {"bio", "b", 2}, {"chem", "c", 2}});
    // The objective draws bio::a and fills bank bio at a cap of 1. The level then skips a as
    // already drawn, loses b to the cap and places chem::c, which gives 1 of 2. The skipped item
    // enters neither count, so the text accounts for a single blocked item.
    Blueprint bp = levels({{lv(2), 2}});
    bp.objective_minimums["o1"] = 1;
    bp.max_per_bank = 1;
    EXPECT_EQ(blueprint_error(select(catalog, bp, History{}, day("2026-01-10"))),
              "cannot satisfy the blueprint: level 2 needs 2 item(s); 3 exist but only 1 could be placed "
              "(0 blocked by the reuse cooldown, 1 by the per-bank cap)");
}

TEST(SelectDraw, SeedDecidesOnlyAmongTies) {
    std::vector<Spec> specs;
    for (int i = 0; i < 8; ++i) {
        // All eight share bank, level and lack of history, so their sort keys are equal and the
        // stable sort leaves the shuffled order untouched.
        specs.push_back({"bio", "q" + std::to_string(i), 1});
    }
    Catalog catalog = pool(specs);
    Blueprint bp = levels({{lv(1), 3}});
    bp.seed = 42;

    // Never-used items tie: the shuffle seeded "42/L1" over pool order decides.
    std::vector<std::string> ids;
    for (const auto& e : catalog.entries) {
        ids.push_back(e.global_id);
    }
    // Shuffling the ids in pool order with the same seed text gives the permutation that rank
    // applies to its entry pointers, so the first three ids here are the three that get drawn.
    util::rng::Rng::from_text("42/L1").shuffle(ids);
    std::vector<std::string> expect(ids.begin(), ids.begin() + 3);
    // The scored list comes back sorted by id, so the expected ids need the same sort before the
    // comparison.
    std::sort(expect.begin(), expect.end());
    auto r = select(catalog, bp, History{}, day("2026-01-10"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scored, expect);

    // An absent seed draws as seed 0.
    bp.seed.reset();
    auto absent = select(catalog, bp, History{}, day("2026-01-10"));
    bp.seed = 0;
    auto zero = select(catalog, bp, History{}, day("2026-01-10"));
    ASSERT_TRUE(absent && zero);
    EXPECT_EQ(absent->scored, zero->scored);

    // Used items come after never-used ones whatever the seed (no cooldown here).
    History history = used({{"2020-01-01", {"bio::q0", "bio::q1", "bio::q2", "bio::q3", "bio::q4"}}});
    for (uint64_t seed = 0; seed < 10; ++seed) {
        bp.seed = seed;
        r = select(catalog, bp, history, day("2026-01-10"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->scored, (std::vector<std::string>{"bio::q5", "bio::q6", "bio::q7"})) << seed;
    }
}

TEST(SelectDraw, RankOrdersByLastUseThenUses) {
    // The pool order is unlike the expected order, so the test does not pass just because rank
    // leaves its input alone.
    Catalog catalog = pool({{"b", "late", 1}, {"b", "often", 1}, {"b", "once", 1}, {"b", "never", 1}});
    // once and often share their last date, and 1 use sorts before 2. late has a single use as
    // well but the most recent date, so it comes last: the date outweighs the number of uses.
    History history =
        used({{"2024-01-01", {"b::often", "b::once"}}, {"2024-01-01", {"b::often"}}, {"2025-06-01", {"b::late"}}});
    std::vector<const Entry*> candidates;
    for (const auto& e : catalog.entries) {
        candidates.push_back(&e);
    }
    // The keys of the four items all differ, so the seed of 7 has no effect on the outcome.
    rank(candidates, history, 7, "L1");
    std::vector<std::string> got;
    for (const Entry* e : candidates) {
        got.push_back(e->global_id);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"b::never", "b::once", "b::often", "b::late"}));
}

TEST(SelectDraw, FiltersAndBonusQuotas) {
    Catalog catalog = pool({{"bio", "a", 1, {}, false, Status::Approved, {"cells"}, {"L1"}},
                            {"bio", "b", 1, {}, false, Status::Approved, {"dna"}, {"L2"}},
                            {"bio", "c", 1, {}, false, Status::Approved, {}, {}},
                            {"bio", "x", 4, {}, true, Status::Approved, {"cells"}, {"L1"}},
                            {"bio", "y", 2, {}, true, Status::Approved, {"cells"}, {"L1"}}});
    // Of the three scored level 1 items only a has the topic cells; b has another topic and c has
    // none. The quota of 1 then leaves no choice.
    Blueprint bp = levels({{lv(1), 1}});
    bp.topics = {"cells"};
    bp.bonus_counts = {{lv(4), 1}, {lv(2), 1}};
    auto r = select(catalog, bp, History{}, day("2026-01-10"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->scored, (std::vector<std::string>{"bio::a"}));
    EXPECT_EQ(r->bonus, (std::vector<std::string>{"bio::y", "bio::x"}));  // bonus levels ascending

    bp.topics.clear();
    bp.lectures = {"L2"};
    // Both bonus items cite lecture L1, so the new filter removes them. A bonus quota left in
    // place would make this draw fail.
    bp.bonus_counts.clear();
    r = select(catalog, bp, History{}, day("2026-01-10"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scored, (std::vector<std::string>{"bio::b"}));

    EXPECT_FALSE(passes_filters(catalog.entries[2], bp));  // no sources
}

// ---- The new record and the blueprint check ----------------------------------------------------

TEST(SelectRecord, PlacementsFormsAndHeader) {
    Catalog catalog = pool({{"bio", "a", 2}, {"bio", "b", 1}, {"bio", "z", 3, {"o1"}, true}});
    // a: own points 0 and keys listed out of order.
    catalog.entries[0].item.points = 0.0;
    catalog.entries[0].item.options = {choice("C", "c", true), choice("A", "a", true), choice("B", "b", false)};
    // Built by hand rather than drawn, so this test depends on the record builder alone.
    // Placements are expected in the order given here.
    Selection sel{.scored = {"bio::b", "bio::a"}, .bonus = {"bio::z"}, .notes = {}};
    Blueprint bp = levels({{lv(1), 1}, {lv(2), 1}});
    auto r = to_record(catalog, sel, "abc", "Quiz ABC", Kind::Quiz, day("2026-02-28"), Platform::Canvas, bp, 2);
    ASSERT_TRUE(r) << r.error().message();
    // A reference into `r`, which is assigned again further down. Checks on this record must stay
    // above that assignment.
    const AssessmentFile& rec = *r;
    EXPECT_EQ(rec.schema_version, "1.0");
    EXPECT_EQ(rec.assessment.id, "abc");
    EXPECT_EQ(rec.assessment.title, "Quiz ABC");
    EXPECT_EQ(rec.assessment.term, "Fall 2026");
    EXPECT_EQ(rec.assessment.kind, Kind::Quiz);
    EXPECT_EQ(rec.assessment.platform, Platform::Canvas);
    EXPECT_EQ(rec.assessment.date, day("2026-02-28"));
    ASSERT_TRUE(rec.blueprint);
    // Compares the blueprint's quotas to show that the record carries the blueprint it was given.
    EXPECT_EQ(rec.blueprint->level_counts, bp.level_counts);

    ASSERT_EQ(rec.forms.size(), 2u);
    EXPECT_EQ(rec.forms[0].id, "A");
    EXPECT_EQ(rec.forms[0].seed, 7569894534360056751ULL);
    EXPECT_EQ(rec.forms[1].id, "B");
    EXPECT_EQ(rec.forms[1].seed, 5107958295530729283ULL);
    EXPECT_FALSE(rec.forms[0].shuffle_items);
    EXPECT_TRUE(rec.forms[0].shuffle_options);

    ASSERT_EQ(rec.items.size(), 3u);
    const Placement& first = rec.items[0];
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.item, "bio::b");
    EXPECT_EQ(first.points, 1.5);  // the course policy
    // No options were changed for this item, so its key is the builder's correct option.
    EXPECT_EQ(first.key, (std::vector<std::string>{"B"}));
    EXPECT_EQ(first.version, 1u);
    EXPECT_EQ(first.fingerprint, catalog.entries[1].item.fingerprint());
    EXPECT_EQ(first.level, lv(1));
    EXPECT_FALSE(first.bonus);
    const Placement& second = rec.items[1];
    EXPECT_EQ(second.number, 2u);
    EXPECT_EQ(second.points, 0.0);
    // The options list C before A, and both are correct; the placement holds them sorted.
    EXPECT_EQ(second.key, (std::vector<std::string>{"A", "C"}));
    const Placement& third = rec.items[2];
    EXPECT_EQ(third.number, 3u);
    EXPECT_TRUE(third.bonus);
    EXPECT_EQ(third.learning_objectives, (std::vector<std::string>{"o1"}));

    // Meets its level counts; the bonus-only objective counts as met by the check.
    AssessmentFile with_objective = rec;
    // Works on a copy so that the added minimum does not alter the record. The one item with o1 is
    // the bonus item z, which the check accepts for the objective but leaves out of the level
    // counts.
    with_objective.blueprint->objective_minimums["o1"] = 1;
    EXPECT_TRUE(check_blueprint(with_objective).empty());

    // No forms when 0 is passed; more than 702 refused; the 27th form is AA.
    r = to_record(catalog, sel, "abc", "t", Kind::Exam, day("2026-02-28"), Platform::Paper, bp, 0);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->forms.empty());
    r = to_record(catalog, sel, "abc", "t", Kind::Exam, day("2026-02-28"), Platform::Paper, bp, 27);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->forms.back().id, "AA");
    // The largest count accepted: the last k is 701, which gives ZZ. The next call asks for one
    // more and is refused.
    r = to_record(catalog, sel, "abc", "t", Kind::Exam, day("2026-02-28"), Platform::Paper, bp, 702);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->forms.back().id, "ZZ");
    r = to_record(catalog, sel, "abc", "t", Kind::Exam, day("2026-02-28"), Platform::Paper, bp, 703);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<Error::Usage>());
    EXPECT_EQ(r.error().message(), "`--forms` must be at most 702");

    // The three ids before it are known and would be placed without trouble, yet the single
    // unknown id fails the whole record.
    sel.bonus.push_back("bio::missing");
    r = to_record(catalog, sel, "abc", "t", Kind::Exam, day("2026-02-28"), Platform::Paper, bp, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unknown item `bio::missing`");
}

TEST(SelectRecord, CheckBlueprintTexts) {
    AssessmentFile rec;
    EXPECT_EQ(check_blueprint(rec), (std::vector<std::string>{"the record carries no blueprint to check against"}));

    Blueprint bp = levels({{lv(1), 2}, {lv(4), 1}});
    bp.objective_minimums = {{"o1", 1}, {"o2", 2}};
    bp.bonus_counts[lv(5)] = 3;  // not compared
    rec.blueprint = bp;
    // Appends a placement numbered after those already there and fills just the fields that the
    // check or the test needs.
    auto add = [&](uint8_t level, bool bonus, bool dropped, std::vector<std::string> objectives) {
        Placement p;
        p.number = static_cast<uint32_t>(rec.items.size() + 1);
        p.item = "b::" + std::to_string(p.number);
        p.level = lv(level);
        p.bonus = bonus;
        p.dropped = dropped;
        p.learning_objectives = std::move(objectives);
        rec.items.push_back(p);
    };
    add(1, false, true, {"o2"});  // dropped still counts
    add(2, false, false, {});
    add(5, true, false, {"o2"});  // bonus: not a level count, but serves objectives
    // Level 5 gives no text, because its one placement is bonus and 0 meets 0. o2 gives none
    // either: the dropped and the bonus placement together make the 2 asked for.
    EXPECT_EQ(check_blueprint(rec),
              (std::vector<std::string>{"level 1: blueprint asks for 2, the form has 1",
                                        "level 2: blueprint asks for 0, the form has 1",
                                        "level 4: blueprint asks for 1, the form has 0",
                                        "objective `o1`: blueprint asks for 1 item(s), the form has 0"}));
}

TEST(SelectRecord, SameInputsGiveTheSameRecordByteForByte) {
    std::vector<Spec> specs;
    for (int i = 0; i < 12; ++i) {
        // Odd numbers go to bio and even ones to chem, and each level gets four items. o1 falls on
        // q0, q4 and q8, one on each level.
        specs.push_back({i % 2 ? "bio" : "chem",
                         "q" + std::to_string(i),
                         static_cast<uint8_t>(1 + i % 3),
                         {i % 4 == 0 ? "o1" : "o2"}});
    }
    Catalog catalog = pool(specs);
    // Both uses lie 40 days before the draw, inside the cooldown of 180, so the history takes part
    // in the ranking and in the strict pass.
    History history = used({{"2025-12-01", {"bio::q1", "chem::q2"}}});
    Blueprint bp = levels({{lv(1), 2}, {lv(2), 2}, {lv(3), 1}});
    // The objective takes at most one item per level. That leaves enough unused items for the
    // quotas, so the draw succeeds without the relaxed pass.
    bp.objective_minimums["o1"] = 2;
    bp.cooldown_days = 180;
    bp.seed = 99;
    // Repeats the whole chain of draw, record and YAML text on each call, so the comparison below
    // covers the written form as well as the values in memory.
    auto text = [&] {
        // value(): a failure ends the test here instead of reading what is not there.
        auto sel = select(catalog, bp, history, day("2026-01-10")).value();
        auto rec =
            to_record(catalog, sel, "midterm-1", "Midterm", Kind::Exam, day("2026-01-10"), Platform::Paper, bp, 3)
                .value();
        auto emitted = platform::yaml::emit(model::assessment::write(rec));
        EXPECT_TRUE(emitted);
        return emitted.value_or("");
    };
    std::string once = text();
    EXPECT_EQ(once, text());
    // The first form's seed, the same value as in the label and seed test, must appear in the text
    // as a full unsigned number. It exceeds the signed 64-bit range, so a signed conversion on the
    // way would change it.
    EXPECT_NE(once.find("seed: 15542535962274333699"), std::string::npos);
}

}  // namespace
}  // namespace quillbrook::authoring::select
