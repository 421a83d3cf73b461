// The render configuration of the Typst export: for each document (exam paper, answer key, answer
// sheet) which template it uses, which Typst names its filled regions bind, how much of the answer
// it reveals, how options are labelled, how item text is emitted, where stimuli go and which
// optional question data it carries. Three layers make a document's configuration: a built-in
// layer per document, then `defaults:` and then the document's own layer of templates/typst.yaml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/node.h"
#include "platform/yaml/reader.h"

namespace quillbrook::export_::typst::config {

// The three documents, in the order used wherever all three are meant.
enum class Variant : uint8_t { Exam, Key, AnswerSheet };
enum class Reveal : uint8_t { Nothing, Key, Everything };
enum class LetterStyle : uint8_t { Upper, Lower, Numeric, Roman, Nothing };
enum class ContentMode : uint8_t { Content, Str };
enum class StimulusMode : uint8_t { Inline, Shared, Omit };

inline constexpr Variant all_variants[] = {Variant::Exam, Variant::Key, Variant::AnswerSheet};

// "exam", "key", "answer-sheet": the name in typst.yaml, template file names, messages.
std::string_view name(Variant value);
// "", "-key", "-answer-sheet": appended to the exported document's file name.
std::string_view suffix(Variant value);
std::string_view name(Reveal value);
std::string_view name(LetterStyle value);
std::string_view name(ContentMode value);
std::string_view name(StimulusMode value);

// A document named on the command line: trimmed, ASCII letters lower-cased, "_" read as "-".
// Anything else is a usage error quoting the value as typed.
Result<Variant> parse_variant(std::string_view text);

// The label of the option at a 0-based position on the form.
std::string label(LetterStyle style, uint64_t position);
// Bijective base 26: 0 A, 25 Z, 26 AA, 701 ZZ, 702 AAA.
std::string alphabetic(uint64_t position, bool upper);

// The optional question data a document carries.
struct Fields {
    bool uid = true;
    bool title = true;
    bool points = true;
    bool level = true;
    bool objectives = true;
    bool topics = true;
    bool assets = true;
    bool source_letters = true;
    bool design = false;
    bool calibration = false;

    bool operator==(const Fields&) const = default;
};

// Free values for the template, iterated in byte order of their keys; each stays the YAML value
// it was written as.
using Extra = std::map<std::string, platform::yaml::Out>;

// One document's whole configuration.
struct RenderConfig {
    std::optional<std::filesystem::path> template_;
    std::string question_fn;
    std::string meta_binding;
    std::string data_binding;
    Reveal reveal = Reveal::Nothing;
    LetterStyle letters = LetterStyle::Upper;
    ContentMode content = ContentMode::Content;
    StimulusMode stimulus = StimulusMode::Inline;
    Fields fields;
    bool number_from_record = true;
    Extra extra;

    // The built-in layer of a document.
    static RenderConfig for_variant(Variant variant);
};

// One layer of typst.yaml: every key optional, an absent one leaves the value below.
struct Overrides {
    std::optional<std::filesystem::path> template_;
    std::optional<std::string> question_fn;
    std::optional<std::string> meta_binding;
    std::optional<std::string> data_binding;
    std::optional<Reveal> reveal;
    std::optional<LetterStyle> letters;
    std::optional<ContentMode> content;
    std::optional<StimulusMode> stimulus;
    // A `fields` block replaces all ten switches at once.
    std::optional<Fields> fields;
    std::optional<bool> number_from_record;
    // Merged key by key into the lower layers' entries.
    Extra extra;

    // Lays this layer over `config`.
    void apply(RenderConfig& config) const;
};

// The parsed templates/typst.yaml; empty when there is no such file.
struct ConfigFile {
    std::optional<std::string> schema_version;  // read, not used
    std::optional<Overrides> defaults;
    std::map<Variant, Overrides> variants;

    // The document's configuration: built-in layer, then `defaults`, then its own layer.
    RenderConfig resolve(Variant variant) const;
};

// ---- YAML --------------------------------------------------------------------------------------

// Reads the whole file's root mapping.
platform::yaml::Parsed<ConfigFile> read_config_file(const platform::yaml::Node& node, const platform::yaml::Ctx& at);

// An owned copy of any YAML value (an `extra` entry): nulls, booleans, integers, floats and texts
// by the YAML scalar rules, lists and mappings. A value carrying an explicit tag becomes null, and
// mapping entries whose key is null, a collection or tagged are left out.
platform::yaml::Out read_yaml_value(const platform::yaml::Node& node);

// The resolved form of one document's configuration, in the record's key order; `template` only
// when set and `extra` only when not empty.
platform::yaml::Out write_render_config(const RenderConfig& config);

}  // namespace quillbrook::export_::typst::config
