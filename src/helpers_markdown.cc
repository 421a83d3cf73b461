// The Markdown review export: the record as stored (placement order, bank option order and ids,
// item markup as written), so a reviewer comments on the source rather than on one printed form.
// Each question is preceded by the passage its item names, and every "<" outside a code span is
// escaped so that a Markdown viewer shows it instead of reading HTML.
#include <fmt/format.h>

#include "helpers.h"
#include "util/markup.h"
#include "util/text.h"

namespace quillbrook::helpers {

namespace {

using util::markup::to_markdown;

// Text as a block quote: every line, blank ones included, behind "> ".
std::string block_quote(std::string_view text) {
    std::string out;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out += line.empty() ? ">\n" : fmt::format("> {}\n", line);
        from = end + 1;
    }
    return out;
}

// The stimulus before its question: body, then the caption in a paragraph of its own.
std::string stimulus_block(const model::course::Stimulus& stimulus) {
    std::string text = to_markdown(util::text::trim(stimulus.body));
    if (stimulus.caption) {
        text += "\n\n" + to_markdown(util::text::trim(*stimulus.caption));
    }
    return block_quote(text) + "\n";
}

}  // namespace

Result<std::string> markdown_export(const model::catalog::Catalog& catalog,
                                    const model::assessment::AssessmentFile& record, bool with_key) {
    const model::assessment::Assessment& header = record.assessment;
    const std::string date = header.date ? header.date->to_string() : "undated";
    std::string text = fmt::format("# {}\n\n{} · {}\n\n", to_markdown(header.title), catalog.course.course.code, date);

    for (const model::assessment::Placement& placement : record.items) {
        QB_TRY_ASSIGN(entry, catalog.require(placement.item));
        const model::item::Item& item = entry->item;
        if (item.stimulus) {
            if (auto found = catalog.course.stimuli.find(*item.stimulus); found != catalog.course.stimuli.end()) {
                text += stimulus_block(found->second);
            }
        }
        text += fmt::format("## {}. {}{}\n\n{}\n\n", placement.number, placement.bonus ? "(bonus) " : "",
                            to_markdown(item.display_title()), to_markdown(item.stem));
        for (const model::item::Choice& option : item.options) {
            text += fmt::format("- **{}.** {}{}\n", option.id, to_markdown(option.text),
                                with_key && option.correct ? " \u2713" : "");
        }
        text += "\n";
        if (with_key) {
            if (item.design && item.design->rationale) {
                text += fmt::format("> {}\n\n", to_markdown(*item.design->rationale));
            }
            for (const model::item::Choice& option : item.options) {
                if (option.explanation) {
                    text += fmt::format("- {}: {}\n", option.id, to_markdown(*option.explanation));
                }
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace quillbrook::helpers
