// The severity of a lint finding, apart from the linter so that the command line can name it
// without the item records. authoring/lint.h includes this header.
#pragma once

#include <cstdint>

namespace quillbrook::authoring::lint {

// Ordered low < medium < high (numeric values 0, 1, 2); named "low", "medium", "high".
enum class Severity : uint8_t { Low, Medium, High };

}  // namespace quillbrook::authoring::lint
