// The Markdown review export: the record as stored (placement order, bank option order and ids,
// item markup untouched), so a reviewer comments on the source rather than on one printed form.
#include <fmt/format.h>

#include "helpers.h"

namespace quillbrook::helpers {

Result<std::string> markdown_export(const model::catalog::Catalog& catalog,
                                    const model::assessment::AssessmentFile& record, bool with_key) {
    const model::assessment::Assessment& header = record.assessment;
    const std::string date = header.date ? header.date->to_string() : "undated";
    std::string text = fmt::format("# {}\n\n{} · {}\n\n", header.title, catalog.course.course.code, date);

    for (const model::assessment::Placement& placement : record.items) {
        QB_TRY_ASSIGN(entry, catalog.require(placement.item));
        const model::item::Item& item = entry->item;
        text += fmt::format("## {}. {}{}\n\n{}\n\n", placement.number, placement.bonus ? "(bonus) " : "",
                            item.display_title(), item.stem);
        for (const model::item::Choice& option : item.options) {
            text +=
                fmt::format("- **{}.** {}{}\n", option.id, option.text, with_key && option.correct ? " \u2713" : "");
        }
        text += "\n";
        if (with_key) {
            if (item.design && item.design->rationale) {
                text += fmt::format("> {}\n\n", *item.design->rationale);
            }
            for (const model::item::Choice& option : item.options) {
                if (option.explanation) {
                    text += fmt::format("- {}: {}\n", option.id, *option.explanation);
                }
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace quillbrook::helpers
