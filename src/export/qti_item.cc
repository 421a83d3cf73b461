// One question as a Canvas QTI item: metadata, presentation, scoring and per-option feedback.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "authoring/select.h"
#include "export/qti.h"
#include "export/typst/config.h"
#include "model/asset_path.h"
#include "model/points.h"
#include "util/hash.h"
#include "util/markup.h"
#include "util/num.h"

namespace quillbrook::export_::qti {

namespace {

using model::item::Choice;
using model::item::Item;
using model::taxonomy::Format;

constexpr uint32_t answer_id_first = 1000;
constexpr uint32_t answer_id_count = 9000;  // 1000 .. 9999

uint32_t answer_number(std::string_view text) {
    const util::hash::Digest digest = util::hash::sha256(text);
    const uint32_t head = uint32_t{digest[0]} << 24 | uint32_t{digest[1]} << 16 | uint32_t{digest[2]} << 8 | digest[3];
    return head % answer_id_count + answer_id_first;
}

std::string_view question_type(Format format) {
    switch (format) {
        case Format::MultipleResponse:
            return "multiple_answers_question";
        case Format::TrueFalse:
            return "true_false_question";
        case Format::SingleBestAnswer:
            break;
    }
    return "multiple_choice_question";
}

// The first of feedback_student, misconception and explanation that is present (even when empty).
const std::optional<std::string>& feedback_of(const Choice& option) {
    if (option.feedback_student) {
        return option.feedback_student;
    }
    if (option.misconception) {
        return option.misconception;
    }
    return option.explanation;
}

Node varequal(std::string answer) {
    return leaf("varequal", std::move(answer)).attr("respident", "response1");
}

// Stems and feedback are wrapped in a div; option texts are not.
Node div_html(std::string_view markup) {
    return mattext(fmt::format("<div>{}</div>", util::markup::to_html(markup)));
}

// An image as a paragraph of its own, its caption (markup) after it.
std::string image_html(std::string_view path, const std::optional<std::string>& alt,
                       const std::optional<std::string>& caption) {
    std::string html = "<p><img src=\"" + util::markup::escape_html(image_src(image_entry(path).value_or(""))) + "\"";
    if (alt) {
        html += " alt=\"" + util::markup::escape_html(*alt) + "\"";
    }
    html += "></p>";
    if (caption) {
        html += util::markup::to_html(*caption);
    }
    return html;
}

// What the student reads before the options: the stimulus in a div of its own (every question
// carries its own copy, since a form may shuffle questions apart), the stem, the item's images.
std::string question_html(const Item& item, const model::course::Stimulus* stimulus) {
    std::string html = "<div>";
    if (stimulus) {
        html += "<div>" + util::markup::to_html(stimulus->body);
        if (stimulus->asset) {
            html += image_html(*stimulus->asset, std::nullopt, std::nullopt);
        }
        if (stimulus->caption) {
            html += util::markup::to_html(*stimulus->caption);
        }
        html += "</div>";
    }
    html += util::markup::to_html(item.stem);
    for (const model::item::Asset& asset : item.assets) {
        html += image_html(asset.path, asset.alt, asset.caption);
    }
    return html + "</div>";
}

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The credit the package gives an option chosen alone: full for the keyed option it scores, none
// for any other; in a multiple-response item a keyed option counts only with the rest of its set.
double carried_credit(const Item& item, const std::vector<size_t>& order, size_t presented) {
    if (!item.options[order[presented]].correct) {
        return 0.0;
    }
    if (item.format == Format::MultipleResponse) {
        return 1.0;
    }
    for (size_t p = 0; p < presented; ++p) {
        if (item.options[order[p]].correct) {
            return 0.0;  // only the first keyed option is scored
        }
    }
    return 1.0;
}

bool same_credit(double a, double b) {
    return std::fabs(a - b) <= model::points::kTolerance;  // false for NaN
}

// The question's name in Canvas: its title, else its stem as Canvas shows it, as plain text (a
// title is an attribute that Canvas shows as written, so no markup may reach it).
std::string title_of(const Item& item) {
    return item.has_title() ? item.display_title() : model::item::short_title(util::markup::to_plain_text(item.stem));
}

}  // namespace

std::vector<std::string> lost_credits(const model::assessment::Placement& placement, const Item& item,
                                      const Options& settings) {
    const std::vector<size_t> order =
        authoring::select::option_order(settings.form, placement.item, item.options.size());
    const std::string_view scoring = item.format == Format::MultipleResponse
                                         ? "Canvas gives full credit for the exact keyed set only"
                                         : "Canvas gives full credit for the keyed answer only";
    std::vector<std::string> lost;
    auto note = [&](std::string_view what, std::string_view letter, double credit) {
        lost.push_back(fmt::format("question {}, option {}: the QTI package cannot carry {} {}; {}", placement.number,
                                   letter, what, util::num::display(credit), scoring));
    };
    for (size_t p = 0; p < order.size(); ++p) {
        const Choice& option = item.options[order[p]];
        const std::string letter = typst::config::label(typst::config::LetterStyle::Upper, p);
        const double carried = carried_credit(item, order, p);
        if (option.credit && !same_credit(*option.credit, carried)) {
            note("credit", letter, *option.credit);
        }
        if (auto found = placement.credit_overrides.find(option.id);
            found != placement.credit_overrides.end() && !same_credit(found->second, carried)) {
            note("credit override", letter, found->second);
        }
    }
    for (const auto& [id, credit] : placement.credit_overrides) {
        const bool named = std::any_of(item.options.begin(), item.options.end(),
                                       [&](const Choice& option) { return option.id == id; });
        if (!named) {
            note("credit override", fmt::format("`{}`", id), credit);
        }
    }
    return lost;
}

std::optional<std::string> image_entry(std::string_view path) {
    auto normalised = model::asset_path::normalize(path);
    if (!normalised) {
        return std::nullopt;
    }
    return "images/" + *normalised;
}

std::string image_src(std::string_view entry) {
    std::string src = "$IMS-CC-FILEBASE$/";
    for (char c : entry) {
        if (is_unreserved(c) || c == '/') {
            src += c;
        } else {
            src += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
    }
    return src;
}

std::string answer_id(std::string_view assessment_id, std::string_view item_global_id, std::string_view option_id) {
    return std::to_string(answer_number(fmt::format("{}/{}/{}", assessment_id, item_global_id, option_id)));
}

std::vector<std::string> answer_ids(std::string_view assessment_id, std::string_view item_global_id, const Item& item) {
    std::vector<std::string> ids;
    ids.reserve(item.options.size());
    std::set<std::string> taken;
    for (const Choice& option : item.options) {
        std::string id = answer_id(assessment_id, item_global_id, option.id);
        // With more than 9000 options no number is free: keep the repeat rather than search forever.
        for (uint64_t k = 1; taken.contains(id) && taken.size() < answer_id_count; ++k) {
            id = std::to_string(answer_number(fmt::format("{}/{}/{}#{}", assessment_id, item_global_id, option.id, k)));
        }
        taken.insert(id);
        ids.push_back(id);
    }
    return ids;
}

Node build_item(std::string_view assessment_id, std::string_view item_global_id, const Item& item, double points,
                const Options& settings, const model::course::Stimulus* stimulus) {
    const std::vector<std::string> bank_ids = answer_ids(assessment_id, item_global_id, item);
    const std::vector<size_t> order =
        authoring::select::option_order(settings.form, item_global_id, item.options.size());
    const bool multiple = item.format == Format::MultipleResponse;

    // Identifiers in presented order; keyed and unkeyed ones apart, each in presented order.
    std::vector<std::string> presented;
    std::vector<std::string> keyed;
    std::vector<std::string> unkeyed;
    for (size_t position : order) {
        presented.push_back(bank_ids[position]);
        (item.options[position].correct ? keyed : unkeyed).push_back(bank_ids[position]);
    }

    Node metadata = nest(Node{"qtimetadata"}, metadata_field("question_type", std::string(question_type(item.format))),
                         metadata_field("points_possible", util::num::exact(points, 2)),
                         metadata_field("original_answer_ids", fmt::format("{}", fmt::join(presented, ","))),
                         metadata_field("assessment_question_identifierref", qti_id(item_global_id)));

    Node choices{"render_choice"};
    for (size_t p = 0; p < order.size(); ++p) {
        choices.children.push_back(nest(Node{"response_label"}.attr("ident", presented[p]),
                                        mattext(util::markup::to_html(item.options[order[p]].text))));
    }
    Node presentation = nest(
        Node{"presentation"}, mattext(question_html(item, stimulus)),
        nest(Node{"response_lid"}.attr("ident", "response1").attr("rcardinality", multiple ? "Multiple" : "Single"),
             std::move(choices)));

    Node resprocessing = nest(Node{"resprocessing"}, nest(Node{"outcomes"}, Node{"decvar"}
                                                                                .attr("maxvalue", "100")
                                                                                .attr("minvalue", "0")
                                                                                .attr("varname", "SCORE")
                                                                                .attr("vartype", "Decimal")));
    // Per-option feedback: a condition that shows it (and lets processing continue) and its block.
    std::vector<Node> feedback_blocks;
    if (settings.feedback) {
        for (size_t p = 0; p < order.size(); ++p) {
            const std::optional<std::string>& feedback = feedback_of(item.options[order[p]]);
            if (!feedback) {
                continue;
            }
            const std::string link = presented[p] + "_fb";
            resprocessing.children.push_back(
                nest(Node{"respcondition"}.attr("continue", "Yes"), nest(Node{"conditionvar"}, varequal(presented[p])),
                     Node{"displayfeedback"}.attr("feedbacktype", "Response").attr("linkrefid", link)));
            feedback_blocks.push_back(
                nest(Node{"itemfeedback"}.attr("ident", link), nest(Node{"flow_mat"}, div_html(*feedback))));
        }
    }

    // Scoring: the exact keyed set of a multiple-response item; otherwise the first keyed option
    // alone (the caller guarantees one).
    Node condition{"conditionvar"};
    if (multiple) {
        Node all{"and"};
        for (const std::string& id : keyed) {
            all.children.push_back(varequal(id));
        }
        for (const std::string& id : unkeyed) {
            all.children.push_back(nest(Node{"not"}, varequal(id)));
        }
        condition.children.push_back(std::move(all));
    } else if (!keyed.empty()) {
        condition.children.push_back(varequal(keyed.front()));
    }
    resprocessing.children.push_back(nest(Node{"respcondition"}.attr("continue", "No"), std::move(condition),
                                          leaf("setvar", "100").attr("action", "Set").attr("varname", "SCORE")));

    Node result =
        nest(Node{"item"}
                 .attr("ident", qti_id(fmt::format("{}/{}", assessment_id, item_global_id)))
                 .attr("title", title_of(item)),
             nest(Node{"itemmetadata"}, std::move(metadata)), std::move(presentation), std::move(resprocessing));
    for (Node& block : feedback_blocks) {
        result.children.push_back(std::move(block));
    }
    return result;
}

}  // namespace quillbrook::export_::qti
