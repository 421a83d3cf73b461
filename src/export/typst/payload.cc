// Building the payload of one document: the form's questions in its question order with their
// options in its option order, totals, the objectives and shared stimuli referred to, and the
// header records, each field let in or left out by the render configuration.
#include "export/typst/payload.h"

#include <set>

#include "authoring/select.h"
#include "export/typst.h"
#include "model/asset_path.h"
#include "model/course.h"
#include "model/points.h"
#include "model/taxonomy.h"
#include "util/markup.h"

namespace quillbrook::export_::typst::payload {

namespace {

using config::Reveal;
using config::StimulusMode;
using util::markup::to_typst;

// Absent text stays absent, while text that is present but empty is still converted and stays
// present.
std::optional<std::string> markup(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return to_typst(*text);
}

// An image by its path as the course names it, the path Typst reads with the course as its root
// (the export refuses a path that is not one inside the course before anything is rendered).
std::string image_path(const std::string& path) {
    // When normalize gives no result the path is passed on as written, so this function has no
    // failure to report.
    return model::asset_path::normalize(path).value_or(path);
}

// Serves both the stimulus placed inside a question and the shared table, so a template finds the
// same shape in either place.
Stimulus stimulus_of(const model::course::Stimulus& stimulus) {
    std::optional<std::string> asset;
    if (stimulus.asset) {
        asset = image_path(*stimulus.asset);
    }
    return Stimulus{to_typst(stimulus.body), markup(stimulus.caption), std::move(asset)};
}

Course course_of(const model::course::Course& course) {
    Course out = course;
    // The slug is worked out from the source record and replaces whatever the copy held.
    out.slug = model::course::slug_of(course);
    return out;
}

Assessment assessment_of(const model::assessment::Assessment& header, const model::course::Course& course,
                         Reveal reveal) {
    Assessment out;
    out.id = header.id;
    out.title = header.title;
    out.term = model::assessment::term_of(header, course.term);
    out.kind = std::string(model::assessment::name(header.kind));
    out.platform = std::string(model::assessment::name(header.platform));
    // The date is given twice, as text and as separate numbers, so a template need not parse it.
    // Without a date both stay absent.
    if (header.date) {
        out.date = header.date->to_string();
        out.date_parts = DateParts{header.date->year, header.date->month, header.date->day};
    }
    out.minutes_allowed = header.minutes_allowed;
    out.instructions = markup(header.instructions);
    // Notes need the highest level: a document that reveals only the key does not carry them.
    if (reveal == Reveal::Everything) {
        out.notes = markup(header.notes);
    }
    return out;
}

// A map of the set values only; absent when none is set.
std::optional<std::map<std::string, double>> numbers(
    std::initializer_list<std::pair<const char*, std::optional<double>>> entries) {
    std::map<std::string, double> out;
    for (const auto& [key, value] : entries) {
        // The test is for presence, not for a nonzero value, so a recorded 0.0 is kept.
        if (value) {
            out.emplace(key, *value);
        }
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

// A placement's credit overrides are keyed by the bank's option ids (one record serves every
// form); a document shows them under the labels printed on its form, the labels of its key. An
// id that names no option of the item, or whose option has no printed label, is kept as written;
// a printed label wins over such an id.
std::map<std::string, double> shown_overrides(const std::map<std::string, double>& overrides,
                                              const model::item::Item& item, const std::vector<size_t>& order,
                                              const std::vector<Opt>& options) {
    // Two maps keep the precedence independent of the order in which the overrides are visited.
    // With bank options A, B, C, a print order of {2, 0, 1} and printed labels A, B, C, the
    // overrides {A: 0.5, C: 1} are shown as {A: 1, B: 0.5}.
    std::map<std::string, double> shown;
    std::map<std::string, double> kept;
    for (const auto& [id, credit] : overrides) {
        bool printed = false;
        for (size_t i = 0; i < order.size() && !printed; ++i) {
            // Here i is the printed place and order[i] the bank index, so `order` and `options`
            // must be parallel and of equal length.
            if (item.options[order[i]].id == id && !options[i].letter.empty()) {
                shown.insert_or_assign(options[i].letter, credit);
                printed = true;
            }
        }
        if (!printed) {
            kept.emplace(id, credit);
        }
    }
    // merge moves only keys that `shown` lacks, which is how a printed label wins over an
    // unmatched id of the same spelling.
    shown.merge(kept);
    return shown;
}

}  // namespace

// The index is the zero-based place on the printed form, not in the bank, so letters and positions
// follow the shuffled order. The bank's own id appears only as source_letter.
Opt option(const model::item::Choice& choice, uint64_t index, const RenderConfig& config) {
    Opt out;
    out.letter = config::label(config.letters, index);
    out.position = index + 1;
    if (config.fields.source_letters) {
        out.source_letter = choice.id;
    }
    out.text = to_typst(choice.text);
    // Below this level the answer data is left out of the payload altogether, so a template has
    // nothing to hide.
    if (config.reveal != Reveal::Nothing) {
        out.correct = choice.correct;
        // A written credit wins even when it is 0 on a correct option; otherwise correct gives 1
        // and wrong gives 0. A placement's overrides are not folded in here but travel separately
        // on the question.
        out.credit = choice.credit.value_or(choice.correct ? 1.0 : 0.0);
        out.defensible = choice.defensible;
    }
    if (config.reveal == Reveal::Everything) {
        out.explanation = markup(choice.explanation);
        out.misconception = markup(choice.misconception);
        if (choice.error_type) {
            out.error_type = std::string(model::taxonomy::name(*choice.error_type));
        }
        out.feedback = markup(choice.feedback_student);
    }
    return out;
}

// One pass over the laid-out placements builds the questions and totals and collects the ids they
// refer to; the tables for those ids are filled afterwards. Every value shown on the form derives
// from the same `form`, so question order and option order use the same seed.
Result<Payload> build(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                      const Options& options, const RenderConfig& config) {
    const model::course::CourseFile& course = catalog.course;
    const config::Fields& fields = config.fields;
    const model::assessment::Form form{options.form, options.seed, options.shuffle_items, options.shuffle_options};

    Payload payload;
    // Sets, so that an objective or stimulus used by several questions is looked up once.
    std::set<std::string> objective_ids;
    std::set<std::string> stimulus_ids;
    model::points::Total points_total;
    model::points::Total bonus_total;
    for (const model::assessment::Placement& placement : authoring::select::layout(record, form)) {
        // Skipped before the catalog lookup, so a dropped placement can't fail the build over its
        // item, and it adds nothing to the totals.
        if (placement.dropped) {
            continue;
        }
        QB_TRY_ASSIGN(entry, catalog.require(placement.item));
        const model::item::Item& item = entry->item;
        // The placement wins over the item, and the item over the course policy. With no placement
        // value, 2 on the item and 1 in the policy, the question is worth 2.
        const double points = placement.points.value_or(item.points.value_or(course.policy.points_per_item));
        const model::taxonomy::CognitiveLevel level = placement.level.value_or(item.level);

        Totals& totals = payload.totals;
        ++totals.questions;
        // Bonus questions count in `questions` but not in the scored points or the level counts,
        // so the level counts add up to `scored`.
        if (placement.bonus) {
            ++totals.bonus;
            bonus_total.add(points);
        } else {
            ++totals.scored;
            points_total.add(points);
            ++totals.level_counts[level.number()];
        }

        Question question;
        // A placement's list replaces the item's list and is not added to it. An empty list means
        // no override.
        const std::vector<std::string>& objectives =
            placement.learning_objectives.empty() ? item.learning_objectives : placement.learning_objectives;
        // With the switch off no ids are collected either, so the payload's objectives table stays
        // empty as well.
        if (fields.objectives) {
            objective_ids.insert(objectives.begin(), objectives.end());
            question.learning_objectives = objectives;
        }

        if (item.stimulus) {
            // Shared stores only the id and leaves the text to the table built after the loop;
            // Inline copies the text into each question that uses it.
            switch (config.stimulus) {
                case StimulusMode::Omit:
                    break;
                case StimulusMode::Shared:
                    question.stimulus_id = *item.stimulus;
                    stimulus_ids.insert(*item.stimulus);
                    break;
                case StimulusMode::Inline:
                    if (auto found = course.stimuli.find(*item.stimulus); found != course.stimuli.end()) {
                        question.stimulus = stimulus_of(found->second);
                    }
                    break;
            }
        }

        // Gives the bank index for each printed place: {2, 0, 1} prints the third bank option
        // first.
        const std::vector<size_t> order = authoring::select::option_order(form, placement.item, item.options.size());
        question.options.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            question.options.push_back(option(item.options[order[i]], i, config));
        }
        if (config.reveal != Reveal::Nothing) {
            // Created before the search, so a question without a correct option has an empty key,
            // while an absent key means that it is not revealed. Letters are the printed ones:
            // with order {2, 0, 1} and the first bank option correct, the key holds the second
            // printed letter.
            question.key.emplace();
            for (size_t i = 0; i < order.size(); ++i) {
                if (item.options[order[i]].correct) {
                    question.key->push_back(question.options[i].letter);
                }
            }
            // Has to follow the building of the options, whose printed letters it uses.
            if (!placement.credit_overrides.empty()) {
                question.credit_overrides = shown_overrides(placement.credit_overrides, item, order, question.options);
            }
        }

        // Counts the questions already stored, so it must be taken before the push below. Dropped
        // placements leave no gap in it.
        question.position = payload.questions.size() + 1;
        question.number = config.number_from_record ? placement.number : static_cast<uint32_t>(question.position);
        if (fields.uid) {
            question.uid = entry->global_id;
        }
        if (fields.title && item.title) {
            question.title = to_typst(*item.title);
        }
        // The switch hides the points on the question only; the totals above include them
        // regardless.
        if (fields.points) {
            question.points = points;
        }
        question.bonus = placement.bonus;
        if (fields.level) {
            question.level = level.number();
            question.level_name = std::string(level.label());
        }
        question.format = std::string(model::taxonomy::name(item.format));
        // Derived from the number of keyed options and set at every reveal level.
        question.multi_select = item.keyed_indices().size() > 1;
        question.stem = to_typst(item.stem);
        if (fields.topics) {
            question.topics = item.topics;
        }
        if (fields.assets) {
            for (const model::item::Asset& asset : item.assets) {
                question.assets.push_back(Asset{image_path(asset.path), asset.alt, markup(asset.caption)});
            }
        }
        // Even with the switch on, `design` stays absent when neither number is recorded, because
        // numbers returns nothing for an empty map.
        if (fields.design && item.design) {
            question.design = numbers({{"expected-difficulty", item.design->expected_difficulty},
                                       {"expected-time-seconds", item.design->expected_time_seconds}});
        }
        if (fields.calibration && item.calibration) {
            const model::item::Calibration& c = *item.calibration;
            std::optional<double> examinees;
            // The count becomes a double to fit the shared map, which is exact up to 2^53.
            if (c.n_examinees) {
                examinees = static_cast<double>(*c.n_examinees);
            }
            question.calibration = numbers({{"p-value", c.p_value},
                                            {"point-biserial", c.point_biserial},
                                            {"discrimination-index", c.discrimination_index},
                                            {"n-examinees", examinees}});
        }
        payload.questions.push_back(std::move(question));
    }
    payload.totals.points = points_total.value();
    payload.totals.bonus_points = bonus_total.value();

    // An id the course does not define gets no entry in the table.
    for (const std::string& id : objective_ids) {
        if (auto found = course.learning_objectives.find(id); found != course.learning_objectives.end()) {
            payload.objectives.emplace(id, Objective{to_typst(found->second.text), found->second.unit});
        }
    }
    // Only the Shared mode collects stimulus ids, so this table is empty in the other modes.
    for (const std::string& id : stimulus_ids) {
        if (auto found = course.stimuli.find(id); found != course.stimuli.end()) {
            payload.stimuli.emplace(id, stimulus_of(found->second));
        }
    }
    payload.course = course_of(course.course);
    payload.assessment = assessment_of(record.assessment, course.course, config.reveal);
    // A record that lists no forms counts as having one.
    payload.form = FormInfo{options.form, options.seed, options.shuffle_items, options.shuffle_options,
                            std::max<uint64_t>(record.forms.size(), 1)};
    // Walks the record and not the layout, so the dropped numbers come in record order whatever
    // the shuffle.
    for (const model::assessment::Placement& placement : record.items) {
        if (placement.dropped) {
            payload.dropped.push_back(placement.number);
        }
    }
    payload.extra = config.extra;
    return payload;
}

}  // namespace quillbrook::export_::typst::payload
