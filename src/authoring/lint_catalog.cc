// The lint pass over the whole pool: the per-item checks of every item that is not retired, the
// three rules that look across items (keyed letter balance per bank, odd option counts per bank,
// near-identical stems across the pool) and the final order of the findings.
//
// The stem comparison is the expensive part: every pair of live items is a candidate. Instead of
// computing the similarity of every pair, it finds candidates with a partition filter (a pair whose
// similarity reaches the threshold holds the same words in at least one part of a hash partition
// of the words) and a length filter, then computes the similarity of those candidates exactly as
// the plain pairwise loop would, so the findings are the same.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ranges>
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

// A stem's word set as ascending word numbers.
using Ids = std::vector<uint32_t>;

// The same quotient as similarity() on the word sets themselves.
double ratio(size_t shared, size_t a, size_t b) {
    return static_cast<double>(shared) / static_cast<double>(a + b - shared);
}

// The similarity of two stems, computed exactly: by popcount over word bitsets when the pool's
// vocabulary is small, else by a merge of the sorted word numbers that stops as soon as the pair
// can no longer reach the threshold (the value returned then is only known to be below it).
struct Verifier {
    static constexpr size_t kMaxBitsetWords = 2048;
    const std::vector<Ids>& ids;
    size_t words_per_set = 0;  // 64-bit words per bitset; 0 when merging
    std::vector<uint64_t> bits;

    Verifier(const std::vector<Ids>& sets, size_t vocabulary) : ids(sets) {
        if (vocabulary > kMaxBitsetWords) {
            return;
        }
        words_per_set = (vocabulary + 63) / 64;
        bits.assign(words_per_set * sets.size(), 0);
        for (size_t i = 0; i < sets.size(); ++i) {
            for (uint32_t id : sets[i]) {
                bits[i * words_per_set + id / 64] |= uint64_t{1} << (id % 64);
            }
        }
    }

    double similarity(size_t a, size_t b, double threshold) const {
        const Ids& x = ids[a];
        const Ids& y = ids[b];
        size_t shared = 0;
        if (words_per_set > 0) {
            const uint64_t* p = &bits[a * words_per_set];
            const uint64_t* q = &bits[b * words_per_set];
            for (size_t k = 0; k < words_per_set; ++k) {
                shared += static_cast<size_t>(std::popcount(p[k] & q[k]));
            }
            return ratio(shared, x.size(), y.size());
        }
        // shared / (|x| + |y| - shared) >= t needs shared >= t (|x| + |y|) / (1 + t); the count
        // asked for is rounded down a little so that a pair at the threshold is never cut short.
        const double total = static_cast<double>(x.size() + y.size());
        const double needed = threshold <= 0.0 ? 0.0 : std::floor(threshold * total / (1.0 + threshold) - 1e-6);
        size_t i = 0;
        size_t j = 0;
        while (i < x.size() && j < y.size()) {
            if (static_cast<double>(shared + std::min(x.size() - i, y.size() - j)) < needed) {
                return -1.0;
            }
            if (x[i] == y[j]) {
                ++shared;
                ++i;
                ++j;
            } else if (x[i] < y[j]) {
                ++i;
            } else {
                ++j;
            }
        }
        return ratio(shared, x.size(), y.size());
    }
};

// The partition (pigeonhole) filter. Two sets with similarity at least t differ in at most
// (1 - t) / t times the size of the larger set words: |x ^ y| = |x u y| - |x n y| <= (1 - t) |x u y|
// and |x u y| <= |x n y| / t <= |y| / t. With the words hashed into one part more than that, the
// differences cannot touch every part, so the two sets hold exactly the same words in at least one
// part. Each set is indexed by the contents of every part under the partition its own size names;
// a set then looks up its parts under the partitions of every larger partner size. Unlike a prefix
// of rare words, this prunes as well when every word of the pool is common.
size_t partition_count(size_t size, double bound) {
    return static_cast<size_t>(std::floor((1.0 - bound) / bound * static_cast<double>(size))) + 1;
}

