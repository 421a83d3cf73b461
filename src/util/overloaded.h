// One visitor made of several lambdas, for std::visit over the variants of the command records.
#pragma once

namespace quillbrook::util {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for clang 16 (the fuzz build), which does not deduce aggregate arguments itself.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace quillbrook::util
