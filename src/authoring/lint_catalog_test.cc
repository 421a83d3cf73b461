// Tests of the pass over the pool: the three cross-item rules at their boundaries, retired items
// left out everywhere, the final order of findings, and the pruned stem comparison
// against the plain pairwise loop.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "authoring/lint.h"
#include "testing/lint.h"

namespace quillbrook::authoring::lint {
namespace {

using model::catalog::Catalog;
using model::item::Item;
using model::taxonomy::Status;
using quillbrook::testing::lint::add;
using quillbrook::testing::lint::choice;
using quillbrook::testing::lint::clean_item;
using quillbrook::testing::lint::duplicate_stem_findings;
using quillbrook::testing::lint::lint_catalog;
using quillbrook::testing::lint::lint_item;
using quillbrook::testing::lint::messages_of;
using quillbrook::testing::lint::similarity;
using quillbrook::testing::lint::sort_findings;
using quillbrook::testing::lint::word_set;
using quillbrook::testing::lint::WordSet;

// An item of `count` options keyed on `keys` (option ids), otherwise clean.
Item keyed(const std::string& id, std::vector<std::string> keys, size_t count = 4) {
    Item item = clean_item(id);
    // The options of the clean item are replaced as a whole, so the option count and the key are
    // exactly what the caller asked for.
    item.options.clear();
    // Six texts cap `count` at 6, since `texts[i]` is read without a bounds check.
    const std::vector<std::string> texts = {"Rubisco", "Catalase", "Amylase", "Lipase", "Ligase", "Kinase"};
    for (size_t i = 0; i < count; ++i) {
        std::string letter(1, static_cast<char>('A' + i));
        // A key that names no option marks nothing correct: "Z" with four options (A to D) yields
        // a live item without a key, which the key share test relies on.
        bool correct = std::find(keys.begin(), keys.end(), letter) != keys.end();
        item.options.push_back(choice(letter, texts[i], correct));
    }
    return item;
}

// Rebuilds the message of key_position_findings. The percentage comes in as text, so the rounding
// under test is compared with a literal instead of being computed a second time.
std::string key_share(const std::string& pct, const std::string& id, int count, int total) {
    return pct + "% of keys in this bank are `" + id + "` (" + std::to_string(count) + " of " + std::to_string(total) +
           "); shuffle at export time or rebalance while authoring";
}

// One item per key, all in bank "bio", so the size of the group equals `keys.size()`. The ids q0,
// q1 and so on follow the order of the list.
Catalog bank_of_keys(const std::vector<std::string>& keys) {
    Catalog catalog;
    for (size_t i = 0; i < keys.size(); ++i) {
        add(catalog, "bio", keyed("q" + std::to_string(i), {keys[i]}));
    }
    return catalog;
}

TEST(LintCatalog, KeyPositionNeedsTenSingleKeyItems) {
    const LintThresholds t;
    // All nine keys are A, a share of 100%, yet the group is one item short of the minimum and is
    // skipped before any share is computed.
    EXPECT_TRUE(key_position_findings(bank_of_keys(std::vector<std::string>(9, "A")), t).empty());

    auto findings = key_position_findings(bank_of_keys(std::vector<std::string>(10, "A")), t);
    ASSERT_EQ(findings.size(), 1u);
    // The finding is about the bank, so it carries the bare bank id and not the id of an item such
    // as `bio::q0`.
    EXPECT_EQ(findings[0].item, "bio");
    EXPECT_EQ(findings[0].message, key_share("100", "A", 10, 10));
    EXPECT_EQ(findings[0].severity, Severity::Medium);

    // Nine single-key items and one with two keys: the tenth does not count.
    Catalog mixed = bank_of_keys(std::vector<std::string>(9, "A"));
    // Two keyed options fail the `keyed_indices().size() <= 1` filter, so the group stays at nine
    // items.
    add(mixed, "bio", keyed("multi", {"A", "B"}));
    EXPECT_TRUE(key_position_findings(mixed, t).empty());

    // A retired tenth item does not count either.
    Catalog retired = bank_of_keys(std::vector<std::string>(9, "A"));
    Item old = keyed("old", {"A"});
    old.status = Status::Retired;
    add(retired, "bio", old);
    EXPECT_TRUE(key_position_findings(retired, t).empty());
}

TEST(LintCatalog, KeyPositionShareMustExceedTheLimit) {
    const LintThresholds t;
    // Each key above the limit gets its own finding. The counts sit in a map ordered by option id,
    // so A comes before B although both have 5 of 10.
    EXPECT_EQ(messages_of(key_position_findings(bank_of_keys({"A", "A", "A", "A", "A", "B", "B", "B", "B", "B"}), t),
                          Rule::CueKeyPosition),
              (std::vector<std::string>{key_share("50", "A", 5, 10), key_share("50", "B", 5, 10)}));
    // Exactly 0.4 is not above the share.
    EXPECT_TRUE(key_position_findings(bank_of_keys({"A", "A", "A", "A", "B", "B", "B", "C", "C", "C"}), t).empty());

    // Items without a key join the group but add nothing to the total; a bank without keys is skipped.
    Catalog unkeyed = bank_of_keys(std::vector<std::string>(10, "Z"));
    // Ten live items pass the minimum size, but the total of keys is 0; the bank has to be left
    // there, before a share would divide by that zero.
    EXPECT_TRUE(key_position_findings(unkeyed, t).empty());
    // The eleventh item brings the only key, so the share is 1 of 1 and not 1 of 11.
    add(unkeyed, "bio", keyed("k", {"B"}));
    EXPECT_EQ(messages_of(key_position_findings(unkeyed, t), Rule::CueKeyPosition),
              std::vector<std::string>{key_share("100", "B", 1, 1)});
}

// The items are all keyed on A and differ only in their number of options. Each count has to stay
// within the six texts that `keyed` holds.
Catalog bank_of_counts(const std::vector<size_t>& counts) {
    Catalog catalog;
    for (size_t i = 0; i < counts.size(); ++i) {
        add(catalog, "bio", keyed("q" + std::to_string(i), {"A"}, counts[i]));
    }
    return catalog;
}

TEST(LintCatalog, OptionCountAgainstTheBanksMajority) {
    // Two of three items have 4 options, a majority, but a bank under four live items is not
    // judged.
    EXPECT_TRUE(option_count_findings(bank_of_counts({4, 4, 5})).empty());
    EXPECT_TRUE(option_count_findings(bank_of_counts({4, 4, 5, 5})).empty());  // tie: 5, no majority

    // Three of five items have 4 options and 2 * 3 > 5, so 4 is the usual count. The two items
    // with 5 are reported in pool order, not by count.
    auto findings = option_count_findings(bank_of_counts({5, 4, 4, 5, 4}));
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].item, "bio::q0");
    EXPECT_EQ(findings[1].item, "bio::q3");
    EXPECT_EQ(findings[0].message,
              "has 5 options where the rest of the bank has 4; an odd count is itself a cue on a printed form");
    EXPECT_EQ(findings[0].severity, Severity::Low);

