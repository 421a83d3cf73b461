// The Markdown review export: the record as stored (placement order, bank option order and ids),
// so a reviewer comments on the source rather than on one printed form, with every text shown as
// students see it in Canvas: item markup is written as CommonMark that renders as the item's HTML
// (util::markup::to_markdown), plain texts are escaped. Each question is preceded by the passage
// its item names; the images of passages and items appear where Canvas shows them, linked by their
// path as seen from the review file.
#include <fmt/format.h>

#include "export/markdown.h"
#include "model/asset_path.h"
#include "util/markup.h"
#include "util/text.h"

namespace quillbrook::export_::markdown {

namespace {

namespace fs = std::filesystem;
using util::markup::escape_markdown;
using util::markup::to_markdown;

// Every line behind `prefix`, blank lines behind `blank`.
std::string prefix_lines(std::string_view text, std::string_view prefix, std::string_view blank) {
    std::string out;
    for (std::string_view line : util::text::split_lines(text)) {
        out += line.empty() ? blank : prefix;
        out += line;
        out += '\n';
    }
    return out;
}

// One list item: the head and the first paragraph on the item's line, further paragraphs indented
// so that they stay in the item.
std::string list_item(std::string_view head, std::string_view markdown, std::string_view tail) {
    const size_t first_end = markdown.find('\n');
    std::string out = fmt::format("- {}{}", head, markdown.substr(0, first_end));
    if (first_end != std::string_view::npos) {
        out += '\n';
        out += prefix_lines(markdown.substr(first_end + 1), "  ", "");
        out.pop_back();
    }
    return out + std::string(tail) + "\n";
}

// A directory as an absolute path without "." or ".." and with the links of its existing part
// resolved, so that two such paths compare by their place on disk.
fs::path settled(const fs::path& dir) {
    std::error_code error;
    fs::path absolute = fs::absolute(dir, error);
    if (error) {
        return dir.lexically_normal();
    }
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

struct Images {
    fs::path course;  // settled
    fs::path review;  // the review's directory, settled

    // An image paragraph: the course file at `path` seen from the review's directory, its
    // characters other than unreserved ones and "/" percent-encoded, so that spaces, brackets
    // and "%" in a file name cannot end or change the link.
    std::string paragraph(std::string_view path, std::string_view alt) const {
        // The path every export names the image by (the export has refused any other).
        const std::string normal = model::asset_path::normalize(path).value_or(std::string(path));
        const fs::path target = (course / fs::path(normal)).lexically_normal();
        fs::path relative = target.lexically_relative(review);
        const std::string link = (relative.empty() ? target : relative).generic_string();
        std::string encoded;
        for (char c : link) {
            if (is_unreserved(c) || c == '/') {
                encoded += c;
            } else {
                encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
            }
        }
        return fmt::format("![{}]({})", escape_markdown(alt), encoded);
    }
};

// Paragraphs joined by a blank line, empty ones left out.
std::string blocks(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += "\n\n";
        }
        out += part;
    }
    return out;
}

// The passage before its question, as a quote: body, image, caption, as Canvas shows them.
std::string stimulus_block(const model::course::Stimulus& stimulus, const Images& images) {
    const std::string text =
        blocks({to_markdown(stimulus.body), stimulus.asset ? images.paragraph(*stimulus.asset, "") : std::string(),
                stimulus.caption ? to_markdown(*stimulus.caption) : std::string()});
    return text.empty() ? std::string() : prefix_lines(text, "> ", ">") + "\n";
}

}  // namespace

Result<std::string> review(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                           bool with_key, const std::filesystem::path& review_dir) {
    const Images images{.course = settled(catalog.root), .review = settled(review_dir)};
    const model::assessment::Assessment& header = record.assessment;
    const std::string date = header.date ? header.date->to_string() : "undated";
    std::string text = fmt::format("# {}\n\n{} · {}\n\n", escape_markdown(header.title),
                                   escape_markdown(catalog.course.course.code), date);

    for (const model::assessment::Placement& placement : record.items) {
        QB_TRY_ASSIGN(entry, catalog.require(placement.item));
        const model::item::Item& item = entry->item;
        if (item.stimulus) {
            if (auto found = catalog.course.stimuli.find(*item.stimulus); found != catalog.course.stimuli.end()) {
                text += stimulus_block(found->second, images);
            }
        }
        text += fmt::format("## {}. {}{}\n\n", placement.number, placement.bonus ? "(bonus) " : "",
                            util::markup::to_markdown_line(item.display_title()));
        std::string question = to_markdown(item.stem);
        for (const model::item::Asset& asset : item.assets) {
            question = blocks({question, images.paragraph(asset.path, asset.alt.value_or("")),
                               asset.caption ? to_markdown(*asset.caption) : std::string()});
        }
        if (!question.empty()) {
            text += question + "\n\n";
        }
        for (const model::item::Choice& option : item.options) {
            text += list_item(fmt::format("**{}.** ", escape_markdown(option.id)), to_markdown(option.text),
                              with_key && option.correct ? " \u2713" : "");
        }
        text += "\n";
        if (with_key) {
            if (item.design && item.design->rationale) {
                if (const std::string rationale = to_markdown(*item.design->rationale); !rationale.empty()) {
                    text += prefix_lines(rationale, "> ", ">") + "\n";
                }
            }
            for (const model::item::Choice& option : item.options) {
                if (option.explanation) {
                    text += list_item(fmt::format("{}: ", escape_markdown(option.id)), to_markdown(*option.explanation),
                                      "");
                }
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace quillbrook::export_::markdown
