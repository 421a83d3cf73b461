// Reading and writing of the course file records, the starter course file, the slug rule and the
// queries over a loaded course (teaching order of objectives, objective text). The consistency
// check lives in course_validate.cc.
#include "model/course.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "model/taxonomy_yaml.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"
#include "util/yaml.h"

namespace quillbrook::model::course {

namespace {

namespace y = platform::yaml;
using y::Ctx;
using y::Node;
using y::Out;
using y::Parsed;

// These small wrappers fix the element reader, giving each list or map the same (node, at) shape
// as the scalar readers so it can be passed as a field reader below.
Parsed<std::vector<std::string>> read_texts(const Node& node, const Ctx& at) {
    return y::read_list<std::string>(node, at, y::read_text);
}

Parsed<std::vector<CognitiveLevel>> read_levels(const Node& node, const Ctx& at) {
    return y::read_list<CognitiveLevel>(node, at, taxonomy::read_level);
}

// Units are read as a list because their order is the teaching order used by objectives_in_order;
// lectures, objectives and stimuli are maps keyed by id.
Parsed<std::vector<Unit>> read_units(const Node& node, const Ctx& at) {
    return y::read_list<Unit>(node, at, read_unit);
}

Parsed<std::map<std::string, Lecture>> read_lectures(const Node& node, const Ctx& at) {
    return y::read_id_map<Lecture>(node, at, read_lecture);
}

Parsed<std::map<std::string, Objective>> read_objectives(const Node& node, const Ctx& at) {
    return y::read_id_map<Objective>(node, at, read_objective);
}

Parsed<std::map<std::string, Stimulus>> read_stimuli(const Node& node, const Ctx& at) {
    return y::read_id_map<Stimulus>(node, at, read_stimulus);
}

}  // namespace

// The values come from the member initialisers of Policy. Both read_policy and skeleton start
// here, so a change to those initialisers reaches parsed and newly created courses alike.
Policy default_policy() {
    return Policy{};
}

// ---- Readers ------------------------------------------------------------------------------------

Parsed<CourseFile> read_course_file(const Node& node, const Ctx& at) {
    CourseFile file;
    // Each field entry ties a YAML key to a member of the local record, which is filled in place
    // and then returned. The keys must match those used by the write overloads, or a saved file
    // would not read back.
    QB_YAML_TRY(y::read_record(node, at, "CourseFile",
                               {
                                   y::defaulted("schema_version", file.schema_version, util::yaml::flexible_string),
                                   y::required("course", file.course, read_course),
                                   y::defaulted("policy", file.policy, read_policy),
                                   y::defaulted("units", file.units, read_units),
                                   y::defaulted("lectures", file.lectures, read_lectures),
                                   y::defaulted("learning_objectives", file.learning_objectives, read_objectives),
                                   y::defaulted("stimuli", file.stimuli, read_stimuli),
                               }));
    return file;
}

Parsed<Course> read_course(const Node& node, const Ctx& at) {
    Course course;
    QB_YAML_TRY(y::read_record(node, at, "Course",
                               {
                                   y::required("code", course.code, y::read_text),
                                   y::required("title", course.title, y::read_text),
                                   y::required("term", course.term, y::read_text),
                                   y::optional("institution", course.institution, y::read_text),
                                   y::defaulted("instructors", course.instructors, read_texts),
                                   y::optional("slug", course.slug, y::read_text),
                               }));
    return course;
}

Parsed<Policy> read_policy(const Node& node, const Ctx& at) {
    // The record starts out holding the course-wide defaults, and the fields are then read over
    // it.
    Policy policy = default_policy();
    QB_YAML_TRY(y::read_record(
        node, at, "Policy",
        {
            y::defaulted("points_per_item", policy.points_per_item, y::read_f64),
            y::defaulted("options_per_item", policy.options_per_item, y::read_u64),
            y::defaulted("bonus_levels", policy.bonus_levels, read_levels),
            y::defaulted("allow_partial_credit", policy.allow_partial_credit, y::read_flag),
            y::optional("partial_credit_floor_level", policy.partial_credit_floor_level, taxonomy::read_level),
            y::defaulted("mastery_threshold", policy.mastery_threshold, y::read_f64),
            y::defaulted("min_items_for_mastery", policy.min_items_for_mastery, y::read_u64),
        }));
    return policy;
}

// The id sits inside the record, unlike for lectures, objectives and stimuli, whose ids are the
// map keys and so do not appear in their readers.
Parsed<Unit> read_unit(const Node& node, const Ctx& at) {
    Unit unit;
    QB_YAML_TRY(y::read_record(node, at, "Unit",
                               {
                                   y::required("id", unit.id, y::read_text),
                                   y::required("title", unit.title, y::read_text),
                                   y::optional("description", unit.description, y::read_text),
                               }));
    return unit;
}

Parsed<Lecture> read_lecture(const Node& node, const Ctx& at) {
    Lecture lecture;
    QB_YAML_TRY(y::read_record(node, at, "Lecture",
                               {
                                   y::required("title", lecture.title, y::read_text),
                                   y::optional("date", lecture.date, util::date::read),
                                   y::optional("unit", lecture.unit, y::read_text),
                                   y::optional("slides_url", lecture.slides_url, y::read_text),
                                   y::defaulted("readings", lecture.readings, read_texts),
                               }));
    return lecture;
}

Parsed<Objective> read_objective(const Node& node, const Ctx& at) {
    Objective objective;
    QB_YAML_TRY(y::read_record(node, at, "Objective",
                               {
                                   y::required("text", objective.text, y::read_text),
                                   y::optional("unit", objective.unit, y::read_text),
                                   y::defaulted("lectures", objective.lectures, read_texts),
                                   y::optional("level_ceiling", objective.level_ceiling, taxonomy::read_level),
                                   y::defaulted("prerequisites", objective.prerequisites, read_texts),
                                   y::defaulted("tags", objective.tags, read_texts),
                                   y::defaulted("assessed", objective.assessed, y::read_flag),
                               }));
    return objective;
}

Parsed<Stimulus> read_stimulus(const Node& node, const Ctx& at) {
    Stimulus stimulus;
    QB_YAML_TRY(y::read_record(node, at, "Stimulus",
                               {
                                   y::required("body", stimulus.body, y::read_text),
                                   y::optional("asset", stimulus.asset, y::read_text),
                                   y::optional("caption", stimulus.caption, y::read_text),
                               }));
    return stimulus;
}

// Success means the file had the right shape. Links between records are not checked here, so a
// caller that needs them consistent must also run validate.
Result<CourseFile> load(const std::filesystem::path& path) {
    return util::yaml::read(path, read_course_file);
}

// ---- Writers ------------------------------------------------------------------------------------

Out write(const CourseFile& file) {
    Out document = Out::map();
    document.add("schema_version", Out::str(file.schema_version));
    document.add("course", write(file.course));
    document.add("policy", write(file.policy));
    // The generic lambda is needed because write is an overload set and cannot be passed by name
    // to a template; here the overload is picked from the element type.
    const auto write_record = [](const auto& record) { return write(record); };
    add_nonempty(document, "units", file.units, write_record);
    add_id_map(document, "lectures", file.lectures, write_record);
    add_id_map(document, "learning_objectives", file.learning_objectives, write_record);
    add_id_map(document, "stimuli", file.stimuli, write_record);
    return document;
}

Out write(const Course& course) {
    Out record = Out::map();
    record.add("code", Out::str(course.code));
    record.add("title", Out::str(course.title));
    record.add("term", Out::str(course.term));
    add_optional(record, "institution", course.institution);
    add_nonempty(record, "instructors", course.instructors);
    add_optional(record, "slug", course.slug);
    return record;
}

Out write(const Policy& policy) {
    Out record = Out::map();
    // Points, option count, thresholds and the partial credit flag are written even when they
    // equal the defaults, so a saved course keeps its values if default_policy later changes.
    record.add("points_per_item", Out::f64(policy.points_per_item));
    record.add("options_per_item", Out::uint64(policy.options_per_item));
    add_nonempty(record, "bonus_levels", policy.bonus_levels, taxonomy::write_level);
    record.add("allow_partial_credit", Out::flag(policy.allow_partial_credit));
    // Without a floor the key is left out altogether, which matches the reader declaring it
    // optional.
    if (policy.partial_credit_floor_level) {
        taxonomy::write_optional_level(record, "partial_credit_floor_level", policy.partial_credit_floor_level);
    }
    record.add("mastery_threshold", Out::f64(policy.mastery_threshold));
    record.add("min_items_for_mastery", Out::uint64(policy.min_items_for_mastery));
    return record;
}

Out write(const Unit& unit) {
    Out record = Out::map();
    record.add("id", Out::str(unit.id));
    record.add("title", Out::str(unit.title));
    add_optional(record, "description", unit.description);
    return record;
}

Out write(const Lecture& lecture) {
    Out record = Out::map();
    record.add("title", Out::str(lecture.title));
    // Dates go through util::date::write, the counterpart of the util::date::read used in
    // read_lecture.
    add_optional(record, "date", lecture.date, util::date::write);
    add_optional(record, "unit", lecture.unit);
    add_optional(record, "slides_url", lecture.slides_url);
    add_nonempty(record, "readings", lecture.readings);
    return record;
}

Out write(const Objective& objective) {
    Out record = Out::map();
    record.add("text", Out::str(objective.text));
    add_optional(record, "unit", objective.unit);
    add_nonempty(record, "lectures", objective.lectures);
    add_optional(record, "level_ceiling", objective.level_ceiling, taxonomy::write_level);
    add_nonempty(record, "prerequisites", objective.prerequisites);
    add_nonempty(record, "tags", objective.tags);
    // Written for true and false alike, so the saved file does not depend on the default the
    // reader would apply.
    record.add("assessed", Out::flag(objective.assessed));
    return record;
}

Out write(const Stimulus& stimulus) {
    Out record = Out::map();
    record.add("body", Out::str(stimulus.body));
    add_optional(record, "asset", stimulus.asset);
    add_optional(record, "caption", stimulus.caption);
    return record;
}

// ---- Queries --------------------------------------------------------------------------------------

std::vector<std::string> CourseFile::objectives_in_order() const {
    // A unit listed more than once takes the position of its last listing.
    std::map<std::string_view, size_t> position;
    // With units u1, u2, u1 the loop leaves u2 at 1 and u1 at 2. The map keys are views into the
    // unit ids, which stay put for the whole of this const method.
    for (size_t i = 0; i < units.size(); ++i) {
        position[units[i].id] = i;
    }
    // Larger than any real index, so objectives with no unit, or with one that is not listed, sort
    // after all the others.
    const size_t after_every_unit = std::numeric_limits<size_t>::max();
    std::vector<std::pair<size_t, std::string>> keyed;
    keyed.reserve(learning_objectives.size());
    for (const auto& [id, objective] : learning_objectives) {
        size_t pos = after_every_unit;
        if (objective.unit) {
            if (auto found = position.find(*objective.unit); found != position.end()) {
                pos = found->second;
            }
        }
        keyed.emplace_back(pos, id);
    }
    // Pairs compare by position and then by id, so objectives within a unit come out in id order.
    // With units u-b, u-a and objectives lo-1 in u-a, lo-2 in u-b and lo-3 in none, the keys are
    // 1, 0 and the maximum, giving lo-2, lo-1, lo-3.
    std::stable_sort(keyed.begin(), keyed.end());
    std::vector<std::string> ids;
    ids.reserve(keyed.size());
    for (auto& [pos, id] : keyed) {
        // Moving is fine because keyed holds its own copies of the ids and is dropped on return;
        // the course itself is untouched.
        ids.push_back(std::move(id));
    }
    return ids;
}

// An unknown id is returned as its own text, so callers can print the result without a separate
// check, but cannot tell from it whether the objective exists.
std::string CourseFile::objective_text(std::string_view id) const {
    if (auto found = learning_objectives.find(std::string(id)); found != learning_objectives.end()) {
        return found->second.text;
    }
    return std::string(id);
}

// Builds a small linked course: one unit, one lecture in it, and one objective that points to
// both. The links are plain strings, so renaming u-intro or L01 means changing every place it
// appears here.
CourseFile CourseFile::skeleton(std::string code, std::string title, std::string term) {
    CourseFile file;
    file.schema_version = "1.0";
    file.course.code = std::move(code);
    file.course.title = std::move(title);
    file.course.term = std::move(term);
    file.policy = default_policy();
    file.units.push_back(Unit{.id = "u-intro", .title = "Introduction", .description = std::nullopt});

    Lecture lecture;
    lecture.title = "Course introduction";
    lecture.unit = "u-intro";
    file.lectures.emplace("L01", std::move(lecture));

    Objective objective;
    objective.text = "Replace this with an objective stated as a student action.";
    objective.unit = "u-intro";
    // Must equal the key under which the lecture was stored above.
    objective.lectures = {"L01"};
    objective.level_ceiling = CognitiveLevel::from_number(2);
    objective.assessed = true;
    file.learning_objectives.emplace("lo-example", std::move(objective));
    return file;
}

// Lower-cases ASCII letters, keeps digits and turns each run of other bytes into one hyphen: "CS
// 101: Intro" becomes "cs-101-intro", the colon and the space after it sharing a hyphen. Text
// without any ASCII letter or digit gives an empty slug.
std::string slugify(std::string_view text) {
    // Walking bytes gives the same result as walking characters: every byte of a non-ASCII
    // character is outside a-z/0-9, and a run of such bytes writes at most one hyphen.
    std::string slug;
    // True only when the last byte written was a letter or digit. Starting at false keeps leading
    // punctuation from producing a hyphen, and clearing it after each hyphen collapses runs.
    bool hyphen_allowed = false;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            slug.push_back(static_cast<char>(c - 'A' + 'a'));
            hyphen_allowed = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug.push_back(c);
            hyphen_allowed = true;
        } else if (hyphen_allowed) {
            slug.push_back('-');
            hyphen_allowed = false;
        }
    }
    // The flag allows no two hyphens in a row, so removing one is enough: "Lab (A)" reaches this
    // point as "lab-a-" and leaves as "lab-a".
    if (!slug.empty() && slug.back() == '-') {
        slug.pop_back();
    }
    return slug;
}

// A slug set in the course file is returned exactly as written, without passing through slugify.
// Otherwise it is derived from the code, and is empty when the code has no ASCII letter or digit.
std::string slug_of(const Course& course) {
    if (course.slug) {
        return *course.slug;
    }
    return slugify(course.code);
}

}  // namespace quillbrook::model::course
