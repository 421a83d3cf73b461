// How amounts of points, and of credit (points earned over points possible), are compared.
#pragma once

namespace quillbrook::model::points {

// Two amounts of points or credit that differ by no more than this are the same amount: they come
// from decimal texts and from sums and quotients whose last bits may differ.
inline constexpr double kTolerance = 1e-9;

}  // namespace quillbrook::model::points
