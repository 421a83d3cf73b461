// The payload as JSON, for templates that read a JSON file instead of an injected region. Keys
// keep the payload's declared order; absent and empty optional members are left out.
#include <cmath>

#include <nlohmann/json.hpp>

#include "export/typst/payload.h"

namespace quillbrook::export_::typst::payload {

namespace {

using Json = nlohmann::ordered_json;

// Non-finite numbers have no JSON form.
Json number(double value) {
    // NaN and both infinities become null here; a finite whole value such as 2.0 stays a
    // floating-point number and prints as 2.0.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// The map iterates in sorted key order, so the output is ordered by key, not by how the options
// are presented. An empty map gives an empty object; leaving the member out is up to the caller.
Json numbers(const std::map<std::string, double>& values) {
    Json out = Json::object();
    for (const auto& [key, value] : values) {
        out[key] = number(value);
    }
    return out;
}

// Tests whether the optional is set, not what it holds: a present false or an empty list is still
// written. Doubles are handled apart from this helper, through number(), because the plain
// assignment would store a non-finite value unchanged.
template <class T>
void put(Json& out, const char* key, const std::optional<T>& value) {
    if (value) {
        out[key] = *value;
    }
}

// A YAML value of `extra`: mapping keys become their texts (null and collection keys are left
// out, as in the Typst form).
Json yaml_json(const platform::yaml::Out& yaml) {
    using Kind = platform::yaml::Out::Kind;
    // Converts one node and calls itself for the children of sequences and mappings, so the
    // recursion goes as deep as the YAML is nested.
    switch (yaml.kind) {
        case Kind::Null:
            return nullptr;
        case Kind::Boolean:
            return yaml.boolean;
        case Kind::Integer:
            return yaml.integer;
        case Kind::Unsigned:
            return yaml.unsigned_;
        case Kind::Real:
            return number(yaml.real);
        case Kind::Text:
            return yaml.text;
        case Kind::Sequence: {
            Json out = Json::array();
            for (const auto& item : yaml.items) {
                out.push_back(yaml_json(item));
            }
            return out;
        }
        case Kind::Mapping: {
            Json out = Json::object();
            for (const auto& [key, item] : yaml.entries) {
                // A key without a text takes its whole value with it: nothing below that entry is
                // converted.
                if (auto text = value::key_text(key)) {
                    // If two keys yield the same text, the later value replaces the earlier one
                    // but keeps the earlier one's place in the object.
                    out[*text] = yaml_json(item);
                }
            }
            return out;
        }
    }
    // Reached only when the kind matches none of the cases, since each case returns by itself.
    return nullptr;
}

// Used both for a stimulus inside a question and for an entry of the shared stimuli, so the two
// have the same shape.
Json stimulus_json(const Stimulus& stimulus) {
    Json out = Json::object();
    out["body"] = stimulus.body;
    put(out, "caption", stimulus.caption);
    put(out, "asset", stimulus.asset);
    return out;
}

// Decides nothing about what is revealed: answer members that were not filled in are unset and
// simply do not appear.
Json option_json(const Opt& option) {
    Json out = Json::object();
    out["letter"] = option.letter;
    out["position"] = option.position;
    put(out, "source-letter", option.source_letter);
    out["text"] = option.text;
    put(out, "correct", option.correct);
    if (option.credit) {
        out["credit"] = number(*option.credit);
    }
    put(out, "defensible", option.defensible);
    put(out, "explanation", option.explanation);
    put(out, "misconception", option.misconception);
    put(out, "error-type", option.error_type);
    put(out, "feedback", option.feedback);
    return out;
}

// Members whose absence means something are optional here; bonus, multi-select, stem and options
// are written for each question, so a reader can use them without testing first.
Json question_json(const Question& question) {
    Json out = Json::object();
    out["number"] = question.number;
    out["position"] = question.position;
    put(out, "uid", question.uid);
    put(out, "title", question.title);
    if (question.points) {
        out["points"] = number(*question.points);
    }
    out["bonus"] = question.bonus;
    put(out, "level", question.level);
    put(out, "level-name", question.level_name);
    out["format"] = question.format;
    out["multi-select"] = question.multi_select;
    out["stem"] = question.stem;
    put(out, "stimulus-id", question.stimulus_id);
    if (question.stimulus) {
        out["stimulus"] = stimulus_json(*question.stimulus);
    }
    // Written even when there are no options, as an empty array, unlike the lists further down.
    Json options = Json::array();
    for (const Opt& option : question.options) {
        options.push_back(option_json(option));
    }
    out["options"] = std::move(options);
    // A key that is set but empty comes out as an empty array, which stays distinct from a key
    // that is not revealed.
    put(out, "key", question.key);
    if (question.credit_overrides) {
        out["credit-overrides"] = numbers(*question.credit_overrides);
    }
    // The plain lists have no unset state, so being empty is what leaves them out.
    if (!question.learning_objectives.empty()) {
        out["learning-objectives"] = question.learning_objectives;
    }
    if (!question.topics.empty()) {
        out["topics"] = question.topics;
    }
    if (!question.assets.empty()) {
        Json assets = Json::array();
        for (const Asset& asset : question.assets) {
            Json entry = Json::object();
            entry["path"] = asset.path;
            put(entry, "alt", asset.alt);
            put(entry, "caption", asset.caption);
            assets.push_back(std::move(entry));
        }
        out["assets"] = std::move(assets);
    }
    if (question.design) {
        out["design"] = numbers(*question.design);
    }
    if (question.calibration) {
        out["calibration"] = numbers(*question.calibration);
    }
    return out;
}

// ordered_json prints members in the order they were first inserted, so moving a block in this
// function changes the order in the output.
Json payload_json(const Payload& payload) {
    Json out = Json::object();
    // The library turns a braced list into an object when each element is a pair starting with a
    // string; any other element would make it an array.
    out["generator"] = Json{{"tool", payload.generator.tool}, {"version", payload.generator.version}};

    Json course = Json::object();
    course["code"] = payload.course.code;
    course["title"] = payload.course.title;
    course["term"] = payload.course.term;
    put(course, "institution", payload.course.institution);
    // Left out when empty, whereas the Typst form writes an empty array; templates reading both
    // forms have to allow for that.
    if (!payload.course.instructors.empty()) {
        course["instructors"] = payload.course.instructors;
    }
    // value_or keeps the slug a string member even when the optional is unset.
    course["slug"] = payload.course.slug.value_or("");
    out["course"] = std::move(course);

    const Assessment& a = payload.assessment;
    Json assessment = Json::object();
    assessment["id"] = a.id;
    assessment["title"] = a.title;
    assessment["term"] = a.term;
    assessment["kind"] = a.kind;
    assessment["platform"] = a.platform;
    put(assessment, "date", a.date);
    if (a.date_parts) {
        assessment["date-parts"] =
            Json{{"year", a.date_parts->year}, {"month", a.date_parts->month}, {"day", a.date_parts->day}};
    }
    if (a.minutes_allowed) {
        assessment["minutes-allowed"] = number(*a.minutes_allowed);
    }
    put(assessment, "instructions", a.instructions);
    put(assessment, "notes", a.notes);
    out["assessment"] = std::move(assessment);

    Json form = Json::object();
    form["id"] = payload.form.id;
    // Written as a number, unlike the string of the Typst form: the JSON type stores unsigned
    // 64-bit integers, so UINT64_MAX prints with all its digits.
    form["seed"] = payload.form.seed;
    form["shuffle-items"] = payload.form.shuffle_items;
    form["shuffle-options"] = payload.form.shuffle_options;
    form["count"] = payload.form.count;
    out["form"] = std::move(form);

    const Totals& t = payload.totals;
    Json totals = Json::object();
    totals["questions"] = t.questions;
    totals["scored"] = t.scored;
    totals["bonus"] = t.bonus;
    totals["points"] = number(t.points);
    totals["bonus-points"] = number(t.bonus_points);
    Json levels = Json::object();
    for (const auto& [level, n] : t.level_counts) {
        // JSON keys must be strings. to_string promotes the uint8_t to int, so level 3 becomes the
        // key "3" and not the character with code 3.
        levels[std::to_string(level)] = n;
    }
    totals["level-counts"] = std::move(levels);
    out["totals"] = std::move(totals);

    if (!payload.objectives.empty()) {
        Json objectives = Json::object();
        // The map is sorted by id, so the objectives come out in id order rather than in the order
        // questions use them.
        for (const auto& [id, objective] : payload.objectives) {
            Json entry = Json::object();
            entry["text"] = objective.text;
            put(entry, "unit", objective.unit);
            objectives[id] = std::move(entry);
        }
        out["objectives"] = std::move(objectives);
    }
    if (!payload.stimuli.empty()) {
        Json stimuli = Json::object();
        for (const auto& [id, stimulus] : payload.stimuli) {
            stimuli[id] = stimulus_json(stimulus);
        }
        out["stimuli"] = std::move(stimuli);
    }
    Json questions = Json::array();
    for (const Question& question : payload.questions) {
        questions.push_back(question_json(question));
    }
    out["questions"] = std::move(questions);
    // No member at all when nothing was dropped; the Typst form has an empty array in that case,
    // and the same goes for extra below.
    if (!payload.dropped.empty()) {
        out["dropped"] = payload.dropped;
    }
    if (!payload.extra.empty()) {
        Json extra = Json::object();
        for (const auto& [key, yaml] : payload.extra) {
            extra[key] = yaml_json(yaml);
        }
        out["extra"] = std::move(extra);
    }
    return out;
}

}  // namespace

Result<std::string> Payload::to_json() const {
    try {
        // With its default settings dump throws on text that is not valid UTF-8. The tree is built
        // inside the same try block, so exceptions of the library from that step also become an
        // error result instead of leaving the function.
        return payload_json(*this).dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(Error::other(e.what()));
    }
}

}  // namespace quillbrook::export_::typst::payload
