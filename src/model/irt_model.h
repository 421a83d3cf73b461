// The item response theory model that a parameter set belongs to, apart from the item records so
// that the command line can name it without the YAML layer. model/item.h includes this header.
#pragma once

#include <cstdint>

namespace quillbrook::model::item {

// Names in item files "rasch", "2pl", "3pl" (model/item.h); on the command line "rasch",
// "two-pl", "three-pl".
enum class IrtModel : uint8_t { Rasch, TwoPl, ThreePl };

}  // namespace quillbrook::model::item
