// Reading and writing the vocabularies and cognitive levels of model/taxonomy.h in YAML: apart from
// that header so that the many files using the vocabularies do not compile the YAML layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/taxonomy.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"

namespace quillbrook::model::taxonomy {

// A vocabulary value by the YAML layer's one vocabulary rule (platform::yaml::read_vocabulary): a
// scalar's text as written, or a local tag (!approved) over an empty or null node; lists and maps
// give "invalid type: ..., expected a YAML tag starting with '!'"; an unknown name gives "unknown
// variant `x`, expected one of `a`, `b`, ...". Any enumeration with a names(E*) list reads this way.
template <class E>
platform::yaml::Parsed<E> read_vocab(const platform::yaml::Node& node, const platform::yaml::Ctx& at) {
    auto index = platform::yaml::read_vocabulary(node, at, names(static_cast<E*>(nullptr)));
    if (!index) {
        return std::unexpected(std::move(index).error());
    }
    return static_cast<E>(*index);
}

// An optional vocabulary value is read with platform::yaml::optional(key, out, read_vocab<E>).

// A level: a plain whole number 0-255 (else the u8 invalid-type/invalid-value messages), then
// "level must be 1 through 5, got {}" outside 1-5.
platform::yaml::Parsed<CognitiveLevel> read_level(const platform::yaml::Node& node, const platform::yaml::Ctx& at);
// A map from level to unsigned count (later keys win), ordered by level.
platform::yaml::Parsed<std::map<CognitiveLevel, uint64_t>> read_level_counts(const platform::yaml::Node& node,
                                                                             const platform::yaml::Ctx& at);

template <class E>
platform::yaml::Out write_vocab(E value) {
    return platform::yaml::Out::str(std::string(name(value)));
}
platform::yaml::Out write_level(CognitiveLevel level);
// The map form: keys are level digits in ascending order, values the counts.
platform::yaml::Out write_level_counts(const std::map<CognitiveLevel, uint64_t>& counts);
// The shared field writer of an optional level: the level, or the plain null when absent.
void write_optional_level(platform::yaml::Out& record, std::string key, const std::optional<CognitiveLevel>& level);

}  // namespace quillbrook::model::taxonomy
