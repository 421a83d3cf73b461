// The catalog: the loaded course, i.e. the course file together with every item of every bank
// file, each item reachable under its catalog-wide global id "bank::item". Every command that
// works with items starts from one catalog, built once per run and read-only afterwards. This
// header also holds the summaries the `catalog` command prints (topics, levels, statuses), the
// working-time estimate of a record, the validation of the whole course and of one record against
// the pool, and the coverage of the learning objectives with its gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "model/assessment.h"
#include "model/bank.h"
#include "model/course.h"
#include "model/item.h"
#include "model/taxonomy.h"

namespace quillbrook::model::catalog {

using taxonomy::CognitiveLevel;

// One item of the pool.
struct Entry {
    item::Item item;        // with the bank's defaults applied
    std::string global_id;  // "{bank}::{item id}", both as written
    std::string bank;
    std::filesystem::path path;  // the bank file as listed: root / "banks" / name
    size_t position = 0;         // index in its file's item list (skipped duplicates still count)
};

// One bank file as the loader read it: where it lies, its bank id and defaults, and the run of
// pool entries that holds its items (all of them: a load that skips an item fails).
struct BankSource {
    std::filesystem::path path;
    std::string bank;
    bank::BankDefaults defaults;
    size_t first = 0;  // index in Catalog::entries
    size_t count = 0;
};

// An approved item without a retirement record: what level counts, coverage and the draw count.
bool is_usable(const item::Item& item);

// Default working time per level 1-5, in seconds, for items without a design time.
inline constexpr double default_seconds[5] = {35.0, 65.0, 95.0, 130.0, 165.0};

// ---- Coverage ----------------------------------------------------------------------------------

enum class GapKind : uint8_t { NoItems, NoneApproved, SingleItem, LevelOneOnly, LectureWithoutItems, NoObjective };

// One coverage finding: its kind and the one id it names (objective, lecture or global item id).
struct Gap {
    GapKind kind = GapKind::NoItems;
    std::string id;

    // "objective `{}` has no items" and the other five texts.
    std::string message() const;
    // The bracket word of the `catalog --coverage` report: "high", "medium" or "low".
    std::string_view severity() const;
    bool operator==(const Gap&) const = default;
};

// The coverage of one assessed objective.
struct CoverageRow {
    std::string objective;
    std::string text;
    std::vector<CognitiveLevel> levels;  // distinct levels of the usable items, ascending
    std::optional<std::string> unit;
    uint64_t items = 0;     // pool items of any status that list the objective
    uint64_t approved = 0;  // usable items that list the objective
    std::optional<CognitiveLevel> max_level;
    std::optional<CognitiveLevel> level_ceiling;
};

struct Coverage {
    std::vector<CoverageRow> rows;  // assessed objectives in course order
    std::vector<Gap> gaps;          // objective gaps, then lecture gaps, then item gaps
};

// ---- The catalog -------------------------------------------------------------------------------

struct Catalog {
    course::CourseFile course;
    std::filesystem::path root;  // the course directory as handed to load
    std::vector<Entry> entries;  // bank files in path order, items in file order
    std::map<std::string, bank::BankMeta> banks;
    std::map<std::string, size_t, std::less<>> index;  // global id -> position in entries
    // The bank files in path order, filled by load; validate checks the banks from these.
    std::vector<BankSource> sources;

    // Reads course.yaml and every bank file of root/banks (defaults applied in memory). A file
    // that cannot be read or parsed ends the load with its error; duplicate bank ids and global
    // item ids are gathered and refused together as one Error::Problems.
    static Result<Catalog> load(const std::filesystem::path& root);

    // Exact look-up by global id; Error::Unknown "unknown item `{}`" when absent.
    Result<const Entry*> require(std::string_view global_id) const;
    // Exact look-up by global id; nullptr when absent.
    const Entry* find(std::string_view global_id) const;
    // A user's item reference: a global id, or a bare item id held by exactly one bank.
    // Error::Unknown when nothing matches, Error::Usage when the bare id is ambiguous.
    Result<std::string> resolve(std::string_view reference) const;

    // Topic text -> number of items listing it (every item, whatever its status).
    std::map<std::string, uint64_t> topics() const;
    // Usable scored items per level; always all five levels.
    std::map<CognitiveLevel, uint64_t> level_counts() const;
    // Items per status; only statuses that occur.
    std::map<taxonomy::Status, uint64_t> status_counts() const;
    // Working time of a record in minutes: each placement whose item is in the pool adds its
    // design time, else its level's default time.
    double estimated_minutes(const assessment::AssessmentFile& record) const;

    // Problems of the course file ("course.yaml: ...") and of every bank file ("{name}: ..."),
    // each bank checked whole as the loader read it (defaults applied), and the image paths of
    // stimuli and items that are not files inside the course (after each file's own problems). A catalog not made by
    // load (no sources) reads its bank files from root/banks instead; only then can it fail,
    // when a bank file cannot be listed, read or parsed.
    Result<std::vector<std::string>> validate() const;
    // Problems of one record: its own structural problems, then for each placement an unknown
    // item, an edited item (fingerprint drift) or a changed key.
    std::vector<std::string> validate_record(const assessment::AssessmentFile& record) const;
    // Problems of the images that the questions of `placements` show, in placement order: the
    // image of the stimulus an item names, then the item's own images. Each path that is not a file
    // inside the course (model::asset_path::locate) is reported once, at the first question showing
    // it: "question {n} ({item}): image `{path}` ...". Placements of unknown items are skipped.
    std::vector<std::string> image_problems(const std::vector<assessment::Placement>& placements) const;

    // The item and stimulus texts holding what the markup prints as written or joins
    // (util::markup::literal_markup), one line per text: "{file}: {id} ({field}): {what}", the
    // stimuli of course.yaml first, then the items in pool order.
    std::vector<std::string> markup_warnings() const;

    // The coverage of the assessed objectives and its gaps.
    Coverage coverage() const;
};

// The name a bank file's problems and warnings carry: its last path component, "?" when it has
// none or it is not valid UTF-8.
std::string file_name(const std::filesystem::path& path);

}  // namespace quillbrook::model::catalog