    // Retired items neither count toward the group nor get findings.
    Catalog with_retired = bank_of_counts({4, 4, 4});
    // Were this item counted, the bank would reach four items with a majority of 4 (2 * 3 > 4) and
    // its 5 options would be reported. Without it, three items remain and the bank is skipped.
    Item old = keyed("old", {"A"}, 5);
    old.status = Status::Retired;
    add(with_retired, "bio", old);
    EXPECT_TRUE(option_count_findings(with_retired).empty());
}

TEST(LintCatalog, DuplicateStemsOnTheEarlierItem) {
    const LintThresholds t;
    Catalog catalog;
    Item a = clean_item("a");
    Item b = clean_item("b");
    Item c = clean_item("c");
    c.stem = "Name the enzyme of glycolysis?";
    add(catalog, "bio", a);
    // The unrelated stem goes between the two copies, so the matching pair is not adjacent. Pool
    // order alone decides that `a` gets the finding and `b` is the one quoted in it.
    add(catalog, "bio", c);
    add(catalog, "bio", b);
    auto findings = duplicate_stem_findings(catalog, t);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].item, "bio::a");
    EXPECT_EQ(findings[0].message,
              "stem is 100% the same as `bio::b`; putting both on one form double-counts one idea");
    EXPECT_EQ(findings[0].severity, Severity::Medium);

    // Stems with fewer than four words of three characters are never compared.
    Catalog short_stems;
    Item s1 = clean_item("s1");
    // Only "ATP" and "ion" have three characters, so the set holds two words and even two
    // identical stems make no pair.
    s1.stem = "Is ATP an ion of Na?";
    add(short_stems, "bio", s1);
    add(short_stems, "chem", s1);
    EXPECT_TRUE(duplicate_stem_findings(short_stems, t).empty());

    // A retired copy takes part in no pair.
    Catalog retired;
    add(retired, "bio", a);
    b.status = Status::Retired;
    add(retired, "bio", b);
    EXPECT_TRUE(duplicate_stem_findings(retired, t).empty());
}

