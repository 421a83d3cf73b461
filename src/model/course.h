// The course file `course.yaml`: the course's identity, its grading and mastery policy, the units
// in teaching order, and the registries of lectures, learning objectives and shared stimuli that
// items and reports refer to by id. This header holds the records, their YAML readers and writers,
// the consistency check of a loaded file, the queries over it (teaching order of objectives,
// objective text), the starter file that `init` writes, and the slug rule used for file names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "model/taxonomy.h"
#include "platform/yaml/fwd.h"
#include "util/date.h"

namespace quillbrook::model::course {

using taxonomy::CognitiveLevel;

// The course's identity (`course:`).
struct Course {
    std::string code;
    std::string title;
    std::string term;
    std::optional<std::string> institution;
    std::vector<std::string> instructors;
    // Short identifier for file names and administration ids; when absent, users derive it from
    // `code` with slugify (see slug_of).
    std::optional<std::string> slug;
};

// Course-wide defaults and rules (`policy:`). The member initialisers are the default policy,
// which the reader supplies for an absent or empty block and the starter file carries.
struct Policy {
    double points_per_item = 1.0;
    uint64_t options_per_item = 4;
    std::vector<CognitiveLevel> bonus_levels;
    bool allow_partial_credit = true;
    std::optional<CognitiveLevel> partial_credit_floor_level;
    double mastery_threshold = 0.75;
    uint64_t min_items_for_mastery = 2;
};

// The default policy as one value: points 1.0, 4 options, no bonus levels, partial credit
// allowed, no floor level, mastery threshold 0.75, at least 2 items for mastery.
Policy default_policy();

// One unit of `units`, in teaching order.
struct Unit {
    std::string id;
    std::string title;
    std::optional<std::string> description;
};

// One lecture; its id is its key in CourseFile::lectures.
struct Lecture {
    std::string title;
    std::optional<util::date::Date> date;
    std::optional<std::string> unit;
    std::optional<std::string> slides_url;
    std::vector<std::string> readings;
};

// One learning objective; its id is its key in CourseFile::learning_objectives.
struct Objective {
    std::string text;
    std::optional<std::string> unit;
    std::vector<std::string> lectures;
    std::optional<CognitiveLevel> level_ceiling;
    std::vector<std::string> prerequisites;
    std::vector<std::string> tags;
    bool assessed = true;
};

// One shared stimulus; its id is its key in CourseFile::stimuli. `asset` is a bare path text.
struct Stimulus {
    std::string body;
    std::optional<std::string> asset;
    std::optional<std::string> caption;
};

// The whole `course.yaml`. Id maps are kept in byte order of their ids.
struct CourseFile {
    std::string schema_version = "1.0";
    Course course;
    Policy policy;
    std::vector<Unit> units;
    std::map<std::string, Lecture> lectures;
    std::map<std::string, Objective> learning_objectives;
    std::map<std::string, Stimulus> stimuli;

    // Every consistency problem of the file, in the fixed order (identity, threshold, duplicate
    // units, lectures, objectives, then prerequisite cycles); empty when the file is consistent.
    std::vector<std::string> validate() const;

    // All objective ids in teaching order: by the position of their unit in `units` (objectives
    // without a known unit last), ties by id.
    std::vector<std::string> objectives_in_order() const;

    // The objective's text as stored, or the id itself when no objective has that id.
    std::string objective_text(std::string_view id) const;

    // The starter course file that `init` writes: one example unit, lecture and objective.
    static CourseFile skeleton(std::string code, std::string title, std::string term);
};

// The slug of a text: ASCII letters lower-cased, digits kept, every other run of characters one
// "-", none at either end ("MARIN 2210" gives "marin-2210").
std::string slugify(std::string_view text);

// The course slug: `slug` when set, else slugify(code).
std::string slug_of(const Course& course);

// ---- YAML readers (the messages are the reader framework's) -----------------------------------
platform::yaml::Parsed<CourseFile> read_course_file(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Course> read_course(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Policy> read_policy(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Unit> read_unit(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Lecture> read_lecture(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Objective> read_objective(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
platform::yaml::Parsed<Stimulus> read_stimulus(const platform::yaml::Node& node, const platform::yaml::Ctx& at);

// ---- YAML writers: keys in declared order, optional and empty values left out ----------------
platform::yaml::Out write(const CourseFile& file);
platform::yaml::Out write(const Course& course);
platform::yaml::Out write(const Policy& policy);
platform::yaml::Out write(const Unit& unit);
platform::yaml::Out write(const Lecture& lecture);
platform::yaml::Out write(const Objective& objective);
platform::yaml::Out write(const Stimulus& stimulus);

// Reads `course.yaml` (or any course file) through util::yaml::read: Error::ReadWrite when it
// cannot be read, Error::Yaml with the path and the reader's message when it does not parse.
Result<CourseFile> load(const std::filesystem::path& path);

}  // namespace quillbrook::model::course
