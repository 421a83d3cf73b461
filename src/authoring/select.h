// Form assembly: the seeded blueprint draw that picks items from the pool, the new assessment
// record built from a draw (placements that capture the item as it was, forms with their seeds),
// the comparison of a record with its blueprint, and the question and option order of each form
// that every export follows. Everything random here is seeded through util::rng, so the same
// course, history, blueprint and date always give the same record, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/history.h"
#include "model/taxonomy.h"
#include "util/date.h"

namespace quillbrook::authoring::select {

using model::assessment::AssessmentFile;
using model::assessment::Blueprint;
using model::assessment::Form;
using model::assessment::Placement;
using model::catalog::Catalog;
using model::catalog::Entry;
using model::history::History;
using model::taxonomy::CognitiveLevel;

// The result of a draw.
struct Selection {
    std::vector<std::string> scored;  // global ids, by item level then id bytes
    std::vector<std::string> bonus;   // global ids in draw order
    std::vector<std::string> notes;   // warnings in the order they arose
};

// What one draw has taken so far, shared by its objective, level and bonus stages.
struct DrawState {
    std::vector<std::string> drawn;                           // every drawn global id, in draw order
    std::set<std::string, std::less<>> drawn_set;             // the same ids, for look-ups
    std::map<std::string, uint64_t, std::less<>> bank_tally;  // bank id -> items drawn

    bool contains(std::string_view global_id) const;
    // Records a draw: the drawn list and the bank's tally.
    void take(const Entry& entry);
};

// What fill_level placed for one quota.
struct LevelFill {
    std::vector<std::string> placed;  // global ids in placing order
    std::vector<std::string> notes;
};

// True when the entry passes the blueprint's bank, lecture and topic filters (each only when the
// list is non-empty; texts compared byte for byte).
bool passes_filters(const Entry& entry, const Blueprint& blueprint);

// Orders candidates: a shuffle seeded by "{seed}/{context}", then a stable sort by reuse (never
// used first, then earliest last use, then fewer uses). Context is "objective" or "L1".."L5".
void rank(std::vector<const Entry*>& candidates, const History& history, uint64_t seed, std::string_view context);

// Fills one level quota from the filtered pool: a strict pass honouring cap and cooldown, then a
// relaxed pass that reuses cooled-down items with a note (the cap is never relaxed). Candidates
// are the pool's items of `level` whose bonus flag equals `bonus`. Error::Blueprint when the quota
// cannot be met.
Result<LevelFill> fill_level(const std::vector<const Entry*>& pool, CognitiveLevel level, uint64_t quota, bool bonus,
                             const History& history, uint64_t seed, int64_t cooldown_days, const util::date::Date& date,
                             DrawState& state, std::optional<uint64_t> cap);

// The draw: usable items passing the filters; objective minimums first (shortfalls are notes),
// then the scored level quotas, then the bonus quotas. Error::Blueprint on an empty pool or an
// unmet quota; no partial selection is returned.
Result<Selection> select(const Catalog& catalog, const Blueprint& blueprint, const History& history,
                         const util::date::Date& date);

// The most forms a record may declare: labels A .. ZZ.
inline constexpr uint64_t max_forms = 702;

// The label of the k-th form (from 0): A .. Z, AA .. AZ, BA .. ZZ, AAA ...
std::string form_label(uint64_t k);
// The stored seed of a form: the first draw of a generator seeded by "{id}/form-{label}".
uint64_t form_seed(std::string_view assessment_id, std::string_view label);

// The new record of a draw: header (term from the course file), a copy of the blueprint, `forms`
// forms (labels A.., shuffle_items false, shuffle_options true; 0 gives none), and one placement
// per scored then bonus id capturing version, fingerprint, points, sorted key, level and
// objectives. Error::Usage "`--forms` must be at most 702" above max_forms; the error of
// Catalog::require for an id not in the pool.
Result<AssessmentFile> to_record(const Catalog& catalog, const Selection& selection, std::string_view id,
                                 std::string_view title, model::assessment::Kind kind, const util::date::Date& date,
                                 model::assessment::Platform platform, const Blueprint& blueprint, uint64_t forms);

// Every way the record misses the blueprint it carries (per-level scored counts, objective
// minimums); empty when it meets it. A record without blueprint gives one text.
std::vector<std::string> check_blueprint(const AssessmentFile& record);

// The question order of a form: copies of the scored placements in record order (shuffled from
// the form's seed number when shuffle_items is set), then the bonus placements in record order.
std::vector<Placement> layout(const AssessmentFile& record, const Form& form);

// The option order of one question on a form: a permutation of 0 .. n-1, shuffled from the text
// "{form seed}/{form id}/{item}" when shuffle_options is set and n >= 2. Position p of the form
// shows the item's option at index result[p].
std::vector<size_t> option_order(const Form& form, std::string_view item, size_t n);

}  // namespace quillbrook::authoring::select