TEST(LintCatalog, DuplicateStemThresholdBoundary) {
    const LintThresholds t;
    // "Which" and the words word{from} .. word{to - 1}.
    auto stem = [](size_t from, size_t to) {
        // "Which" counts as a word too, so stem(0, 18) has 19 words. With stem(1, 19) it shares
        // "Which" and word101 to word117, 18 words, and the union is 19 + 19 - 18 = 20.
        std::string out = "Which";
        for (size_t i = from; i < to; ++i) {
            out += " word" + std::to_string(100 + i);
        }
        return out + "?";
    };
    // Lints a pool of just these two stems. `x` is added first, so a message can only quote
    // `bio::y`, and the result is empty when the pair stays below the threshold.
    auto duplicates = [&](const std::string& first, const std::string& second) {
        Catalog catalog;
        Item x = clean_item("x");
        Item y = clean_item("y");
        x.stem = first;
        y.stem = second;
        add(catalog, "bio", x);
        add(catalog, "bio", y);
        return messages_of(duplicate_stem_findings(catalog, t), Rule::EvidenceDuplicateStem);
    };
    // 18 shared of 20: 90%.
    EXPECT_EQ(duplicates(stem(0, 18), stem(1, 19)),
              std::vector<std::string>{"stem is 90% the same as `bio::y`; putting both on one form double-counts "
                                       "one idea"});
    // 17 words inside 20: exactly 0.85 reaches the threshold.
    EXPECT_EQ(duplicates(stem(0, 16), stem(0, 19)),
              std::vector<std::string>{"stem is 85% the same as `bio::y`; putting both on one form double-counts "
                                       "one idea"});
    // 16 words inside 20: 0.8.
    EXPECT_TRUE(duplicates(stem(0, 15), stem(0, 19)).empty());
}

// The plain pairwise loop, as the reference for the pruned comparison: every pair of live items
// with stems of at least four words, with its similarity, in loop order.
struct Pair {
    // Global ids, because that is how findings name items. The finding is filed under the earlier
    // item and quotes the later one.
    std::string earlier;
    std::string later;
    // Kept unrounded and whatever its value, so one list of pairs serves all the thresholds.
    double similarity;
};

std::vector<Pair> reference_pairs(const Catalog& catalog) {
    // `live[i]` and `sets[i]` describe the same item, so both are filled together. The pointers
    // lead into `catalog.entries`, which must not change while they are in use.
    std::vector<const model::catalog::Entry*> live;
    std::vector<WordSet> sets;
    for (const auto& e : catalog.entries) {
        if (e.item.status != Status::Retired) {
            live.push_back(&e);
            sets.push_back(word_set(e.item.stem));
        }
    }
    std::vector<Pair> out;
    // With i < j the pairs come out ordered by earlier, then later position. That is the order
    // duplicate_stems restores by sorting, and the comparison goes place by place.
    for (size_t i = 0; i < live.size(); ++i) {
        for (size_t j = i + 1; j < live.size(); ++j) {
            // The same minimum of four words as in NumberedStems::add. Without it, low thresholds
            // such as 0.0 would expect pairs of short stems that the pass never compares.
            if (sets[i].size() >= 4 && sets[j].size() >= 4) {
                out.push_back(Pair{live[i]->global_id, live[j]->global_id, similarity(sets[i], sets[j])});
            }
        }
    }
    return out;
}

