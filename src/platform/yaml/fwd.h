// The names of the YAML layer that record headers need to declare their readers and writers:
// the node, the place, the writer's tree and the reader's result. Headers include this one;
// the .cc files that read or write include reader.h and emitter.h.
#pragma once

#include <expected>
#include <string>

namespace quillbrook::platform::yaml {

struct Node;
struct Ctx;
struct Out;

// What a reader returns: the value, or the complete message.
template <class T>
using Parsed = std::expected<T, std::string>;

}  // namespace quillbrook::platform::yaml
