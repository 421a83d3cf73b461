// The consistency check of a loaded course file: empty identity fields, a mastery threshold outside
// 0 to 1, repeated unit ids, references to units, lectures and objectives that do not exist, and
// cycles among objective prerequisites. Problems are collected as texts in a fixed order so that
// every run reports the same list.
#include <fmt/format.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/course.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::model::course {

namespace {

enum class Mark { Unvisited, OnPath, Finished };

// Iterative depth-first search over the prerequisites, roots in byte order of the objective ids.
// Every prerequisite entry is looked at once, so each entry that closes a cycle gives one text.
std::vector<std::string> prerequisite_cycles(const std::map<std::string, Objective>& objectives) {
    std::map<std::string_view, Mark> marks;
    for (const auto& [id, objective] : objectives) {
        marks.emplace(id, Mark::Unvisited);
    }
    std::vector<std::string> cycles;
    std::vector<std::pair<const std::map<std::string, Objective>::value_type*, size_t>> stack;
    for (const auto& root : objectives) {
        if (marks[root.first] != Mark::Unvisited) {
            continue;
        }
        marks[root.first] = Mark::OnPath;
        stack.emplace_back(&root, 0);
        while (!stack.empty()) {
            auto [entry, next] = stack.back();
            stack.pop_back();
            const auto& [id, objective] = *entry;
            if (next >= objective.prerequisites.size()) {
                marks[id] = Mark::Finished;
                continue;
            }
            stack.emplace_back(entry, next + 1);
            const std::string& prerequisite = objective.prerequisites[next];
            auto target = objectives.find(prerequisite);
            if (target == objectives.end()) {
                continue;  // reported as an unknown prerequisite
            }
            Mark& mark = marks[target->first];
            if (mark == Mark::Unvisited) {
                mark = Mark::OnPath;
                stack.emplace_back(&*target, 0);
            } else if (mark == Mark::OnPath) {
                cycles.push_back(fmt::format("objective `{}`: prerequisite cycle through `{}`", id, prerequisite));
            }
        }
    }
    return cycles;
}

}  // namespace

std::vector<std::string> CourseFile::validate() const {
    using util::text::is_blank;
    std::vector<std::string> problems;

    if (is_blank(course.code)) {
        problems.emplace_back("course.code is empty");
    }
    if (is_blank(course.title)) {
        problems.emplace_back("course.title is empty");
    }
    if (is_blank(course.term)) {
        problems.emplace_back("course.term is empty");
    }
    // Written so that not-a-number fails the test.
    const double threshold = policy.mastery_threshold;
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        problems.push_back(
            fmt::format("policy.mastery_threshold must be between 0 and 1, got {}", util::num::display(threshold)));
    }

    std::map<std::string_view, size_t> unit_counts;
    for (const auto& unit : units) {
        ++unit_counts[unit.id];
    }
    for (const auto& [id, count] : unit_counts) {
        if (count > 1) {
            problems.push_back(fmt::format("units: duplicate id `{}` declared {} times", id, count));
        }
    }
    auto known_unit = [&](const std::string& id) { return unit_counts.contains(id); };

    for (const auto& [id, lecture] : lectures) {
        if (is_blank(lecture.title)) {
            problems.push_back(fmt::format("lecture `{}`: empty title", id));
        }
        if (lecture.unit && !known_unit(*lecture.unit)) {
            problems.push_back(fmt::format("lecture `{}`: unknown unit `{}`", id, *lecture.unit));
        }
    }

    for (const auto& [id, objective] : learning_objectives) {
        if (is_blank(objective.text)) {
            problems.push_back(fmt::format("objective `{}`: empty text", id));
        }
        if (objective.unit && !known_unit(*objective.unit)) {
            problems.push_back(fmt::format("objective `{}`: unknown unit `{}`", id, *objective.unit));
        }
        for (const auto& lecture : objective.lectures) {
            if (!lectures.contains(lecture)) {
                problems.push_back(fmt::format("objective `{}`: unknown lecture `{}`", id, lecture));
            }
        }
        for (const auto& prerequisite : objective.prerequisites) {
            if (!learning_objectives.contains(prerequisite)) {
                problems.push_back(
                    fmt::format("objective `{}`: unknown prerequisite objective `{}`", id, prerequisite));
            } else if (prerequisite == id) {
                problems.push_back(fmt::format("objective `{}`: lists itself as a prerequisite", id));
            }
        }
    }

    auto cycles = prerequisite_cycles(learning_objectives);
    problems.insert(problems.end(), std::make_move_iterator(cycles.begin()), std::make_move_iterator(cycles.end()));
    return problems;
}

}  // namespace quillbrook::model::course