// A pool of random stems over a vocabulary of `words` words, with near-copies planted (a stem
// again with one to three words swapped or added), so that pairs fall on both sides of every
// threshold and exactly on some.
Catalog random_pool(size_t words, size_t items, unsigned seed) {
    // The seed is passed in, so a failing pool can be built again with the same standard library.
    std::mt19937 gen(seed);
    std::vector<std::string> vocabulary;
    for (size_t i = 0; i < words; ++i) {
        // Even "wd0" has three characters, so no word of the vocabulary is too short to count.
        vocabulary.push_back("wd" + std::to_string(i));
    }
    // Counts draws, not distinct words: repeated words collapse in the word set. Stems of 2 or 3
    // draws always fall under the minimum of four, so the pool also holds items that are left out.
    std::uniform_int_distribution<size_t> length(2, 24);
    std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1);
    std::uniform_int_distribution<size_t> edits(1, 3);
    std::vector<std::vector<std::string>> stems;
    Catalog catalog;
    for (size_t i = 0; i < items; ++i) {
        std::vector<std::string> stem;
        // Item 0 has nothing to copy yet. Later copies may start from another copy, which builds
        // chains of similar stems.
        if (!stems.empty() && i % 3 == 0) {
            stem = stems[std::uniform_int_distribution<size_t>(0, stems.size() - 1)(gen)];
            for (size_t n = edits(gen); n > 0; --n) {
                // `n` counts down, so three edits append, swap and append, while a single edit
                // only appends. An appended word may already be in the stem, which leaves the word
                // set unchanged and the similarity at 1.
                if (n % 2 == 0 && !stem.empty()) {
                    // `pick` ranges over the vocabulary, so the remainder brings it into the range
                    // of the stem.
                    stem[pick(gen) % stem.size()] = vocabulary[pick(gen)];
                } else {
                    stem.push_back(vocabulary[pick(gen)]);
                }
            }
        } else {
            for (size_t n = length(gen); n > 0; --n) {
                stem.push_back(vocabulary[pick(gen)]);
            }
        }
        stems.push_back(stem);
        Item item = clean_item("q" + std::to_string(i));
        item.stem.clear();
        for (const std::string& word : stem) {
            item.stem += word + " ";
        }
        // Retired stems stay in `stems` and can still be copied by live items. Since item 0 is
        // retired, positions among the compared stems differ from pool positions, which exercises
        // the mapping back through `entries`.
        if (i % 13 == 0) {
            item.status = Status::Retired;
        }
        // Alternating banks makes many similar pairs cross banks, as the stem rule covers the
        // whole pool.
        add(catalog, i % 2 ? "bio" : "chem", item);
    }
    return catalog;
}

