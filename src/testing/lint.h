// Builders of in-memory items and catalogs for the linter's tests: a clean item that raises no
// finding, options by id and text, and a catalog of entries named "{bank}::{item}"; and the forms
// of the linter's results and text measures that only the tests and benchmarks use: the findings
// of a pass as one sorted list, and words as a set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/lint.h"
#include "model/catalog.h"
#include "model/item.h"

namespace quillbrook::testing::lint {

using authoring::lint::Finding;
using authoring::lint::Rule;

inline model::item::Choice choice(std::string id, std::string text, bool correct = false) {
    model::item::Choice c;
    c.id = std::move(id);
    c.text = std::move(text);
    c.correct = correct;
    return c;
}

// A draft level-2 single-best-answer item that no per-item rule objects to.
inline model::item::Item clean_item(std::string id = "q1") {
    model::item::Item item;
    item.id = std::move(id);
    item.status = model::taxonomy::Status::Draft;
    item.level = model::taxonomy::CognitiveLevel::from_number(2);
    item.stem = "Which enzyme fixes carbon dioxide in the Calvin cycle?";
    item.options = {choice("A", "Rubisco", true), choice("B", "Catalase"), choice("C", "Amylase"),
                    choice("D", "Lipase")};
    return item;
}

inline void add(model::catalog::Catalog& catalog, const std::string& bank, model::item::Item item) {
    model::catalog::Entry entry;
    entry.global_id = bank + "::" + item.id;
    entry.bank = bank;
    entry.path = "banks/" + bank + ".yaml";
    entry.position = catalog.entries.size();
    entry.item = std::move(item);
    catalog.index[entry.global_id] = catalog.entries.size();
    catalog.banks[bank].id = bank;
    catalog.entries.push_back(std::move(entry));
}

// Messages of the findings of one rule, in order.
inline std::vector<std::string> messages_of(const std::vector<Finding>& findings, Rule rule) {
    std::vector<std::string> out;
    for (const Finding& f : findings) {
        if (f.rule == rule) {
            out.push_back(f.message);
        }
    }
    return out;
}

// Sorts findings stably by severity (high first), then item (bytes), then rule number: the order
// of a lint pass's findings.
inline void sort_findings(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity) {
            return a.severity > b.severity;
        }
        if (int c = a.item.compare(b.item); c != 0) {
            return c < 0;
        }
        return authoring::lint::number(a.rule) < authoring::lint::number(b.rule);
    });
}

// The findings of the per-item rules on one entry, its word lists built here (the lint pass builds
// them once for the entry's checks and the stem comparison).
inline std::vector<Finding> lint_item(const model::catalog::Entry& entry, const model::catalog::Catalog& catalog,
                                      const authoring::lint::LintThresholds& thresholds) {
    return authoring::lint::lint_item(entry, catalog, thresholds, authoring::lint::item_words(entry.item));
}

// The duplicate-stem rule run alone as the lint pass runs it (every live entry's stem numbered,
// then compared): its findings in pool order of the earlier item, then of the later.
inline std::vector<Finding> duplicate_stem_findings(const model::catalog::Catalog& catalog,
                                                    const authoring::lint::LintThresholds& thresholds) {
    authoring::lint::NumberedStems stems;
    for (size_t i = 0; i < catalog.entries.size(); ++i) {
        const model::item::Item& item = catalog.entries[i].item;
        if (item.status != model::taxonomy::Status::Retired) {
            stems.add(i, authoring::lint::word_list(item.stem));
        }
    }
    std::vector<Finding> findings;
    for (const authoring::lint::StemMatch& match : authoring::lint::duplicate_stems(stems, thresholds)) {
        findings.push_back(authoring::lint::stem_finding(catalog, match));
    }
    return findings;
}

// Lints the whole pool as `lint` does (authoring::lint::lint_pool), every finding formatted, in
// the pass's order.
inline std::vector<Finding> lint_catalog(const model::catalog::Catalog& catalog,
                                         const authoring::lint::LintThresholds& thresholds) {
    const authoring::lint::Findings compact = authoring::lint::lint_pool(catalog, thresholds);
    std::vector<Finding> findings;
    findings.reserve(compact.order.size());
    for (uint32_t ref : compact.order) {
        findings.push_back(compact.finding(catalog, ref));
    }
    return findings;
}

// Whether `word` is one of the runs of `text` (authoring::lint::word_runs): a whole word of it.
inline bool contains_word(std::string_view text, std::string_view word) {
    const std::vector<std::string_view> runs = authoring::lint::word_runs(text);
    return std::find(runs.begin(), runs.end(), word) != runs.end();
}

// Lower-cased words of a text, ordered by bytes, without duplicates: word_list as a set.
using WordSet = std::set<std::string, std::less<>>;
inline WordSet word_set(std::string_view text) {
    authoring::lint::WordList words = authoring::lint::word_list(text);
    return WordSet(std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
}

// list_similarity of two word sets.
inline double similarity(const WordSet& a, const WordSet& b) {
    return authoring::lint::list_similarity(authoring::lint::WordList(a.begin(), a.end()),
                                            authoring::lint::WordList(b.begin(), b.end()));
}

}  // namespace quillbrook::testing::lint
