// The content properties of a bank item (stem, options, objectives, sources, images, design,
// review, history, retirement) and the schema of its calibration block, which the program
// writes and the author does not.
#include <string>

#include <fmt/format.h>

#include "authoring/jsonschema.h"
#include "authoring/jsonschema_shape.h"
#include "model/taxonomy.h"

namespace quillbrook::authoring::jsonschema {

namespace {

using nlohmann::json;
using shape::typed;

// One loop fills both the explanatory text and the enum, so an error type added to the taxonomy
// shows up in both, in the same order and with the same spelling.
json error_type() {
    std::string lines;
    json names = json::array();
    for (auto kind : model::taxonomy::all_values<model::taxonomy::ErrorType>()) {
        lines += lines.empty() ? "" : "; ";
        lines += fmt::format("{} \u2014 {}", model::taxonomy::name(kind), model::taxonomy::description(kind));
        names.push_back(model::taxonomy::name(kind));
    }
    json schema = typed("string", fmt::format("What kind of mistake this distractor is designed to catch. {}", lines));
    // `lines` has already been copied into the description, and `names` is moved since it is not
    // used again.
    schema["enum"] = std::move(names);
    return schema;
}

// A number with the given inclusive bounds and no description.
json bounded(double minimum, double maximum) {
    json schema = typed("number");
    schema["minimum"] = minimum;
    schema["maximum"] = maximum;
    return schema;
}

// The bound is inclusive and there is no upper limit. It suits quantities that may be zero but not
// negative, such as standard errors and mean times.
json number_from(double minimum) {
    json schema = typed("number");
    schema["minimum"] = minimum;
    return schema;
}

json integer_from(int minimum) {
    json schema = typed("integer");
    schema["minimum"] = minimum;
    return schema;
}

// `id` and `text` are the required fields. `correct` may be absent, so the schema does not
// establish whether an item has a keyed option.
json option_record() {
    json properties = json::object();
    json id = typed("string",
                    "Option letter. Identity, not print position \u2014 shuffled forms relabel on "
                    "the way out.");
    // One capital letter from A to H; "a" and "AB" fail. The eight letters correspond to the
    // `maxItems` of 8 in item_content_properties(), so widening one calls for widening the other.
    id["pattern"] = "^[A-H]$";
    properties["id"] = std::move(id);
    properties["text"] = text("The option as a student reads it.");
    properties["correct"] = typed("boolean");
    // The fragment checks the range and nothing else. The link to `defensible` and `defense` is
    // stated in the description, so credit of 0.5 without a defense is not marked by the schema.
    properties["credit"] = proportion("Partial credit. Requires defensible: true and a defense.");
    properties["explanation"] = typed("string", "Why this option is right or wrong. For you, not the student.");
    properties["hint"] = typed("string");
    properties["misconception"] =
        typed("string",
              "The specific wrong belief that leads here. This text is what student reports use, "
              "so write it as a completion of 'students pick this when ...'.");
    properties["error_type"] = error_type();
    properties["defensible"] = typed("boolean",
                                     "This option has a reading under which it is arguably correct. Required before "
                                     "granting partial credit.");
    properties["defense"] = typed("string", "The argument for that reading. Required when defensible is true.");
    properties["feedback_student"] = typed("string", "Shown to a student who chose this, on Canvas and in reports.");
    // Entered as a fraction, the same scale as `selection_rate` in the calibration statistics, so
    // the two can be compared directly.
    properties["selection_rate_expected"] =
        proportion("How often you expect this to be chosen. Compared against reality.");
    return shape::record(std::move(properties), {"id", "text"});
}

// The lecture is required, since the other fields say where within it or in which readings the
// material appears.
json source_record() {
    json properties = json::object();
    properties["lecture"] = text("Lecture id from course.yaml.");
    // A list of single slide numbers counted from 1: [3, 4, 5] passes, while [0] and the text
    // "3-5" fail.
    properties["slides"] = shape::array_of(integer_from(1));
    properties["readings"] = string_array("Specific readings.");
    properties["recording_seconds"] = integer_from(0);
    return shape::record(std::move(properties), {"lecture"});
}

json asset_record() {
    json properties = json::object();
    properties["path"] = text("Path to the image, relative to the course root.");
    // Left out of the required list on purpose of the linter, which reports a missing text; the
    // schema itself accepts an asset without it.
    properties["alt"] = typed("string",
                              "Alt text. Required in practice: the linter flags an asset without it, because an "
                              "exam question a screen reader cannot convey is not answerable.");
    properties["caption"] = typed("string");
    return shape::record(std::move(properties), {"path"});
}

// Nothing is required, so an author may record one expectation and leave the rest open.
json design_record() {
    json properties = json::object();
    properties["expected_difficulty"] = proportion("Fraction you expect to answer correctly.");
    properties["expected_discrimination"] = shape::vocabulary({"low", "moderate", "high"});
    json time = typed("number");
    // Exclusive, because an expected time of 0 seconds says nothing; the observed mean time in the
    // calibration block may be 0.
    time["exclusiveMinimum"] = 0.0;
    properties["expected_time_seconds"] = std::move(time);
    properties["rationale"] = typed("string", "Why this item exists and what it is meant to catch.");
    return shape::record(std::move(properties), {},
                         "What you expected before giving the item. Kept separate from observed "
                         "statistics so the two can be compared.");
}

// No required list is passed, so a review can be filled in step by step, for instance with an
// action first and notes later.
json review_record() {
    json properties = json::object();
    properties["reviewed_by"] = typed("string");
    properties["reviewed_on"] = date("Review date.");
    properties["action"] =
        shape::vocabulary({"keep", "revise", "award_partial_credit", "correct_key", "retire", "monitor"});
    properties["notes"] = typed("string");
    return shape::record(std::move(properties));
}

// A history entry needs its version, date and change, while the author is optional. Whether
// versions increase depends on the neighbouring entries, which a schema for one element does not
// see.
json history_record() {
    json properties = json::object();
    properties["version"] = integer_from(1);
    properties["date"] = date("When the change was made.");
    properties["author"] = typed("string");
    properties["change"] = text("What changed and why.");
    return shape::record(std::move(properties), {"version", "date", "change"});
}

// When the block is present it must give both a date and a non-empty reason. The successor is
// optional, as a retired item need not be replaced.
json retirement_record() {
    json properties = json::object();
    properties["on"] = date("Retirement date.");
    properties["reason"] = text("Why it was retired.");
    properties["replaced_by"] = typed("string", "Successor item id.");
    return shape::record(std::move(properties), {"on", "reason"});
}

json option_stat_record() {
    json properties = json::object();
    properties["selection_rate"] = proportion("How often chosen.");
    // A correlation, so it runs from -1 to 1 and negative values must pass: an option chosen
    // mainly by low scorers has one below zero.
    properties["point_biserial"] = bounded(-1.0, 1.0);
    properties["upper_group_rate"] = proportion("Rate in the top 27%.");
    properties["lower_group_rate"] = proportion("Rate in the bottom 27%.");
    return shape::record(std::move(properties));
}

// `a` and `b` are required whichever model is named, and neither is bounded, since a difficulty
// can lie below zero. `model` itself may be left out.
json irt_record() {
    json properties = json::object();
    properties["model"] = shape::vocabulary({"rasch", "2pl", "3pl"});
    properties["a"] = typed("number", "Discrimination.");
    properties["b"] = typed("number", "Difficulty.");
    // The lower asymptote is a probability of answering correctly and therefore has the bounds of
    // a proportion. The tie to the 3pl model is told in the text and not checked.
    properties["c"] = proportion("Lower asymptote, 3PL only.");
    properties["se_a"] = number_from(0.0);
    properties["se_b"] = number_from(0.0);
    properties["n"] = integer_from(0);
    properties["bayesian"] = typed("boolean", "Whether priors were used. On a class-sized sample they should be.");
    return shape::record(std::move(properties), {"a", "b"});
}

}  // namespace

// No field is required, so a block with some of the statistics missing still passes. The record is
// closed like the others, so a statistic that the program begins to write has to be added here as
// well.
json calibration_schema() {
    json properties = json::object();
    properties["administrations"] = string_array("Administration ids pooled here.");
    properties["updated"] = date("When calibration last ran.");
    properties["fingerprint"] = typed("string",
                                      "Hash of what a student saw. When it stops matching the item, these statistics "
                                      "describe a different question.");
    // Zero passes, as do the zero means and rates below; the bounds exclude impossible values and
    // do not judge whether a sample is large enough.
    properties["n_examinees"] = integer_from(0);
    properties["p_value"] = proportion("Observed proportion correct.");
    properties["point_biserial"] = bounded(-1.0, 1.0);
    properties["discrimination_index"] = bounded(-1.0, 1.0);
    properties["mean_response_time_seconds"] = number_from(0.0);
    properties["rapid_guess_rate"] = proportion("Fraction answered faster than readable.");
    // The keys are free, and each value is a closed record of option statistics in which any rate
    // may be absent.
    properties["option_stats"] = shape::map_of(option_stat_record());
    properties["irt"] = irt_record();
    // The names are read from the taxonomy, so a flag added there is accepted without a change
    // here. A misspelled flag fails against the enum.
    json flags = json::array();
    for (auto flag : model::taxonomy::all_values<model::taxonomy::Flag>()) {
        flags.push_back(model::taxonomy::name(flag));
    }
    // The enum belongs to the element and not to the list, so it must be set before array_of()
    // wraps it. An empty list of flags passes.
    json flag = typed("string");
    flag["enum"] = std::move(flags);
    properties["flags"] = shape::array_of(std::move(flag));
    return shape::record(std::move(properties), {},
                         "Written by `quillbrook calibrate`, not by hand. Pooled across "
                         "administrations.");
}

// Returns bare properties for item_schema() to merge, and they take effect there. The names `stem`
// and `options` are repeated in its required list, so renaming either here without changing that
// list would demand a key the closed record refuses.
json item_content_properties() {
    json properties = json::object();
    properties["title"] = typed("string", "Short internal label. Never shown to students.");
    properties["stimulus"] = typed("string", "Stimulus id from course.yaml.");
    properties["stem"] = text("The question. Ask something specific; the linter flags stems with no task in them.");
    // The limits apply to the array, so they are added after array_of() has wrapped the option
    // record. Two to eight options pass; one or nine fail.
    json options = shape::array_of(option_record());
    options["minItems"] = 2;
    options["maxItems"] = 8;
    properties["options"] = std::move(options);
    // Optional, and an empty list passes: an item without objectives is still valid in form.
    properties["learning_objectives"] = string_array(
        "Objective ids this item measures. Reports aggregate on these, so an item "
        "with none contributes to nothing.");
    properties["sources"] = shape::array_of(
        source_record(), "Where the material was taught. Drives the 'review this' lines in student reports.");
    properties["topics"] = string_array("Free-form topics, used for blueprint filtering.");
    properties["prerequisites"] = string_array("Objective ids a student needs before this item.");
    properties["assets"] = shape::array_of(asset_record());
    properties["design"] = design_record();
    // Listed although authors do not write it, because the item record is closed: without this
    // entry a calibrated bank would be marked as wrong in the editor.
    properties["calibration"] = calibration_schema();
    properties["review"] = review_record();
    properties["history"] = shape::array_of(history_record(), "One entry per version. Versions must increase.");
    // An object and not a true/false value, so `retired: true` fails. It is also separate from
    // `status`, and the schema does not check that the two agree.
    properties["retired"] = retirement_record();
    return properties;
}

}  // namespace quillbrook::authoring::jsonschema