TEST(LintCatalog, PrunedStemComparisonMatchesThePairwiseLoop) {
    // Small vocabularies take the bitset check, the large one the merge; every threshold band.
    struct Case {
        // An upper bound on the vocabulary in use. Verifier chooses between bitsets and merge by
        // the number of distinct words in the numbered stems, so changing `words` or `items` can
        // move a case to the other method.
        size_t words;
        size_t items;
    };
    for (Case c : {Case{6, 200}, Case{18, 300}, Case{90, 400}, Case{3000, 400}}) {
        Catalog catalog = random_pool(c.words, c.items, static_cast<unsigned>(c.words));
        // Computed once per pool, since the quadratic loop does not depend on the threshold.
        const std::vector<Pair> pairs = reference_pairs(catalog);
        // 0.6 to 1.0 go through the partition index. 0.5 less the rounding margin falls below one
        // half, so it takes the plain loop like 0.3, 0.0 and -1.0; the last two accept every pair.
        // 1.5 returns early with nothing.
        for (double threshold : {0.85, 0.5, 0.6, 0.75, 0.9, 0.95, 1.0, 0.3, 0.0, -1.0, 1.5}) {
            SCOPED_TRACE(::testing::Message() << c.words << " words, threshold " << threshold);
            LintThresholds t;
            t.stem_similarity = threshold;
            std::vector<const Pair*> expected;
            for (const Pair& pair : pairs) {
                if (pair.similarity >= threshold) {
                    expected.push_back(&pair);
                }
            }
            // Guards against an empty comparison: if no pair reached 0.85, the checks below would
            // pass without testing anything.
            if (threshold == 0.85) {
                EXPECT_FALSE(expected.empty()) << "the planted near-copies should reach the threshold";
            }
            auto actual = duplicate_stem_findings(catalog, t);
            // Has to stop the test on a mismatch, because the loop uses positions of `actual` to
            // index `expected`.
            ASSERT_EQ(actual.size(), expected.size());
            for (size_t k = 0; k < actual.size(); ++k) {
                EXPECT_EQ(actual[k].item, expected[k]->earlier);
                // The text after the first backtick starts with the later item's id, so the
                // rounded percentage before it is not compared.
                EXPECT_EQ(actual[k].message.substr(actual[k].message.find('`') + 1),
                          expected[k]->later + "`; putting both on one form double-counts one idea");
            }
        }
    }
}

TEST(LintCatalog, SortBySeverityThenItemThenRule) {
    // The messages are only labels that identify each finding after sorting. l1 and l2 agree in
    // severity, item and rule, so their order shows whether the sort is stable.
    std::vector<Finding> findings = {
        {"b::q1", "m1", Severity::Medium, Rule::ClarityNoTask}, {"a::q9", "m2", Severity::Medium, Rule::ClarityNoTask},
        {"z::q1", "h", Severity::High, Rule::EvidenceStale},    {"a::q9", "m3", Severity::Medium, Rule::CueOverlap},
        {"a::q9", "l1", Severity::Low, Rule::CueAbsolute},      {"a::q9", "l2", Severity::Low, Rule::CueAbsolute},
        {"B::q1", "m4", Severity::Medium, Rule::CueOverlap},
    };
    sort_findings(findings);
    std::vector<std::string> order;
    for (const Finding& f : findings) {
        order.push_back(f.message);
    }
    // High first; upper-case B sorts before lower-case a by bytes; overlap (5) before no-task (9);
    // equal keys keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"h", "m4", "m3", "m2", "m1", "l1", "l2"}));
}

TEST(LintCatalog, LintCatalogSortsGroupsAndSkipsRetired) {
    Catalog catalog;
    Item b = clean_item("q1");
    b.stem = "Name the enzyme";  // clarity-no-task (medium)
    Item a = clean_item("q9");
    // The same stem as `b`, yet no duplicate is expected: three words are too few to be compared.
    a.stem = "Name the enzyme";
    a.options[1].text = "Rubisco and more";  // cue-overlap (medium)
    Item stale = clean_item("q5");
    stale.calibration.emplace().fingerprint = "0000000000000000";  // evidence-stale (high)
    Item retired = clean_item("q0");
    // A finding for this item would appear as `a::q0` and break the exact list below.
    retired.stem = "";
    retired.status = Status::Retired;
    add(catalog, "b", b);
    add(catalog, "a", a);
    add(catalog, "c", stale);
    add(catalog, "a", retired);

    auto findings = lint_catalog(catalog, LintThresholds{});
    std::vector<std::pair<std::string, Rule>> got;
    for (const Finding& f : findings) {
        got.emplace_back(f.item, f.rule);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, Rule>>{{"c::q5", Rule::EvidenceStale},
                                                              {"a::q9", Rule::CueOverlap},
                                                              {"a::q9", Rule::ClarityNoTask},
                                                              {"b::q1", Rule::ClarityNoTask}}));
}

