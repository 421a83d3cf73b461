// The payload as Typst values: question, option and stimulus dictionaries, the meta dictionary,
// the three slot bodies, and the bracket check of the markup written into content blocks.
#include <fmt/format.h>

#include "export/typst/payload.h"

namespace quillbrook::export_::typst::payload {

namespace {

// Typst markup as a content block, or as a string for templates that evaluate it themselves.
Value markup(const std::string& text, bool as_content) {
    // The text is the same in both modes; only the wrapping differs. As content it stands between
    // square brackets, which is why check() looks at its brackets.
    return as_content ? Value::content(text) : Value::str(text);
}

// Typst integers are signed, so the argument must not exceed INT64_MAX, or it would turn negative.
// Counts, positions and dates stay far below that; the seed may not and is written as a string
// instead.
Value count(uint64_t n) {
    return Value::int64(static_cast<int64_t>(n));
}

// For ids, labels and names: these stay strings under either content mode, and an empty list gives
// an empty array.
Value strings(const std::vector<std::string>& texts) {
    Value out = Value::array();
    for (const std::string& text : texts) {
        out.push(Value::str(text));
    }
    return out;
}

// Entries are inserted in the sorted order of the map's keys. An empty map gives an empty
// dictionary, not a missing one.
Value floats(const std::map<std::string, double>& numbers) {
    Value out = Value::dict();
    for (const auto& [key, number] : numbers) {
        out.insert(key, Value::f64(number));
    }
    return out;
}

// Several functions here have a parameter of the same name, which hides this function inside them;
// they receive the mode already worked out.
bool as_content(const RenderConfig& config) {
    return config.content == config::ContentMode::Content;
}

Value asset_value(const Asset& asset, bool as_content) {
    // Path and alternative text are plain strings, and only the caption is markup that follows the
    // content mode.
    Value out = Value::dict();
    out.insert("path", Value::str(asset.path));
    if (asset.alt) {
        out.insert("alt", Value::str(*asset.alt));
    }
    if (asset.caption) {
        out.insert("caption", markup(*asset.caption, as_content));
    }
    return out;
}

// Square brackets open and close content blocks; a backslash escapes the next character and code
// spans between backquotes hold brackets as text. A final backslash would escape the bracket that
// closes the content block, so it counts as unbalanced too.
bool balanced(std::string_view text) {
    // Depth counts the brackets still open. For "a [b] \[" it goes to 1 and back to 0, the escaped
    // bracket is skipped, and the text is balanced.
    int64_t depth = 0;
    bool in_code = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // Steps over the escaped character. A text ending in two backslashes passes, since the
            // first one escapes the second; a single one at the end has nothing to skip and fails.
            if (++i == text.size()) {
                return false;
            }
        } else if (c == '`') {
            // Each backquote flips the state, so three in a row open a span just as one does, and
            // three more close it.
            in_code = !in_code;
        } else if (!in_code && c == '[') {
            ++depth;
        } else if (!in_code && c == ']') {
            // Fails at once instead of waiting for the final count: "][" adds up to zero, yet its
            // first bracket would already close the surrounding content block.
            if (--depth < 0) {
                return false;
            }
        }
    }
    return depth == 0;
}

}  // namespace

// Serves both the stimulus inside a question and the shared dictionary in meta, so templates see
// one shape in either mode.
Value stimulus_value(const Stimulus& stimulus, bool as_content) {
    Value out = Value::dict();
    out.insert("body", markup(stimulus.body, as_content));
    if (stimulus.caption) {
        out.insert("caption", markup(*stimulus.caption, as_content));
    }
    if (stimulus.asset) {
        out.insert("asset", Value::str(*stimulus.asset));
    }
    return out;
}

// Writes whichever optional fields are set and takes no decision about revealing. A field holding
// false is set and therefore written; templates must ask whether the key exists before they read
// it.
Value option_value(const Opt& option, bool as_content) {
    Value out = Value::dict();
    out.insert("letter", Value::str(option.letter));
    out.insert("position", count(option.position));
    if (option.source_letter) {
        out.insert("source-letter", Value::str(*option.source_letter));
    }
    out.insert("text", markup(option.text, as_content));
    if (option.correct) {
        out.insert("correct", Value::flag(*option.correct));
    }
    if (option.credit) {
        out.insert("credit", Value::f64(*option.credit));
    }
    if (option.defensible) {
        out.insert("defensible", Value::flag(*option.defensible));
    }
    if (option.explanation) {
        out.insert("explanation", markup(*option.explanation, as_content));
    }
    if (option.misconception) {
        out.insert("misconception", markup(*option.misconception, as_content));
    }
    if (option.error_type) {
        // The error type is an identifier such as "reversed_relationship", not markup: the
        // underscore would have a meaning in content.
        out.insert("error-type", Value::str(*option.error_type));
    }
    if (option.feedback) {
        out.insert("feedback", markup(*option.feedback, as_content));
    }
    return out;
}

