// Builders of in-memory items and catalogs for the linter's tests: a clean item that raises no
// finding, options by id and text, and a catalog of entries named "{bank}::{item}".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "authoring/lint.h"
#include "model/catalog.h"
#include "model/item.h"

namespace quillbrook::authoring::lint::testing {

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

}  // namespace quillbrook::authoring::lint::testing
