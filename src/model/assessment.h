// Assessment records: one YAML file per administration in `assessments`, holding the header (when,
// which term, which platform), an optional blueprint for the draw, the alternate forms and one
// placement per question (item, version, fingerprint, key, points ...). This header holds the
// records, their YAML readers and writers (keys in declared order, with the keys that are always
// written and those left out when empty), and the operations on whole records: loading every
// record in date order, the empty record of `assessment new`, the structural check of one record
// and the per-level count of its scored questions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "model/assessment_kind.h"
#include "model/taxonomy.h"
#include "platform/yaml/fwd.h"
#include "util/date.h"

namespace quillbrook::model::assessment {

using taxonomy::CognitiveLevel;

// The header (`assessment:`).
struct Assessment {
    std::string id;
    std::string title;
    std::optional<std::string> term;  // absent: the course file's term applies
    Kind kind = Kind::Exam;
    std::optional<util::date::Date> date;
    Platform platform = Platform::Paper;
    std::optional<double> minutes_allowed;
    std::optional<int64_t> attempts;  // -1 stands for unlimited
    std::optional<bool> shuffle;
    std::optional<ScoringPolicy> scoring_policy;
    std::optional<std::string> instructions;
    std::optional<std::string> notes;
};

// The term an assessment was given in: its own when the header names one, else the course file's.
inline const std::string& term_of(const Assessment& header, const std::string& course_term) {
    return header.term ? *header.term : course_term;
}

// One alternate form. The question and option orders are derived from seed and flags on demand.
struct Form {
    std::string id;
    uint64_t seed = 0;
    bool shuffle_items = true;
    bool shuffle_options = true;
};

// What a draw must deliver. All keys optional.
struct Blueprint {
    std::map<CognitiveLevel, uint64_t> level_counts;
    std::map<CognitiveLevel, uint64_t> bonus_counts;
    std::map<std::string, uint64_t> objective_minimums;
    std::vector<std::string> lectures;
    std::vector<std::string> topics;
    std::vector<std::string> banks;
    std::optional<uint64_t> max_per_bank;
    std::optional<int64_t> cooldown_days;  // the draw treats absent as 0
    std::optional<uint64_t> seed;          // the draw treats absent as 0

    // The number of scored items asked for: the sum of `level_counts` (not bonus counts, not
    // objective minimums). Saturates at the largest u64 instead of wrapping.
    uint64_t scored_total() const;
};

// One question of the record.
struct Placement {
    uint32_t number = 0;
    std::string item;  // the global id "bank::item", compared byte for byte
    std::optional<uint32_t> version;
    std::optional<std::string> fingerprint;
    std::optional<double> points;  // absent: the course policy's points_per_item
    bool bonus = false;
    std::vector<std::string> key;  // keyed option letters when placed
    std::optional<CognitiveLevel> level;
    std::vector<std::string> learning_objectives;
    std::map<std::string, double> credit_overrides;  // letter -> credit in [0, 1]
    bool dropped = false;

    // An independent deep copy (every member is a value, so this is a plain copy).
    Placement clone() const { return *this; }
};

// One record file.
struct AssessmentFile {
    std::string schema_version = "1.0";
    Assessment assessment;
    std::optional<Blueprint> blueprint;
    std::vector<Form> forms;
    std::vector<Placement> items;

    // Every record of `dir` (the YAML files of util::yaml::list_yaml), sorted stably by date
    // (undated first, then calendar order), then id bytes; path order breaks ties. A missing
    // directory gives an empty list; the first file that cannot be read or parsed fails the call.
    static Result<std::vector<AssessmentFile>> load_all(const std::filesystem::path& dir);

    // The empty record of `assessment new`: schema "1.0", id and title as given, the kind, the date
    // `today`, platform paper, nothing else.
    static AssessmentFile skeleton(std::string id, std::string title, Kind kind, util::date::Date today);

    // The structural problems of the record by itself (empty id or one no export can use,
    // question numbering, repeated items, credit overrides outside [0, 1], no items, form ids
    // repeated or differing only in letter case), in fixed order.
    std::vector<std::string> validate() const;

    // Scored questions per level: bonus placements and placements without a level are skipped,
    // dropped ones counted. Only levels that occur, ascending.
    std::map<CognitiveLevel, uint64_t> level_counts() const;
};

// Whether a QTI package of the record `id` would store its questions under the manifest's own
// name: the package names its document "{id}.xml" (other characters than ASCII letters, digits,
// "-" and "_" made "_"), and "imsmanifest.xml" in any letter case would collide with the manifest
// when unpacked on many systems. True exactly for "imsmanifest" in any ASCII letter case.
bool takes_manifest_name(std::string_view id);

// A record together with the file it was read from.
struct StoredRecord {
    std::filesystem::path path;
    AssessmentFile record;
};

// Every record of `dir` (the YAML files of util::yaml::list_yaml) in path order, with its file. A
// missing directory gives an empty list; the first file that cannot be read or parsed fails the call.
Result<std::vector<StoredRecord>> load_stored(const std::filesystem::path& dir);

// The records of `stored` in the order of AssessmentFile::load_all (date, then id, then path).
std::vector<AssessmentFile> sorted(std::vector<StoredRecord> stored);

// One problem per file whose record id an earlier file (in path order) already holds:
// "assessment id `{}` is used by two files (`{}` and `{}`)" with the earlier file first. Results
// are kept per record id, so two records with one id would mix or replace each other's responses.
std::vector<std::string> duplicate_ids(const std::vector<StoredRecord>& stored);

// The first file of `stored`, other than the one named `file_name`, whose record holds `id`.
std::optional<std::filesystem::path> held_elsewhere(const std::vector<StoredRecord>& stored, std::string_view id,
                                                    const std::filesystem::path& file_name);

// ---- YAML readers (the messages are the reader framework's; expectations "struct X") --------
platform::yaml::Parsed<AssessmentFile> read_assessment_file(const platform::yaml::Node& node,
                                                            const platform::yaml::Ctx& at);
platform::yaml::Parsed<Assessment> read_assessment(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Form> read_form(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Blueprint> read_blueprint(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Placement> read_placement(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Kind> read_kind(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Platform> read_platform(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<ScoringPolicy> read_scoring_policy(const platform::yaml::Node& node,
                                                          const platform::yaml::Ctx& at);

// ---- YAML writers: keys in declared order. A record always writes `items` (also empty), the
// header always writes `kind` and `platform`, a form always writes its four keys; every other
// absent value and empty list or map is left out. ----------------------------------------------
platform::yaml::Out write(const AssessmentFile& file);
platform::yaml::Out write(const Assessment& header);
platform::yaml::Out write(const Form& form);
platform::yaml::Out write(const Blueprint& blueprint);
platform::yaml::Out write(const Placement& placement);

// Reads one record file through util::yaml::read: Error::ReadWrite when it cannot be read,
// Error::Yaml with the path and the reader's message when it does not parse.
Result<AssessmentFile> load(const std::filesystem::path& path);

// Writes one record file through util::yaml::write (parent created, file replaced whole; a link
// that leads out of `course` refused). Whether an existing file may be replaced is the caller's
// decision.
Status save(const std::filesystem::path& path, const AssessmentFile& file, const std::filesystem::path& course);

}  // namespace quillbrook::model::assessment