// The dictionary passed to the question function, and also the element type of "questions" in the
// data body, so a change here reaches both kinds of template.
Value question_value(const Question& question, const RenderConfig& config) {
    const bool content = as_content(config);
    Value out = Value::dict();
    out.insert("number", count(question.number));
    out.insert("position", count(question.position));
    if (question.uid) {
        out.insert("uid", Value::str(*question.uid));
    }
    if (question.title) {
        out.insert("title", markup(*question.title, content));
    }
    if (question.points) {
        out.insert("points", Value::f64(*question.points));
    }
    out.insert("bonus", Value::flag(question.bonus));
    if (question.level) {
        out.insert("level", count(*question.level));
    }
    if (question.level_name) {
        out.insert("level-name", Value::str(*question.level_name));
    }
    out.insert("format", Value::str(question.format));
    out.insert("multi-select", Value::flag(question.multi_select));
    out.insert("stem", markup(question.stem, content));
    // The id and the stimulus are tested independently: an id without a stimulus points into the
    // stimuli of the meta dictionary, where it may be missing if the course does not define it.
    if (question.stimulus_id) {
        out.insert("stimulus-id", Value::str(*question.stimulus_id));
    }
    if (question.stimulus) {
        out.insert("stimulus", stimulus_value(*question.stimulus, content));
    }
    // Present for each question, as an empty array when there are no options, so templates can
    // loop over it without a check.
    Value options = Value::array();
    for (const Opt& option : question.options) {
        options.push(option_value(option, content));
    }
    out.insert("options", std::move(options));
    if (question.key) {
        out.insert("key", strings(*question.key));
    }
    if (question.credit_overrides) {
        out.insert("credit-overrides", floats(*question.credit_overrides));
    }
    // The lists from here on have no unset state, so an empty one is left out of the dictionary.
    if (!question.learning_objectives.empty()) {
        out.insert("learning-objectives", strings(question.learning_objectives));
    }
    if (!question.topics.empty()) {
        out.insert("topics", strings(question.topics));
    }
    if (!question.assets.empty()) {
        Value assets = Value::array();
        for (const Asset& asset : question.assets) {
            assets.push(asset_value(asset, content));
        }
        out.insert("assets", std::move(assets));
    }
    if (question.design) {
        out.insert("design", floats(*question.design));
    }
    if (question.calibration) {
        out.insert("calibration", floats(*question.calibration));
    }
    return out;
}

