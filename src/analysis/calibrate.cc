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

#include "analysis/grid.h"
#include "analysis/stats.h"
#include "data/responses.h"
#include "data/store.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/layout.h"
#include "util/date.h"

namespace quillbrook::analysis::calibrate {

namespace {

using data::responses::Table;
using model::assessment::AssessmentFile;

// A fitted administration smaller than this in questions is never chosen.
constexpr size_t kFewestIrtQuestions = 5;

// The rows of one administration and their grid.
struct Administration {
    Table table;
    grid::Grid grid;
};

// The rows of each administration, in store order, each placed in its grid once; ascending
// administration id. The grid refers to the table beside it, which the map never moves.
std::map<std::string, Administration> by_administration(Table&& all) {
    std::map<std::string, std::vector<uint32_t>> rows;
    std::vector<std::vector<uint32_t>*> rows_of_sitting;
    for (const data::responses::Sitting& sitting : all.sittings) {
        rows_of_sitting.push_back(&rows[sitting.administration_id]);
    }
    for (uint32_t i = 0; i < all.size(); ++i) {
        rows_of_sitting[all.rows.sitting[i]]->push_back(i);
    }
    std::erase_if(rows, [](const auto& entry) { return entry.second.empty(); });
    std::map<std::string, Administration> out;
    for (const auto& [id, own] : rows) {
        Administration& administration = out[id];
        if (rows.size() == 1) {
            // The store holds one administration: its rows are the table as read.
            administration.table = std::move(all);
        } else {
            data::responses::TableBuilder builder;
            builder.absorb(all, own);
            administration.table = builder.finish();
        }
        administration.grid = grid::build(administration.table);
    }
    return out;
}

// The item reference of each question of one administration: the first one its responses carry,
// in store order. A question whose responses name different items is traced to the first and
// reported, since its statistics mix those items.
std::map<uint32_t, std::string> item_refs(const std::string& administration, const Table& table,
                                          std::vector<std::string>& warnings) {
    std::map<uint32_t, std::string> refs;
    std::set<uint32_t> mixed;
    for (const uint32_t q : table.rows.question) {
        const data::responses::Question& question = table.questions[q];
        if (!question.item_ref) {
            continue;
        }
        const auto [found, added] = refs.emplace(question.number, *question.item_ref);
        if (!added && found->second != *question.item_ref && mixed.insert(question.number).second) {
            warnings.push_back(fmt::format(
                "question {} of {} holds responses recorded for different items; its statistics are traced to `{}`",
                question.number, administration, found->second));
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

std::optional<Fitted> fit_best(const std::map<std::string, Administration>& administrations,
                               const CalibrationOptions& options) {
    const std::string* best = nullptr;
    const grid::Grid* best_grid = nullptr;
    uint64_t best_score = 0;
    for (const auto& [id, administration] : administrations) {
        // Every question keeps its column, even one whose responses are all dropped.
        const uint64_t questions = administration.grid.columns();
        const uint64_t students = administration.grid.rows();
        if (questions < kFewestIrtQuestions || students < options.min_examinees) {
            continue;
        }
        const uint64_t score = questions * students;
        if (best == nullptr || score > best_score) {
            best = &id;
            best_grid = &administration.grid;
            best_score = score;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return Fitted{*best, irt::fit(grid::matrix(*best_grid, false, grid::Credit::Skipped), options.irt)};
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

    Plan out;
    std::map<std::string, Administration> administrations;
    {
        QB_TRY_ASSIGN(all, data::store::read_all_table(store));
        out.warnings = std::move(all.warnings);
        administrations = by_administration(std::move(all));
    }

    // One analysis per administration, each question traced by the item its responses name.
    std::map<std::string, std::vector<Observation>> pool_by_item;
    std::set<std::string> untraceable;
    for (const auto& [id, administration] : administrations) {
        const Table& table = administration.table;
        const auto found = records.find(table.row(0).sitting().assessment_id);
        const AssessmentFile* record = found == records.end() ? nullptr : found->second;
        if (record != nullptr && record->assessment.kind == model::assessment::Kind::Practice &&
            !options.include_practice) {
            continue;
        }
        const classical::Analysis analysis =
            classical::analyze(administration.grid, options.classical, record, &catalog);
        out.administrations.push_back(id);
        const std::map<uint32_t, std::string> refs = item_refs(id, table, out.warnings);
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
        // A multiple-response item's option rows are replaced whole by apply, so rows that moved
        // are a change of their own, even when nothing else did.
        if (entry.item.format == model::taxonomy::Format::MultipleResponse && old &&
            options_moved(old->option_stats, block.option_stats)) {
            lines.emplace_back("option statistics replaced: one row per option and one per whole selection");
        }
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
