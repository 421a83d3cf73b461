// Calibration: every stored administration is analysed on its own, each analysed question is traced
// through the item reference its responses carry to a bank item, the statistics of each bank item
// are pooled into a new `calibration` block (with IRT parameters fitted on the one administration
// that has the most data), and each new block is compared with the one the item carries. The plan
// writes nothing; `apply` puts its blocks into the bank files, all of them or none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/classical.h"
#include "analysis/irt.h"
#include "error.h"
#include "model/item.h"
#include "util/date.h"

namespace quillbrook::data::store {
struct Store;
}
namespace quillbrook::model::catalog {
struct Catalog;
}

namespace quillbrook::analysis::calibrate {

// The places to which the statistics of a calibration block are rounded (the IRT parameters keep
// irt::kDecimals).
inline constexpr int kStatisticDecimals = 4;

// The settings of one plan.
struct CalibrationOptions {
    irt::Options irt;                       // the 2PL with priors
    classical::ClassicalOptions classical;  // the thresholds every caller uses
    uint64_t min_examinees = 10;            // fewer pooled examinees leave an item alone
    bool run_irt = true;
    bool include_practice = false;  // pool the administrations of practice records
};

// One proposed change: the item's complete new block and why it changes.
struct Change {
    model::item::Calibration calibration;
    std::string global_id;            // "bank::item"
    std::filesystem::path bank_path;  // the bank file as the catalog entry records it
    std::vector<std::string> lines;   // what changes, in a fixed order
    bool is_new = false;              // the item had no block
    bool text_changed = false;        // the old block's fingerprint is absent or differs
};

struct Plan {
    std::vector<Change> changes;               // ascending global id
    std::vector<std::string> untraceable;      // questions that lead to no bank item, ascending
    std::vector<std::string> warnings;         // in the order they arose
    std::vector<std::string> administrations;  // analysed, ascending

    // The whole text shown for the plan.
    std::string render() const;
};

// One administration's analysis of a question traced to a bank item.
struct Observation {
    std::string administration;
    classical::ItemAnalysis item;
};

// The statistics of one bank item pooled over its observations, each weighted by its examinees.
struct Pooled {
    std::optional<double> point_biserial;
    std::optional<double> discrimination_index;
    std::vector<model::taxonomy::Flag> flags;  // union, declaration order
    uint64_t n = 0;                            // examinees over all observations
    double p_value = 0.0;
    std::map<std::string, model::item::OptionStat> option_stats;  // rates to 4 places
};

// Pools observations (in administration order).
Pooled pool(const std::vector<Observation>& observations);

// Appends at most one change line for a statistic: "{label}: (none) -> {new}" when it is new,
// "{label}: {old} -> {new}" when it moved by more than 0.0005, nothing otherwise (values with three
// decimals).
void diff_calibration(std::string_view label, std::optional<double> old, std::optional<double> now,
                      std::vector<std::string>& lines);

// The change lines of a new block against the item's old one (none when the item has no block).
std::vector<std::string> change_lines(const std::optional<model::item::Calibration>& old,
                                      const model::item::Calibration& now);

// Reads every record and every stored administration and plans the new blocks, each updated
// `today`. Errors: those of the record directory and of the store listing; single unreadable
// store files become warnings.
Result<Plan> plan(const model::catalog::Catalog& catalog, const data::store::Store& store,
                  const CalibrationOptions& options, util::date::Date today);

// The block to write: the new block's values, and wherever it lacks one (a statistic not computed
// this time, such as the IRT parameters under --no-irt) the old block's value is kept. With
// `whole_options` (a multiple-response item, whose old option rows may count selections rather
// than options) the new option statistics replace the old ones whole.
model::item::Calibration merged(const std::optional<model::item::Calibration>& old, const model::item::Calibration& now,
                                bool whole_options = false);

// True when the option statistics of two blocks differ: another set of labels, or a value that
// appeared, vanished or moved by more than rounding noise.
bool options_moved(const std::map<std::string, model::item::OptionStat>& old,
                   const std::map<std::string, model::item::OptionStat>& now);

// Replaces one whole file; platform::file::write in normal use.
using FileWriter = std::function<Status(const std::filesystem::path&, std::string_view)>;

// Writes the planned blocks into their bank files, in path order, and returns the paths written.
// Every bank file is read and every planned item found before anything is written, so a bank that
// cannot be read or parsed, is read-only, or lost an item since the plan writes nothing at all;
// when a write fails, the files already replaced get their previous bytes back. The files are
// synced together once at the end. A bank file reached through a link that leads out of `course`
// (the course directory), at the file or at a directory on the way, is refused before anything is
// read or written.
Result<std::vector<std::filesystem::path>> apply(const Plan& plan, const std::filesystem::path& course);
Result<std::vector<std::filesystem::path>> apply_with(const Plan& plan, const FileWriter& write);

}  // namespace quillbrook::analysis::calibrate
