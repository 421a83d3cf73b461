// Small helpers shared by the item, calibration and bank record readers and writers: a list
// reader built from an element reader, and writers that add a key only when its value is
// present or its list is not empty. Internal to model::item and model::bank.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"

namespace quillbrook::model::item {

// A reader of a list whose elements are read by `element`.
template <class T, class Fn>
auto list_of(Fn element) {
    platform::yaml::ReadFn<T> read = std::move(element);
    return [read](const platform::yaml::Node& node, const platform::yaml::Ctx& at) {
        return platform::yaml::read_list<T>(node, at, read);
    };
}

inline auto text_list_reader() {
    return list_of<std::string>(platform::yaml::read_text);
}

inline void add_text(platform::yaml::Out& m, const char* key, const std::optional<std::string>& value) {
    if (value) {
        m.add(key, platform::yaml::Out::str(*value));
    }
}

inline void add_real(platform::yaml::Out& m, const char* key, const std::optional<double>& value) {
    if (value) {
        m.add(key, platform::yaml::Out::f64(*value));
    }
}

inline void add_count(platform::yaml::Out& m, const char* key, const std::optional<uint64_t>& value) {
    if (value) {
        m.add(key, platform::yaml::Out::uint64(*value));
    }
}

// Adds a list of texts only when it is not empty.
inline void add_texts(platform::yaml::Out& m, const char* key, const std::vector<std::string>& values) {
    if (!values.empty()) {
        m.add(key, platform::yaml::Out::texts(values));
    }
}

// Adds a list of records (anything with serialize()) only when it is not empty.
template <class T>
void add_records(platform::yaml::Out& m, const char* key, const std::vector<T>& values) {
    if (values.empty()) {
        return;
    }
    platform::yaml::Out seq = platform::yaml::Out::seq();
    for (const T& v : values) {
        seq.push(v.serialize());
    }
    m.add(key, std::move(seq));
}

}  // namespace quillbrook::model::item
