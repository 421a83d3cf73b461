// The payload of one Typst document: everything a template may show, gathered from the course,
// the assessment record and the pool under the document's render configuration. The configuration
// decides what gets in (optional question data, how much of the answer, how stimuli travel, option
// labels, question numbers); templates see nothing that is not here. The payload is then written
// into the template's slots as Typst values (meta, questions, data) or as JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "export/typst/config.h"
#include "export/typst/value.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/item.h"

namespace quillbrook::export_::typst {
struct Options;
}  // namespace quillbrook::export_::typst

namespace quillbrook::export_::typst::payload {

using config::RenderConfig;
using value::Value;

struct Generator {
    std::string tool = "quillbrook";
    std::string version = "0.0.0";
};

// The course file's identity, its slug always set (derived from the code when the file has none).
using Course = model::course::Course;

struct DateParts {
    int32_t year = 0;
    uint32_t month = 0;
    uint32_t day = 0;
};

// Markup fields (instructions, notes) hold Typst markup converted from the item markup.
struct Assessment {
    std::string id;
    std::string title;
    std::string term;
    std::string kind;
    std::string platform;
    std::optional<std::string> date;  // "YYYY-MM-DD"
    std::optional<DateParts> date_parts;
    std::optional<double> minutes_allowed;
    std::optional<std::string> instructions;
    std::optional<std::string> notes;  // only when the document reveals everything
};

struct FormInfo {
    std::string id;
    uint64_t seed = 0;
    bool shuffle_items = false;
    bool shuffle_options = false;
    uint64_t count = 1;  // forms the record declares, at least 1
};

struct Totals {
    uint64_t questions = 0;
    uint64_t scored = 0;
    uint64_t bonus = 0;
    double points = 0.0;
    double bonus_points = 0.0;
    std::map<uint8_t, uint64_t> level_counts;  // level number 1-5 -> scored questions
};

struct Objective {
    std::string text;
    std::optional<std::string> unit;
};

struct Stimulus {
    std::string body;
    std::optional<std::string> caption;
    std::optional<std::string> asset;  // the image path as written in the course file
};

struct Asset {
    std::string path;
    std::optional<std::string> alt;
    std::optional<std::string> caption;
};

// One presented option. What a document reveals is settled here: the answer fields are absent
// when the configuration reveals nothing.
struct Opt {
    std::string letter;
    uint64_t position = 0;  // 1-based presented position
    std::optional<std::string> source_letter;
    std::string text;
    std::optional<bool> correct;
    std::optional<double> credit;
    std::optional<bool> defensible;
    std::optional<std::string> explanation;
    std::optional<std::string> misconception;
    std::optional<std::string> error_type;
    std::optional<std::string> feedback;
};

struct Question {
    uint32_t number = 0;    // printed number
    uint64_t position = 0;  // 1-based place in the payload's questions
    std::optional<std::string> uid;
    std::optional<std::string> title;
    std::optional<double> points;
    bool bonus = false;
    std::optional<uint8_t> level;
    std::optional<std::string> level_name;
    std::string format;
    bool multi_select = false;
    std::string stem;
    std::optional<std::string> stimulus_id;
    std::optional<Stimulus> stimulus;
    std::vector<Opt> options;  // presented order
    std::optional<std::vector<std::string>> key;
    std::optional<std::map<std::string, double>> credit_overrides;
    std::vector<std::string> learning_objectives;
    std::vector<std::string> topics;
    std::vector<Asset> assets;
    std::optional<std::map<std::string, double>> design;
    std::optional<std::map<std::string, double>> calibration;
};

struct Payload {
    Generator generator;
    Course course;
    Assessment assessment;
    FormInfo form;
    Totals totals;
    std::map<std::string, Objective> objectives;
    std::map<std::string, Stimulus> stimuli;
    std::vector<Question> questions;  // the form's question order
    std::vector<uint32_t> dropped;    // numbers of the dropped placements, record order
    config::Extra extra;

    // The meta dictionary: generator, course, assessment, form, totals, objectives and stimuli
    // when there are any, dropped, extra.
    Value meta_value(const RenderConfig& config) const;
    // Two-space pretty JSON with no final line feed. Error::Other when the JSON writer refuses a
    // value (text that is not UTF-8).
    Result<std::string> to_json() const;
};

// The payload of one document of the form named in `options`. Fails only with the catalog's
// "unknown item" error for a placement whose item is not in the pool.
Result<Payload> build(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record,
                      const Options& options, const RenderConfig& config);

// The option shown at 0-based presented place `index`.
Opt option(const model::item::Choice& choice, uint64_t index, const RenderConfig& config);

// ---- Typst values and slot bodies ---------------------------------------------------------------

Value question_value(const Question& question, const RenderConfig& config);
Value option_value(const Opt& option, bool as_content);
Value stimulus_value(const Stimulus& stimulus, bool as_content);

// "#let {meta_binding} = (...)\n".
std::string meta_body(const Payload& payload, const RenderConfig& config);
// The meta dictionary plus "questions", bound to data_binding.
std::string data_body(const Payload& payload, const RenderConfig& config);
// One "#{question_fn}((...))" call per question, separated by empty lines.
std::string questions_body(const Payload& payload, const RenderConfig& config);

// Warnings about stems and option texts with unbalanced square brackets, which would break the
// content blocks they are written into; none under the str content mode.
std::vector<std::string> check(const Payload& payload, const RenderConfig& config);

}  // namespace quillbrook::export_::typst::payload
