// Assessment records: the readers and writers of the record file and its inner records, and the
// operations on whole records (load in date order, the empty record, the structural check, the
// per-level count of scored questions).
#include "model/assessment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "model/file_id.h"
#include "model/taxonomy_yaml.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"
#include "util/num.h"
#include "util/text.h"
#include "util/yaml.h"

namespace quillbrook::model::assessment {

namespace {

using platform::yaml::Ctx;
using platform::yaml::defaulted;
using platform::yaml::Done;
using platform::yaml::Node;
using platform::yaml::optional;
using platform::yaml::Out;
using platform::yaml::Parsed;
using platform::yaml::required;

// The position of each name is the numeric value of its enumerator, because name() indexes these
// arrays with the cast value. A new or moved enumerator needs the same change here, in the same
// place, or records would be written with the wrong word.
constexpr std::array<std::string_view, 5> kind_names = {"exam", "quiz", "homework", "practice", "final"};
constexpr std::array<std::string_view, 3> platform_names = {"paper", "canvas", "other"};
constexpr std::array<std::string_view, 2> policy_names = {"keep_highest", "keep_latest"};

// Fixes the element type and the element reader, which gives the result the two-argument form that
// the field tables below expect of a reader.
Parsed<std::vector<std::string>> read_texts(const Node& node, const Ctx& at) {
    return platform::yaml::read_list<std::string>(node, at, platform::yaml::read_text);
}

}  // namespace

// The pointer is unnamed and not read; its type alone selects the overload, since functions cannot
// be overloaded on their return type. The span refers to a constant array that lives as long as
// the program, so callers may keep it.
std::span<const std::string_view> names(Kind*) {
    return kind_names;
}
std::span<const std::string_view> names(Platform*) {
    return platform_names;
}
std::span<const std::string_view> names(ScoringPolicy*) {
    return policy_names;
}
// There is no range check: the value must be a declared enumerator, as another number cast to Kind
// would index past the array. The two overloads below rely on the same rule.
std::string_view name(Kind value) {
    return kind_names[static_cast<size_t>(value)];
}
std::string_view name(Platform value) {
    return platform_names[static_cast<size_t>(value)];
}
std::string_view name(ScoringPolicy value) {
    return policy_names[static_cast<size_t>(value)];
}

// ---- Readers -----------------------------------------------------------------------------------

Parsed<Kind> read_kind(const Node& node, const Ctx& at) {
    return taxonomy::read_vocab<Kind>(node, at);
}

Parsed<Platform> read_platform(const Node& node, const Ctx& at) {
    return taxonomy::read_vocab<Platform>(node, at);
}

Parsed<ScoringPolicy> read_scoring_policy(const Node& node, const Ctx& at) {
    return taxonomy::read_vocab<ScoringPolicy>(node, at);
}

// The table ties each key of the mapping to the member it fills and the reader that converts it.
// Only id and title must be present. The keys have to stay equal to those in write(), or a saved
// record would not read back the same.
Parsed<Assessment> read_assessment(const Node& node, const Ctx& at) {
    using namespace platform::yaml;
    Assessment a;
    QB_YAML_TRY(read_record(node, at, "Assessment",
                            {
                                required("id", a.id, read_text),
                                required("title", a.title, read_text),
                                optional("term", a.term, read_text),
                                defaulted("kind", a.kind, read_kind),
                                optional("date", a.date, util::date::read),
                                defaulted("platform", a.platform, read_platform),
                                optional("minutes_allowed", a.minutes_allowed, read_f64),
                                optional("attempts", a.attempts, read_i64),
                                optional("shuffle", a.shuffle, read_flag),
                                optional("scoring_policy", a.scoring_policy, read_scoring_policy),
                                optional("instructions", a.instructions, read_text),
                                optional("notes", a.notes, read_text),
                            }));
    return a;
}

// A declared form must state its seed, unlike a blueprint, where the seed may be left out.
Parsed<Form> read_form(const Node& node, const Ctx& at) {
    using namespace platform::yaml;
    Form f;
    QB_YAML_TRY(read_record(node, at, "Form",
                            {
                                required("id", f.id, read_text),
                                required("seed", f.seed, read_u64),
                                defaulted("shuffle_items", f.shuffle_items, read_flag),
                                defaulted("shuffle_options", f.shuffle_options, read_flag),
                            }));
    return f;
}

// No key is required, so an empty mapping is a valid blueprint that sets no limits.
Parsed<Blueprint> read_blueprint(const Node& node, const Ctx& at) {
    using namespace platform::yaml;
    Blueprint b;
    // Wraps the map reader so that the count type is fixed and the field table receives a plain
    // two-argument reader.
    auto minimums = [](const Node& n, const Ctx& c) { return read_id_map<uint64_t>(n, c, read_u64); };
    QB_YAML_TRY(read_record(node, at, "Blueprint",
                            {
                                defaulted("level_counts", b.level_counts, taxonomy::read_level_counts),
                                defaulted("bonus_counts", b.bonus_counts, taxonomy::read_level_counts),
                                defaulted("objective_minimums", b.objective_minimums, minimums),
                                defaulted("lectures", b.lectures, read_texts),
                                defaulted("topics", b.topics, read_texts),
                                defaulted("banks", b.banks, read_texts),
                                optional("max_per_bank", b.max_per_bank, read_u64),
                                optional("cooldown_days", b.cooldown_days, read_i64),
                                optional("seed", b.seed, read_u64),
                            }));
    return b;
}

// A question needs only its number and its item. Whether the numbers run without gaps, and whether
// an item is placed twice, depends on the other placements and is left to validate().
Parsed<Placement> read_placement(const Node& node, const Ctx& at) {
    using namespace platform::yaml;
    Placement p;
    // Any floating-point credit is accepted at this point; the range from 0 to 1 is enforced by
    // validate().
    auto overrides = [](const Node& n, const Ctx& c) { return read_id_map<double>(n, c, read_f64); };
    QB_YAML_TRY(read_record(node, at, "Placement",
                            {
                                required("number", p.number, read_u32),
                                required("item", p.item, read_text),
                                optional("version", p.version, read_u32),
                                optional("fingerprint", p.fingerprint, read_text),
                                optional("points", p.points, read_f64),
                                defaulted("bonus", p.bonus, read_flag),
                                defaulted("key", p.key, read_texts),
                                optional("level", p.level, taxonomy::read_level),
                                defaulted("learning_objectives", p.learning_objectives, read_texts),
                                defaulted("credit_overrides", p.credit_overrides, overrides),
                                defaulted("dropped", p.dropped, read_flag),
                            }));
    return p;
}

// Only the header is required. A file with no items therefore loads, and it is validate() that
// reports the empty list.
Parsed<AssessmentFile> read_assessment_file(const Node& node, const Ctx& at) {
    using namespace platform::yaml;
    AssessmentFile f;
    auto forms = [](const Node& n, const Ctx& c) { return read_list<Form>(n, c, read_form); };
    auto items = [](const Node& n, const Ctx& c) { return read_list<Placement>(n, c, read_placement); };
    QB_YAML_TRY(read_record(node, at, "AssessmentFile",
                            {
                                defaulted("schema_version", f.schema_version, util::yaml::flexible_string),
                                required("assessment", f.assessment, read_assessment),
                                optional("blueprint", f.blueprint, read_blueprint),
                                defaulted("forms", f.forms, forms),
                                defaulted("items", f.items, items),
                            }));
    return f;
}

// ---- Writers -----------------------------------------------------------------------------------

Out write(const Assessment& a) {
    Out m = Out::map();
    m.add("id", Out::str(a.id));
    m.add("title", Out::str(a.title));
    add_optional(m, "term", a.term);
    // The kind and the platform are written even when they hold the default, so a stored record
    // does not change meaning if the reader's defaults do.
    m.add("kind", Out::str(std::string(name(a.kind))));
    add_optional(m, "date", a.date, util::date::write);
    m.add("platform", Out::str(std::string(name(a.platform))));
    add_optional(m, "minutes_allowed", a.minutes_allowed);
    add_optional(m, "attempts", a.attempts);
    add_optional(m, "shuffle", a.shuffle, Out::flag);
    add_optional(m, "scoring_policy", a.scoring_policy,
                 [](ScoringPolicy policy) { return Out::str(std::string(name(policy))); });
    add_optional(m, "instructions", a.instructions);
    add_optional(m, "notes", a.notes);
    return m;
}

// Both flags are written in every form, so an unshuffled form says so in the file.
Out write(const Form& f) {
    Out m = Out::map();
    m.add("id", Out::str(f.id));
    m.add("seed", Out::uint64(f.seed));
    m.add("shuffle_items", Out::flag(f.shuffle_items));
    m.add("shuffle_options", Out::flag(f.shuffle_options));
    return m;
}

Out write(const Blueprint& b) {
    Out m = Out::map();
    // An empty map gets no key. Reading back gives the same blueprint, because the reader treats a
    // missing key as the default.
    if (!b.level_counts.empty()) {
        m.add("level_counts", taxonomy::write_level_counts(b.level_counts));
    }
    if (!b.bonus_counts.empty()) {
        m.add("bonus_counts", taxonomy::write_level_counts(b.bonus_counts));
    }
    add_id_map(m, "objective_minimums", b.objective_minimums, Out::uint64);
    add_nonempty(m, "lectures", b.lectures);
    add_nonempty(m, "topics", b.topics);
    add_nonempty(m, "banks", b.banks);
    add_optional(m, "max_per_bank", b.max_per_bank);
    add_optional(m, "cooldown_days", b.cooldown_days);
    add_optional(m, "seed", b.seed);
    return m;
}

Out write(const Placement& p) {
    Out m = Out::map();
    m.add("number", Out::uint64(p.number));
    m.add("item", Out::str(p.item));
    add_optional(m, "version", p.version);
    add_optional(m, "fingerprint", p.fingerprint);
    add_optional(m, "points", p.points);
    add_flag(m, "bonus", p.bonus);
    add_nonempty(m, "key", p.key);
    // A placement without a level gets no level key, which read_placement takes back as no level.
    if (p.level) {
        taxonomy::write_optional_level(m, "level", p.level);
    }
    add_nonempty(m, "learning_objectives", p.learning_objectives);
    add_id_map(m, "credit_overrides", p.credit_overrides, Out::f64);
    add_flag(m, "dropped", p.dropped);
    return m;
}

Out write(const AssessmentFile& f) {
    Out m = Out::map();
    m.add("schema_version", Out::str(f.schema_version));
    m.add("assessment", write(f.assessment));
    // The lambda is needed because write is an overloaded name, which cannot be passed by itself
    // where the parameter type is to be deduced. The lists below do the same.
    add_optional(m, "blueprint", f.blueprint, [](const Blueprint& blueprint) { return write(blueprint); });
    add_nonempty(m, "forms", f.forms, [](const Form& form) { return write(form); });
    add_list(m, "items", f.items, [](const Placement& placement) { return write(placement); });
    return m;
}

// Checks only what the readers check. A record that loads may still break the rules of validate(),
// such as one with two questions numbered 3.
Result<AssessmentFile> load(const std::filesystem::path& path) {
    return util::yaml::read(path, read_assessment_file);
}

// Writes whatever it is given without calling validate(), so a caller that wants the structural
// rules to hold must check them beforehand.
Status save(const std::filesystem::path& path, const AssessmentFile& file, const std::filesystem::path& course) {
    return util::yaml::write(path, write(file), {.within = course});
}

// ---- Operations ---------------------------------------------------------------------------------

uint64_t Blueprint::scored_total() const {
    // Adds up the scored questions asked for at each level; bonus_counts is not part of the sum.
    uint64_t total = 0;
    for (const auto& [level, count] : level_counts) {
        // Compares with the room left before adding, because an unsigned sum would wrap to a small
        // number. With a total one below the maximum and a count of 2, the room is 1, so the
        // maximum is returned at once; later counts could not lower it.
        if (count > std::numeric_limits<uint64_t>::max() - total) {
            return std::numeric_limits<uint64_t>::max();
        }
        total += count;
    }
    return total;
}

// Keeps each record together with its path, which duplicate_ids() and held_elsewhere() need to
// name files. The order is that of the directory listing.
Result<std::vector<StoredRecord>> load_stored(const std::filesystem::path& dir) {
    QB_TRY_ASSIGN(paths, util::yaml::list_yaml(dir));
    std::vector<StoredRecord> stored;
    stored.reserve(paths.size());
    for (auto& path : paths) {
        // The first file that fails to load ends the whole call with its error; the records read
        // so far are discarded.
        QB_TRY_ASSIGN(record, load(path));
        // The path is moved only after load() has used it. Its old place in the list is not read
        // again.
        stored.push_back(StoredRecord{std::move(path), std::move(record)});
    }
    return stored;
}

// Takes the list by value so that the records can be moved out instead of copied; the paths are
// dropped here. Questions about files must be asked before this call.
std::vector<AssessmentFile> sorted(std::vector<StoredRecord> stored) {
    std::vector<AssessmentFile> records;
    records.reserve(stored.size());
    for (auto& entry : stored) {
        records.push_back(std::move(entry.record));
    }
    // Undated records first, then by date; then by id bytes. Stable: path order breaks ties.
    std::stable_sort(records.begin(), records.end(), [](const AssessmentFile& a, const AssessmentFile& b) {
        const auto& da = a.assessment.date;
        const auto& db = b.assessment.date;
        // Exactly one of the two has a date, and the one without it goes first. Two undated
        // records fall through to the comparison of ids.
        if (da.has_value() != db.has_value()) {
            return !da.has_value();
        }
        // Testing one side is enough: the check above has already returned unless both dates are
        // present or both are absent.
        if (da && *da != *db) {
            return *da < *db;
        }
        // Byte order is not numeric or alphabetical order: q10 comes before q2, and B before a.
        return a.assessment.id < b.assessment.id;
    });
    return records;
}

// Every later file with an id already seen is reported against the first one. Three files sharing
// an id give two messages, both naming the first file. Ids are compared exactly, so a difference
// in letter case is not reported here.
std::vector<std::string> duplicate_ids(const std::vector<StoredRecord>& stored) {
    std::vector<std::string> problems;
    // The views and pointers refer into the caller's list, which is not changed while the map is
    // in use.
    std::map<std::string_view, const std::filesystem::path*> first_file;
    for (const auto& [path, record] : stored) {
        // When the id is already present, emplace leaves the entry alone and returns it, so it
        // still points at the first file.
        auto [earlier, inserted] = first_file.emplace(record.assessment.id, &path);
        if (!inserted) {
            problems.push_back(fmt::format("assessment id `{}` is used by two files (`{}` and `{}`)",
                                           record.assessment.id, error::display_path(*earlier->second),
                                           error::display_path(path)));
        }
    }
    return problems;
}

// Finds out whether an id is taken by a file other than the one named. The record's own file does
// not count, so saving it again under the same id is no conflict.
std::optional<std::filesystem::path> held_elsewhere(const std::vector<StoredRecord>& stored, std::string_view id,
                                                    const std::filesystem::path& file_name) {
    for (const auto& [path, record] : stored) {
        // Only the last component of the stored path is compared, so the caller must pass a bare
        // file name. With a directory in front, it would match no file and the record would
        // conflict with itself.
        if (record.assessment.id == id && path.filename() != file_name) {
            return path;
        }
    }
    return std::nullopt;
}

// Repeated ids are not refused here; both records are returned, ordered by date and then by path.
Result<std::vector<AssessmentFile>> AssessmentFile::load_all(const std::filesystem::path& dir) {
    QB_TRY_ASSIGN(stored, load_stored(dir));
    return sorted(std::move(stored));
}

// The new record has no items yet, so validate() reports it until at least one is added. The date
// is passed in, not read from the clock, which keeps the result predictable.
AssessmentFile AssessmentFile::skeleton(std::string id, std::string title, Kind kind, util::date::Date today) {
    AssessmentFile file;
    file.schema_version = "1.0";
    file.assessment.id = std::move(id);
    file.assessment.title = std::move(title);
    file.assessment.kind = kind;
    file.assessment.date = today;
    file.assessment.platform = Platform::Paper;
    return file;
}

// Gathers the problems instead of stopping at the first, so one run shows what needs correcting.
// An empty list means the structure holds. Items are not looked up in a bank, and points are not
// checked.
std::vector<std::string> AssessmentFile::validate() const {
    std::vector<std::string> problems;
    // The id yields at most one message: the later tests apply only if the earlier ones passed.
    if (util::text::is_blank(assessment.id)) {
        problems.emplace_back("assessment.id is empty");
    } else if (!file_id::is_valid(assessment.id)) {
        // Every export names its files after the id; the exports refuse what this reports.
        problems.push_back(fmt::format("assessment.id `{}` cannot be used as a file name", assessment.id));
    } else if (takes_manifest_name(assessment.id)) {
        problems.push_back(fmt::format(
            "assessment.id `{}` would store its QTI questions as {}.xml, the name the package's manifest takes",
            assessment.id, assessment.id));
    }
    if (!items.empty()) {
        // The map is sorted by number, and both loops below depend on that: repeats come out in
        // ascending order, and gaps can be found in one pass.
        std::map<uint32_t, uint64_t> uses;
        for (const auto& p : items) {
            ++uses[p.number];
        }
        for (const auto& [number, count] : uses) {
            if (count > 1) {
                problems.push_back(fmt::format("question number {} is used {} times", number, count));
            }
        }
        // Distinct numbers against 1, 2, 3 ...; only the first gap is reported.
        uint64_t expected = 1;
        // Repeats do not count as gaps, since each number occurs once as a key. Numbers 1, 2, 2, 4
        // give one message for the repeated 2 and one saying that 3 was expected and 4 found. A
        // question numbered 0 fails at once against the expected 1.
        for (const auto& [number, count] : uses) {
            if (number != expected) {
                problems.push_back(
                    fmt::format("question numbers are not contiguous from 1; expected {}, found {}", expected, number));
                break;
            }
            ++expected;
        }
        std::map<std::string_view, uint32_t> first_use;
        for (const auto& p : items) {
            // The first use stays in the map, so an item at questions 1, 4 and 6 is reported as 1
            // and 4, then as 1 and 6.
            auto [it, inserted] = first_use.try_emplace(p.item, p.number);
            if (!inserted) {
                problems.push_back(
                    fmt::format("item `{}` appears twice, at questions {} and {}", p.item, it->second, p.number));
            }
            for (const auto& [letter, credit] : p.credit_overrides) {
                // Written as a negated range so that a NaN is reported too: it fails both
                // comparisons, whereas testing for below 0 or above 1 would let it through.
                if (!(credit >= 0.0 && credit <= 1.0)) {
                    problems.push_back(fmt::format("question {}: credit override for `{}` must be in [0, 1], got {}",
                                                   p.number, letter, util::num::display(credit)));
                }
            }
        }
    } else {
        // Replaces the number, item and credit checks, which have nothing to look at; the forms
        // are still checked below.
        problems.emplace_back("the record lists no items");
    }
    std::set<std::string_view> form_ids;
    // Ids that differ only in letter case name one file on many systems and one form to --form.
    std::map<std::string, std::string_view> folded_ids;
    for (const auto& form : forms) {
        // The exact spelling is tested first, so a plain repeat is not also reported as a
        // difference in case. For A, a, A the second is a case clash with the first, and the third
        // is a duplicate.
        if (!form_ids.insert(form.id).second) {
            problems.push_back(fmt::format("duplicate form id `{}`", form.id));
        } else if (auto [first, fresh] = folded_ids.try_emplace(util::text::ascii_lower(form.id), form.id); !fresh) {
            problems.push_back(
                fmt::format("form ids `{}` and `{}` differ only in letter case", first->second, form.id));
        }
        // Independent of the two checks above, so one form can be reported both as a duplicate and
        // as unusable for a file name.
        if (!file_id::is_valid(form.id)) {
            problems.push_back(fmt::format("form id `{}` cannot be used as a file name", form.id));
        }
    }
    return problems;
}

bool takes_manifest_name(std::string_view id) {
    // The whole id must match, in whatever letter case; a longer id that merely begins with the
    // word is accepted.
    return util::text::equal_ignoring_ascii_case(id, "imsmanifest");
}

// The map holds only levels that occur, so a caller must treat a missing level as zero.
std::map<CognitiveLevel, uint64_t> AssessmentFile::level_counts() const {
    std::map<CognitiveLevel, uint64_t> counts;
    for (const auto& p : items) {
        // Bonus questions and those without a level are skipped, so the counts may sum to less
        // than the number of placements. A dropped question is still counted: levels 1 and 2, a
        // bonus at 3 and a dropped 2 give one at level 1 and two at level 2.
        if (p.bonus || !p.level) {
            continue;
        }
        ++counts[*p.level];
    }
    return counts;
}

}  // namespace quillbrook::model::assessment