// Generator, course, assessment, form, totals, dropped and extra are there in each document;
// objectives and stimuli appear only when they have entries, so templates need a default for those
// two.
Value Payload::meta_value(const RenderConfig& config) const {
    const bool content = as_content(config);
    Value out = Value::dict();

    Value gen = Value::dict();
    gen.insert("tool", Value::str(generator.tool));
    gen.insert("version", Value::str(generator.version));
    out.insert("generator", std::move(gen));

    Value c = Value::dict();
    c.insert("code", Value::str(course.code));
    c.insert("title", Value::str(course.title));
    c.insert("term", Value::str(course.term));
    c.insert("slug", Value::str(course.slug.value_or("")));
    if (course.institution) {
        c.insert("institution", Value::str(*course.institution));
    }
    // Written even when empty, unlike in the JSON form.
    c.insert("instructors", strings(course.instructors));
    out.insert("course", std::move(c));

    Value a = Value::dict();
    a.insert("id", Value::str(assessment.id));
    a.insert("title", Value::str(assessment.title));
    a.insert("term", Value::str(assessment.term));
    a.insert("kind", Value::str(assessment.kind));
    a.insert("platform", Value::str(assessment.platform));
    if (assessment.date) {
        a.insert("date", Value::str(*assessment.date));
    }
    if (assessment.date_parts) {
        Value parts = Value::dict();
        // The year is a signed number and goes in directly; month and day are unsigned and pass
        // through count().
        parts.insert("year", Value::int64(assessment.date_parts->year));
        parts.insert("month", count(assessment.date_parts->month));
        parts.insert("day", count(assessment.date_parts->day));
        a.insert("date-parts", std::move(parts));
    }
    if (assessment.minutes_allowed) {
        a.insert("minutes-allowed", Value::f64(*assessment.minutes_allowed));
    }
    if (assessment.instructions) {
        a.insert("instructions", markup(*assessment.instructions, content));
    }
    if (assessment.notes) {
        a.insert("notes", markup(*assessment.notes, content));
    }
    out.insert("assessment", std::move(a));

    // The seed is a string: Typst integers are signed 64-bit, and a seed may not fit.
    Value f = Value::dict();
    f.insert("id", Value::str(form.id));
    f.insert("seed", Value::str(std::to_string(form.seed)));
    f.insert("shuffle-items", Value::flag(form.shuffle_items));
    f.insert("shuffle-options", Value::flag(form.shuffle_options));
    f.insert("count", count(form.count));
    out.insert("form", std::move(f));

    Value t = Value::dict();
    t.insert("questions", count(totals.questions));
    t.insert("scored", count(totals.scored));
    t.insert("bonus", count(totals.bonus));
    t.insert("points", Value::f64(totals.points));
    t.insert("bonus-points", Value::f64(totals.bonus_points));
    Value levels = Value::dict();
    for (const auto& [level, n] : totals.level_counts) {
        // Dictionary keys are strings in Typst, so level 3 is read under "3". Levels that no
        // scored question has are missing rather than zero, unless the payload lists them.
        levels.insert(std::to_string(level), count(n));
    }
    t.insert("level-counts", std::move(levels));
    out.insert("totals", std::move(t));

    if (!objectives.empty()) {
        Value o = Value::dict();
        for (const auto& [id, objective] : objectives) {
            Value entry = Value::dict();
            entry.insert("text", markup(objective.text, content));
            if (objective.unit) {
                entry.insert("unit", Value::str(*objective.unit));
            }
            o.insert(id, std::move(entry));
        }
        out.insert("objectives", std::move(o));
    }
    if (!stimuli.empty()) {
        Value s = Value::dict();
        for (const auto& [id, stimulus] : stimuli) {
            // Keyed by stimulus id, the same text a question carries as "stimulus-id".
            s.insert(id, stimulus_value(stimulus, content));
        }
        out.insert("stimuli", std::move(s));
    }

    // An empty array when nothing was dropped, so a template can take its length directly.
    Value d = Value::array();
    for (uint32_t number : dropped) {
        d.push(count(number));
    }
    out.insert("dropped", std::move(d));

    Value e = Value::dict();
    for (const auto& [key, yaml] : extra) {
        e.insert(key, value::from_yaml(yaml, false));
    }
    out.insert("extra", std::move(e));
    return out;
}

std::string meta_body(const Payload& payload, const RenderConfig& config) {
    std::string out = "#let " + config.meta_binding + " = ";
    // write_value appends to the string it is given, so the binding has to be in place before the
    // call.
    value::write_value(out, payload.meta_value(config), 0);
    out += '\n';
    return out;
}

std::string data_body(const Payload& payload, const RenderConfig& config) {
    // Starts from the complete meta dictionary and adds the questions as its last entry, so a
    // template using this slot needs no separate meta binding.
    Value data = payload.meta_value(config);
    Value questions = Value::array();
    for (const Question& question : payload.questions) {
        questions.push(question_value(question, config));
    }
    data.insert("questions", std::move(questions));
    std::string out = "#let " + config.data_binding + " = ";
    value::write_value(out, data, 0);
    out += '\n';
    return out;
}

std::string questions_body(const Payload& payload, const RenderConfig& config) {
    std::string out;
    for (const Question& question : payload.questions) {
        // Each call ends with its own line feed, so one more before every call but the first makes
        // the empty line between them. The body has none at its start or end, and no questions
        // give an empty string.
        if (!out.empty()) {
            out += '\n';
        }
        out += '#';
        out += config.question_fn;
        // This parenthesis belongs to the call; the dictionary brings its own pair, which gives
        // the double parentheses.
        out += '(';
        value::write_value(out, question_value(question, config), 0);
        out += ")\n";
    }
    return out;
}

std::vector<std::string> check(const Payload& payload, const RenderConfig& config) {
    std::vector<std::string> warnings;
    // In the other mode the texts are written as strings, where a bracket cannot close anything.
    if (!as_content(config)) {
        return warnings;
    }
    for (const Question& question : payload.questions) {
        std::string label = fmt::format("question {}", question.number);
        // The id is added only if the configuration let it into the payload, for example "question
        // 1 (gases::rate)"; otherwise the number stands alone.
        if (question.uid) {
            label += fmt::format(" ({})", *question.uid);
        }
        if (!balanced(question.stem)) {
            warnings.push_back(label + ": the stem has unbalanced square brackets");
        }
        for (const Opt& option : question.options) {
            if (!balanced(option.text)) {
                // Names the option by its printed label, so the warning matches what the document
                // shows. One question can give several warnings, one for the stem and one for each
                // option.
                warnings.push_back(fmt::format("{}, option {}: unbalanced square brackets", label, option.letter));
            }
        }
    }
    return warnings;
}

}  // namespace quillbrook::export_::typst::payload