// The compact findings of a pass, expanded, are the gathered findings of every rule in sorted
// order: stem pairs land among the other findings of their item by severity and rule number.
TEST(LintCatalog, CompactFindingsExpandToTheSortedFindingsOfEveryRule) {
    Catalog catalog;
    // Stems 0, 1 and 4 have the same words, and stem 3 adds "today", which gives 8 of 9 words or
    // about 0.89. Stem 2 has only three words. No bank reaches four items, so the bank rules add
    // nothing.
    const std::vector<std::pair<std::string, std::string>> pool = {
        {"b", "Which enzyme fixes carbon dioxide in the Calvin cycle?"},
        {"a", "Which enzyme fixes carbon dioxide in the Calvin cycle"},
        {"b", "Name the enzyme"},
        {"a", "Which enzyme fixes carbon dioxide in the Calvin cycle today?"},
        {"c", "Which enzyme fixes carbon dioxide in the Calvin cycle?"},
    };
    for (size_t i = 0; i < pool.size(); ++i) {
        Item item = clean_item("q" + std::to_string(i));
        item.stem = pool[i].second;
        if (i == 1) {
            item.options[1].text = "Rubisco and more";  // cue-overlap beside the stem pairs
        }
        if (i == 3) {
            item.calibration.emplace().fingerprint = "0000000000000000";  // evidence-stale
        }
        add(catalog, pool[i].first, item);
    }
    const LintThresholds t;
    std::vector<Finding> expected;
    for (const auto& entry : catalog.entries) {
        auto own = lint_item(entry, catalog, t);
        expected.insert(expected.end(), own.begin(), own.end());
    }
    // Gathered in the order in which lint_pool appends its parts, so findings with equal sort keys
    // keep the same order on both sides.
    for (auto part :
         {key_position_findings(catalog, t), option_count_findings(catalog), duplicate_stem_findings(catalog, t)}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    sort_findings(expected);
    // Four similar stems make 4 * 3 / 2 = 6 pairs: three filed under `b::q0`, two under `a::q1`
    // and one under `a::q3`.
    ASSERT_EQ(messages_of(expected, Rule::EvidenceDuplicateStem).size(), 6U);

    const Findings compact = lint_pool(catalog, t);
    EXPECT_EQ(compact.stems.size(), 6U);
    std::vector<Finding> expanded;
    for (uint32_t ref : compact.order) {
        // A reference with the kStem bit set points into `stems`, any other into `written`. Each
        // accessor decodes it on its own, so each is checked against the expanded finding.
        EXPECT_EQ(compact.item(catalog, ref), compact.finding(catalog, ref).item);
        EXPECT_EQ(compact.rule(ref), compact.finding(catalog, ref).rule);
        EXPECT_EQ(compact.severity(ref), compact.finding(catalog, ref).severity);
        expanded.push_back(compact.finding(catalog, ref));
    }
    EXPECT_EQ(expanded, expected);
    EXPECT_EQ(lint_catalog(catalog, t), expected);
}

TEST(LintCatalog, PoolOfRetiredItemsHasNoFindings) {
    Catalog catalog;
    for (int i = 0; i < 12; ++i) {
        // Were retired items counted, twelve items would trip both bank rules: A would hold 100%
        // of the keys, and the four items with 5 options would stand out against eight with 4.
        Item item = keyed("q" + std::to_string(i), {"A"}, i % 3 == 0 ? 5 : 4);
        item.stem = "";
        item.status = Status::Retired;
        add(catalog, "bio", item);
    }
    EXPECT_TRUE(lint_catalog(catalog, LintThresholds{}).empty());
    EXPECT_TRUE(lint_catalog(Catalog{}, LintThresholds{}).empty());
}

}  // namespace
}  // namespace quillbrook::authoring::lint
