// YAML readers and writers of the item, its options and the small records that hang on it
// (images, sources, design, review, retirement, history). Readers check shape and types only;
// writers emit keys in declared order and leave out absent values and empty lists, except the
// values an item always carries (`version`, `format`, `options`, an option's `correct`).
#include "model/item.h"

#include <utility>

#include "model/item_yaml_util.h"
#include "model/taxonomy_yaml.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"

namespace quillbrook::model::item {

namespace yaml = platform::yaml;
using taxonomy::read_vocab;

// ---- Asset ----------------------------------------------------------------------------------

Parsed<Asset> Asset::deserialize(const Node& node, const Ctx& at) {
    // Each entry of the table ties a YAML key to a member of this local record and to the reader
    // for its type. The members are filled in place, so the record has to exist before the table
    // is built, and it is returned only after the whole read.
    Asset a;
    QB_YAML_TRY(yaml::read_record(node, at, "Asset",
                                  {
                                      yaml::required("path", a.path, yaml::read_text),
                                      yaml::optional("alt", a.alt, yaml::read_text),
                                      yaml::optional("caption", a.caption, yaml::read_text),
                                  }));
    return a;
}

Out Asset::serialize() const {
    Out m = Out::map();
    m.add("path", Out::str(path));
    add_optional(m, "alt", alt);
    add_optional(m, "caption", caption);
    return m;
}

// ---- Source ---------------------------------------------------------------------------------

Parsed<Source> Source::deserialize(const Node& node, const Ctx& at) {
    // `slides` and `readings` are plain vectors with no absent state: a missing key leaves them
    // empty, the same as an empty list. `recording_seconds` is an optional, so zero and absent
    // stay distinct.
    Source s;
    QB_YAML_TRY(yaml::read_record(node, at, "Source",
                                  {
                                      yaml::required("lecture", s.lecture, yaml::read_text),
                                      yaml::defaulted("slides", s.slides, list_of<uint32_t>(yaml::read_u32)),
                                      yaml::defaulted("readings", s.readings, text_list_reader()),
                                      yaml::optional("recording_seconds", s.recording_seconds, yaml::read_u32),
                                  }));
    return s;
}

Out Source::serialize() const {
    Out m = Out::map();
    m.add("lecture", Out::str(lecture));
    // A source read from `slides: []` is written back without the key and still compares equal
    // when read again, because both forms give an empty vector.
    add_nonempty(m, "slides", slides, Out::uint64);
    add_nonempty(m, "readings", readings);
    add_optional(m, "recording_seconds", recording_seconds);
    return m;
}

// ---- Design ---------------------------------------------------------------------------------

Parsed<Design> Design::deserialize(const Node& node, const Ctx& at) {
    // No key is required here, so an empty mapping reads as a Design with nothing set. Limits on
    // difficulty or time are not enforced at this point.
    Design d;
    QB_YAML_TRY(yaml::read_record(
        node, at, "Design",
        {
            yaml::optional("expected_difficulty", d.expected_difficulty, yaml::read_f64),
            yaml::optional("expected_discrimination", d.expected_discrimination, read_vocab<taxonomy::Discrimination>),
            yaml::optional("expected_time_seconds", d.expected_time_seconds, yaml::read_f64),
            yaml::optional("rationale", d.rationale, yaml::read_text),
        }));
    return d;
}

// With nothing set this returns an empty map rather than no value. Item::serialize goes by whether
// the `design` optional is set, so such a design stays distinct from an item without one.
Out Design::serialize() const {
    Out m = Out::map();
    add_optional(m, "expected_difficulty", expected_difficulty);
    // write_vocab is passed as a function here, so its type argument has to be spelled out; in a
    // direct call such as write_vocab(action) the argument deduces it.
    add_optional(m, "expected_discrimination", expected_discrimination,
                 taxonomy::write_vocab<taxonomy::Discrimination>);
    add_optional(m, "expected_time_seconds", expected_time_seconds);
    add_optional(m, "rationale", rationale);
    return m;
}

// ---- Review ---------------------------------------------------------------------------------

Parsed<Review> Review::deserialize(const Node& node, const Ctx& at) {
    // `action` starts as Keep in the struct, but its key is required, so a review without it is an
    // error and is not read as Keep. The default matters only to a Review built in code.
    Review r;
    QB_YAML_TRY(yaml::read_record(node, at, "Review",
                                  {
                                      yaml::optional("reviewed_by", r.reviewed_by, yaml::read_text),
                                      yaml::optional("reviewed_on", r.reviewed_on, util::date::read),
                                      yaml::required("action", r.action, read_vocab<taxonomy::ReviewAction>),
                                      yaml::optional("notes", r.notes, yaml::read_text),
                                  }));
    return r;
}

Out Review::serialize() const {
    Out m = Out::map();
    add_optional(m, "reviewed_by", reviewed_by);
    add_optional(m, "reviewed_on", reviewed_on, util::date::write);
    m.add("action", taxonomy::write_vocab(action));
    add_optional(m, "notes", notes);
    return m;
}

// ---- Retirement -----------------------------------------------------------------------------

Parsed<Retirement> Retirement::deserialize(const Node& node, const Ctx& at) {
    // `replaced_by` is read as plain text: whether it names an existing item is not looked up
    // here, and nothing compares the retirement with the item's `status`.
    Retirement r;
    QB_YAML_TRY(yaml::read_record(node, at, "Retirement",
                                  {
                                      yaml::required("on", r.on, util::date::read),
                                      yaml::required("reason", r.reason, yaml::read_text),
                                      yaml::optional("replaced_by", r.replaced_by, yaml::read_text),
                                  }));
    return r;
}

Out Retirement::serialize() const {
    Out m = Out::map();
    // The key must reach the record reader as the text `on`. YAML 1.1 tools resolve a plain `on`
    // to a boolean, so a change of parser or emitter has to keep it a string.
    m.add("on", util::date::write(on));
    m.add("reason", Out::str(reason));
    add_optional(m, "replaced_by", replaced_by);
    return m;
}

// ---- HistoryEntry ---------------------------------------------------------------------------

Parsed<HistoryEntry> HistoryEntry::deserialize(const Node& node, const Ctx& at) {
    // Each entry is read on its own, so ascending or unique version numbers are not checked here,
    // nor is a match with the item's own `version`.
    HistoryEntry h;
    QB_YAML_TRY(yaml::read_record(node, at, "HistoryEntry",
                                  {
                                      yaml::required("version", h.version, yaml::read_u32),
                                      yaml::required("date", h.date, util::date::read),
                                      yaml::optional("author", h.author, yaml::read_text),
                                      yaml::required("change", h.change, yaml::read_text),
                                  }));
    return h;
}

Out HistoryEntry::serialize() const {
    Out m = Out::map();
    m.add("version", Out::uint64(version));
    m.add("date", util::date::write(date));
    add_optional(m, "author", author);
    m.add("change", Out::str(change));
    return m;
}

// ---- Choice ---------------------------------------------------------------------------------

Parsed<Choice> Choice::deserialize(const Node& node, const Ctx& at) {
    // `correct` and `defensible` are plain flags that stay false when their keys are missing,
    // while `credit` is an optional, so an option with no credit of its own differs from one with
    // credit 0. Nothing here relates the fields: a `defense` without `defensible` is not
    // questioned.
    Choice c;
    QB_YAML_TRY(
        yaml::read_record(node, at, "Choice",
                          {
                              yaml::required("id", c.id, yaml::read_text),
                              yaml::required("text", c.text, yaml::read_text),
                              yaml::defaulted("correct", c.correct, yaml::read_flag),
                              yaml::optional("credit", c.credit, yaml::read_f64),
                              yaml::optional("explanation", c.explanation, yaml::read_text),
                              yaml::optional("hint", c.hint, yaml::read_text),
                              yaml::optional("misconception", c.misconception, yaml::read_text),
                              yaml::optional("error_type", c.error_type, read_vocab<taxonomy::ErrorType>),
                              yaml::defaulted("defensible", c.defensible, yaml::read_flag),
                              yaml::optional("defense", c.defense, yaml::read_text),
                              yaml::optional("feedback_student", c.feedback_student, yaml::read_text),
                              yaml::optional("selection_rate_expected", c.selection_rate_expected, yaml::read_f64),
                          }));
    return c;
}

Out Choice::serialize() const {
    Out m = Out::map();
    m.add("id", Out::str(id));
    m.add("text", Out::str(text));
    // Written even when false, so an option whose file had no `correct` gains `correct: false` on
    // rewriting. `defensible` follows the other rule and appears only when true; both read back to
    // the same value.
    m.add("correct", Out::flag(correct));
    add_optional(m, "credit", credit);
    add_optional(m, "explanation", explanation);
    add_optional(m, "hint", hint);
    add_optional(m, "misconception", misconception);
    add_optional(m, "error_type", error_type, taxonomy::write_vocab<taxonomy::ErrorType>);
    add_flag(m, "defensible", defensible);
    add_optional(m, "defense", defense);
    add_optional(m, "feedback_student", feedback_student);
    add_optional(m, "selection_rate_expected", selection_rate_expected);
    return m;
}

// ---- Item -----------------------------------------------------------------------------------

Parsed<Item> Item::deserialize(const Node& node, const Ctx& at) {
    // `version` and `status` both have defaults in the struct, but only `version` may be missing
    // from a file, and then it is 1; a missing `status` is an error, not Draft. `level` has no
    // initializer, so its required key is what gives it a value. The key `options` must be
    // present, but this table sets no minimum number of entries.
    Item it;
    // Nested records go through their own deserialize, directly for an optional one and once per
    // element inside list_of. The element type of list_of has to be named, as it cannot be deduced
    // from the function passed.
    QB_YAML_TRY(yaml::read_record(
        node, at, "Item",
        {
            yaml::required("id", it.id, yaml::read_text),
            yaml::defaulted("version", it.version, yaml::read_u32),
            yaml::required("status", it.status, read_vocab<taxonomy::Status>),
            yaml::required("level", it.level, taxonomy::read_level),
            yaml::optional("cognitive_process", it.cognitive_process, read_vocab<taxonomy::CognitiveProcess>),
            yaml::defaulted("format", it.format, read_vocab<taxonomy::Format>),
            yaml::defaulted("bonus", it.bonus, yaml::read_flag),
            yaml::optional("points", it.points, yaml::read_f64),
            yaml::optional("title", it.title, yaml::read_text),
            yaml::optional("stimulus", it.stimulus, yaml::read_text),
            yaml::required("stem", it.stem, yaml::read_text),
            yaml::required("options", it.options, list_of<Choice>(Choice::deserialize)),
            yaml::defaulted("learning_objectives", it.learning_objectives, text_list_reader()),
            yaml::defaulted("sources", it.sources, list_of<Source>(Source::deserialize)),
            yaml::defaulted("topics", it.topics, text_list_reader()),
            yaml::defaulted("prerequisites", it.prerequisites, text_list_reader()),
            yaml::defaulted("assets", it.assets, list_of<Asset>(Asset::deserialize)),
            yaml::optional("design", it.design, Design::deserialize),
            yaml::optional("calibration", it.calibration, Calibration::deserialize),
            yaml::optional("review", it.review, Review::deserialize),
            yaml::defaulted("history", it.history, list_of<HistoryEntry>(HistoryEntry::deserialize)),
            yaml::optional("author", it.author, yaml::read_text),
            yaml::optional("notes_private", it.notes_private, yaml::read_text),
            yaml::optional("retired", it.retired, Retirement::deserialize),
        }));
    return it;
}

// The order of these calls is the order of the keys in the file. A new field needs a member, a
// table entry in deserialize and a line here at the same place; without the line its value is
// dropped whenever the item is rewritten.
Out Item::serialize() const {
    Out m = Out::map();
    m.add("id", Out::str(id));
    // `version` and `format` are written even at their defaults, 1 and SingleBestAnswer, so a
    // rewritten item states them although its file may have left them out. `bonus` appears only
    // when true.
    m.add("version", Out::uint64(version));
    m.add("status", taxonomy::write_vocab(status));
    m.add("level", taxonomy::write_level(level));
    add_optional(m, "cognitive_process", cognitive_process, taxonomy::write_vocab<taxonomy::CognitiveProcess>);
    m.add("format", taxonomy::write_vocab(format));
    add_flag(m, "bonus", bonus);
    add_optional(m, "points", points);
    add_optional(m, "title", title);
    add_optional(m, "stimulus", stimulus);
    m.add("stem", Out::str(stem));
    // Always written, even when empty, so a bank without options shows the fault plainly.
    add_list(m, "options", options, &Choice::serialize);
    // An empty list and a missing key read back the same, so these keys can be left out when there
    // is nothing to write. `options` cannot follow that rule, because the reader requires its key.
    add_nonempty(m, "learning_objectives", learning_objectives);
    add_nonempty(m, "sources", sources, &Source::serialize);
    add_nonempty(m, "topics", topics);
    add_nonempty(m, "prerequisites", prerequisites);
    add_nonempty(m, "assets", assets, &Asset::serialize);
    add_optional(m, "design", design, &Design::serialize);
    add_optional(m, "calibration", calibration, &Calibration::serialize);
    add_optional(m, "review", review, &Review::serialize);
    add_nonempty(m, "history", history, &HistoryEntry::serialize);
    add_optional(m, "author", author);
    add_optional(m, "notes_private", notes_private);
    add_optional(m, "retired", retired, &Retirement::serialize);
    return m;
}

}  // namespace quillbrook::model::item
