// The lint pass over the whole pool: the per-item checks of every item that is not retired, the
// three rules that look across items (keyed letter balance per bank, odd option counts per bank,
// near-identical stems across the pool) and the final order of the findings.
//
// The stem comparison is the expensive part: every pair of live items is a candidate. Instead of
// computing the similarity of every pair, it finds candidates by prefix filtering (a pair whose
// similarity reaches the threshold must share a word among the rarest few words of each set) and
// then computes the similarity of those candidates exactly as the plain pairwise loop would, so
// the findings are the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "authoring/lint.h"
#include "util/num.h"

namespace quillbrook::authoring::lint {

namespace {

using model::catalog::Catalog;
using model::catalog::Entry;
using model::taxonomy::Status;
using util::num::fixed;

bool is_retired(const Entry& entry) {
    return entry.item.status == Status::Retired;
}

// Bank id -> live entries in pool order, optionally only those that pass `keep`.
template <class Keep>
std::map<std::string, std::vector<const Entry*>> group_by_bank(const Catalog& catalog, Keep&& keep) {
    std::map<std::string, std::vector<const Entry*>> groups;
    for (const Entry& entry : catalog.entries) {
        if (!is_retired(entry) && keep(entry)) {
            groups[entry.bank].push_back(&entry);
        }
    }
    return groups;
}

// A stem's word set as ascending word numbers (ordered by the global word order below).
using Ids = std::vector<uint32_t>;

size_t shared_count(const Ids& a, const Ids& b) {
    size_t shared = 0;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++shared;
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return shared;
}

// The same quotient as similarity() on the word sets themselves.
double ratio(size_t shared, size_t a, size_t b) {
    return static_cast<double>(shared) / static_cast<double>(a + b - shared);
}

// Number of leading words of a set of `size` words that every pair reaching `bound` must touch: a
// pair with similarity s >= bound shares at least ceil(bound * size) words, so its first shared
// word in the global order lies within the first size - ceil(bound * size) + 1 words.
size_t prefix_length(size_t size, double bound) {
    const auto needed = static_cast<size_t>(std::max(1.0, std::ceil(bound * static_cast<double>(size))));
    return needed > size ? 0 : size - needed + 1;
}

}  // namespace

std::vector<Finding> key_position_findings(const Catalog& catalog, const LintThresholds& thresholds) {
    std::vector<Finding> findings;
    auto groups = group_by_bank(catalog, [](const Entry& e) { return e.item.keyed_indices().size() <= 1; });
    for (const auto& [bank, entries] : groups) {
        if (entries.size() < thresholds.key_position_min_items) {
            continue;
        }
        std::map<std::string, uint64_t> counts;
        uint64_t total = 0;
        for (const Entry* entry : entries) {
            for (std::string& id : entry->item.keyed_ids()) {
                ++counts[std::move(id)];
                ++total;
            }
        }
        if (total == 0) {
            continue;
        }
        for (const auto& [id, count] : counts) {
            double share = static_cast<double>(count) / static_cast<double>(total);
            if (share > thresholds.key_share) {
                findings.push_back(Finding{
                    bank,
                    fmt::format("{}% of keys in this bank are `{}` ({} of {}); shuffle at export time or rebalance "
                                "while authoring",
                                fixed(share * 100.0, 0), id, count, total),
                    finding_severity(Rule::CueKeyPosition), Rule::CueKeyPosition});
            }
        }
    }
    return findings;
}

std::vector<Finding> option_count_findings(const Catalog& catalog) {
    std::vector<Finding> findings;
    auto groups = group_by_bank(catalog, [](const Entry&) { return true; });
    for (const auto& [bank, entries] : groups) {
        if (entries.size() < 4) {
            continue;
        }
        std::map<size_t, uint64_t> by_count;
        for (const Entry* entry : entries) {
            ++by_count[entry->item.options.size()];
        }
        // Ascending option counts with >= let the larger count win a tie.
        size_t usual = 0;
        uint64_t usual_items = 0;
        for (const auto& [count, items] : by_count) {
            if (items >= usual_items) {
                usual = count;
                usual_items = items;
            }
        }
        if (2 * usual_items <= entries.size()) {
            continue;
        }
        for (const Entry* entry : entries) {
            size_t count = entry->item.options.size();
            if (count != usual) {
                findings.push_back(Finding{
                    entry->global_id,
                    fmt::format("has {} options where the rest of the bank has {}; an odd count is itself a cue on a "
                                "printed form",
                                count, usual),
                    finding_severity(Rule::CueOptionCount), Rule::CueOptionCount});
            }
        }
    }
    return findings;
}

std::vector<Finding> duplicate_stem_findings(const Catalog& catalog, const LintThresholds& thresholds) {
    std::vector<WordList> stems(catalog.entries.size());
    for (size_t i = 0; i < catalog.entries.size(); ++i) {
        if (!is_retired(catalog.entries[i])) {
            stems[i] = word_list(catalog.entries[i].item.stem);
        }
    }
    return duplicate_stem_findings(catalog, thresholds, stems);
}

std::vector<Finding> duplicate_stem_findings(const Catalog& catalog, const LintThresholds& thresholds,
                                             std::span<const WordList> stems) {
    const double threshold = thresholds.stem_similarity;
    if (std::isnan(threshold) || threshold > 1.0) {
        return {};  // no similarity (at most 1) reaches it
    }

    // Live entries whose stems hold at least four words.
    std::vector<const Entry*> entries;
    std::vector<const WordList*> sets;
    for (size_t i = 0; i < catalog.entries.size() && i < stems.size(); ++i) {
        const Entry& entry = catalog.entries[i];
        if (!is_retired(entry) && stems[i].size() >= 4) {
            entries.push_back(&entry);
            sets.push_back(&stems[i]);
        }
    }

    // Number the words by ascending document frequency (rare first, ties by bytes), so that the
    // prefixes hold the most selective words.
    // One hash pass gives every distinct word a slot and counts it; each set keeps its words'
    // slots, so ranking them later needs no second look-up.
    std::unordered_map<std::string_view, uint32_t> slot_of;
    std::vector<std::string_view> words_by_slot;
    std::vector<uint32_t> frequency;
    std::vector<Ids> ids(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        ids[i].reserve(sets[i]->size());
        for (const std::string& word : *sets[i]) {
            auto [it, added] = slot_of.try_emplace(word, static_cast<uint32_t>(words_by_slot.size()));
            if (added) {
                words_by_slot.push_back(word);
                frequency.push_back(0);
            }
            ++frequency[it->second];
            ids[i].push_back(it->second);
        }
    }
    std::vector<std::pair<uint32_t, std::string_view>> order;
    order.reserve(words_by_slot.size());
    for (uint32_t slot = 0; slot < words_by_slot.size(); ++slot) {
        order.emplace_back(frequency[slot], words_by_slot[slot]);
    }
    std::sort(order.begin(), order.end());
    std::vector<uint32_t> rank(words_by_slot.size());
    for (uint32_t r = 0; r < order.size(); ++r) {
        rank[slot_of.at(order[r].second)] = r;
    }
    for (Ids& set_ids : ids) {
        for (uint32_t& id : set_ids) {
            id = rank[id];
        }
        std::sort(set_ids.begin(), set_ids.end());
    }

    // The pruning bound sits a little below the threshold so that rounding in the bounds can never
    // drop a pair that the exact test below accepts. A bound at or below 0 prunes nothing.
    const double bound = threshold - 1e-9;
    struct Match {
        size_t earlier;  // positions in the filtered pool order
        size_t later;
        double similarity;
    };
    std::vector<Match> matches;
    auto test = [&](size_t earlier, size_t later) {
        const size_t shared = shared_count(ids[earlier], ids[later]);
        const double sim = ratio(shared, ids[earlier].size(), ids[later].size());
        if (sim >= threshold) {
            matches.push_back(Match{earlier, later, sim});
        }
    };
    if (bound <= 0.0) {
        for (size_t i = 0; i < ids.size(); ++i) {
            for (size_t j = i + 1; j < ids.size(); ++j) {
                test(i, j);
            }
        }
    } else {
        // Word number -> earlier sets holding it in their prefix.
        std::vector<std::vector<uint32_t>> postings(order.size());
        std::vector<size_t> seen(ids.size(), SIZE_MAX);
        std::vector<size_t> candidates;
        for (size_t later = 0; later < ids.size(); ++later) {
            const Ids& words = ids[later];
            const size_t prefix = prefix_length(words.size(), bound);
            const auto size = static_cast<double>(words.size());
            candidates.clear();
            for (size_t k = 0; k < prefix; ++k) {
                for (uint32_t earlier : postings[words[k]]) {
                    if (seen[earlier] == later) {
                        continue;
                    }
                    seen[earlier] = later;
                    // Similarity is at most the smaller size over the larger one.
                    const auto other = static_cast<double>(ids[earlier].size());
                    if (std::min(other, size) < bound * std::max(other, size)) {
                        continue;
                    }
                    candidates.push_back(earlier);
                }
            }
            for (size_t earlier : candidates) {
                test(earlier, later);
            }
            for (size_t k = 0; k < prefix; ++k) {
                postings[words[k]].push_back(static_cast<uint32_t>(later));
            }
        }
        // Report in the order of the plain pairwise loop: earlier item first, then later item.
        std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            return std::pair(a.earlier, a.later) < std::pair(b.earlier, b.later);
        });
    }

    std::vector<Finding> findings;
    findings.reserve(matches.size());
    for (const Match& match : matches) {
        findings.push_back(Finding{
            entries[match.earlier]->global_id,
            fmt::format("stem is {}% the same as `{}`; putting both on one form double-counts one idea",
                        fixed(match.similarity * 100.0, 0), entries[match.later]->global_id),
            finding_severity(Rule::EvidenceDuplicateStem), Rule::EvidenceDuplicateStem});
    }
    return findings;
}

std::vector<Finding> lint_catalog(const Catalog& catalog, const LintThresholds& thresholds) {
    std::vector<Finding> findings;
    auto append = [&findings](std::vector<Finding> part) {
        findings.insert(findings.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    };
    // Each live item's word lists are built once here and shared by its own checks and the stem
    // comparison across the pool.
    std::vector<WordList> stems(catalog.entries.size());
    for (size_t i = 0; i < catalog.entries.size(); ++i) {
        const Entry& entry = catalog.entries[i];
        if (!is_retired(entry)) {
            ItemWords words = item_words(entry.item);
            append(lint_item(entry, catalog, thresholds, words));
            stems[i] = std::move(words.stem);
        }
    }
    append(key_position_findings(catalog, thresholds));
    append(option_count_findings(catalog));
    append(duplicate_stem_findings(catalog, thresholds, stems));
    sort_findings(findings);
    return findings;
}

}  // namespace quillbrook::authoring::lint