uint64_t mix(uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// One signature per part of `set` under a partition into `parts` parts: a hash of the partition,
// the part and the part's words. Equal signatures may still differ in their words (the check of
// each candidate is exact), but equal parts always give equal signatures.
void part_signatures(const Ids& set, size_t parts, std::vector<uint64_t>& out) {
    out.assign(parts, 0);
    for (size_t p = 0; p < parts; ++p) {
        out[p] = mix((uint64_t{parts} << 32) ^ p);
    }
    for (uint32_t id : set) {
        const uint64_t h = mix(id);
        uint64_t& signature = out[h % parts];
        signature = mix(signature ^ h);
    }
}

struct PartitionIndex {
    std::vector<std::pair<uint64_t, uint32_t>> postings;  // (signature, set), sorted

    PartitionIndex(const std::vector<Ids>& ids, double bound) {
        std::vector<uint64_t> signatures;
        for (size_t y = 0; y < ids.size(); ++y) {
            part_signatures(ids[y], partition_count(ids[y].size(), bound), signatures);
            for (uint64_t signature : signatures) {
                postings.emplace_back(signature, static_cast<uint32_t>(y));
            }
        }
        std::sort(postings.begin(), postings.end());
    }

    // The sets with a part of this signature, in pool order.
    auto lookup(uint64_t signature) const {
        auto first = std::lower_bound(postings.begin(), postings.end(), std::pair(signature, uint32_t{0}));
        auto last = first;
        while (last != postings.end() && last->first == signature) {
            ++last;
        }
        return std::ranges::subrange(first, last) |
               std::views::transform([](const std::pair<uint64_t, uint32_t>& p) { return p.second; });
    }
};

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

Finding stem_finding(const Catalog& catalog, const StemMatch& match) {
    return Finding{catalog.entries[match.earlier].global_id,
                   fmt::format("stem is {}% the same as `{}`; putting both on one form double-counts one idea",
                               fixed(match.similarity * 100.0, 0), catalog.entries[match.later].global_id),
                   finding_severity(Rule::EvidenceDuplicateStem), Rule::EvidenceDuplicateStem};
}

void NumberedStems::add(size_t position, const WordList& words) {
    if (words.size() < 4) {
        return;
    }
    entries.push_back(static_cast<uint32_t>(position));
    Ids& set = ids.emplace_back();
    set.reserve(words.size());
    for (const std::string& word : words) {
        auto it = number_of.find(std::string_view(word));
        if (it == number_of.end()) {
            it = number_of.emplace(word, static_cast<uint32_t>(number_of.size())).first;
        }
        set.push_back(it->second);
    }
    std::sort(set.begin(), set.end());
}

std::vector<StemMatch> duplicate_stems(const NumberedStems& stems, const LintThresholds& thresholds) {
    const double threshold = thresholds.stem_similarity;
    if (std::isnan(threshold) || threshold > 1.0) {
        return {};  // no similarity (at most 1) reaches it
    }
    const std::vector<uint32_t>& entries = stems.entries;
    const std::vector<Ids>& ids = stems.ids;

    // Found as positions in the filtered order, turned into pool positions at the end.
    std::vector<StemMatch> matches;
    const Verifier verify(ids, stems.number_of.size());
    auto test = [&](size_t a, size_t b) {
        const double sim = verify.similarity(a, b, threshold);
        if (sim >= threshold) {
            matches.push_back(
                StemMatch{static_cast<uint32_t>(std::min(a, b)), static_cast<uint32_t>(std::max(a, b)), sim});
        }
    };

    // The bounds sit a little below the threshold so that rounding can never drop a pair that the
    // exact test accepts. Below one half the partition filter prunes too little to pay for itself.
    constexpr double kRoundingMargin = 1e-9;
    const double bound = threshold - kRoundingMargin;
    if (bound < 0.5) {
        for (size_t i = 0; i < ids.size(); ++i) {
            for (size_t j = i + 1; j < ids.size(); ++j) {
                test(i, j);
            }
        }
    } else {
        const PartitionIndex index(ids, bound);
        std::vector<size_t> seen(ids.size(), SIZE_MAX);
        std::vector<uint64_t> signatures;
        for (size_t x = 0; x < ids.size(); ++x) {
            const size_t size = ids[x].size();
            // Partners are at least as large as x (the smaller set of a pair does the looking up)
            // and at most size / bound words long; each partner size names its partition.
            const auto largest = static_cast<size_t>(std::floor(static_cast<double>(size) / bound));
            size_t last_parts = 0;
            for (size_t partner = size; partner <= largest; ++partner) {
                const size_t parts = partition_count(partner, bound);
                if (parts == last_parts) {
                    continue;
                }
                last_parts = parts;
                part_signatures(ids[x], parts, signatures);
                for (uint64_t signature : signatures) {
                    for (uint32_t y : index.lookup(signature)) {
                        const size_t other = ids[y].size();
                        if (seen[y] == x || other < size || (other == size && y <= x) || other > largest) {
                            continue;
                        }
                        seen[y] = x;
                        test(x, y);
                    }
                }
            }
        }
    }
    // Report in the order of the plain pairwise loop: earlier item first, then later item.
    std::sort(matches.begin(), matches.end(), [](const StemMatch& a, const StemMatch& b) {
        return std::pair(a.earlier, a.later) < std::pair(b.earlier, b.later);
    });
    for (StemMatch& match : matches) {
        match.earlier = entries[match.earlier];
        match.later = entries[match.later];
    }
    return matches;
}

Rule Findings::rule(uint32_t ref) const {
    return (ref & kStem) != 0 ? Rule::EvidenceDuplicateStem : written[ref].rule;
}

Severity Findings::severity(uint32_t ref) const {
    return (ref & kStem) != 0 ? finding_severity(Rule::EvidenceDuplicateStem) : written[ref].severity;
}

std::string_view Findings::item(const Catalog& catalog, uint32_t ref) const {
    if ((ref & kStem) != 0) {
        return catalog.entries[stems[ref & ~kStem].earlier].global_id;
    }
    return written[ref].item;
}

Finding Findings::finding(const Catalog& catalog, uint32_t ref) const {
    return (ref & kStem) != 0 ? stem_finding(catalog, stems[ref & ~kStem]) : written[ref];
}

Findings lint_pool(const Catalog& catalog, const LintThresholds& thresholds) {
    Findings result;
    auto append = [&result](std::vector<Finding> part) {
        result.written.insert(result.written.end(), std::make_move_iterator(part.begin()),
                              std::make_move_iterator(part.end()));
    };
    // Each live item's word lists are built once here and shared by its own checks and the stem
    // comparison across the pool, which keeps each stem only as word numbers.
    NumberedStems stems;
    for (size_t i = 0; i < catalog.entries.size(); ++i) {
        const Entry& entry = catalog.entries[i];
        if (!is_retired(entry)) {
            const ItemWords words = item_words(entry.item);
            append(lint_item(entry, catalog, thresholds, words));
            stems.add(i, words.stem);
        }
    }
    append(key_position_findings(catalog, thresholds));
    append(option_count_findings(catalog));
    result.stems = duplicate_stems(stems, thresholds);
    stems = {};
    // A pool large enough to overflow the references (billions of pairs) would not fit in memory
    // anyway; the pairs past that many are dropped rather than misnumbered.
    if (result.stems.size() >= Findings::kStem) {
        result.stems.resize(Findings::kStem - 1);
    }

    // Stably by severity (high first), item (bytes) and rule number, over the written findings
    // followed by the stem pairs.
    result.order.reserve(result.written.size() + result.stems.size());
    for (size_t i = 0; i < result.written.size(); ++i) {
        result.order.push_back(static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < result.stems.size(); ++i) {
        result.order.push_back(static_cast<uint32_t>(i) | Findings::kStem);
    }
    std::stable_sort(result.order.begin(), result.order.end(), [&](uint32_t a, uint32_t b) {
        const Severity sa = result.severity(a);
        const Severity sb = result.severity(b);
        if (sa != sb) {
            return sa > sb;
        }
        if (int c = result.item(catalog, a).compare(result.item(catalog, b)); c != 0) {
            return c < 0;
        }
        return number(result.rule(a)) < number(result.rule(b));
    });
    return result;
}

}  // namespace quillbrook::authoring::lint
