// The texts of the pool that hold markup the item markup does not have, as `validate` names them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "model/catalog.h"
#include "util/markup.h"

namespace quillbrook::model::catalog {

namespace {

// Appends at most one line for a text, and none when it is absent or has no findings. Plain
// strings can be passed too, since they convert to a temporary optional. Two findings x and y in a
// stem give "a.yaml: q1 (stem): x; y".
void check(std::string_view where, std::string_view field, const std::optional<std::string>& text,
           std::vector<std::string>& out) {
    if (!text) {
        return;
    }
    const std::vector<std::string> found = util::markup::literal_markup(*text);
    if (found.empty()) {
        return;
    }
    std::string line = fmt::format("{} ({}): ", where, field);
    for (size_t k = 0; k < found.size(); ++k) {
        line += k == 0 ? "" : "; ";
        line += found[k];
    }
    out.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> Catalog::markup_warnings() const {
    std::vector<std::string> out;
    // Stimuli belong to the course file, so their lines carry that name and the stimulus id.
    for (const auto& [id, stimulus] : course.stimuli) {
        const std::string where = "course.yaml: " + id;
        check(where, "stimulus body", stimulus.body, out);
        check(where, "stimulus caption", stimulus.caption, out);
    }
    for (const Entry& entry : entries) {
        const item::Item& item = entry.item;
        // The file name already tells which bank is meant, so the bare item id is used here and
        // not the global id.
        const std::string where = fmt::format("{}: {}", file_name(entry.path), item.id);
        check(where, "title", item.title, out);
        check(where, "stem", item.stem, out);
        for (const item::Choice& option : item.options) {
            // The option id is part of the field label, so that the same kind of text in two
            // options can be told apart.
            const std::string field = "option " + option.id;
            check(where, field, option.text, out);
            check(where, field + " explanation", option.explanation, out);
            check(where, field + " misconception", option.misconception, out);
            check(where, field + " feedback_student", option.feedback_student, out);
        }
        for (const item::Asset& asset : item.assets) {
            check(where, fmt::format("caption of {}", asset.path), asset.caption, out);
        }
        // The design block is optional and must be tested before its rationale is reached.
        if (item.design) {
            check(where, "rationale", item.design->rationale, out);
        }
    }
    return out;
}

}  // namespace quillbrook::model::catalog
