// Small helpers shared by the item, calibration and bank record readers: a list reader built from
// an element reader. (The writers' helpers, which add a key only when it has a value, are the YAML
// layer's: platform/yaml/emitter.h.) Internal to model::item and model::bank.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/yaml/reader.h"

namespace quillbrook::model::item {

// A reader of a list whose elements are read by `element` (a function or a small lambda, kept
// by value so the field that holds the reader needs no allocation).
template <class T, class Fn>
auto list_of(Fn element) {
    return [element](const platform::yaml::Node& node, const platform::yaml::Ctx& at) {
        return platform::yaml::read_list<T>(node, at, element);
    };
}

inline auto text_list_reader() {
    return list_of<std::string>(platform::yaml::read_text);
}

}  // namespace quillbrook::model::item
