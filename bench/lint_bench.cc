// Benchmarks of the item linter on a generated in-memory pool: the whole pass over 10,000 items in
// 100 banks, the duplicate-stem rule alone, and the plain pairwise stem loop it replaces. Stems draw
// their words from a skewed vocabulary (a few very common words, a long tail of rare ones), and
// about one item in fifty repeats an earlier stem with one word changed, so the rule has real
// pairs to find.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "authoring/lint.h"
#include "model/catalog.h"
#include "model/item.h"
#include "testing/lint.h"

namespace {

using namespace quillbrook;
using model::catalog::Catalog;
using model::item::Choice;
using model::item::Item;

// Makes words of two to five syllables plus a digit, i % 7, so word 9 ends in 2. Spellings may
// repeat. The generator comes in by reference, and the draws made here shift everything
// make_catalog draws later.
std::vector<std::string> make_vocabulary(size_t size, std::mt19937_64& gen) {
    const std::vector<std::string> syllables = {"ba", "ce", "di", "fo", "gu", "ha", "ke", "li",  "mo",  "nu",
                                                "pa", "re", "si", "to", "vu", "xa", "ze", "qui", "tra", "pho"};
    // The upper bound is inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, syllables.size() - 1);
    std::uniform_int_distribution<int> parts(2, 5);
    std::vector<std::string> words;
    for (size_t i = 0; i < size; ++i) {
        std::string word;
        for (int n = parts(gen); n > 0; --n) {
            word += syllables[pick(gen)];
        }
        words.push_back(word + std::to_string(i % 7));
    }
    return words;
}

// The fixed seed makes repeated runs with one standard library lint the same pool. Adding,
// dropping or reordering a draw changes the items after it, and with them the findings and pairs
// counters.
Catalog make_catalog(size_t items, uint64_t seed = 42) {
    std::mt19937_64 gen(seed);
    const std::vector<std::string> vocabulary = make_vocabulary(5000, gen);
    // Rank r is drawn with weight 1 / (r + 1): a Zipf-like skew.
    std::vector<double> weights(vocabulary.size());
    for (size_t r = 0; r < weights.size(); ++r) {
        // Rank 0 weighs 1 and rank 9 weighs 0.1, so the first word turns up about ten times as
        // often as the tenth. The distribution normalises the weights itself.
        weights[r] = 1.0 / static_cast<double>(r + 1);
    }
    std::discrete_distribution<size_t> word(weights.begin(), weights.end());
    std::uniform_int_distribution<size_t> length(8, 40);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> key(0, 3);

    Catalog catalog;
    catalog.course.policy.bonus_levels = {model::taxonomy::CognitiveLevel::from_number(5)};
    std::vector<std::string> stems;
    for (size_t i = 0; i < items; ++i) {
        Item item;
        // Ids repeat from bank to bank and become unique only with the bank prefix: item 250 is
        // q50 at position 50 of bank2, or bank2::q50.
        item.id = "q" + std::to_string(i % 100);
        item.level = model::taxonomy::CognitiveLevel::from_number(static_cast<uint8_t>(1 + i % 5));
        // Level and status both follow i % 5, so they move together: an item of level 5 has status
        // value 4.
        item.status = static_cast<model::taxonomy::Status>(i % 5);
        // The empty test comes first because the pick below uses size() - 1, which would wrap
        // round with no earlier stem.
        if (!stems.empty() && percent(gen) < 2) {
            // A near copy of an earlier stem: one word replaced.
            std::string stem = stems[std::uniform_int_distribution<size_t>(0, stems.size() - 1)(gen)];
            // Cuts at the last space, so the changed word is the final one: "ba1 ce2 which?" may
            // become "ba1 ce2 fo3?". Stems have at least eight words before the last, so a space
            // is always found.
            item.stem = stem.substr(0, stem.rfind(' ')) + " " + vocabulary[word(gen)] + "?";
        } else {
            std::string stem;
            for (size_t n = length(gen); n > 0; --n) {
                stem += vocabulary[word(gen)] + " ";
            }
            item.stem = stem + "which?";
        }
        stems.push_back(item.stem);
        // Drawn from 0 to 3 even when there are five options, so exactly one option is correct and
        // the fifth never is.
        const int keyed = key(gen);
        const size_t options = percent(gen) < 10 ? 5 : 4;
        for (size_t o = 0; o < options; ++o) {
            Choice choice;
            choice.id = std::string(1, static_cast<char>('A' + o));
            choice.text = vocabulary[word(gen)] + " " + vocabulary[word(gen)];
            choice.correct = static_cast<int>(o) == keyed;
            if (percent(gen) < 50) {
                choice.explanation = "because " + vocabulary[word(gen)];
            }
            item.options.push_back(std::move(choice));
        }
        model::catalog::Entry entry;
        entry.bank = "bank" + std::to_string(i / 100);
        entry.global_id = entry.bank + "::" + item.id;
        entry.position = i % 100;
        // The item is moved only after its id has gone into global_id; the index is likewise
        // filled before the entry is moved.
        entry.item = std::move(item);
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.banks[entry.bank].id = entry.bank;
        catalog.entries.push_back(std::move(entry));
    }
    return catalog;
}

// Builds a pool once per size and keeps it, so the two duplicate-stem benchmarks work on the same
// items. Map nodes do not move, so a returned reference stays valid when another size is added.
const Catalog& pool(size_t items) {
    static std::map<size_t, Catalog> pools;
    auto it = pools.find(items);
    if (it == pools.end()) {
        it = pools.emplace(items, make_catalog(items)).first;
    }
    return it->second;
}

void BM_LintCatalog(benchmark::State& state) {
    // Fetched before the loop, which keeps building the pool out of the measured time.
    const Catalog& catalog = pool(static_cast<size_t>(state.range(0)));
    const authoring::lint::LintThresholds thresholds;
    size_t findings = 0;
    for (auto _ : state) {
        auto result = testing::lint::lint_catalog(catalog, thresholds);
        findings = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_LintCatalog)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DuplicateStems(benchmark::State& state) {
    const Catalog& catalog = pool(static_cast<size_t>(state.range(0)));
    const authoring::lint::LintThresholds thresholds;
    size_t findings = 0;
    for (auto _ : state) {
        auto result = testing::lint::duplicate_stem_findings(catalog, thresholds);
        findings = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["pairs"] = static_cast<double>(findings);
}
BENCHMARK(BM_DuplicateStems)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The plain loop over every pair (word sets built once), for comparison.
void BM_DuplicateStemsPairwise(benchmark::State& state) {
    const Catalog& catalog = pool(static_cast<size_t>(state.range(0)));
    size_t findings = 0;
    for (auto _ : state) {
        // Rebuilt in each iteration, so the cost of splitting stems into words counts towards this
        // loop's time.
        std::vector<testing::lint::WordSet> sets;
        for (const auto& entry : catalog.entries) {
            if (entry.item.status != model::taxonomy::Status::Retired) {
                sets.push_back(testing::lint::word_set(entry.item.stem));
            }
        }
        // Without this reset, a run of several iterations would report a multiple of the pairs.
        findings = 0;
        for (size_t i = 0; i < sets.size(); ++i) {
            // Starting at i + 1 visits each pair once: 1,000 sets make 499,500 comparisons.
            for (size_t j = i + 1; j < sets.size(); ++j) {
                // These limits are written out here, while the rule is handed LintThresholds. The
                // two pairs counters can be compared only as long as the limits agree.
                if (sets[i].size() >= 4 && sets[j].size() >= 4 && testing::lint::similarity(sets[i], sets[j]) >= 0.85) {
                    ++findings;
                }
            }
        }
        benchmark::DoNotOptimize(findings);
    }
    state.counters["pairs"] = static_cast<double>(findings);
}
// Ten times the items means about a hundred times the pairs, so one iteration is enough.
BENCHMARK(BM_DuplicateStemsPairwise)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
