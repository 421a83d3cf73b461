// The blueprint draw: filters the pool, places objective minimums, fills the scored and bonus
// level quotas with a strict and a relaxed pass, and keeps the per-bank cap and reuse cooldown.
// Candidate order comes from the seeded shuffle of `rank`, so a draw is reproducible.
#include "authoring/select.h"

#include <fmt/format.h>
#include <algorithm>
#include <tuple>
#include <utility>

#include "util/rng.h"

namespace quillbrook::authoring::select {

namespace {

// A draw runs in stages that share one DrawState: objective minimums, then scored level quotas,
// then bonus quotas. An id taken by one stage is skipped or counted by the later ones, and the
// bank tallies keep growing across them, so the order of the stages shapes the result. Every stage
// passes its candidates through rank and walks them from the front until its number is reached. An
// unmet quota ends the whole draw with an error, while an objective shortfall adds a note and lets
// the draw go on.
bool contains_text(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool lists(const std::vector<std::string>& list, std::string_view text) {
    return contains_text(list, text);
}

bool at_cap(const DrawState& state, const Entry& entry, std::optional<uint64_t> cap) {
    // No cap in the blueprint means unlimited, which differs from a cap of 0: with 0 even a bank
    // without draws is full, because 0 >= 0.
    if (!cap) {
        return false;
    }
    auto it = state.bank_tally.find(entry.bank);
    // A bank gets its tally entry on its first draw, so a missing entry counts as zero taken.
    uint64_t taken = it == state.bank_tally.end() ? 0 : it->second;
    return taken >= *cap;
}

}  // namespace

bool DrawState::contains(std::string_view global_id) const {
    return drawn_set.find(global_id) != drawn_set.end();
}

// Does not look for duplicates: callers ask contains first. A second take of the same id would
// list it twice in `drawn` and charge its bank twice, while `drawn_set` would still hold it once.
void DrawState::take(const Entry& entry) {
    drawn.push_back(entry.global_id);
    drawn_set.insert(entry.global_id);
    ++bank_tally[entry.bank];
}

bool passes_filters(const Entry& entry, const Blueprint& blueprint) {
    // The three filters are joined by "and", the values inside one filter by "or".
    if (!blueprint.banks.empty() && !contains_text(blueprint.banks, entry.bank)) {
        return false;
    }
    if (!blueprint.lectures.empty()) {
        // any_of over an empty range is false, so an item without sources fails as soon as the
        // blueprint names a lecture. The topic filter below treats an item without topics the same
        // way.
        bool any = std::any_of(entry.item.sources.begin(), entry.item.sources.end(),
                               [&](const auto& source) { return contains_text(blueprint.lectures, source.lecture); });
        if (!any) {
            return false;
        }
    }
    if (!blueprint.topics.empty()) {
        bool any = std::any_of(entry.item.topics.begin(), entry.item.topics.end(),
                               [&](const std::string& topic) { return contains_text(blueprint.topics, topic); });
        if (!any) {
            return false;
        }
    }
    return true;
}

void rank(std::vector<const Entry*>& candidates, const History& history, uint64_t seed, std::string_view context) {
    auto rng = util::rng::Rng::from_text(fmt::format("{}/{}", seed, context));
    // The shuffle has to come before the stable sort, which then keeps the shuffled order among
    // equal keys. Its outcome also depends on the incoming order, so callers pass candidates in
    // catalog order.
    rng.shuffle(candidates);

    // Reuse keys of the candidates: one pass over the history for the use counts.
    std::map<std::string_view, uint64_t, std::less<>> uses;
    for (const Entry* entry : candidates) {
        // Every candidate starts at 0, so usages of items outside the candidates find no entry
        // below and are ignored. The string_view keys point into the entries' own ids and need no
        // copies.
        uses.emplace(entry->global_id, 0);
    }
    for (const auto& usage : history.usages) {
        if (auto it = uses.find(usage.item); it != uses.end()) {
            ++it->second;
        }
    }
    // (never used first, then the day of last use, then the number of uses)
    using Key = std::tuple<bool, util::date::Date, uint64_t>;
    std::map<std::string_view, Key, std::less<>> keys;
    for (const Entry* entry : candidates) {
        auto last = history.last_used(entry->global_id);
        // Never-used items share the key (false, default date, 0) and tie, which leaves them in
        // shuffled order. Since false sorts before true, they precede every used item whatever the
        // placeholder date is.
        keys.emplace(entry->global_id,
                     Key{last.has_value(), last.value_or(util::date::Date{}), uses[entry->global_id]});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Entry* a, const Entry* b) {
        return keys.find(a->global_id)->second < keys.find(b->global_id)->second;
    });
}

Result<LevelFill> fill_level(const std::vector<const Entry*>& pool, CognitiveLevel level, uint64_t quota, bool bonus,
                             const History& history, uint64_t seed, int64_t cooldown_days, const util::date::Date& date,
                             DrawState& state, std::optional<uint64_t> cap) {
    const unsigned number = level.number();
    std::vector<const Entry*> candidates;
    for (const Entry* entry : pool) {
        if (entry->item.level == level && entry->item.bonus == bonus) {
            candidates.push_back(entry);
        }
    }
    // Counts items that an earlier stage has already drawn too. Passing this check therefore does
    // not guarantee the quota, and the second check after the passes is still needed.
    const uint64_t available = candidates.size();
    if (available < quota) {
        return fail(Error::blueprint(fmt::format(
            "level {} needs {} {}item(s) but only {} approved item(s) are available; write more or lower the quota",
            number, quota, bonus ? "bonus " : "", available)));
    }
    rank(candidates, history, seed, fmt::format("L{}", number));

    const bool cooldown = cooldown_days > 0;
    LevelFill fill;
    uint64_t blocked_by_cooldown = 0;
    uint64_t blocked_by_cap = 0;
    // The relaxed pass starts only when the strict one left places open. A quota of 0 runs neither
    // pass and gives an empty fill.
    for (int pass = 1; pass <= 2 && fill.placed.size() < quota; ++pass) {
        for (const Entry* entry : candidates) {
            if (fill.placed.size() >= quota) {
                break;
            }
            // Skips ids from earlier stages and, in pass 2, those placed in pass 1. Such skips
            // enter neither blocked count.
            if (state.contains(entry->global_id)) {
                continue;
            }
            // The cap is tested before the cooldown, so an item stopped by both counts as blocked
            // by the cap. Counting in pass 1 alone keeps an item from being counted twice.
            if (at_cap(state, *entry, cap)) {
                if (pass == 1) {
                    ++blocked_by_cap;
                }
                continue;
            }
            if (cooldown && history.in_cooldown(entry->global_id, cooldown_days, date)) {
                if (pass == 1) {
                    ++blocked_by_cooldown;
                    continue;
                }
                // Only pass 2 gets here with a cooled-down item, so each reuse leaves one note.
                auto last = history.last_used(entry->global_id);
                fill.notes.push_back(fmt::format("level {}: reused `{}` inside the {}-day cooldown (last used {})",
                                                 number, entry->global_id, cooldown_days,
                                                 last ? last->to_string() : std::string("unknown")));
            }
            fill.placed.push_back(entry->global_id);
            state.take(*entry);
        }
    }
    // The ids placed so far stay in `state`, which is harmless to the result because select gives
    // up the draw on this error.
    if (fill.placed.size() < quota) {
        return fail(Error::blueprint(fmt::format(
            "level {} needs {} item(s); {} exist but only {} could be placed ({} blocked by the reuse cooldown, {} "
            "by the per-bank cap)",
            number, quota, available, fill.placed.size(), blocked_by_cooldown, blocked_by_cap)));
    }
    return fill;
}

Result<Selection> select(const Catalog& catalog, const Blueprint& blueprint, const History& history,
                         const util::date::Date& date) {
    const uint64_t seed = blueprint.seed.value_or(0);
    const int64_t cooldown_days = blueprint.cooldown_days.value_or(0);
    const bool cooldown = cooldown_days > 0;
    const std::optional<uint64_t> cap = blueprint.max_per_bank;

    std::vector<const Entry*> pool;
    // The pool holds pointers into catalog.entries, so the catalog must stay unchanged while the
    // draw runs.
    for (const Entry& entry : catalog.entries) {
        if (model::catalog::is_usable(entry.item) && passes_filters(entry, blueprint)) {
            pool.push_back(&entry);
        }
    }
    // An empty pool is an error even when the blueprint asks for no items at all.
    if (pool.empty()) {
        return fail(Error::blueprint("no approved items match the blueprint's bank, lecture, and topic filters"));
    }

    Selection selection;
    DrawState state;

    // Objective minimums come first; a shortfall is a note, and no cooled-down item is reused.
    for (const auto& [objective, need] : blueprint.objective_minimums) {
        std::vector<const Entry*> candidates;
        for (const Entry* entry : pool) {
            if (!entry->item.bonus && lists(entry->item.learning_objectives, objective)) {
                candidates.push_back(entry);
            }
        }
        rank(candidates, history, seed, "objective");
        uint64_t placed = 0;
        for (const Entry* entry : candidates) {
            if (placed >= need) {
                break;
            }
            // An item drawn for an earlier objective counts towards this one too when the walk
            // reaches it, at no cost to the bank's cap.
            if (state.contains(entry->global_id)) {
                ++placed;
                continue;
            }
            if (at_cap(state, *entry, cap)) {
                continue;
            }
            if (cooldown && history.in_cooldown(entry->global_id, cooldown_days, date)) {
                continue;
            }
            state.take(*entry);
            ++placed;
        }
        if (placed < need) {
            selection.notes.push_back(fmt::format(
                "objective `{}` requires {} item(s) but only {} could be placed; write more items on it or lower the "
                "requirement",
                objective, need, placed));
        }
    }

    std::set<std::string, std::less<>> scored_set;
    for (const auto& [level, count] : blueprint.level_counts) {
        if (count == 0) {
            continue;
        }
        QB_TRY_ASSIGN(fill, fill_level(pool, level, count, false, history, seed, cooldown_days, date, state, cap));
        for (auto& id : fill.placed) {
            // The insert must precede the move on the next line, which leaves `id` without a
            // dependable value.
            scored_set.insert(id);
            selection.scored.push_back(std::move(id));
        }
        for (auto& note : fill.notes) {
            selection.notes.push_back(std::move(note));
        }
    }

    // Objective draws come on top of the level quotas.
    for (const std::string& id : state.drawn) {
        // `drawn` holds objective draws followed by quota draws; the set filters out the latter,
        // so what remains was drawn for an objective alone.
        if (scored_set.contains(id)) {
            continue;
        }
        const Entry* entry = catalog.find(id);
        if (entry != nullptr && !entry->item.bonus) {
            scored_set.insert(id);
            selection.scored.push_back(id);
        }
    }

    for (const auto& [level, count] : blueprint.bonus_counts) {
        if (count == 0) {
            continue;
        }
        QB_TRY_ASSIGN(fill, fill_level(pool, level, count, true, history, seed, cooldown_days, date, state, cap));
        for (auto& id : fill.placed) {
            selection.bonus.push_back(std::move(id));
        }
        for (auto& note : fill.notes) {
            selection.notes.push_back(std::move(note));
        }
    }

    // Scored ids by the level of their item, then by id bytes.
    auto level_of = [&](const std::string& id) {
        const Entry* entry = catalog.find(id);
        return entry != nullptr ? entry->item.level.number() : 0;
    };
    // Replaces draw order in the scored list; the bonus list keeps its own order.
    std::sort(selection.scored.begin(), selection.scored.end(), [&](const std::string& a, const std::string& b) {
        auto la = level_of(a);
        auto lb = level_of(b);
        if (la != lb) {
            return la < lb;
        }
        return a < b;
    });
    return selection;
}

}  // namespace quillbrook::authoring::select
