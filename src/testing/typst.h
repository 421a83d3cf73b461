// Test support for the Typst value writer: a whole value tree as one text.
#pragma once

#include <string>

#include "export/typst/value.h"

namespace quillbrook::testing {

// The source of a whole value tree written at depth 0.
inline std::string to_source(const export_::typst::value::Value& value) {
    std::string out;
    export_::typst::value::write_value(out, value, 0);
    return out;
}

}  // namespace quillbrook::testing
