// The calibration plan: one classical analysis per stored administration, each question traced to
// the bank item its responses name, the observations of each item pooled into a new block, IRT
// parameters from the one administration with the most data, and a change only where a line says
// something moved.
#include "analysis/calibrate.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "analysis/stats.h"
#include "data/responses.h"
#include "data/store.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/layout.h"
#include "util/date.h"

namespace quillbrook::analysis::calibrate {

namespace {

using data::responses::Response;
using data::responses::ResponseSet;
using model::assessment::AssessmentFile;

// A fitted administration smaller than this in questions is never chosen.
constexpr size_t kFewestIrtQuestions = 5;

// The responses of each administration, in store order; ascending administration id.
std::map<std::string, ResponseSet> by_administration(const ResponseSet& all) {
    std::map<std::string, ResponseSet> out;
    for (const Response& response : all.responses) {
        out[response.administration_id].responses.push_back(response);
    }
    return out;
}

// The item reference of each question of one administration: the first one its responses carry,
// in store order. A question whose responses name different items is traced to the first and
// reported, since its statistics mix those items.
std::map<uint32_t, std::string> item_refs(const std::string& administration, const ResponseSet& set,
                                          std::vector<std::string>& warnings) {
    std::map<uint32_t, std::string> refs;
    std::set<uint32_t> mixed;
    for (const Response& response : set.responses) {
        if (!response.item_ref) {
            continue;
        }
        const auto [found, added] = refs.emplace(response.item_number, *response.item_ref);
        if (!added && found->second != *response.item_ref && mixed.insert(response.item_number).second) {
            warnings.push_back(fmt::format(
                "question {} of {} holds responses recorded for different items; its statistics are traced to `{}`",
                response.item_number, administration, found->second));
        }
    }
    return refs;
}

// The administration with the most questions × students among those with enough of both, and its
// fit; nothing when none qualifies.
struct Fitted {
    std::string administration;
    irt::Fit fit;
};

std::optional<Fitted> fit_best(const std::map<std::string, ResponseSet>& administrations,
                               const CalibrationOptions& options) {
    const std::string* best = nullptr;
    data::responses::Matrix best_matrix;
    uint64_t best_score = 0;
    for (const auto& [id, set] : administrations) {
        data::responses::Matrix matrix = set.matrix(false);
        const uint64_t questions = matrix.items.size();
        const uint64_t students = matrix.students.size();
        if (questions < kFewestIrtQuestions || students < options.min_examinees) {
            continue;
        }
        const uint64_t score = questions * students;
        if (best == nullptr || score > best_score) {
            best = &id;
            best_score = score;
            best_matrix = std::move(matrix);
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return Fitted{*best, irt::fit(best_matrix, options.irt)};
}

// The fitted question of an item: the one of its first observation in the fitted administration;
// none when the item was not observed there.
const irt::ItemFit* fitted_question(const std::vector<Observation>& observations, const Fitted& fitted) {
    for (const Observation& observation : observations) {
        if (observation.administration != fitted.administration) {
            continue;
        }
        for (const irt::ItemFit& item : fitted.fit.items) {
            if (item.number == observation.item.number) {
                return &item;
            }
        }
        return nullptr;
    }
    return nullptr;
}

model::item::IrtParams irt_params(const irt::ItemFit& item) {
    model::item::IrtParams params;
    params.model = item.model;
    params.bayesian = item.bayesian;
    params.a = stats::rounded(item.a, irt::kDecimals);
    params.b = stats::rounded(item.b, irt::kDecimals);
    params.c = stats::rounded(item.c, irt::kDecimals);
    params.se_a = stats::rounded(item.se_a, irt::kDecimals);
    params.se_b = stats::rounded(item.se_b, irt::kDecimals);
    params.n = item.n;
    return params;
}

}  // namespace

Result<Plan> plan(const model::catalog::Catalog& catalog, const data::store::Store& store,
                  const CalibrationOptions& options, util::date::Date today) {
    QB_TRY_ASSIGN(loaded, AssessmentFile::load_all(model::layout::Layout{catalog.root}.assessments()));
    std::map<std::string, const AssessmentFile*> records;
    for (const AssessmentFile& record : loaded) {
        records.insert_or_assign(record.assessment.id, &record);
    }

    QB_TRY_ASSIGN(all, store.read_all());
    Plan out;
    out.warnings = all.warnings;
    const std::map<std::string, ResponseSet> administrations = by_administration(all);

    // One analysis per administration, each question traced by the item its responses name.
    std::map<std::string, std::vector<Observation>> pool_by_item;
    std::set<std::string> untraceable;
    for (const auto& [id, set] : administrations) {
        const auto found = records.find(set.responses.front().assessment_id);
        const AssessmentFile* record = found == records.end() ? nullptr : found->second;
        if (record != nullptr && record->assessment.kind == model::assessment::Kind::Practice &&
            !options.include_practice) {
            continue;
        }
        const classical::Analysis analysis = classical::analyze(set, options.classical, record, &catalog);
        out.administrations.push_back(id);
        const std::map<uint32_t, std::string> refs = item_refs(id, set, out.warnings);
        for (const classical::ItemAnalysis& item : analysis.items) {
            const auto ref = refs.find(item.number);
            if (ref == refs.end()) {
                untraceable.insert(fmt::format("{}#{}", id, item.number));
            } else if (catalog.find(ref->second) == nullptr) {
                untraceable.insert(ref->second);
            } else {
                pool_by_item[ref->second].push_back(Observation{id, item});
            }
        }
    }
    if (pool_by_item.empty()) {
        out.warnings.emplace_back(
            "no stored responses could be traced to bank items; check that `ingest` was run with an assessment "
            "record so item references were recorded");
    }

    std::optional<Fitted> fitted;
    if (options.run_irt) {
        fitted = fit_best(administrations, options);
        if (!fitted) {
            out.warnings.emplace_back(
                "IRT was requested but no single administration had enough data to fit; classical statistics "
                "will still be written");
        } else {
            out.warnings.insert(out.warnings.end(), fitted->fit.notes.begin(), fitted->fit.notes.end());
            out.warnings.push_back(fmt::format(
                "IRT parameters come from a single administration ({}) rather than from the pooled data, because "
                "linking across forms is not attempted",
                fitted->administration));
        }
    }

    std::vector<std::string> unanswered;  // items whose fitted question nobody answered
    for (const auto& [global_id, observations] : pool_by_item) {
        const model::catalog::Entry& entry = *catalog.find(global_id);
        const Pooled pooled = pool(observations);
        if (pooled.n < options.min_examinees) {
            continue;
        }
        model::item::Calibration block;
        for (const Observation& observation : observations) {
            block.administrations.push_back(observation.administration);
        }
        block.updated = today;
        block.fingerprint = entry.item.fingerprint();
        block.n_examinees = pooled.n;
        block.p_value = stats::rounded(pooled.p_value, kStatisticDecimals);
        block.point_biserial = stats::rounded(pooled.point_biserial, kStatisticDecimals);
        block.discrimination_index = stats::rounded(pooled.discrimination_index, kStatisticDecimals);
        block.option_stats = pooled.option_stats;
        if (const irt::ItemFit* question = fitted ? fitted_question(observations, *fitted) : nullptr) {
            // A question nobody answered was fitted from the prior alone: its values would look like a
            // measurement in the bank, so the item gets none.
            if (question->n == 0) {
                unanswered.push_back(global_id);
            } else {
                block.irt = irt_params(*question);
            }
        }
        block.flags = pooled.flags;

        const std::optional<model::item::Calibration>& old = entry.item.calibration;
        std::vector<std::string> lines = change_lines(old, block);
        if (lines.empty()) {
            continue;
        }
        Change change;
        change.calibration = std::move(block);
        change.global_id = global_id;
        change.bank_path = entry.path;
        change.lines = std::move(lines);
        change.is_new = !old.has_value();
        change.text_changed = old.has_value() && old->fingerprint != change.calibration.fingerprint;
        out.changes.push_back(std::move(change));
    }
    if (!unanswered.empty()) {
        out.warnings.push_back(fmt::format("no IRT parameters for {}: nobody answered {} in {}",
                                           fmt::join(unanswered, ", "), unanswered.size() == 1 ? "it" : "them",
                                           fitted->administration));
    }
    out.untraceable.assign(untraceable.begin(), untraceable.end());
    return out;
}

}  // namespace quillbrook::analysis::calibrate
